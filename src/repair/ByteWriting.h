// Little-endian fields written into bytes, and a copy written whole: what
// the strategies that write a file by hand share. Inside the library only.
#pragma once

#include "system/Files.h"

#include <cstdint>
#include <string>

namespace mendora::repair::detail {

inline void putLe16(std::string &bytes, std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<char>(v);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

inline void putLe32(std::string &bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Writes `bytes` as the whole new file and flushes it; 0 or the system error.
inline int writeWhole(files::NewFile &out, const std::string &bytes) {
    if (const int error = out.writeAt(0, bytes.data(), bytes.size()))
        return error;
    return out.flush();
}

} // namespace mendora::repair::detail
