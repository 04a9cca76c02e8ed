// TIFF written anew through libtiff: every page, each strip or tile read on
// its own, so that one that does not decode loses only its rows; Fill keeps
// the page's size with the fill colour there, Crop the rows above the first
// that is lost. The pages are written as 8-bit RGB (RGBA where they have
// alpha), deflated, with their resolution, orientation, colour profile and
// descriptive tags.
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

namespace mendora::repair::detail {

namespace {

constexpr std::uint64_t kLargestPixels = 150'000'000;
constexpr int kLargestPages = 1024;

// A TIFF in memory, read or written through libtiff's client procedures.
struct Memory {
    std::string bytes;
    toff_t at = 0;
};

tmsize_t readMemory(thandle_t h, void *out, tmsize_t n) {
    auto *m = static_cast<Memory *>(h);
    if (m->at >= m->bytes.size())
        return 0;
    const std::size_t k = std::min<std::size_t>(std::size_t(n), m->bytes.size() - m->at);
    std::memcpy(out, m->bytes.data() + m->at, k);
    m->at += k;
    return tmsize_t(k);
}

tmsize_t writeMemory(thandle_t h, void *in, tmsize_t n) {
    auto *m = static_cast<Memory *>(h);
    if (m->at + std::size_t(n) > m->bytes.size())
        m->bytes.resize(m->at + std::size_t(n));
    std::memcpy(m->bytes.data() + m->at, in, std::size_t(n));
    m->at += std::size_t(n);
    return n;
}

toff_t seekMemory(thandle_t h, toff_t offset, int whence) {
    auto *m = static_cast<Memory *>(h);
    const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
    m->at = base + offset;
    return m->at;
}

int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeMemory(thandle_t h) {
    return static_cast<Memory *>(h)->bytes.size();
}

int mapNothing(thandle_t, void **, toff_t *) {
    return 0;
}

void unmapNothing(thandle_t, void *, toff_t) {}

// libtiff's complaints, counted: a strip or tile that draws one while it is
// read does not count as decoded (libtiff reads on past some damage).
int complaint(TIFF *, void *count, const char *, const char *, va_list) {
    ++*static_cast<int *>(count);
    return 1;
}

struct CloseTiff {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
struct FreeOptions {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// A page read as RGBA rows, top first, and which rows decoded.
struct Page {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // ABGR as libtiff packs them
    std::vector<std::uint8_t> rowKnown;
    // A tiled page's tiles that do not decode, as x, y, width, height: in
    // a row that is not whole, the other tiles' pixels are still kept.
    std::vector<std::array<std::uint32_t, 4>> lostTiles;
    bool alpha = false;
    int bits = 8;
    float xres = 0, yres = 0;
    std::uint16_t unit = 0, orientation = 0;
    std::string icc, description, software, artist, date;
};

bool readPage(TIFF *tif, Page &p, const int &complaints) {
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    if (p.width == 0 || p.height == 0 || std::uint64_t(p.width) * p.height > kLargestPixels)
        return false;
    std::uint16_t samples = 1, extra = 0, bits = 8;
    std::uint16_t *extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    p.bits = bits;
    p.alpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &p.unit);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &p.orientation);
    std::uint32_t iccSize = 0;
    void *icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
        p.icc.assign(static_cast<const char *>(icc), iccSize);
    const auto text = [&](ttag_t tag, std::string &out) {
        char *value = nullptr;
        if (TIFFGetField(tif, tag, &value) && value)
            out = value;
    };
    text(TIFFTAG_IMAGEDESCRIPTION, p.description);
    text(TIFFTAG_SOFTWARE, p.software);
    text(TIFFTAG_ARTIST, p.artist);
    text(TIFFTAG_DATETIME, p.date);
    p.pixels.assign(std::size_t(p.width) * p.height, 0);
    p.rowKnown.assign(p.height, 0);
    char why[1024];
    if (!TIFFRGBAImageOK(tif, why))
        return false;
    // Each strip or tile on its own; libtiff gives them bottom row first.
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || std::uint64_t(tw) * th > kLargestPixels)
            return false;
        std::vector<std::uint32_t> tile(std::size_t(tw) * th);
        std::vector<std::uint8_t> tileRowsOk(p.height, 1);
        for (std::uint32_t y = 0; y < p.height; y += th)
            for (std::uint32_t x = 0; x < p.width; x += tw) {
                const std::uint32_t rows = std::min(th, p.height - y);
                const std::uint32_t cols = std::min(tw, p.width - x);
                const int before = complaints;
                if (!TIFFReadRGBATile(tif, x, y, tile.data()) || complaints != before) {
                    std::fill_n(tileRowsOk.begin() + y, rows, 0);
                    p.lostTiles.push_back({x, y, cols, rows});
                    continue;
                }
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::copy_n(tile.data() + std::size_t(th - 1 - r) * tw, cols,
                                p.pixels.data() + std::size_t(y + r) * p.width + x);
            }
        p.rowKnown = tileRowsOk;
    } else {
        std::uint32_t perStrip = 0;
        std::uint16_t planar = PLANARCONFIG_CONTIG, photometric = 0, format = SAMPLEFORMAT_UINT;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        perStrip = std::min(std::max(perStrip, 1u), p.height);
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        const bool palette = photometric == PHOTOMETRIC_PALETTE && bits <= 8 && samples == 1 &&
                             TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
        const bool grey =
            (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
            (samples == 1 || samples == 2);
        const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4) &&
                         (bits == 8 || bits == 16);
        const tmsize_t scanline = TIFFScanlineSize(tif);
        if ((palette || grey || rgb) && planar == PLANARCONFIG_CONTIG &&
            format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT && scanline > 0 &&
            (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
            // Row by row, as the strips' data decode (a writer may put the
            // whole picture in one strip, or predict each row from the one
            // before): a strip that fails loses its rows from there on, and
            // the row before, which damaged codes may have reached first.
            std::vector<std::uint8_t> line(static_cast<std::size_t>(scanline), 0);
            const auto sample = [&](std::uint32_t i) -> std::uint32_t {
                if (bits == 8)
                    return line[i];
                if (bits == 16)
                    return reinterpret_cast<const std::uint16_t *>(line.data())[i] >> 8;
                const std::uint32_t bit = i * bits;
                const std::uint32_t v =
                    (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                return palette ? v : v * 255 / ((1u << bits) - 1);
            };
            for (std::uint32_t y = 0; y < p.height; ++y) {
                const int before = complaints;
                if (TIFFReadScanline(tif, line.data(), y, 0) < 0 || complaints != before) {
                    if (y > 0 && y % perStrip != 0)
                        p.rowKnown[y - 1] = 0;
                    y = std::min(p.height, (y / perStrip + 1) * perStrip) - 1;
                    continue;
                }
                std::uint32_t *out = p.pixels.data() + std::size_t(y) * p.width;
                for (std::uint32_t x = 0; x < p.width; ++x) {
                    std::uint32_t r = 0, g = 0, b = 0, a = 255;
                    if (palette) {
                        const std::uint32_t i = sample(x);
                        r = red[i] >> 8, g = green[i] >> 8, b = blue[i] >> 8;
                    } else if (grey) {
                        r = g = b = sample(x * samples);
                        if (photometric == PHOTOMETRIC_MINISWHITE)
                            r = g = b = 255 - r;
                        if (samples == 2)
                            a = sample(x * 2 + 1);
                    } else {
                        r = sample(x * samples), g = sample(x * samples + 1),
                        b = sample(x * samples + 2);
                        if (samples == 4)
                            a = sample(x * samples + 3);
                    }
                    out[x] = r | g << 8 | b << 16 | a << 24;
                }
                p.rowKnown[y] = 1;
            }
            return true;
        }
        // Other kinds (YCbCr, CMYK, planes apart, other orientations):
        // libtiff's RGBA reading, strip by strip, a strip that fails lost.
        std::vector<std::uint32_t> strip(std::size_t(p.width) * perStrip);
        for (std::uint32_t y = 0; y < p.height; y += perStrip) {
            const std::uint32_t rows = std::min(perStrip, p.height - y);
            const int before = complaints;
            if (!TIFFReadRGBAStrip(tif, y, strip.data()) || complaints != before)
                continue;
            for (std::uint32_t r = 0; r < rows; ++r)
                std::copy_n(strip.data() + std::size_t(rows - 1 - r) * p.width, p.width,
                            p.pixels.data() + std::size_t(y + r) * p.width);
            std::fill_n(p.rowKnown.begin() + y, rows, 1);
        }
    }
    return true;
}

// A directory found again where the header no longer leads to one: bytes
// that hold together as a classic TIFF directory (at least four entries in
// rising tag order, of known types, with the picture's width, height and
// where its strips or tiles lie) and that no other such directory names as
// its next, the first such. The bytes with a header leading there, in the
// byte order the directory reads in; nothing if none is found.
std::optional<std::string> withHeaderAnew(const std::string &bytes, std::size_t &found) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu);
    for (const bool little : {true, false}) {
        // The header's own byte order where it still tells one.
        if (bytes.size() >= 2 &&
            (bytes.compare(0, 2, "II") == 0 || bytes.compare(0, 2, "MM") == 0) &&
            (bytes[0] == 'I') != little)
            continue;
        const auto u16 = [&](std::size_t at) -> std::uint32_t {
            return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
        };
        const auto u32 = [&](std::size_t at) -> std::uint32_t {
            return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
        };
        std::vector<std::size_t> directories;
        std::vector<std::uint32_t> named;
        for (std::size_t at = 8; at + 2 + 4 * 12 + 4 <= size; ++at) {
            const std::uint32_t n = u16(at);
            if (n < 4 || n > 1024 || at + 2 + 12 * std::size_t(n) + 4 > size)
                continue;
            std::uint32_t previous = 0;
            bool holds = true, width = false, height = false, data = false;
            for (std::uint32_t i = 0; holds && i < n; ++i) {
                const std::size_t e = at + 2 + 12 * std::size_t(i);
                const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
                holds = tag > previous && type >= 1 && type <= 13 && count > 0;
                previous = tag;
                width = width || tag == TIFFTAG_IMAGEWIDTH;
                height = height || tag == TIFFTAG_IMAGELENGTH;
                data = data || tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS;
            }
            if (!holds || !width || !height || !data)
                continue;
            directories.push_back(at);
            named.push_back(u32(at + 2 + 12 * std::size_t(n)));
        }
        for (const std::size_t at : directories) {
            if (std::find(named.begin(), named.end(), std::uint32_t(at)) != named.end())
                continue;
            std::string led = bytes;
            const std::uint32_t offset = std::uint32_t(at);
            char header[8] = {little ? 'I' : 'M', little ? 'I' : 'M', 0, 0, 0, 0, 0, 0};
            header[little ? 2 : 3] = 42;
            for (int k = 0; k < 4; ++k)
                header[4 + k] = char(offset >> (little ? 8 * k : 24 - 8 * k) & 0xFF);
            led.replace(0, 8, header, 8);
            found = at;
            return led;
        }
    }
    return std::nullopt;
}

