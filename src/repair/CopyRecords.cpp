/*
 * Keeps one tab-separated line per repaired copy in a records file inside the folder, with every
 * read and write under one process-wide mutex. findCopy reads the lines back through recordOf and
 * returns the first whose source name, size, time and hash all match and whose copy still has its
 * recorded size. recordCopy rewrites the whole file: the heading, the surviving records other than
 * one of the same copy name, and the new record last. hashOf is separate from the records and
 * streams bytes through murmur3 in 1 MiB chunks.
 */
#include "repair/CopyRecords.h"

#include "system/Files.h"
#include "system/Text.h"

#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/hash.h>
}

namespace mendora::repair::detail {

namespace {

// One writer at a time in this process; between processes the last writer
// wins, which at worst forgets a record (and a later run makes a copy anew).
std::mutex recordsMutex;

constexpr std::string_view kHeading =
    "# Mendora Pro: the repaired copies in this folder and the files they were made from\n";

// An empty folder becomes "." plus a separator, and a folder that already ends in a separator gets
// none added, so a folder written with or without its trailing separator yields the same path.
std::string recordsPath(const std::string &folder) {
    const bool ends =
        !folder.empty() && files::kSeparators.find(folder.back()) != std::string_view::npos;
    return (folder.empty() ? std::string(".") + files::kSeparator
            : ends         ? folder
                           : folder + files::kSeparator) +
           kRecordsName;
}

std::string joinedPath(const std::string &folder, const std::string &name) {
    const std::string records = recordsPath(folder);
    // Joins the copy's name by cutting the records name off recordsPath's result, so folder
    // handling stays the same in both places.
    return records.substr(0, records.size() - std::string_view(kRecordsName).size()) + name;
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, and a line with no tab
// gives one.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}

bool toNumber(std::string_view text, std::int64_t &value) {
    // Accepts only plain decimal digits, from 1 to 19 of them; a sign, a blank or empty text fails
    // the whole record.
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A line of the records: the copy, its size, the original's name, size,
// time and hash, then the share kept, the action, what was lost, the details.
std::string lineOf(const CopyRecord &r) {
    const Result &result = r.result;
    std::string line;
    // Text fields go through escapedForLine, and recordOf reads them back with lineField. Numbers
    // and the hash are written as they are.
    for (const std::string &field :
         {escapedForLine(r.copyName), std::to_string(r.copySize), escapedForLine(r.source.name),
          std::to_string(r.source.size), std::to_string(r.source.time), r.source.hash,
          std::to_string(result.keptPercent), escapedForLine(result.action),
          escapedForLine(result.lost), escapedForLine(result.details)})
        line += (line.empty() ? "" : "\t") + field;
    return line + "\n";
}

std::optional<CopyRecord> recordOf(std::string_view line) {
    const std::vector<std::string_view> f = fieldsOf(line);
    // A line with more or fewer than ten fields is dropped, not half-read.
    if (f.size() != 10)
        return std::nullopt;
    CopyRecord r;
    std::int64_t kept = 0;
    // A kept share above 100 is not a percentage, so the record is dropped; toNumber already
    // rejects negative values.
    if (!toNumber(f[1], r.copySize) || !toNumber(f[3], r.source.size) ||
        !toNumber(f[4], r.source.time) || !toNumber(f[6], kept) || kept > 100)
        return std::nullopt;
    r.copyName = lineField(f[0]);
    r.source.name = lineField(f[2]);
    r.source.hash = std::string(f[5]);
    // Only repaired copies are ever recorded, so the outcome is not stored in the line and is set
    // here instead.
    r.result.outcome = Result::Outcome::Repaired;
    r.result.keptPercent = static_cast<int>(kept);
    r.result.action = lineField(f[7]);
    r.result.lost = lineField(f[8]);
    r.result.details = lineField(f[9]);
    // A record with no copy name or no hash could not be found on disk or matched, so it is
    // rejected.
    if (r.copyName.empty() || r.source.hash.empty())
        return std::nullopt;
    return r;
}

std::vector<CopyRecord> readRecords(const std::string &folder) {
    std::vector<CopyRecord> records;
    std::string text;
    // A missing or unreadable records file reads as no records at all.
    if (files::readWholeFile(recordsPath(folder), text) != 0)
        return records;
    // The heading and other lines starting with '#' are skipped, as are empty lines. Lines that
    // fail recordOf are dropped silently and disappear at the next recordCopy.
    for (const std::string &line : textLines(text))
        if (!line.empty() && line[0] != '#')
            if (auto r = recordOf(line))
                records.push_back(std::move(*r));
    return records;
}

bool copyStillThere(const std::string &folder, const CopyRecord &r) {
    std::int64_t size = -1;
    // A copy that was deleted, or whose size has changed since it was made, no longer counts.
    // findCopy ignores its record and recordCopy drops it.
    return files::fileSize(joinedPath(folder, r.copyName), size) == 0 && size == r.copySize;
}

} // namespace

std::optional<CopyRecord> findCopy(const std::string &folder, const Source &source) {
    const std::lock_guard lock(recordsMutex);
    // Records come back in file order, so the first match wins.
    for (CopyRecord &r : readRecords(folder))
        if (r.source.name == source.name && r.source.size == source.size &&
            r.source.time == source.time && r.source.hash == source.hash &&
            copyStillThere(folder, r))
            return std::move(r);
    return std::nullopt;
}

int recordCopy(const std::string &folder, const CopyRecord &record) {
    const std::lock_guard lock(recordsMutex);
    std::string text(kHeading);
    // Leaves out the old record of the same copy name and every record whose copy is gone, so only
    // live copies are listed, with the new record last.
    for (const CopyRecord &r : readRecords(folder))
        if (r.copyName != record.copyName && copyStillThere(folder, r))
            text += lineOf(r);
    text += lineOf(record);
    // The whole text replaces the file at once; between processes, the last writer's text is what
    // remains.
    const files::WriteOutcome outcome = files::replaceFile(recordsPath(folder), text);
    return outcome.ok() ? 0 : outcome.error;
}

std::optional<std::string> hashOf(mediacheck::ByteSource &bytes, const std::atomic<bool> *cancel,
                                  const std::function<void(std::int64_t)> &progress) {
    AVHashContext *context = nullptr;
    // In libavutil's hash API, "murmur3" is the 128-bit MurmurHash3 that the header promises.
    if (av_hash_alloc(&context, "murmur3") < 0)
        return std::nullopt;
    av_hash_init(context);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::int64_t at = 0;
    bool whole = true;
    // Reads until size(). A read that returns zero or fewer bytes, or a cancel seen between
    // chunks, marks the hash as not whole.
    while (at < bytes.size()) {
        if (cancel && cancel->load()) {
            whole = false;
            break;
        }
        const std::int64_t got = bytes.read(at, buffer.data(), buffer.size());
        if (got <= 0) {
            whole = false;
            break;
        }
        av_hash_update(context, buffer.data(), static_cast<std::size_t>(got));
        at += got;
        if (progress)
            progress(at);
    }
    // The context is always finalised and freed, even when the hash is then discarded, so leaving
    // the loop early does not leak it.
    std::uint8_t hex[2 * AV_HASH_MAX_SIZE + 1] = {};
    av_hash_final_hex(context, hex, sizeof hex);
    av_hash_freep(&context);
    if (!whole)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(hex));
}

} // namespace mendora::repair::detail
