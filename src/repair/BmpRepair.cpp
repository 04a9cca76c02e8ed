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
#include <vector>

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
    // What is left of a palette of 256 colours tells 8-bit pixels: entries
    // of four bytes whose last is 0.
    static const std::array<std::int64_t, 3> kPalette = {1078, 1162, 1146};
    for (const std::int64_t end : kPalette) {
        const std::int64_t from = std::max<std::int64_t>(zeroEnd, end - 1024);
        if (end > size || end - from < 4 * 64)
            continue;
        std::int64_t reserved = 0, entries = 0, colour = 0;
        for (std::int64_t e = end - 4; e >= from; e -= 4, ++entries) {
            reserved += b[static_cast<std::size_t>(e + 3)] == 0;
            colour +=
                b[static_cast<std::size_t>(e)] != 0 || b[static_cast<std::size_t>(e + 1)] != 0;
        }
        if (reserved * 100 >= entries * 95 && colour > 0) {
            pixelBytes = 1;
            break;
        }
    }
    // Else the distance at which bytes are most alike.
    double alike = 1e18;
    for (int k = 2; k <= 4 && pixelBytes != 1; ++k) {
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
    // Rows two or three apart may line up even better than neighbours (a
    // dithered picture): a stride of a half or a third whose rows line up
    // nearly as well is the picture's own.
    for (bool narrower = true; narrower;) {
        narrower = false;
        for (const std::int64_t part : {2, 3}) {
            const std::int64_t stride = bestStride / part;
            if (bestStride % part != 0 || stride % 4 != 0 || stride / pixelBytes < 8)
                continue;
            const std::int64_t rows = (size - bestOffset) / stride;
            const std::int64_t first = rowsReached(zeroEnd, bestOffset, stride);
            if (rowDifference(b, bestOffset + first * stride, stride, rows - first) <= 2 * best) {
                bestStride = stride;
                narrower = true;
                break;
            }
        }
    }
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

// Run-length coded pixels (RLE8, RLE4) decoded into rows of one index a
// byte, the first row first (the bottom one of a bottom-up picture), up to
// the first code that does not hold together or to a run of zeros, which is
// what a zeroed stretch looks like (a real picture ends its rows with one
// pair of them). `complete` counts the rows decoded whole.
struct RleRows {
    std::vector<std::string> rows;
    std::int64_t complete = 0;
    std::size_t stoppedAt = 0; // where the codes stopped holding together
    bool ended = false;        // at the picture's end code
    std::int64_t coded = 0;    // the rows before that code
};

// Decodes from `start` (the pixels' start, or a row's start after damage)
// at most `height` rows.
RleRows decodeRle(const std::string &b, const mediacheck::BmpLayout &l, std::size_t start,
                  std::size_t height) {
    constexpr std::size_t kZeroRun = 16;
    RleRows out;
    const auto width = static_cast<std::size_t>(l.width);
    const bool four = l.compression == 2;
    std::string row(width, '\0');
    std::size_t x = 0, at = start, zeros = 0;
    // Where the rows so far all were whole, a row that ends short, or a
    // picture that ends rows early, is where bytes went missing or came in.
    std::size_t wholeRows = 0;
    bool loose = false;
    const auto strict = [&] { return !loose && wholeRows >= 2; };
    const auto endRow = [&] {
        out.rows.push_back(row);
        std::fill(row.begin(), row.end(), '\0');
        x = 0;
        return out.rows.size() < height;
    };
    const auto stop = [&] {
        out.stoppedAt = at;
        return out;
    };
    const auto put = [&](unsigned char index) {
        if (x >= width)
            return false;
        row[x++] = static_cast<char>(index);
        return true;
    };
    while (at + 2 <= b.size() && out.rows.size() < height) {
        const auto count = static_cast<unsigned char>(b[at]);
        const auto value = static_cast<unsigned char>(b[at + 1]);
        zeros = count == 0 && value == 0 ? zeros + 2 : 0;
        if (zeros >= kZeroRun) {
            // The rows that the run ended were no rows: drop them.
            const std::size_t ended = zeros / 2 - 1;
            out.rows.resize(out.rows.size() >= ended ? out.rows.size() - ended : 0);
            out.complete = static_cast<std::int64_t>(out.rows.size());
            return stop();
        }
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                if (!put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value))
                    return stop();
            continue;
        }
        if (value == 0) { // end of the row
            if (x != width) {
                if (strict()) {
                    out.complete = static_cast<std::int64_t>(out.rows.size());
                    return stop();
                }
                loose = true;
            } else {
                ++wholeRows;
            }
            out.complete = static_cast<std::int64_t>(out.rows.size()) + 1;
            if (!endRow())
                return stop();
        } else if (value == 1) { // end of the picture
            out.ended = true;
            out.coded = static_cast<std::int64_t>(out.rows.size()) + (x > 0 ? 1 : 0);
            out.complete = strict() ? out.coded : static_cast<std::int64_t>(height);
            while (endRow()) {
            }
            return stop();
        } else if (value == 2) { // a move right and up
            if (at + 2 > b.size())
                return stop();
            const auto dx = static_cast<unsigned char>(b[at]);
            const auto dy = static_cast<unsigned char>(b[at + 1]);
            at += 2;
            loose = true;
            if (x + dx > width || out.rows.size() + dy >= height)
                return stop();
            for (unsigned i = 0; i < dy; ++i)
                endRow();
            x += dx;
            out.complete = static_cast<std::int64_t>(out.rows.size());
        } else { // `value` pixels as they are, padded to a whole word
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            if (at + bytes > b.size())
                return stop();
            for (unsigned i = 0; i < value; ++i) {
                const auto c = static_cast<unsigned char>(b[at + (four ? i / 2 : i)]);
                if (!put(four ? (i % 2 == 0 ? c >> 4 : c & 15) : c))
                    return stop();
            }
            at += (bytes + 1) / 2 * 2;
        }
    }
    return stop();
}

