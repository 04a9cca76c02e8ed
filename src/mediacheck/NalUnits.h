// H.264 and HEVC samples as MP4 and Matroska keep them: NAL units each
// behind a big-endian length. Their lengths must fill the sample exactly,
// and no NAL unit may hold the bytes 00 00 00, 00 00 01 or 00 00 02, which
// the codecs' emulation prevention keeps out of every unit: a zeroed or
// overwritten stretch of a sample shows there even where the decoder
// patches over it without a word.
#pragma once

#include "mediacheck/WalkReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace mendora::mediacheck::walk {

// Samples larger than this are not looked into (no such frame is real).
inline constexpr std::int64_t kLargestNalSample = std::int64_t(64) << 20;

// Whether the `n` bytes at `p` hold together as such NAL units.
inline bool nalUnitsFill(const unsigned char *p, std::size_t n, int lengthSize) {
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos < std::size_t(lengthSize))
            return false;
        std::size_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | p[pos + i];
        pos += std::size_t(lengthSize);
        if (length == 0 || length > n - pos || (p[pos] & 0x80))
            return false;
        // From zero byte to zero byte: they are rare in coded data.
        const unsigned char *at = p + pos;
        const unsigned char *const last = p + pos + length - 2;
        while (at < last) {
            at = static_cast<const unsigned char *>(std::memchr(at, 0, std::size_t(last - at)));
            if (!at)
                break;
            if (at[1] == 0 && at[2] <= 2)
                return false;
            ++at;
        }
        pos += length;
    }
    return true;
}

// Whether the sample at [at, at + size) holds together; `buffer` is reused
// between calls.
inline bool nalUnitsFill(Reader &r, std::int64_t at, std::int64_t size, int lengthSize,
                         std::vector<unsigned char> &buffer) {
    if (size <= 0 || size > kLargestNalSample || lengthSize < 1 || lengthSize > 4)
        return true;
    buffer.resize(static_cast<std::size_t>(size));
    if (r.get(at, buffer.data(), buffer.size()) != buffer.size())
        return true; // a cut; told elsewhere
    return nalUnitsFill(buffer.data(), buffer.size(), lengthSize);
}

} // namespace mendora::mediacheck::walk
