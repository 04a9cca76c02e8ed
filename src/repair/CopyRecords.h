// What each repaired copy in a folder was made from, kept beside the copies
// in one hidden file, so that a file is not repaired into a second copy of
// the same bytes: the original's name, size, time and a hash of its bytes,
// and what its repair said. Inside the library only.
#pragma once

#include "mediacheck/ByteSource.h"
#include "repair/Repair.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mendora::repair::detail {

// The hidden file in a folder that lists the copies made there.
inline constexpr const char *kRecordsName = ".mendora-repairs";

struct CopyRecord {
    std::string copyName;      // the copy's file name in the folder
    std::int64_t copySize = 0; // as it was made
    Source source;
    // What the repair said of the copy (its outcome is Repaired).
    Result result;
};

// The copy in `folder` made from bytes of the same name, size, time and hash
// as `source`, still there with the size it was made with; nothing else.
std::optional<CopyRecord> findCopy(const std::string &folder, const Source &source);

// Adds the record of a copy kept in `folder` (in place of one of the same
// copy's name; records whose copy is gone are dropped). 0 or the system error.
int recordCopy(const std::string &folder, const CopyRecord &record);

// A hash of the bytes (128-bit MurmurHash3, in hexadecimal); nothing when
// cancelled or when the bytes cannot be read. `progress` hears the bytes
// hashed so far.
std::optional<std::string> hashOf(mediacheck::ByteSource &bytes, const std::atomic<bool> *cancel,
                                  const std::function<void(std::int64_t)> &progress);

} // namespace mendora::repair::detail