// A classic TIFF's numbers in its byte order, bounds-checked (0 past the end).
struct TiffNumbers {
    explicit TiffNumbers(const std::string &bytes)
        : b(reinterpret_cast<const unsigned char *>(bytes.data())),
          size(static_cast<std::int64_t>(bytes.size())), little(!bytes.empty() && bytes[0] == 'I') {
    }
    std::uint32_t u16(std::int64_t at) const {
        if (at < 0 || at + 2 > size)
            return 0;
        return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
    }
    std::uint32_t u32(std::int64_t at) const {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
    const unsigned char *b;
    std::int64_t size;
    bool little;
};

bool classicTiff(const std::string &bytes) {
    return bytes.size() >= 16 && (bytes.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                                  bytes.compare(0, 4, std::string("MM\0*", 4)) == 0);
}

// A directory's compression and its strips' or tiles' places and sizes, with
// where the sizes lie; arrays kept apart from the directory are looked for
// `moved` bytes from where it says first (a shift may have moved them), then
// where it says.
struct StripTable {
    std::uint32_t compression = 1;
    std::vector<std::int64_t> offsets, counts;
    std::int64_t countsAt = -1; // where the sizes' array lies
    int countWidth = 0;         // 2 or 4 bytes each
    std::int64_t next = 0;      // the next directory's offset
};

StripTable readStrips(const TiffNumbers &t, std::int64_t at, std::int64_t moved) {
    StripTable table;
    const std::uint32_t entries = t.u16(at);
    const auto array = [&](std::int64_t e, std::vector<std::int64_t> &out, bool sizes) {
        const std::uint32_t type = t.u16(e + 2), count = t.u32(e + 4);
        const int width = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (width == 0 || count == 0 || count > 1u << 20)
            return;
        std::vector<std::int64_t> best;
        std::int64_t bestFrom = -1;
        for (const std::int64_t by : {moved, std::int64_t(0)}) {
            const std::int64_t from =
                std::int64_t(count) * width <= 4 ? e + 8 : std::int64_t(t.u32(e + 8)) + by;
            if (from < 8 || from + std::int64_t(count) * width > t.size)
                continue;
            std::vector<std::int64_t> values;
            for (std::uint32_t i = 0; i < count; ++i)
                values.push_back(width == 2 ? t.u16(from + 2 * i) : t.u32(from + 4 * i));
            if (best.empty() || std::is_sorted(values.begin(), values.end()))
                best = values, bestFrom = from;
            if (std::int64_t(count) * width <= 4 || std::is_sorted(best.begin(), best.end()))
                break;
        }
        out = best;
        if (sizes)
            table.countsAt = bestFrom, table.countWidth = width;
    };
    for (std::uint32_t i = 0; i < entries && i < 1024; ++i) {
        const std::int64_t e = at + 2 + 12 * std::int64_t(i);
        const std::uint32_t tag = t.u16(e);
        if (tag == TIFFTAG_COMPRESSION)
            table.compression = t.u16(e + 8);
        else if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS)
            array(e, table.offsets, false);
        else if (tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS)
            array(e, table.counts, true);
    }
    table.next = t.u32(at + 2 + 12 * std::int64_t(std::min<std::uint32_t>(entries, 1024)));
    if (table.offsets.size() != table.counts.size())
        table.offsets.clear(), table.counts.clear();
    return table;
}