// A header guessed from run-length coded pixels, which tell it: every row
// ends with its own code after as many pixels as the picture is wide, and
// the picture with another after its last row. Tried where the pixels of the
// usual headers begin (40, 108 or 124 bytes of info and a palette of 256 or
// 16 colours), for codes that end at the file's end.
std::optional<Rebuilt> fromRunLengths(const std::string &b, std::int64_t zeroEnd) {
    struct Place {
        int bits;
        std::int64_t offset;
    };
    static const std::array<Place, 6> kPlaces = {
        {{8, 1078}, {8, 1162}, {8, 1146}, {4, 118}, {4, 202}, {4, 186}}};
    const auto size = static_cast<std::int64_t>(b.size());
    for (const Place &place : kPlaces) {
        if (place.offset < zeroEnd || place.offset >= size)
            continue;
        std::int64_t at = place.offset, x = 0, rows = 0, width = -1;
        bool ended = false, holds = true;
        while (holds && !ended && at + 2 <= size) {
            const auto count = static_cast<unsigned char>(b[static_cast<std::size_t>(at)]);
            const auto value = static_cast<unsigned char>(b[static_cast<std::size_t>(at + 1)]);
            at += 2;
            if (count > 0) {
                x += count;
            } else if (value == 0 || value == 1) {
                if (value == 0 || x > 0) {
                    holds = width < 0 || x == width;
                    width = width < 0 ? x : width;
                    ++rows;
                }
                x = 0;
                ended = value == 1;
            } else if (value == 2) {
                holds = false; // moves are not what the usual writers write
            } else {
                x += value;
                const std::int64_t bytes = place.bits == 4 ? (value + 1) / 2 : value;
                at += (bytes + 1) / 2 * 2;
            }
        }
        if (!holds || !ended || at < size - 4 || rows < 2 || width < 1)
            continue;
        const std::int64_t colours = 1 << place.bits;
        Rebuilt r;
        r.bytes.assign(static_cast<std::size_t>(54 + 4 * colours), '\0');
        r.bytes[0] = 'B';
        r.bytes[1] = 'M';
        putLe32(r.bytes, 10, static_cast<std::uint32_t>(r.bytes.size()));
        putLe32(r.bytes, 14, 40);
        putLe32(r.bytes, 18, static_cast<std::uint32_t>(width));
        putLe32(r.bytes, 22, static_cast<std::uint32_t>(rows));
        putLe16(r.bytes, 26, 1);
        putLe16(r.bytes, 28, static_cast<std::uint32_t>(place.bits));
        putLe32(r.bytes, 30, place.bits == 8 ? 1 : 2);
        putLe32(r.bytes, 34, static_cast<std::uint32_t>(size - place.offset));
        int lostColours = 0;
        const std::int64_t from = place.offset - 4 * colours;
        for (std::int64_t i = 0; i < colours; ++i) {
            const auto to = static_cast<std::size_t>(54 + 4 * i);
            if (from + 4 * i >= zeroEnd) {
                r.bytes.replace(to, 4, b, static_cast<std::size_t>(from + 4 * i), 4);
            } else {
                r.bytes[to] = r.bytes[to + 1] = r.bytes[to + 2] =
                    static_cast<char>(i * 255 / (colours - 1));
                ++lostColours;
            }
        }
        r.bytes.append(b, static_cast<std::size_t>(place.offset), std::string::npos);
        putLe32(r.bytes, 2, static_cast<std::uint32_t>(r.bytes.size()));
        r.how = "a new header for " + std::to_string(width) + " x " + std::to_string(rows) +
                " pixels of " + std::to_string(place.bits) +
                " bits, run-length coded, as the codes tell";
        if (lostColours > 0)
            r.how += ", " + std::to_string(lostColours) + " lost colours of the palette made grey";
        return r;
    }
    return std::nullopt;
}

