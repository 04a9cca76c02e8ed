// A file's bytes and modification time: what a repair or a pass must leave
// alone in a user's file.
#pragma once

#include "support/TestFiles.h"
#include "system/Files.h"

#include <cstdint>
#include <string>

namespace mendora::test {

struct Fingerprint {
    std::string bytes;
    std::int64_t time = 0;
    bool operator==(const Fingerprint &) const = default;
};

inline Fingerprint fingerprintOf(const std::string &path) {
    Fingerprint f{readBytes(path), 0};
    files::modificationTime(path, f.time);
    return f;
}

} // namespace mendora::test
