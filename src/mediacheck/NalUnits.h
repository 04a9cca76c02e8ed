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

// The big-endian length of `lengthSize` bytes at `p`.
inline std::size_t nalLengthAt(const unsigned char *p, int lengthSize) {
    std::size_t length = 0;
    for (int i = 0; i < lengthSize; ++i)
        length = length << 8 | p[i];
    return length;
}

// Whether the `n` bytes at `p` hold together as such NAL units.
inline bool nalUnitsFill(const unsigned char *p, std::size_t n, int lengthSize) {
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos < std::size_t(lengthSize))
            return false;
        const std::size_t length = nalLengthAt(p + pos, lengthSize);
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

// Samples larger than this are not searched for their whole units.
inline constexpr std::size_t kLargestTrimmedSample = std::size_t(16) << 20;

// Where in the `n` bytes at `p` the NAL units that hold together to their
// end begin, with a picture's slice among them: what lies before is damage a
// sample can be read without (a lost SEI before its slices); `n` where none.
// From the end back, once over the bytes: whether the units from each place
// on hold (as nalUnitsFill judges them) and hold a slice.
inline std::size_t wholeTail(const unsigned char *p, std::size_t n, int lengthSize, bool hevc) {
    const auto ls = static_cast<std::size_t>(lengthSize);
    if (n > kLargestTrimmedSample)
        return n;
    // How many of the byte patterns no unit may hold begin before each place.
    std::vector<std::uint32_t> patterns(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        patterns[i + 1] = patterns[i] + (i + 2 < n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] <= 2);
    std::vector<std::uint8_t> holds(n + 1, 0), slice(n + 1, 0);
    holds[n] = 1;
    std::size_t found = n;
    for (std::size_t from = n; from-- > 0;) {
        if (from + ls >= n)
            continue;
        const std::size_t length = nalLengthAt(p + from, lengthSize);
        const std::size_t body = from + ls;
        if (length == 0 || length > n - body || (p[body] & 0x80))
            continue;
        const std::size_t next = body + length;
        if (!holds[next] || (length > 2 && patterns[next - 2] != patterns[body]))
            continue;
        const unsigned type = hevc ? (p[body] >> 1) & 0x3f : p[body] & 0x1f;
        holds[from] = 1;
        slice[from] = slice[next] || (hevc ? type <= 31 : type >= 1 && type <= 5);
        if (slice[from])
            found = from;
    }
    return found;
}

// Whether the NAL units in the `n` bytes at `p` (which hold together) hold
// a picture that decoding may start at: an IDR slice (H.264), an IRAP
// picture's (HEVC).
inline bool startsRandomAccess(const unsigned char *p, std::size_t n, int lengthSize, bool hevc) {
    const auto ls = static_cast<std::size_t>(lengthSize);
    for (std::size_t at = 0; at + ls < n;) {
        const std::size_t length = nalLengthAt(p + at, lengthSize);
        const unsigned type = hevc ? (p[at + ls] >> 1) & 0x3f : p[at + ls] & 0x1f;
        if (hevc ? type >= 16 && type <= 21 : type == 5)
            return true;
        at += ls + length;
    }
    return false;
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
