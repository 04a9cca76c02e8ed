/*
 * Implements reads for the byte sources: a copy from memory, a patched view that lays replacement
 * bytes over another source's result, a spliced view that drops added bytes or inserts zeros at
 * one offset, and a file read through one 256 KiB window cache. Each read returns the count
 * copied, or -1 on failure. The patched and spliced views hold their source by reference, so it
 * must outlive them.
 */
#include "mediacheck/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace mendora::mediacheck {

std::int64_t MemorySource::read(std::int64_t offset, void *out, std::size_t n) {
    // An offset at or past the end yields 0, not a failure, so reading at size() simply reports
    // the end.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= size_)
        return 0;
    const std::size_t count = std::min(n, size_ - static_cast<std::size_t>(offset));
    // Nothing asked for may come with no buffer (libheif reads so).
    if (count == 0)
        return 0;
    std::memcpy(out, data_ + offset, count);
    return static_cast<std::int64_t>(count);
}

std::int64_t PatchedSource::read(std::int64_t offset, void *out, std::size_t n) {
    const std::int64_t got = from_.read(offset, out, n);
    // Patches go over the bytes the source returned, in order, so a later overlapping patch wins;
    // nothing past what was read is written.
    for (const auto &[at, bytes] : patches_) {
        const std::int64_t begin = std::max(offset, at);
        const std::int64_t end =
            std::min(offset + std::max<std::int64_t>(got, 0), at + std::int64_t(bytes.size()));
        if (begin < end)
            std::memcpy(static_cast<char *>(out) + (begin - offset), bytes.data() + (begin - at),
                        std::size_t(end - begin));
    }
    return got;
}

std::int64_t SplicedSource::read(std::int64_t offset, void *out, std::size_t n) {
    auto *target = static_cast<unsigned char *>(out);
    const std::int64_t end = std::min(offset + static_cast<std::int64_t>(n), size());
    std::int64_t done = 0;
    while (offset + done < end) {
        const std::int64_t at = offset + done;
        const auto want = static_cast<std::size_t>(end - at);
        std::int64_t got = 0;
        // Before at_ the source is read straight, stopping at at_; with a negative bytes_ the next
        // -bytes_ bytes are zeros; after that the source is read shifted by bytes_. For at_=100,
        // bytes_=-4, offset 102 is zero and 104 reads source 100; with bytes_=3, offset 100 reads
        // source 103.
        if (at < at_) {
            got = from_.read(at, target + done, std::min<std::size_t>(want, std::size_t(at_ - at)));
        } else if (bytes_ < 0 && at < at_ - bytes_) {
            got = std::min<std::int64_t>(std::int64_t(want), at_ - bytes_ - at);
            std::memset(target + done, 0, std::size_t(got));
        } else {
            got = from_.read(at + bytes_, target + done, want);
        }
        // A failure after some bytes were copied still returns those bytes.
        if (got < 0)
            return done > 0 ? done : -1;
        // An empty read ends the loop, so a short source cannot make it spin.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

namespace {

constexpr std::size_t kCacheSize = 256 * 1024;

} // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string &path, int &error) {
    auto file = files::ReadOnlyFile::open(path, error);
    if (!file)
        return nullptr;
    return std::unique_ptr<FileSource>(new FileSource(std::move(file)));
}

FileSource::FileSource(std::unique_ptr<files::ReadOnlyFile> file)
    : file_(std::move(file)), size_(file_->size()) {}

FileSource::~FileSource() = default;

std::int64_t FileSource::readFile(std::int64_t offset, unsigned char *out, std::size_t n) {
    return file_->readAt(offset, out, n, error_);
}

std::int64_t FileSource::read(std::int64_t offset, void *out, std::size_t n) {
    if (offset < 0 || n == 0)
        return 0;
    auto *target = static_cast<unsigned char *>(out);
    // Large reads gain nothing from the cache.
    if (n >= kCacheSize / 2)
        return readFile(offset, target, n);
    const bool cached =
        offset >= cacheStart_ && offset + static_cast<std::int64_t>(n) <=
                                     cacheStart_ + static_cast<std::int64_t>(cacheLength_);
    // A miss refills the whole window from the requested offset, so the small reads that follow it
    // are served from memory.
    if (!cached) {
        if (cache_.empty())
            cache_.resize(kCacheSize);
        const std::int64_t got = readFile(offset, cache_.data(), cache_.size());
        if (got < 0) {
            cacheLength_ = 0;
            return -1;
        }
        cacheStart_ = offset;
        cacheLength_ = static_cast<std::size_t>(got);
    }
    const auto skip = static_cast<std::size_t>(offset - cacheStart_);
    // On a hit skip lies within the window, and after a refill it is 0, so this never underflows;
    // near the end the count may fall short of n.
    const std::size_t count = std::min(n, cacheLength_ - skip);
    std::memcpy(target, cache_.data() + skip, count);
    return static_cast<std::int64_t>(count);
}

} // namespace mendora::mediacheck