// Damaged compressed data decode on without a word (deflate and LZW carry
// no check between their codes): a strip or tile that holds a run of zeros
// no coder writes, or whose deflated data do not end as their checksum
// says, is cut at the run (or at its start): libtiff then loses its rows
// from there, and keeps only those decoded from its bytes before the damage.
// The bytes with those strips' sizes written anew; nothing where none is.
std::optional<std::string> withDamageBounded(const std::string &bytes) {
    if (!classicTiff(bytes))
        return std::nullopt;
    const TiffNumbers t(bytes);
    std::string bounded;
    std::int64_t at = t.u32(4);
    for (int page = 0; page < kLargestPages && at >= 8 && at + 2 <= t.size; ++page) {
        const StripTable table = readStrips(t, at, 0);
        const bool deflated = table.compression == COMPRESSION_ADOBE_DEFLATE ||
                              table.compression == COMPRESSION_DEFLATE;
        if (table.countsAt >= 0 && (deflated || table.compression == COMPRESSION_LZW))
            for (std::size_t i = 0; i < table.offsets.size(); ++i) {
                const std::int64_t from = table.offsets[i];
                const std::int64_t to = std::min(t.size, from + table.counts[i]);
                if (from < 8 || to <= from)
                    continue;
                std::int64_t cut = to;
                for (std::int64_t y = from, run = 0; y < to; ++y) {
                    run = t.b[y] == 0 ? run + 1 : 0;
                    if (run == 64) {
                        cut = y + 1 - run;
                        break;
                    }
                }
                if (cut == to && deflated) {
                    z_stream z{};
                    std::vector<unsigned char> out(1 << 16);
                    int ended = Z_OK;
                    if (inflateInit(&z) == Z_OK) {
                        z.next_in = const_cast<unsigned char *>(t.b + from);
                        z.avail_in = static_cast<uInt>(to - from);
                        while (ended == Z_OK) {
                            z.next_out = out.data();
                            z.avail_out = static_cast<uInt>(out.size());
                            ended = inflate(&z, Z_NO_FLUSH);
                            if (ended == Z_BUF_ERROR && z.avail_in == 0)
                                break;
                        }
                        inflateEnd(&z);
                    }
                    if (ended != Z_STREAM_END)
                        cut = from;
                }
                if (cut == to)
                    continue;
                if (bounded.empty())
                    bounded = bytes;
                const std::int64_t where = table.countsAt + std::int64_t(i) * table.countWidth;
                const std::uint32_t size =
                    static_cast<std::uint32_t>(std::max<std::int64_t>(cut - from, 1));
                for (int k = 0; k < table.countWidth; ++k) {
                    const int shiftBits = t.little ? 8 * k : 8 * (table.countWidth - 1 - k);
                    bounded[std::size_t(where + k)] = char(size >> shiftBits & 0xFF);
                }
            }
        if (table.next == at)
            break;
        at = table.next;
    }
    if (bounded.empty())
        return std::nullopt;
    return bounded;
}

