// BMP pictures: the rows that are there kept, the rest in the fill colour
// (Fill) or cut off (Crop). A header that is lost is written anew: from
// what is left of it, else from the pixels, whose rows line up only at the
// picture's true width.
#include "mediacheck/BmpLayout.h"
#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace mendora::repair::detail {

namespace {

using mediacheck::bytes::le16;
using mediacheck::bytes::le32;

// One pixel of the fill colour in the picture's format, as its bytes.
std::string fillPixel(const mediacheck::BmpLayout &l, const std::string &head, std::uint32_t fill) {
    const unsigned r = fill >> 16 & 0xff, g = fill >> 8 & 0xff, b = fill & 0xff;
    if (l.bits == 24)
        return {char(b), char(g), char(r)};
    if (l.bits == 32)
        return {char(b), char(g), char(r), char(0xff)};
    if (l.bits == 16) {
        const unsigned v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        return {char(v), char(v >> 8)};
    }
    // A palette: the entry nearest the fill colour.
    const std::size_t palette = 14 + l.infoSize;
    const std::size_t entry = l.infoSize == 12 ? 3 : 4;
    unsigned best = 0, bestDistance = ~0u;
    for (unsigned i = 0; i < (1u << l.bits) && palette + (i + 1) * entry <= head.size(); ++i) {
        const auto *p = reinterpret_cast<const unsigned char *>(head.data() + palette + i * entry);
        const int db = int(p[0]) - int(b), dg = int(p[1]) - int(g), dr = int(p[2]) - int(r);
        const unsigned distance = unsigned(db * db + dg * dg + dr * dr);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return {char(best)};
}

// A row of `width` pixels of the fill colour, padded to the stride.
std::string fillRow(const mediacheck::BmpLayout &l, const std::string &pixel,
                    std::uint32_t fillIndex) {
    std::string row(static_cast<std::size_t>(l.stride()), '\0');
    if (l.bits >= 16) {
        for (std::int64_t x = 0; x < l.width; ++x)
            std::memcpy(row.data() + x * static_cast<std::int64_t>(pixel.size()), pixel.data(),
                        pixel.size());
        return row;
    }
    // 1, 4 or 8 bits: the index repeated across each byte.
    unsigned char byte = 0;
    for (unsigned bit = 0; bit < 8; bit += l.bits)
        byte = static_cast<unsigned char>(byte << l.bits | (fillIndex & ((1u << l.bits) - 1)));
    const std::int64_t used = (l.width * l.bits + 7) / 8;
    std::fill_n(row.begin(), used, static_cast<char>(byte));
    return row;
}

// A picture whose header was written anew.
struct Rebuilt {
    std::string bytes; // the new headers and the pixels
    std::int64_t lostRows =
        0; // rows at the pixels' start (a bottom-up picture's bottom) that the damage zeroed
    std::string how; // what the header was made from
};

bool knownInfoSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The rows that the zeroed bytes before `zeroEnd` reach, of pixels at `offset`.
std::int64_t rowsReached(std::int64_t zeroEnd, std::int64_t offset, std::int64_t stride) {
    return zeroEnd > offset ? (zeroEnd - offset + stride - 1) / stride : 0;
}

// An info header that survived behind a lost file header: its fields say
// everything but the file's size and perhaps the pixels' place.
std::optional<Rebuilt> fromSurvivingInfo(const std::string &b, std::int64_t zeroEnd) {
    if (b.size() < 54)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(b.data());
    const std::uint32_t info = le32(p + 14);
    if (!knownInfoSize(info))
        return std::nullopt;
    mediacheck::BmpLayout l;
    l.infoSize = info;
    l.width = static_cast<std::int32_t>(le32(p + 18));
    l.height = static_cast<std::int32_t>(le32(p + 22));
    l.bits = le16(p + 28);
    l.compression = le32(p + 30);
    const std::uint32_t used = le32(p + 46);
    const std::uint32_t bits = l.bits;
    if (l.width <= 0 || l.width > (1 << 24) || l.rows() == 0 || l.rows() > (1 << 24) ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        !l.plain())
        return std::nullopt;
    const std::int64_t palette =
        bits <= 8
            ? 4 * static_cast<std::int64_t>(used > 0 && used < (1u << bits) ? used : 1u << bits)
            : 0;
    const std::int64_t masks = info == 40 && l.compression == 3 ? 12 : 0;
    std::int64_t offset = le32(p + 10);
    if (offset < 14 + info || offset >= static_cast<std::int64_t>(b.size()))
        offset = 14 + info + masks + palette;
    Rebuilt r;
    r.bytes = b;
    r.bytes[0] = 'B';
    r.bytes[1] = 'M';
    putLe32(r.bytes, 2, static_cast<std::uint32_t>(b.size()));
    putLe32(r.bytes, 10, static_cast<std::uint32_t>(offset));
    r.lostRows = rowsReached(zeroEnd, offset, l.stride());
    r.how = "the file header written anew from the info header that is left";
    return r;
}

// The mean difference between bytes `distance` apart, over `n` bytes from `at`.
double meanDifference(const std::string &b, std::size_t at, std::size_t n, std::size_t distance) {
    if (at + n + distance > b.size() || n == 0)
        return 1e9;
    std::uint64_t sum = 0;
    for (std::size_t i = at; i < at + n; ++i)
        sum += static_cast<std::uint64_t>(
            std::abs(static_cast<int>(static_cast<unsigned char>(b[i])) -
                     static_cast<int>(static_cast<unsigned char>(b[i + distance]))));
    return static_cast<double>(sum) / static_cast<double>(n);
}

// How far apart in the file the rows are if each is `stride` bytes: the
// mean difference between rows that follow each other, over rows spread
// through the picture's undamaged part.
double rowDifference(const std::string &b, std::int64_t from, std::int64_t stride,
                     std::int64_t rows) {
    double sum = 0;
    int pairs = 0;
    const std::int64_t step = std::max<std::int64_t>(1, rows / 48);
    for (std::int64_t row = 0; row + 1 < rows; row += step, ++pairs)
        sum += meanDifference(b, static_cast<std::size_t>(from + row * stride),
                              static_cast<std::size_t>(std::min<std::int64_t>(stride, 4096)),
                              static_cast<std::size_t>(stride));
    return pairs > 0 ? sum / pairs : 1e9;
}

// A header guessed from the pixels alone: the bytes per pixel by how far
// apart bytes are most alike, the stride by where rows line up, among the
// places where the pixels of the usual headers begin.
std::optional<Rebuilt> fromPixels(const std::string &b, std::int64_t zeroEnd) {
    const auto size = static_cast<std::int64_t>(b.size());
    // Bytes of a pixel: the distance at which bytes are most alike.
    const std::size_t sample =
        static_cast<std::size_t>(std::min<std::int64_t>(64 * 1024, size / 4));
    const std::size_t at = static_cast<std::size_t>(
        std::max(zeroEnd, size / 2 - static_cast<std::int64_t>(sample) / 2));
    int pixelBytes = 0;
    double alike = 1e18;
    for (int k = 1; k <= 4; ++k) {
        const double d = meanDifference(b, at, sample, static_cast<std::size_t>(k));
        if (d < alike * 0.9) {
            alike = d;
            pixelBytes = k;
        }
    }
    if (pixelBytes == 0)
        return std::nullopt;
    const int bits = pixelBytes * 8;
    // Where the pixels begin after the usual headers (40, 108 and 124 bytes
    // of info, 16-bit masks, a palette of 256 colours).
    static const std::array<std::int64_t, 5> kTrueColour = {54, 138, 122, 66, 70};
    static const std::array<std::int64_t, 3> kPalette = {1078, 1162, 1146};
    std::int64_t bestOffset = 0, bestStride = 0;
    double best = 1e18;
    const auto consider = [&](std::int64_t offset) {
        const std::int64_t length = size - offset;
        if (length <= 0)
            return;
        for (std::int64_t stride = 4; stride * 2 <= length; stride += 4) {
            if (length % stride != 0)
                continue;
            const std::int64_t width = stride / pixelBytes, rows = length / stride;
            // Pictures wider or taller than 16 to 1 are not what rows line up as.
            if (width < 8 || width > 16 * rows || rows > 16 * width)
                continue;
            const std::int64_t first = rowsReached(zeroEnd, offset, stride);
            const double d = rowDifference(b, offset + first * stride, stride, rows - first);
            if (d < best) {
                best = d;
                bestOffset = offset;
                bestStride = stride;
            }
        }
    };
    if (bits == 8)
        std::for_each(kPalette.begin(), kPalette.end(), consider);
    else
        std::for_each(kTrueColour.begin(), kTrueColour.end(), consider);
    if (bestStride == 0)
        return std::nullopt;
    const std::int64_t rows = (size - bestOffset) / bestStride;
    // The width: the widest whose rows pad to the stride with zeros.
    std::int64_t width = bestStride / pixelBytes;
    for (std::int64_t w = width; w > 0 && (w * bits + 31) / 32 * 4 == bestStride; --w) {
        bool zeros = true;
        for (std::int64_t row = rowsReached(zeroEnd, bestOffset, bestStride); row < rows && zeros;
             row += std::max<std::int64_t>(1, rows / 32))
            for (std::int64_t i = w * pixelBytes; i < bestStride && zeros; ++i)
                zeros = b[static_cast<std::size_t>(bestOffset + row * bestStride + i)] == 0;
        if (!zeros)
            break;
        width = w;
        if (w * pixelBytes == bestStride)
            break;
    }

    const std::int64_t paletteBytes = bits == 8 ? 1024 : 0;
    const bool masks = bits == 16 && bestOffset == 66;
    const std::int64_t offset = 54 + paletteBytes + (masks ? 12 : 0);
    Rebuilt r;
    r.bytes.assign(static_cast<std::size_t>(offset), '\0');
    r.bytes[0] = 'B';
    r.bytes[1] = 'M';
    putLe32(r.bytes, 10, static_cast<std::uint32_t>(offset));
    putLe32(r.bytes, 14, 40);
    putLe32(r.bytes, 18, static_cast<std::uint32_t>(width));
    putLe32(r.bytes, 22, static_cast<std::uint32_t>(rows));
    putLe16(r.bytes, 26, 1);
    putLe16(r.bytes, 28, static_cast<std::uint32_t>(bits));
    putLe32(r.bytes, 30, masks ? 3 : 0);
    putLe32(r.bytes, 34, static_cast<std::uint32_t>(rows * bestStride));
    int lostColours = 0;
    if (masks) {
        putLe32(r.bytes, 54, 0xf800);
        putLe32(r.bytes, 58, 0x07e0);
        putLe32(r.bytes, 62, 0x001f);
    } else if (paletteBytes > 0) {
        // The colours that survive stay; those the damage took become greys.
        const std::int64_t from = bestOffset - paletteBytes;
        for (int i = 0; i < 256; ++i) {
            const std::int64_t entry = from + 4 * i;
            const auto to = static_cast<std::size_t>(54 + 4 * i);
            if (entry >= zeroEnd) {
                r.bytes.replace(to, 4, b, static_cast<std::size_t>(entry), 4);
            } else {
                r.bytes[to] = r.bytes[to + 1] = r.bytes[to + 2] = static_cast<char>(i);
                ++lostColours;
            }
        }
    }
    r.bytes.append(b, static_cast<std::size_t>(bestOffset), std::string::npos);
    putLe32(r.bytes, 2, static_cast<std::uint32_t>(r.bytes.size()));
    r.lostRows = rowsReached(zeroEnd, bestOffset, bestStride);
    r.how = "a new header for " + std::to_string(width) + " x " + std::to_string(rows) +
            " pixels of " + std::to_string(bits) + " bits, as the rows line up";
    if (lostColours > 0)
        r.how += ", " + std::to_string(lostColours) + " lost colours of the palette made grey";
    return r;
}

} // namespace

Attempt repairBmp(std::string bytes, files::NewFile &out, int strategy, std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    mediacheck::MemorySource source(bytes);
    mediacheck::BmpHeaderFault fault;
    auto layout = mediacheck::readBmpLayout(source, fault);
    // A header the damage took is written anew.
    std::int64_t lostRows = 0;
    std::string how;
    if (!layout && !fault.cut) {
        const auto zeroEnd = static_cast<std::int64_t>(
            std::find_if(bytes.begin(), bytes.end(), [](char c) { return c != 0; }) -
            bytes.begin());
        auto rebuilt = fromSurvivingInfo(bytes, zeroEnd);
        if (!rebuilt)
            rebuilt = fromPixels(bytes, zeroEnd);
        if (rebuilt) {
            bytes = std::move(rebuilt->bytes);
            lostRows = rebuilt->lostRows;
            how = rebuilt->how + "; ";
            mediacheck::MemorySource again(bytes);
            layout = mediacheck::readBmpLayout(again, fault);
            attempt.action = "header rebuilt and " + attempt.action;
        }
    }
    if (!layout) {
        attempt.failure = "its header cannot be read, nor told from its pixels";
        return attempt;
    }
    const mediacheck::BmpLayout &l = *layout;
    if (!l.plain()) {
        attempt.failure = "compressed BMP pixels are not repaired here";
        return attempt;
    }
    const std::int64_t stride = l.stride();
    const std::int64_t present = std::min(
        l.rows(), std::max<std::int64_t>(0, std::int64_t(bytes.size()) - l.offset) / stride);
    lostRows = std::min(lostRows, present);
    if (present - lostRows <= 0) {
        attempt.failure = "no row of the picture is there";
        return attempt;
    }
    // The headers as they are, with the sizes and, for Crop, the height made
    // to fit the rows written. Rows that the damage zeroed at the start of
    // the pixels are filled too, or cropped.
    std::string copy = bytes.substr(0, static_cast<std::size_t>(l.offset));
    const std::string pixel = fillPixel(l, copy, fill);
    const std::string row = fillRow(l, pixel, static_cast<unsigned char>(pixel[0]));
    if (strategy != Crop)
        for (std::int64_t i = 0; i < lostRows; ++i)
            copy += row;
    copy.append(bytes, static_cast<std::size_t>(l.offset + lostRows * stride),
                static_cast<std::size_t>((present - lostRows) * stride));
    const std::int64_t kept = present - lostRows;
    const std::int64_t rows = strategy == Crop ? kept : l.rows();
    for (std::int64_t i = present; i < l.rows() && strategy != Crop; ++i)
        copy += row;
    putLe32(copy, 2, static_cast<std::uint32_t>(copy.size()));
    if (l.infoSize >= 40) {
        putLe32(copy, 34, static_cast<std::uint32_t>(rows * stride));
        if (strategy == Crop)
            putLe32(copy, 22, static_cast<std::uint32_t>(l.height < 0 ? -rows : rows));
    } else if (strategy == Crop) {
        copy[20] = static_cast<char>(rows);
        copy[21] = static_cast<char>(rows >> 8);
    }
    if (const int error = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(error);
        return attempt;
    }
    attempt.written = true;
    attempt.keptPercent = static_cast<int>(kept * 100 / l.rows());
    attempt.details = how + "kept " + std::to_string(kept) + " of " + std::to_string(l.rows()) +
                      " rows (" + std::to_string(attempt.keptPercent) + " %)" +
                      (kept == l.rows()   ? ""
                       : strategy == Crop ? ", the picture cut to them"
                                          : ", the rest in the fill colour");
    return attempt;
}

} // namespace mendora::repair::detail
