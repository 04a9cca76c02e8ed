// PNG written anew from the rows that inflate: the IDAT chunks' data
// inflated in order, each row's filter undone, to where the data stop or no
// longer hold together (zlib's error, a filter type that is none of the
// five). Fill keeps the picture's size, what is lost in the fill colour;
// Crop keeps the rows that are whole. An interlaced picture keeps the passes
// that complete, each missing pixel taken from the nearest one above or to
// the left that is known, as a viewer shows a picture still loading. The
// other chunks (palette, transparency, colour profile, text, EXIF) are kept
// where their checksums hold; an animation keeps its first picture only.
#include "mediacheck/ByteSource.h"
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace mendora::repair::detail {

namespace {

// Pictures larger than this are not written anew.
constexpr std::uint64_t kLargestPixels = 150'000'000;

std::uint32_t be32(const unsigned char *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void putBe32(std::string &out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out += char(v >> (8 * i));
}

void putChunk(std::string &out, const char *type, const std::string &data) {
    putBe32(out, std::uint32_t(data.size()));
    const std::size_t at = out.size();
    out.append(type, 4);
    out += data;
    const std::uint32_t crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef *>(out.data() + at), uInt(out.size() - at)));
    putBe32(out, crc);
}

struct Chunk {
    std::string type;
    std::size_t at = 0, length = 0; // its data
    bool crcHolds = false;
    bool torn = false;      // the file ends in it
    bool afterData = false; // after the picture's data
};

struct Header {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    int channels() const {
        return colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : 4;
    }
    int bitsPerPixel() const { return depth * channels(); }
    // Bytes a row of `w` pixels takes, without its filter byte.
    std::size_t rowBytes(std::uint32_t w) const {
        return (std::size_t(w) * std::size_t(bitsPerPixel()) + 7) / 8;
    }
    // The distance, in bytes, of the pixel a filter looks back at.
    std::size_t filterStep() const {
        return std::max<std::size_t>(1, std::size_t(bitsPerPixel()) / 8);
    }
    bool valid() const {
        static constexpr int kDepths[] = {1, 2, 4, 8, 16};
        const bool depthFits =
            std::find(std::begin(kDepths), std::end(kDepths), depth) != std::end(kDepths) &&
            (colour == 0 || (colour == 3 && depth <= 8) || depth >= 8);
        return width > 0 && height > 0 && width < (1u << 31) && height < (1u << 31) &&
               (colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6) &&
               depthFits && interlace <= 1;
    }
};

// The seven passes of Adam7: first column and row, then their steps.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter in place; false for a filter type that is none.
bool unfilter(int type, std::uint8_t *row, const std::uint8_t *prior, std::size_t n,
              std::size_t step) {
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = step; i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - step]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((i >= step ? row[i - step] : 0) + prior[i]) / 2);
        return true;
    case 4:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + paeth(i >= step ? row[i - step] : 0, prior[i],
                                                 i >= step ? prior[i - step] : 0));
        return true;
    default:
        return false;
    }
}