// Writes the copy and says how many of the picture's rows it keeps.
void writeRows(Attempt &attempt, files::NewFile &out, const std::string &copy, std::int64_t kept,
               std::int64_t rows, const std::string &before, const std::string &after,
               int strategy) {
    if (const int error = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(error);
        return;
    }
    attempt.written = true;
    tellRowsKept(attempt, strategy, kept, rows, after);
    attempt.details = before + attempt.details;
}

// A run-length coded BMP written out as plain rows of 8-bit indices with its
// palette: the rows that decode, the rest in the fill colour or cropped.
Attempt repairRleBmp(const std::string &bytes, const mediacheck::BmpLayout &l, files::NewFile &out,
                     int strategy, std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    const auto height = static_cast<std::size_t>(l.rows());
    const RleRows decoded = decodeRle(bytes, l, static_cast<std::size_t>(l.offset), height);
    const std::int64_t before = std::min(decoded.complete, l.rows());
    // After damage, the rows from the first row's start from which the codes
    // hold together to the picture's end code, at the end of the bytes: the
    // picture's last rows.
    std::vector<std::string> after;
    if (before < l.rows() && strategy != Crop)
        for (std::size_t at = std::max<std::size_t>(decoded.stoppedAt, 2); at + 2 <= bytes.size();
             ++at) {
            if (bytes[at - 2] != 0 || bytes[at - 1] != 0)
                continue;
            RleRows rest = decodeRle(bytes, l, at, height - static_cast<std::size_t>(before));
            // The picture's own end code is the last of its bytes.
            if (rest.ended && rest.coded > 0 && rest.stoppedAt + 4 >= bytes.size()) {
                rest.rows.resize(static_cast<std::size_t>(rest.coded));
                after = std::move(rest.rows);
                break;
            }
        }
    const auto resumed = static_cast<std::int64_t>(after.size());
    const std::int64_t kept = before + resumed;
    if ((strategy == Crop ? before : kept) == 0) {
        attempt.failure = "no row of the picture decodes";
        return attempt;
    }
    const std::int64_t paletteFrom = 14 + l.infoSize;
    const std::int64_t palette =
        std::clamp<std::int64_t>(l.offset - paletteFrom, 0, 4 * 256) / 4 * 4;
    mediacheck::BmpLayout plain = l;
    plain.infoSize = 40;
    plain.bits = 8;
    plain.compression = 0;
    const std::int64_t stride = plain.stride();
    const std::int64_t rows = strategy == Crop ? before : l.rows();
    std::string copy(54, '\0');
    copy.append(bytes, static_cast<std::size_t>(paletteFrom), static_cast<std::size_t>(palette));
    copy[0] = 'B';
    copy[1] = 'M';
    putLe32(copy, 10, static_cast<std::uint32_t>(copy.size()));
    putLe32(copy, 14, 40);
    putLe32(copy, 18, static_cast<std::uint32_t>(l.width));
    putLe32(copy, 22, static_cast<std::uint32_t>(l.height < 0 ? -rows : rows));
    putLe16(copy, 26, 1);
    putLe16(copy, 28, 8);
    putLe32(copy, 34, static_cast<std::uint32_t>(rows * stride));
    putLe32(copy, 46, static_cast<std::uint32_t>(palette / 4));
    // The fill colour as the nearest colour of the palette.
    mediacheck::BmpLayout forFill = plain;
    const std::string index = fillPixel(forFill, copy, fill);
    const std::int64_t resumesAt = l.rows() - resumed;
    for (std::int64_t r = 0; r < rows; ++r) {
        std::string line = r < before ? decoded.rows[static_cast<std::size_t>(r)]
                           : r >= resumesAt
                               ? after[static_cast<std::size_t>(r - resumesAt)]
                               : std::string(static_cast<std::size_t>(l.width), index[0]);
        line.resize(static_cast<std::size_t>(stride), '\0');
        copy += line;
    }
    putLe32(copy, 2, static_cast<std::uint32_t>(copy.size()));
    writeRows(attempt, out, copy, kept, l.rows(), "", ", written as plain rows", strategy);
    return attempt;
}