// A header that still says where its directory was, and the directory found
// elsewhere: bytes went missing from the data before it, or were added. The
// strips (or tiles) whose compressed data begin as their compression's do
// where the directory puts them, up to one place, and that many bytes early
// or late from there on, tell where. The bytes with the shift undone (zeros
// for the missing ones, the added ones left out), and what was done in the
// details' words; nothing where the strips do not tell.
std::optional<std::string> shiftUndone(const std::string &bytes, std::size_t directory,
                                       std::string &note) {
    if (!classicTiff(bytes))
        return std::nullopt;
    const TiffNumbers t(bytes);
    const unsigned char *const b = t.b;
    const std::int64_t size = t.size;
    const auto u16 = [&](std::int64_t at) { return t.u16(at); };
    const auto u32 = [&](std::int64_t at) { return t.u32(at); };
    const std::int64_t declared = u32(4);
    const std::int64_t shift = static_cast<std::int64_t>(directory) - declared;
    if (declared < 8 || shift == 0 || std::abs(shift) > size / 2)
        return std::nullopt;
    // The directory's compression, and its strips' or tiles' places and sizes
    // (their arrays where the shift puts them, or where the directory says).
    const auto at = static_cast<std::int64_t>(directory);
    const std::uint32_t entries = u16(at);
    const StripTable table = readStrips(t, at, shift);
    const std::uint32_t compression = table.compression;
    const std::vector<std::int64_t> &offsets = table.offsets, &counts = table.counts;
    if (offsets.empty())
        return std::nullopt;
    // How each compression's data begin: LZW with its clear code, deflate
    // with a zlib header, JPEG with its start of image.
    const auto begins = [&](std::int64_t from) {
        if (from < 0 || from + 2 > size)
            return false;
        switch (compression) {
        case COMPRESSION_LZW:
            return b[from] == 0x80 && (b[from + 1] & 0x80) == 0;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return (b[from] & 0x0f) == 8 && (b[from] >> 4) <= 7 &&
                   (b[from] * 256 + b[from + 1]) % 31 == 0;
        case COMPRESSION_JPEG:
            return b[from] == 0xff && b[from + 1] == 0xd8;
        default:
            return false;
        }
    };
    if (compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE &&
        compression != COMPRESSION_DEFLATE && compression != COMPRESSION_JPEG)
        return std::nullopt; // data that decode whatever their place tell nothing
    std::vector<std::size_t> order(offsets.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return offsets[x] < offsets[y]; });
    const std::size_t n = order.size();
    std::vector<char> here(n), moved(n);
    for (std::size_t k = 0; k < n; ++k) {
        here[k] = begins(offsets[order[k]]);
        moved[k] = begins(offsets[order[k]] + shift);
    }
    // The split that most strips agree with.
    std::size_t before = 0, after = std::size_t(std::count(moved.begin(), moved.end(), 1));
    std::size_t best = after, split = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        before += here[k - 1] != 0;
        after -= moved[k - 1] != 0;
        if (before + after > best)
            best = before + after, split = k;
    }
    std::size_t inPlace = 0, shifted = 0, onlyShifted = 0, fromFirst = 0;
    std::int64_t lastEnd = 8, lastStart = 8, firstMoved = INT64_MAX;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t o = offsets[order[k]];
        if (k < split && here[k]) {
            ++inPlace;
            if (o + counts[order[k]] >= lastEnd)
                lastEnd = o + counts[order[k]], lastStart = o;
        }
        if (k >= split && moved[k]) {
            ++shifted;
            onlyShifted += !here[k];
            firstMoved = std::min(firstMoved, o);
        }
    }
    for (std::size_t k = split; k < n; ++k)
        fromFirst += offsets[order[k]] >= firstMoved;
    std::string undone;
    if (onlyShifted < 1 || shifted * 10 < fromFirst * 8 || inPlace * 10 < split * 8) {
        // Too few strips to tell (a picture in one strip): the data from the
        // shift on do not decode wherever they are read, the directory and
        // what it keeps apart are read from where they lie, the data up to
        // them stay where they are. Not for deflated data, which decode on
        // past the shift without a word, wherever it is.
        if (compression != COMPRESSION_LZW && compression != COMPRESSION_JPEG)
            return std::nullopt;
        std::int64_t place = static_cast<std::int64_t>(directory);
        for (std::uint32_t i = 0; i < entries && i < 1024; ++i) {
            const std::int64_t e = at + 2 + 12 * std::int64_t(i);
            const std::uint32_t type = u16(e + 2), count = u32(e + 4);
            static const int kWidths[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
            const std::int64_t length = type < 14 ? std::int64_t(kWidths[type]) * count : 0;
            const std::int64_t apart = std::int64_t(u32(e + 8)) + shift;
            if (length > 4 && apart >= offsets.front() + 1 && apart < place)
                place = apart;
        }
        if (place <= offsets.front() || place - std::max<std::int64_t>(shift, 0) < 8)
            return std::nullopt;
        if (shift < 0)
            undone = bytes.substr(0, std::size_t(place)) + std::string(std::size_t(-shift), '\0') +
                     bytes.substr(std::size_t(place));
        else
            undone = bytes.substr(0, std::size_t(place - shift)) + bytes.substr(std::size_t(place));
        note = "; its directory, found " + std::to_string(std::abs(shift)) + " bytes " +
               (shift < 0 ? "early" : "late") + " at byte " + std::to_string(directory) +
               ", was read from there";
        return undone;
    }
    if (shift < 0) {
        // Zeros for the missing bytes, where the first strip after them
        // says they end (the strip they fell in is lost).
        const std::int64_t missing = -shift;
        const std::int64_t place = std::min(lastEnd, firstMoved + shift);
        if (place < 8)
            return std::nullopt;
        undone = bytes.substr(0, std::size_t(place)) + std::string(std::size_t(missing), '\0') +
                 bytes.substr(std::size_t(place));
        note = "; " + std::to_string(missing) + " bytes were missing from its data at byte " +
               std::to_string(place) + ": the data after them were put back in place";
        return undone;
    }
    // Added bytes: those that repeat the bytes before them where they do,
    // else those after the last strip whole in place.
    firstMoved = std::max(firstMoved, lastEnd);
    std::int64_t place = lastEnd;
    bool repeated = false;
    const std::int64_t from = std::max<std::int64_t>(8, lastStart - shift);
    const std::int64_t to = std::min(size - shift, firstMoved + shift);
    for (std::int64_t y = from, run = 0; y < to; ++y) {
        run = b[y] == b[y + shift] ? run + 1 : 0;
        if (run >= shift) {
            place = y + 1 - shift;
            repeated = true;
            break;
        }
    }
    undone = bytes.substr(0, std::size_t(place)) + bytes.substr(std::size_t(place + shift));
    note = repeated ? "; the " + std::to_string(shift) + " bytes at byte " + std::to_string(place) +
                          " stood twice in its data and were left out"
                    : "; " + std::to_string(shift) + " bytes at byte " + std::to_string(place) +
                          " that were no part of its data were left out";
    return undone;
}

} // namespace