// A pixel's bits in a packed row, and setting them.
std::uint64_t pixelAt(const std::uint8_t *row, std::uint32_t x, int bits) {
    if (bits >= 8) {
        std::uint64_t v = 0;
        for (int b = 0; b < bits / 8; ++b)
            v = v << 8 | row[std::size_t(x) * std::size_t(bits / 8) + std::size_t(b)];
        return v;
    }
    const std::size_t bit = std::size_t(x) * std::size_t(bits);
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void setPixel(std::uint8_t *row, std::uint32_t x, int bits, std::uint64_t v) {
    if (bits >= 8) {
        for (int b = bits / 8 - 1; b >= 0; --b, v >>= 8)
            row[std::size_t(x) * std::size_t(bits / 8) + std::size_t(b)] = std::uint8_t(v);
        return;
    }
    const std::size_t bit = std::size_t(x) * std::size_t(bits);
    const unsigned shift = unsigned(8 - bits - bit % 8);
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[bit / 8] = std::uint8_t((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

// The fill colour as a pixel of the picture's kind (every sample opaque).
std::uint64_t fillPixel(const Header &h, std::uint32_t fill, const std::string &palette) {
    const int r = int(fill >> 16 & 0xff), g = int(fill >> 8 & 0xff), b = int(fill & 0xff);
    const auto scaled = [&](int v) { return std::uint64_t(v * ((1 << h.depth) - 1) / 255); };
    const std::uint64_t grey = scaled((299 * r + 587 * g + 114 * b + 500) / 1000);
    const std::uint64_t opaque = (std::uint64_t(1) << h.depth) - 1;
    switch (h.colour) {
    case 0:
        return grey;
    case 4:
        return grey << h.depth | opaque;
    case 2:
        return scaled(r) << (2 * h.depth) | scaled(g) << h.depth | scaled(b);
    case 6:
        return scaled(r) << (3 * h.depth) | scaled(g) << (2 * h.depth) | scaled(b) << h.depth |
               opaque;
    default: { // the nearest colour of the palette
        std::uint64_t best = 0;
        int distance = INT32_MAX;
        for (std::size_t i = 0; i + 2 < palette.size(); i += 3) {
            const int dr = std::uint8_t(palette[i]) - r, dg = std::uint8_t(palette[i + 1]) - g,
                      db = std::uint8_t(palette[i + 2]) - b;
            if (dr * dr + dg * dg + db * db < distance) {
                distance = dr * dr + dg * dg + db * db;
                best = i / 3;
            }
        }
        return best;
    }
    }
}

// Filters each row with the type that leaves the smallest sum of magnitudes.
std::string filtered(const std::vector<std::uint8_t> &pixels, std::size_t rowBytes,
                     std::uint32_t rows, std::size_t step) {
    std::string out;
    out.reserve((rowBytes + 1) * rows);
    std::vector<std::uint8_t> zero(rowBytes), candidate(rowBytes), best(rowBytes);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t *row = pixels.data() + std::size_t(y) * rowBytes;
        const std::uint8_t *prior = y ? row - rowBytes : zero.data();
        long bestSum = -1;
        int bestType = 0;
        for (int type = 0; type <= 4; ++type) {
            long sum = 0;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int a = i >= step ? row[i - step] : 0, b = prior[i],
                          c = i >= step ? prior[i - step] : 0;
                const int predicted = type == 0   ? 0
                                      : type == 1 ? a
                                      : type == 2 ? b
                                      : type == 3 ? (a + b) / 2
                                                  : paeth(a, b, c);
                candidate[i] = std::uint8_t(row[i] - predicted);
                sum += std::abs(int(std::int8_t(candidate[i])));
            }
            if (bestSum < 0 || sum < bestSum) {
                bestSum = sum;
                bestType = type;
                best.swap(candidate);
            }
        }
        out += char(bestType);
        out.append(reinterpret_cast<const char *>(best.data()), rowBytes);
    }
    return out;
}

// A header written anew for data whose own is lost (the signature and IHDR
// zeroed): the chunks found again by their checksums, the IDAT data inflated
// whole, and the layout they hold: the row length whose every row begins
// with one of the five filter types, read as the pixel size whose samples
// run smoothest. Non-interlaced pictures of 8 or 16 bits a sample; the bytes
// with a signature and the header, and its words; nothing where the data do
// not tell.
std::optional<std::string> withHeaderGuessed(const std::string &bytes, std::string &note) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto holds = [&](std::size_t from) {
        if (from + 12 > bytes.size())
            return false;
        const std::uint32_t length = be32(p + from);
        return std::all_of(p + from + 4, p + from + 8,
                           [](unsigned char ch) {
                               return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
                           }) &&
               length <= bytes.size() - from - 12 &&
               std::uint32_t(crc32(0, p + from + 4, uInt(length + 4))) ==
                   be32(p + from + 8 + length);
    };
    std::size_t first = 0;
    while (first + 12 <= bytes.size() && !holds(first))
        ++first;
    std::string data;
    bool palette = false;
    for (std::size_t at = first; holds(at); at += 12 + be32(p + at)) {
        const std::string_view type(bytes.data() + at + 4, 4);
        if (type == "IDAT")
            data.append(bytes, at + 8, be32(p + at));
        palette = palette || type == "PLTE";
        if (type == "IEND")
            break;
    }
    if (data.empty())
        return std::nullopt;
    std::string raw;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(data.data());
    z.avail_in = uInt(data.size());
    int ended = Z_OK;
    std::vector<unsigned char> block(1 << 16);
    while (ended == Z_OK && raw.size() < kLargestPixels) {
        z.next_out = block.data();
        z.avail_out = uInt(block.size());
        ended = inflate(&z, Z_NO_FLUSH);
        raw.append(reinterpret_cast<const char *>(block.data()), block.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (ended != Z_STREAM_END)
        return std::nullopt;
    const auto *r = reinterpret_cast<const unsigned char *>(raw.data());
    const std::size_t total = raw.size();
    struct Kind {
        int colour, depth, bytes;
    };
    std::vector<Kind> kinds = {{0, 8, 1},  {4, 8, 2},  {2, 8, 3},  {6, 8, 4},
                               {0, 16, 2}, {4, 16, 4}, {2, 16, 6}, {6, 16, 8}};
    // A palette that holds decides a byte a pixel: indices, not grey.
    if (palette)
        kinds.insert(kinds.begin(), {3, 8, 1});
    double best = 0;
    Header chosen;
    for (std::size_t stride = 2; stride <= total / 2; ++stride) {
        if (total % stride != 0)
            continue;
        const std::size_t rows = total / stride;
        bool filters = true;
        for (std::size_t y = 0; filters && y < rows; ++y)
            filters = r[y * stride] <= 4;
        if (!filters)
            continue;
        for (const Kind &k : kinds) {
            if ((stride - 1) % std::size_t(k.bytes) != 0)
                continue;
            Header h;
            h.width = std::uint32_t((stride - 1) / std::size_t(k.bytes));
            h.height = std::uint32_t(rows);
            h.colour = k.colour;
            h.depth = k.depth;
            // Enough rows that their filter types do not begin them by
            // chance, and no stranger a shape than a panorama's.
            if (!h.valid() || std::uint64_t(h.width) * h.height > kLargestPixels || h.width < 2 ||
                h.height < 16 || h.width > 64 * std::uint64_t(h.height))
                continue;
            // The rows unfiltered, and how far each sample lies from its
            // neighbours, as a share of its range.
            const std::size_t length = stride - 1, step = std::size_t(k.bytes);
            std::vector<std::uint8_t> prior(length, 0), row(length);
            double far = 0;
            std::size_t counted = 0;
            for (std::size_t y = 0; y < rows; ++y) {
                std::copy_n(r + y * stride + 1, length, row.data());
                unfilter(r[y * stride], row.data(), prior.data(), length, step);
                // From the sample to its left and, below the first row, the
                // one above it (rows of another length than the picture's
                // put unrelated samples above each other).
                const auto sample = [&](const std::vector<std::uint8_t> &in, std::size_t i) {
                    return k.depth == 16 ? in[i] << 8 | in[i + 1] : int(in[i]);
                };
                const double range = k.depth == 16 ? 65535.0 : 255.0;
                for (std::size_t i = step; i + (k.depth == 16) < length; i += k.depth / 8) {
                    far += std::abs(sample(row, i) - sample(row, i - step)) / range;
                    if (y > 0)
                        far += std::abs(sample(row, i) - sample(prior, i)) / range;
                    counted += y > 0 ? 2 : 1;
                }
                prior.swap(row);
            }
            const double score = counted ? far / double(counted) : 1;
            if (palette && k.colour == 0 && k.depth == 8)
                continue;
            if (chosen.width == 0 || score < best)
                best = score, chosen = h;
        }
    }
    // A picture's neighbouring samples lie close (random bytes a third of
    // their range apart): a layout whose samples do not is no picture's.
    if (chosen.width == 0 || best > 0.1)
        return std::nullopt;
    std::string ihdr;
    putBe32(ihdr, chosen.width);
    putBe32(ihdr, chosen.height);
    ihdr += char(chosen.depth);
    ihdr += char(chosen.colour);
    ihdr += std::string(3, '\0');
    std::string led = "\x89PNG\r\n\x1a\n";
    putChunk(led, "IHDR", ihdr);
    led.append(bytes, first, std::string::npos);
    static const char *const kColours[] = {"grey",           "", "RGB", "palette",
                                           "grey and alpha", "", "RGBA"};
    note = "; its header written anew as its data tell: " + std::to_string(chosen.width) + "×" +
           std::to_string(chosen.height) + ", " + kColours[chosen.colour] + ", " +
           std::to_string(chosen.depth) + " bits a sample";
    // The lost bytes after where the header ends could have held a palette.
    if (chosen.colour == 0 && chosen.depth == 8 && first > 33 + 12)
        note += " (read as grey: a palette, had it one, is lost)";
    return led;
}

} // namespace

bool beginsAsPng(const std::string &bytes) {
    return bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

Attempt repairPng(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    // The chunks in order, from the signature (or where IHDR's chunk is, when
    // the signature was lost) to IEND, the structure's end or the file's.
    std::size_t at = 8;
    if (!beginsAsPng(bytes)) {
        const std::size_t ihdr = bytes.find("IHDR");
        if (ihdr == std::string::npos || ihdr < 4) {
            std::string guessed;
            if (const std::optional<std::string> led = withHeaderGuessed(bytes, guessed)) {
                Attempt again = repairPng(*led, out, strategy, fill);
                if (again.written)
                    again.details += guessed;
                return again;
            }
            attempt.failure = "it has no PNG header left";
            return attempt;
        }
        at = ihdr - 4;
    }
    std::vector<Chunk> chunks;
    bool seenData = false, dataEnded = false;
    const auto named = [&](std::size_t from) {
        return std::all_of(p + from + 4, p + from + 8, [](unsigned char ch) {
            return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        });
    };
    const auto holds = [&](std::size_t from) {
        const std::uint32_t length = be32(p + from);
        return named(from) && length <= bytes.size() - from - 12 &&
               std::uint32_t(crc32(0, p + from + 4, uInt(length + 4))) ==
                   be32(p + from + 8 + length);
    };
    while (at + 12 <= bytes.size()) {
        if (!named(at)) {
            // The structure breaks (bytes lost or repeated): the chunks after
            // it are found again by their checksums; the picture's data
            // cannot go on from there.
            std::size_t next = at + 1;
            while (next + 12 <= bytes.size() && !holds(next))
                ++next;
            if (next + 12 > bytes.size())
                break;
            at = next;
            seenData = dataEnded = true;
        }
        Chunk c;
        c.length = be32(p + at);
        c.type.assign(bytes, at + 4, 4);
        c.at = at + 8;
        const bool whole = c.length <= bytes.size() - c.at && bytes.size() - c.at - c.length >= 4;
        if (whole)
            c.crcHolds = std::uint32_t(crc32(0, p + at + 4, uInt(c.length + 4))) ==
                         be32(p + c.at + c.length);
        else
            c.length = bytes.size() - c.at, c.torn = true; // its data to the end
        if (c.type == "IDAT")
            seenData = true;
        else if (seenData)
            dataEnded = true;
        c.afterData = dataEnded;
        chunks.push_back(c);
        if (!whole || c.type == "IEND")
            break;
        at = c.at + c.length + 4;
    }
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().length != 13) {
        attempt.failure = "its header chunk is lost";
        return attempt;
    }
    Header h;
    const unsigned char *ih = p + chunks.front().at;
    h.width = be32(ih);
    h.height = be32(ih + 4);
    h.depth = ih[8];
    h.colour = ih[9];
    h.interlace = ih[12];
    if (!h.valid() || std::uint64_t(h.width) * h.height > kLargestPixels || ih[10] != 0 ||
        ih[11] != 0) {
        attempt.failure = "its header chunk does not hold together";
        return attempt;
    }
    std::string palette;
    for (const Chunk &c : chunks)
        if (c.type == "PLTE" && c.crcHolds)
            palette.assign(bytes, c.at, c.length);
    if (h.colour == 3 && palette.empty()) {
        attempt.failure = "its palette is lost";
        return attempt;
    }

    // The data inflated row by row, pass by pass.
    const std::size_t fullRow = h.rowBytes(h.width);
    const std::size_t step = h.filterStep();
    std::vector<std::uint8_t> image(fullRow * h.height);
    std::vector<std::uint8_t> known(std::size_t(h.width) * h.height); // pixel decoded
    const int bits = h.bitsPerPixel();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        attempt.failure = "out of memory";
        return attempt;
    }
    std::size_t chunk = 0;
    // Rows inflated while the data came from a chunk whose CRC fails.
    std::int64_t fromDamagedChunk = 0;
    bool damagedInput = false;
    const unsigned char *zerosAt = nullptr;
    std::vector<std::uint8_t> row, prior;
    std::int64_t rowsDone = 0; // of all passes
    bool broken = false;       // the data stopped holding together
    const int passes = h.interlace ? 7 : 1;
    int pass = 0;
    std::uint32_t passRow = 0;
    const auto passWidth = [&](int ps) {
        return h.interlace ? (h.width > kAdam7[ps].x0
                                  ? (h.width - kAdam7[ps].x0 + kAdam7[ps].dx - 1) / kAdam7[ps].dx
                                  : 0)
                           : h.width;
    };
    const auto passHeight = [&](int ps) {
        return h.interlace ? (h.height > kAdam7[ps].y0
                                  ? (h.height - kAdam7[ps].y0 + kAdam7[ps].dy - 1) / kAdam7[ps].dy
                                  : 0)
                           : h.height;
    };
    const auto skipEmpty = [&] {
        while (pass < passes && (passWidth(pass) == 0 || passHeight(pass) == 0))
            ++pass;
    };
    skipEmpty();
    std::size_t rowFill = 0;
    const auto startRow = [&] {
        row.assign(h.rowBytes(passWidth(pass)) + 1, 0);
        if (passRow == 0)
            prior.assign(row.size() - 1, 0);
        rowFill = 0;
    };
    if (pass < passes)
        startRow();
    while (pass < passes && !broken) {
        // More input: the next IDAT chunk.
        if (z.avail_in == 0) {
            while (chunk < chunks.size() && chunks[chunk].type != "IDAT" &&
                   !chunks[chunk].afterData)
                ++chunk;
            if (chunk >= chunks.size() || chunks[chunk].afterData)
                break; // the data end here
            const Chunk &c = chunks[chunk++];
            damagedInput = !c.crcHolds && !c.torn;
            // In a chunk whose CRC fails, a run of zeros is where the damage
            // shows: a row that needs bytes from there on is not the picture's.
            zerosAt = nullptr;
            if (damagedInput) {
                const std::string_view data(bytes.data() + c.at, c.length);
                if (const std::size_t z8 = data.find(std::string_view("\0\0\0\0\0\0\0\0", 8));
                    z8 != std::string_view::npos)
                    zerosAt = p + c.at + z8;
            }
            z.next_in = const_cast<Bytef *>(p + c.at);
            z.avail_in = uInt(c.length);
            if (c.length == 0)
                continue;
        }
        z.next_out = row.data() + rowFill;
        z.avail_out = uInt(row.size() - rowFill);
        const int status = inflate(&z, Z_NO_FLUSH);
        rowFill = row.size() - z.avail_out;
        if (rowFill == row.size()) {
            const std::size_t n = row.size() - 1;
            if ((zerosAt && z.next_in > zerosAt) ||
                !unfilter(row[0], row.data() + 1, prior.data(), n, step)) {
                broken = true;
                break;
            }
            // Its pixels into their places.
            const Pass geometry = h.interlace ? kAdam7[pass] : Pass{0, 0, 1, 1};
            const std::uint32_t y = geometry.y0 + passRow * geometry.dy;
            std::uint8_t *target = image.data() + std::size_t(y) * fullRow;
            if (!h.interlace) {
                std::copy(row.begin() + 1, row.end(), target);
                std::fill_n(known.begin() + std::ptrdiff_t(std::size_t(y) * h.width), h.width, 1);
            } else {
                for (std::uint32_t i = 0, x = geometry.x0; x < h.width; ++i, x += geometry.dx) {
                    setPixel(target, x, bits, pixelAt(row.data() + 1, i, bits));
                    known[std::size_t(y) * h.width + x] = 1;
                }
            }
            fromDamagedChunk += damagedInput;
            ++rowsDone;
            prior.assign(row.begin() + 1, row.end());
            if (++passRow >= passHeight(pass)) {
                ++pass;
                passRow = 0;
                skipEmpty();
            }
            if (pass < passes)
                startRow();
        }
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
            broken = true;
            break;
        }
    }
    inflateEnd(&z);
    const bool complete = pass >= passes;

    // A row finished just before the data broke may hold the first damaged
    // bytes: it goes with them.
    if (!complete && broken && rowsDone > 0) {
        --rowsDone;
        // Undo its pixels: the last row placed.
        int ps = 0;
        std::int64_t left = rowsDone;
        while (ps < passes && left >= std::int64_t(passHeight(ps))) {
            left -= passHeight(ps);
            ++ps;
        }
        if (ps < passes) {
            const Pass geometry = h.interlace ? kAdam7[ps] : Pass{0, 0, 1, 1};
            const std::uint32_t y = geometry.y0 + std::uint32_t(left) * geometry.dy;
            for (std::uint32_t x = geometry.x0; x < h.width; x += geometry.dx)
                known[std::size_t(y) * h.width + x] = 0;
        }
    }

    // Rows whose every pixel is the picture's own, from the top.
    std::uint32_t wholeRows = 0;
    while (wholeRows < h.height &&
           std::all_of(known.begin() + std::ptrdiff_t(std::size_t(wholeRows) * h.width),
                       known.begin() + std::ptrdiff_t(std::size_t(wholeRows + 1) * h.width),
                       [](std::uint8_t k) { return k != 0; }))
        ++wholeRows;
    const std::uint64_t knownPixels = std::uint64_t(std::count(known.begin(), known.end(), 1));
    if (knownPixels == 0) {
        attempt.failure = "no row of its picture inflates";
        return attempt;
    }

    // What is not known: from the nearest known pixel to the left or above
    // (an interlaced picture's earlier passes), else the fill colour.
    const std::uint64_t fillValue = fillPixel(h, fill, palette);
    std::uint64_t neighboured = 0;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        std::uint8_t *target = image.data() + std::size_t(y) * fullRow;
        for (std::uint32_t x = 0; x < h.width; ++x) {
            if (known[std::size_t(y) * h.width + x])
                continue;
            const bool left =
                h.interlace && x % 8 != 0 && x > 0 && known[std::size_t(y) * h.width + x - 1];
            const bool above = h.interlace && y > 0 && known[std::size_t(y - 1) * h.width + x];
            std::uint64_t v = fillValue;
            if (left)
                v = pixelAt(target, x - 1, bits);
            else if (above)
                v = pixelAt(target - fullRow, x, bits);
            setPixel(target, x, bits, v);
            if (left || above) {
                known[std::size_t(y) * h.width + x] = 2;
                ++neighboured;
            }
        }
    }

    // Crop keeps the rows from the top that hold nothing of the fill colour
    // (an interlaced picture's rows whose gaps its earlier passes fill).
    std::uint32_t cropRows = 0;
    while (cropRows < h.height &&
           std::all_of(known.begin() + std::ptrdiff_t(std::size_t(cropRows) * h.width),
                       known.begin() + std::ptrdiff_t(std::size_t(cropRows + 1) * h.width),
                       [](std::uint8_t k) { return k != 0; }))
        ++cropRows;

    // The copy: its header (the height cropped), the chunks that hold
    // before and after the data, the rows deflated.
    const std::uint32_t rows = strategy == Crop ? cropRows : h.height;
    if (rows == 0) {
        attempt.failure = "no row of its picture inflates whole";
        return attempt;
    }
    std::string copy = "\x89PNG\r\n\x1a\n";
    std::string ihdr(reinterpret_cast<const char *>(ih), 13);
    ihdr[4] = char(rows >> 24), ihdr[5] = char(rows >> 16), ihdr[6] = char(rows >> 8),
    ihdr[7] = char(rows);
    ihdr[12] = 0; // not interlaced
    putChunk(copy, "IHDR", ihdr);
    static const std::array<std::string, 6> kLeftOut = {"IHDR", "IDAT", "IEND",
                                                        "acTL", "fcTL", "fdAT"};
    bool animation = false;
    const auto keepChunks = [&](bool after) {
        for (const Chunk &c : chunks) {
            if (c.type == "acTL")
                animation = true;
            if (!c.crcHolds || c.afterData != after ||
                std::find(kLeftOut.begin(), kLeftOut.end(), c.type) != kLeftOut.end())
                continue;
            putChunk(copy, c.type.c_str(), bytes.substr(c.at, c.length));
        }
    };
    keepChunks(false);
    const std::string raw = filtered(image, fullRow, rows, step);
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 6) != Z_OK) {
        attempt.failure = "out of memory";
        return attempt;
    }
    packed.resize(packedSize);
    constexpr std::size_t kDataChunk = 1 << 16;
    for (std::size_t i = 0; i < packed.size(); i += kDataChunk)
        putChunk(copy, "IDAT", packed.substr(i, kDataChunk));
    keepChunks(true);
    putChunk(copy, "IEND", "");

    if (const int error = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(error);
        return attempt;
    }
    attempt.written = true;
    const std::uint64_t all = std::uint64_t(h.width) * h.height;
    if (h.interlace) {
        attempt.keptPercent = int(knownPixels * 100 / all);
        std::string words = "kept " + std::to_string(knownPixels * 100 / all) +
                            " % of its pixels, from the passes of its interlacing that "
                            "decode";
        if (neighboured > 0)
            words += "; " + std::to_string(neighboured * 100 / all) +
                     " % taken from their neighbours of earlier passes";
        if (strategy == Crop && rows < h.height)
            words += "; the picture cut to its first " + std::to_string(rows) + " of " +
                     std::to_string(h.height) + " rows";
        attempt.details = words;
        if (knownPixels < all)
            attempt.lost = std::to_string(all - knownPixels) + " pixels";
    } else {
        tellRowsKept(attempt, strategy, wholeRows, h.height);
    }
    if (fromDamagedChunk > 0)
        attempt.details += "; " + std::to_string(fromDamagedChunk) +
                           " rows inflated from data whose checksum fails";
    if (animation)
        attempt.details += "; its animation's later frames are not kept";
    return attempt;
}

} // namespace mendora::repair::detail