// Plain rows read with a shift undone: the rows before it as they are, the
// bytes that went missing in the fill colour (Fill) or the picture cut
// before them (Crop), the bytes that came in left out.
Attempt repairShiftedBmp(const std::string &bytes, const mediacheck::BmpLayout &l,
                         const mediacheck::BmpShift &shift, files::NewFile &out, int strategy,
                         std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "rows put back in place";
    const std::int64_t stride = l.stride(), rows = l.rows();
    const std::int64_t before = shift.at - l.offset;
    const std::int64_t missing = shift.bytes < 0 ? -shift.bytes : 0;
    std::string copy = bytes.substr(0, static_cast<std::size_t>(l.offset));
    const std::string pixel = fillPixel(l, copy, fill);
    const auto width = static_cast<std::int64_t>(l.width * (l.bits / 8));
    // The rows the lost bytes touch, and those before them whole.
    const std::int64_t firstHit = before / stride;
    const std::int64_t lastHit = missing > 0 ? (before + missing - 1) / stride : firstHit;
    if (strategy == Crop) {
        if (firstHit == 0) {
            attempt.failure = "no row of the picture lies before the damage";
            return attempt;
        }
        copy.append(bytes, static_cast<std::size_t>(l.offset),
                    static_cast<std::size_t>(firstHit * stride));
        putLe32(copy, 2, static_cast<std::uint32_t>(copy.size()));
        if (l.infoSize >= 40) {
            putLe32(copy, 34, static_cast<std::uint32_t>(firstHit * stride));
            putLe32(copy, 22, static_cast<std::uint32_t>(l.height < 0 ? -firstHit : firstHit));
        } else {
            copy[20] = static_cast<char>(firstHit);
            copy[21] = static_cast<char>(firstHit >> 8);
        }
        writeRows(attempt, out, copy, firstHit, rows, "", "", strategy);
        return attempt;
    }
    std::string pixels =
        bytes.substr(static_cast<std::size_t>(l.offset), static_cast<std::size_t>(before));
    for (std::int64_t i = before; i < before + missing; ++i) {
        const std::int64_t column = i % stride;
        pixels += column < width ? pixel[static_cast<std::size_t>(column % (l.bits / 8))] : '\0';
    }
    const std::int64_t resume = shift.at + std::max<std::int64_t>(shift.bytes, 0);
    if (resume < static_cast<std::int64_t>(bytes.size()))
        pixels.append(bytes, static_cast<std::size_t>(resume));
    const std::int64_t total = stride * rows;
    // Rows that lie past the file's end stay in the fill colour.
    const std::int64_t whole =
        std::min<std::int64_t>(static_cast<std::int64_t>(pixels.size()), total) / stride;
    pixels.resize(static_cast<std::size_t>(whole * stride));
    const std::string row = fillRow(l, pixel, static_cast<unsigned char>(pixel[0]));
    for (std::int64_t r = whole; r < rows; ++r)
        pixels += row;
    copy += pixels;
    putLe32(copy, 2, static_cast<std::uint32_t>(copy.size()));
    if (l.infoSize >= 40)
        putLe32(copy, 34, static_cast<std::uint32_t>(total));
    const std::int64_t hit = missing > 0 ? lastHit - firstHit + 1 : 0;
    const std::int64_t kept = std::min(whole, rows) - hit;
    const std::string what = shift.bytes < 0
                                 ? std::to_string(missing) + " bytes were missing"
                                 : std::to_string(shift.bytes) + " bytes stood there too many";
    writeRows(attempt, out, copy, kept, rows, "",
              ", the rows after byte " + std::to_string(shift.at) + " put back in place (" + what +
                  ")",
              strategy);
    return attempt;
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
            rebuilt = fromRunLengths(bytes, zeroEnd);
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
    if (l.compression == 1 || l.compression == 2) {
        Attempt rle = repairRleBmp(bytes, l, out, strategy, fill);
        if (!how.empty()) {
            rle.action = "header rebuilt and " + rle.action;
            rle.details = how + rle.details;
        }
        return rle;
    }
    if (!l.plain()) {
        attempt.failure = "compressed BMP pixels of this kind are not repaired here";
        return attempt;
    }
    const std::int64_t stride = l.stride();
    // Rows after bytes that went missing or came in are read where they
    // belong (in the bytes as they are now: a header written anew replaced
    // them).
    mediacheck::MemorySource pixels(bytes);
    if (lostRows == 0)
        if (const auto shift = mediacheck::findBmpShift(pixels, l))
            return repairShiftedBmp(bytes, l, *shift, out, strategy, fill);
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
    writeRows(attempt, out, copy, kept, l.rows(), how, "", strategy);
    return attempt;
}

} // namespace mendora::repair::detail
