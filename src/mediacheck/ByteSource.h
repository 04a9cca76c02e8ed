// The bytes being judged: a file read through a cache, or bytes in memory
// (tests, the fuzzer). Every read says how much it copied, or that it failed.
#pragma once

#include "system/Files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mendora::mediacheck {

// Random access to the bytes being judged.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Copies up to `n` bytes at `offset` into `out` and returns how many were
    // copied: fewer only at the end of the bytes; -1 on a read error, whose
    // system error number error() then gives.
    virtual std::int64_t read(std::int64_t offset, void *out, std::size_t n) = 0;
    virtual int error() const { return 0; }
};

// Bytes held in memory; the caller keeps them alive.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void *data, std::size_t size)
        : data_(static_cast<const unsigned char *>(data)), size_(size) {}
    explicit MemorySource(std::string_view bytes) : MemorySource(bytes.data(), bytes.size()) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(size_); }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override;

private:
    const unsigned char *data_;
    std::size_t size_;
};

// The bytes of another source, with each patch's bytes read in place of
// the other's where it lies; the other source is only read.
class PatchedSource final : public ByteSource {
public:
    using Patch = std::pair<std::int64_t, std::string>; // where, and what
    PatchedSource(ByteSource &from, std::vector<Patch> patches)
        : from_(from), patches_(std::move(patches)) {}
    std::int64_t size() const override { return from_.size(); }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override;
    int error() const override { return from_.error(); }

private:
    ByteSource &from_;
    std::vector<Patch> patches_;
};

// The bytes of another source with a splice undone at one place: `bytes`
// more than 0 leaves out that many bytes at `at` (bytes that were added
// there), less than 0 puts that many zero bytes at `at` (bytes that went
// missing there); the other source is only read.
class SplicedSource final : public ByteSource {
public:
    SplicedSource(ByteSource &from, std::int64_t at, std::int64_t bytes)
        : from_(from), at_(at), bytes_(bytes) {}
    std::int64_t size() const override { return std::max<std::int64_t>(0, from_.size() - bytes_); }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override;
    int error() const override { return from_.error(); }

private:
    ByteSource &from_;
    std::int64_t at_, bytes_;
};

// A file read through a cache of 256 KiB, so that the walks' many small
// reads cost a copy each.
class FileSource final : public ByteSource {
public:
    // The opened file, or nothing with the system error in `error`.
    static std::unique_ptr<FileSource> open(const std::string &path, int &error);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::int64_t size() const override { return size_; }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override;
    int error() const override { return error_; }

private:
    explicit FileSource(std::unique_ptr<files::ReadOnlyFile> file);
    // Reads straight from the file until `n` bytes or its end; -1 on an error.
    std::int64_t readFile(std::int64_t offset, unsigned char *out, std::size_t n);

    std::unique_ptr<files::ReadOnlyFile> file_;
    std::int64_t size_;
    int error_ = 0;
    std::vector<unsigned char> cache_;
    std::int64_t cacheStart_ = 0;
    std::size_t cacheLength_ = 0;
};

} // namespace mendora::mediacheck