bool beginsAsTiff(const std::string &bytes) {
    return bytes.size() >= 4 && (bytes.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                                 bytes.compare(0, 4, std::string("MM\0*", 4)) == 0 ||
                                 bytes.compare(0, 4, std::string("II+\0", 4)) == 0 ||
                                 bytes.compare(0, 4, std::string("MM\0+", 4)) == 0);
}

Attempt repairTiff(const std::string &bytes, files::NewFile &out, int strategy,
                   std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    int complaints = 0;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), complaint, &complaints);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), complaint, &complaints);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(512) << 20);
    // The pages, to the last directory or to one that cannot be read (the
    // pages after it are lost); false where not even the first page reads.
    std::vector<Page> pages;
    bool pagesLost = false;
    const auto readPages = [&](const std::string &data) {
        pages.clear();
        pagesLost = false;
        // Strips whose damage decodes on silently end where it begins.
        const std::optional<std::string> bounded = withDamageBounded(data);
        Memory in{bounded ? *bounded : data};
        const std::unique_ptr<TIFF, CloseTiff> tif(
            TIFFClientOpenExt("original", "rm", &in, readMemory, writeMemory, seekMemory,
                              closeMemory, sizeMemory, mapNothing, unmapNothing, options.get()));
        if (!tif)
            return false;
        for (;;) {
            Page p;
            if (!readPage(tif.get(), p, complaints)) {
                pagesLost = true;
                break;
            }
            pages.push_back(std::move(p));
            if (pages.size() >= kLargestPages || TIFFLastDirectory(tif.get()))
                break;
            if (!TIFFReadDirectory(tif.get())) {
                pagesLost = true;
                break;
            }
        }
        return !pages.empty() &&
               std::any_of(pages.front().rowKnown.begin(), pages.front().rowKnown.end(),
                           [](std::uint8_t k) { return k != 0; });
    };
    std::string headerNote;
    if (!readPages(bytes)) {
        // The header lost, or leading nowhere: led anew to a directory
        // found in the data.
        std::size_t found = 0;
        const std::optional<std::string> led = withHeaderAnew(bytes, found);
        std::string shiftNote;
        const std::optional<std::string> undone =
            led ? shiftUndone(bytes, found, shiftNote) : std::nullopt;
        if (undone && readPages(*undone)) {
            headerNote = shiftNote;
        } else if (!led || !readPages(*led)) {
            attempt.failure = pages.empty() ? "its header or first directory cannot be read"
                                            : "no row of its first page decodes";
            return attempt;
        } else {
            headerNote =
                "; its header led anew to the directory found at byte " + std::to_string(found);
        }
    }

    Memory copy;
    const std::unique_ptr<TIFF, CloseTiff> w(
        TIFFClientOpenExt("copy", "wm", &copy, readMemory, writeMemory, seekMemory, closeMemory,
                          sizeMemory, mapNothing, unmapNothing, options.get()));
    if (!w) {
        attempt.failure = "out of memory";
        return attempt;
    }
    std::uint64_t all = 0, kept = 0;
    bool deeper = false;
    const std::uint32_t fillPixel =
        0xff000000u | (fill & 0xff) << 16 | (fill & 0xff00) | (fill >> 16 & 0xff); // ABGR
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page &p = pages[i];
        std::uint32_t rows = p.height;
        if (strategy == Crop) {
            rows = 0;
            while (rows < p.height && p.rowKnown[rows])
                ++rows;
            if (rows == 0)
                continue;
        }
        all += p.height;
        kept += std::uint64_t(std::count(p.rowKnown.begin(), p.rowKnown.begin() + rows, 1));
        deeper = deeper || p.bits > 8;
        const int samples = p.alpha ? 4 : 3;
        TIFFSetField(w.get(), TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(w.get(), TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(w.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(w.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(w.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(w.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(w.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(w.get(), TIFFTAG_ROWSPERSTRIP, 64);
        if (p.alpha) {
            const std::uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(w.get(), TIFFTAG_EXTRASAMPLES, 1, &unassociated);
        }
        if (p.xres > 0 && p.yres > 0) {
            TIFFSetField(w.get(), TIFFTAG_XRESOLUTION, p.xres);
            TIFFSetField(w.get(), TIFFTAG_YRESOLUTION, p.yres);
            TIFFSetField(w.get(), TIFFTAG_RESOLUTIONUNIT, p.unit ? p.unit : RESUNIT_INCH);
        }
        if (!p.icc.empty())
            TIFFSetField(w.get(), TIFFTAG_ICCPROFILE, std::uint32_t(p.icc.size()), p.icc.data());
        for (const auto &[tag, value] :
             {std::pair{TIFFTAG_IMAGEDESCRIPTION, &p.description},
              std::pair{TIFFTAG_SOFTWARE, &p.software}, std::pair{TIFFTAG_ARTIST, &p.artist},
              std::pair{TIFFTAG_DATETIME, &p.date}})
            if (!value->empty())
                TIFFSetField(w.get(), tag, value->c_str());
        if (pages.size() > 1) {
            TIFFSetField(w.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(w.get(), TIFFTAG_PAGENUMBER, std::uint16_t(i),
                         std::uint16_t(pages.size()));
        }
        // libtiff's RGBA rows come out upright whatever the orientation.
        std::vector<std::uint8_t> row(std::size_t(p.width) * std::size_t(samples));
        bool ok = true;
        for (std::uint32_t y = 0; ok && y < rows; ++y) {
            const std::uint32_t *src = p.pixels.data() + std::size_t(y) * p.width;
            const auto known = [&](std::uint32_t x) {
                if (p.rowKnown[y])
                    return true;
                if (p.lostTiles.empty())
                    return false;
                return std::none_of(p.lostTiles.begin(), p.lostTiles.end(), [&](const auto &t) {
                    return x >= t[0] && x < t[0] + t[2] && y >= t[1] && y < t[1] + t[3];
                });
            };
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const std::uint32_t v = known(x) ? src[x] : fillPixel;
                std::uint8_t *d = row.data() + std::size_t(x) * std::size_t(samples);
                d[0] = std::uint8_t(TIFFGetR(v)), d[1] = std::uint8_t(TIFFGetG(v)),
                d[2] = std::uint8_t(TIFFGetB(v));
                if (p.alpha)
                    d[3] = std::uint8_t(TIFFGetA(v));
            }
            ok = TIFFWriteScanline(w.get(), row.data(), y, 0) >= 0;
        }
        if (!ok || !TIFFWriteDirectory(w.get())) {
            attempt.failure = "its pages cannot be written";
            return attempt;
        }
    }
    if (all == 0) {
        attempt.failure = "no row of its pages decodes";
        return attempt;
    }
    TIFFFlush(w.get());
    if (const int e = writeWhole(out, copy.bytes)) {
        attempt.failure = systemErrorText(e);
        return attempt;
    }
    attempt.written = true;
    attempt.keptPercent = int(kept * 100 / all);
    if (kept < all)
        attempt.lost = std::to_string(all - kept) + " rows";
    attempt.details =
        "kept " + std::to_string(kept) + " of " + std::to_string(all) + " rows" +
        (pages.size() > 1 ? " of its " + std::to_string(pages.size()) + " pages" : std::string()) +
        (kept == all        ? ""
         : strategy == Crop ? ", the pictures cut to them"
                            : ", the rest in the fill colour") +
        (pagesLost ? "; the pages after the damage are lost" : "") + headerNote +
        "; written as 8-bit RGB" + (deeper ? ", fewer bits than it had" : "");
    if (pagesLost) {
        attempt.lost = attempt.lost.empty() ? "the pages after the damage"
                                            : attempt.lost + " and the pages after the damage";
        attempt.keptPercent = std::min(attempt.keptPercent, 99);
    }
    return attempt;
}

} // namespace mendora::repair::detail
