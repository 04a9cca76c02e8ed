// A FLAC frame's header as the format lays it out: the sync code, block
// size, sample rate, channels and sample size codes, the frame's number (or
// its first sample's) in UTF-8's way, the extra size and rate bytes, and a
// CRC-8 of it all. The walk and the repair read frames with it.
#pragma once

#include "mediacheck/Bytes.h"
#include "mediacheck/WalkReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

extern "C" {
#include <libavutil/crc.h>
}

namespace mendora::mediacheck::flac {

// The longest header: 4 fixed bytes, 7 of number, 2 of size, 2 of rate, CRC.
inline constexpr std::size_t kLongestHeader = 16;

struct FrameHeader {
    std::size_t length = 0;   // of the header, CRC-8 included
    std::uint64_t number = 0; // frame number (fixed block size) or first sample
    bool variable = false;    // numbered by samples
    std::int64_t blockSize = 0;
    int rateCode = 0;       // 0: STREAMINFO's rate
    int channelCode = 0;    // 0-7 independent channels (1 to 8), 8-10 stereo kinds
    int sampleSizeCode = 0; // 0: STREAMINFO's
    std::size_t numberAt = 4, numberLength = 1; // where the number lies
    int channels() const { return channelCode < 8 ? channelCode + 1 : 2; }
};

// The sample rate of a rate code, from the header's extra bytes where the
// code says so; 0 where STREAMINFO tells it.
inline std::int64_t sampleRate(int code, const unsigned char *extra) {
    static constexpr std::int64_t kRates[] = {0,     88200, 176400, 192000, 8000,  16000,
                                              22050, 24000, 32000,  44100,  48000, 96000};
    if (code < 12)
        return kRates[code];
    if (code == 12)
        return std::int64_t(extra[0]) * 1000;
    if (code == 13)
        return extra[0] << 8 | extra[1];
    if (code == 14)
        return (extra[0] << 8 | extra[1]) * 10;
    return 0;
}

// The bits per sample of a sample size code; 0 where STREAMINFO tells it.
inline int sampleSize(int code) {
    static constexpr int kSizes[] = {0, 8, 12, 0, 16, 20, 24, 0};
    return kSizes[code & 7];
}

// The frame header at `h` (`got` bytes of it readable), its CRC-8 holding.
inline std::optional<FrameHeader> parseHeader(const unsigned char *h, std::size_t got) {
    if (got < 6 || h[0] != 0xff || (h[1] & 0xfe) != 0xf8)
        return std::nullopt;
    FrameHeader f;
    f.variable = h[1] & 1;
    const int sizeCode = h[2] >> 4;
    f.rateCode = h[2] & 15;
    f.channelCode = h[3] >> 4;
    f.sampleSizeCode = (h[3] >> 1) & 7;
    if (sizeCode == 0 || f.rateCode == 15 || f.channelCode > 10 || (h[3] & 1) ||
        f.sampleSizeCode == 3 || f.sampleSizeCode == 7)
        return std::nullopt;
    // The number in UTF-8's way: 1 to 7 bytes.
    std::size_t pos = 4;
    int more = 0;
    std::uint64_t value = h[4];
    if (h[4] < 0x80)
        more = 0;
    else if ((h[4] & 0xe0) == 0xc0)
        more = 1, value &= 0x1f;
    else if ((h[4] & 0xf0) == 0xe0)
        more = 2, value &= 0x0f;
    else if ((h[4] & 0xf8) == 0xf0)
        more = 3, value &= 0x07;
    else if ((h[4] & 0xfc) == 0xf8)
        more = 4, value &= 0x03;
    else if ((h[4] & 0xfe) == 0xfc)
        more = 5, value &= 0x01;
    else if (h[4] == 0xfe)
        more = 6, value = 0;
    else
        return std::nullopt;
    ++pos;
    for (int i = 0; i < more; ++i, ++pos) {
        if (pos >= got || (h[pos] & 0xc0) != 0x80)
            return std::nullopt;
        value = value << 6 | (h[pos] & 0x3f);
    }
    f.number = value;
    f.numberLength = pos - 4;
    if (sizeCode == 1)
        f.blockSize = 192;
    else if (sizeCode <= 5)
        f.blockSize = 576 << (sizeCode - 2);
    else if (sizeCode == 6)
        f.blockSize = (pos < got ? h[pos] : 0) + 1, pos += 1;
    else if (sizeCode == 7)
        f.blockSize = (pos + 1 < got ? (h[pos] << 8 | h[pos + 1]) : 0) + 1, pos += 2;
    else
        f.blockSize = 256 << (sizeCode - 8);
    if (f.rateCode == 12)
        pos += 1;
    else if (f.rateCode == 13 || f.rateCode == 14)
        pos += 2;
    if (pos >= got || av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, h, pos + 1) != 0)
        return std::nullopt;
    f.length = pos + 1;
    return f;
}

// Whether `next` is the frame that follows `f`.
inline bool follows(const FrameHeader &f, const FrameHeader &next) {
    if (next.variable != f.variable)
        return false;
    return f.variable ? next.number == f.number + std::uint64_t(f.blockSize)
                      : next.number == f.number + 1;
}

// Past the ID3v2 tags some taggers put before "fLaC".
inline std::int64_t afterTags(walk::Reader &r) {
    std::int64_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        unsigned char h[10];
        if (r.get(pos, h, 10) != 10 || !bytes::same(h, "ID3", 3))
            break;
        const auto length = bytes::syncSafe32(h + 6);
        if (!length)
            break;
        pos += 10 + *length + (h[5] & 0x10 ? 10 : 0);
    }
    return pos;
}

// The audio's end: before the ID3v1 tag some taggers append.
inline std::int64_t audioEnd(walk::Reader &r) {
    unsigned char t[3];
    const std::int64_t size = r.size();
    if (size >= 128 && r.get(size - 128, t, 3) == 3 && bytes::same(t, "TAG", 3))
        return size - 128;
    return size;
}

// The frame header at `at`, its CRC-8 holding, or nothing.
inline std::optional<FrameHeader> headerAt(walk::Reader &r, std::int64_t at) {
    unsigned char h[kLongestHeader];
    return parseHeader(h, r.get(at, h, sizeof h));
}

// The next frame header in [from, end) that follows `f` (any valid one,
// without `f`), with where it begins.
inline std::optional<std::pair<std::int64_t, FrameHeader>>
nextHeader(walk::Reader &r, std::int64_t from, std::int64_t end, const FrameHeader *f) {
    for (std::int64_t at = r.find(from, end, "\xff"); at < end; at = r.find(at + 1, end, "\xff")) {
        r.tick();
        const auto h = headerAt(r, at);
        if (h && (!f || follows(*f, *h)))
            return std::make_pair(at, *h);
    }
    return std::nullopt;
}

// Whether the frame at [from, to) ends in the CRC-16 of its bytes.
inline bool crcHolds(walk::Reader &r, std::int64_t from, std::int64_t to,
                     std::array<unsigned char, 64 * 1024> &chunk) {
    std::uint32_t crc = 0;
    const AVCRC *table = av_crc_get_table(AV_CRC_16_ANSI);
    for (std::int64_t at = from; at < to;) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(to - at, chunk.size()));
        if (r.get(at, chunk.data(), n) != n)
            return false;
        crc = av_crc(table, crc, chunk.data(), n);
        at += std::int64_t(n);
    }
    return crc == 0;
}

} // namespace mendora::mediacheck::flac
