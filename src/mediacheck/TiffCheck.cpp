// TIFF pictures through libtiff: the chain of directories (pages), and in
// each every strip or tile inside the file and decoded. libtiff's errors,
// and its warnings while it decodes (libjpeg's corrupt data, PackBits runs
// past a row), tell the damage; warnings on reading a directory (tags it
// does not know) are writers' ways.
#include "mediacheck/PictureCheck.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

namespace mendora::mediacheck {

namespace {

using Outcome = PictureEvidence::Outcome;

struct Tiff {
    picture::Cursor *cursor = nullptr;
    bool decoding = false;
    std::string failure; // the first error, or a warning while decoding
};

std::string format(const char *module, const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    return module && *module ? std::string(module) + ": " + text : std::string(text);
}

int onError(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    auto *t = static_cast<Tiff *>(user);
    if (t->failure.empty())
        t->failure = format(module, fmt, ap);
    return 1;
}

int onWarning(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    auto *t = static_cast<Tiff *>(user);
    if (t->decoding && t->failure.empty())
        t->failure = format(module, fmt, ap);
    return 1;
}

tmsize_t readTiff(thandle_t handle, void *out, tmsize_t n) {
    auto *t = static_cast<Tiff *>(handle);
    const std::int64_t got = t->cursor->read(out, static_cast<std::size_t>(n));
    return got < 0 ? -1 : static_cast<tmsize_t>(got);
}

tmsize_t writeTiff(thandle_t, void *, tmsize_t) {
    return -1;
}

toff_t seekTiff(thandle_t handle, toff_t offset, int whence) {
    auto *t = static_cast<Tiff *>(handle);
    std::int64_t to = static_cast<std::int64_t>(offset);
    if (whence == SEEK_CUR)
        to += t->cursor->position();
    else if (whence == SEEK_END)
        to += t->cursor->size();
    if (to < 0)
        return static_cast<toff_t>(-1);
    t->cursor->seek(to);
    return static_cast<toff_t>(to);
}

int closeTiff(thandle_t) {
    return 0;
}

toff_t sizeTiff(thandle_t handle) {
    return static_cast<toff_t>(static_cast<Tiff *>(handle)->cursor->size());
}

int mapTiff(thandle_t, void **, toff_t *) {
    return 0;
}

void unmapTiff(thandle_t, void *, toff_t) {}

// Whether a deflated strip's zlib stream runs whole to its end, its
// checksum holding: libtiff stops inflating once the rows are full, and
// damage in the rest of a stream would pass.
bool deflatedWhole(const std::vector<unsigned char> &raw) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return true;
    unsigned char sink[16384];
    z.next_in = const_cast<unsigned char *>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

struct CloseTiff {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
struct FreeOptions {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

// Whether the header points at a first directory past the end of the file,
// as a cut leaves a TIFF whose directory its writer put last.
bool firstDirectoryPastEnd(ByteSource &source) {
    unsigned char h[16];
    if (!beginsTiff(source) || source.read(0, h, 16) != 16)
        return false;
    const bool little = h[0] == 'I';
    const auto value = [&](int at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = little ? v | std::uint64_t(h[at + i]) << (8 * i) : v << 8 | h[at + i];
        return v;
    };
    const bool big = (little ? h[2] : h[3]) == 43;
    const std::uint64_t first = big ? value(8, 8) : value(4, 4);
    return first >= std::uint64_t(source.size());
}

} // namespace

bool beginsTiff(ByteSource &source) {
    unsigned char h[4];
    return source.read(0, h, 4) == 4 &&
           ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
            (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)));
}

PictureRun checkTiff(ByteSource &source, const CheckControl &control) {
    PictureRun run;
    PictureEvidence &e = run.evidence;
    e.library = "libtiff";
    e.marked = beginsTiff(source);
    picture::Cursor cursor(source, control);
    Tiff t;
    t.cursor = &cursor;
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &t);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &t);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(512) << 20);
    // "m": no memory mapping; every byte comes through the cursor.
    const std::unique_ptr<TIFF, CloseTiff> tif(
        TIFFClientOpenExt("picture", "rm", &t, readTiff, writeTiff, seekTiff, closeTiff, sizeTiff,
                          mapTiff, unmapTiff, options.get()));
    if (!tif) {
        if (!cursor.stopped(run))
            picture::fail(run,
                          firstDirectoryPastEnd(source) ? Outcome::CutShort : Outcome::NoHeader,
                          t.failure, source.size());
        return run;
    }
    const std::int64_t size = cursor.size();
    // Where a page broke: data past the end are a cut, the rest damage.
    const auto broken = [&](std::int64_t row, std::int64_t at, bool pastEnd) {
        if (cursor.stopped(run))
            return;
        picture::fail(run, pastEnd ? Outcome::CutShort : Outcome::Corrupt,
                      t.failure.empty() ? "its data cannot be decoded" : t.failure, at);
        e.breakRow = row;
        e.brokenImage = e.images;
    };
    std::vector<unsigned char> buffer, raw;
    do {
        ++e.images;
        if (!t.failure.empty()) {
            broken(-1, cursor.position(), cursor.furthest() >= size);
            return run;
        }
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        e.height = height;
        if (std::uint64_t(width) * height > picture::kMaxPixels) {
            picture::fail(run, Outcome::TooLarge, "", 0);
            return run;
        }
        const bool tiled = TIFFIsTiled(tif.get());
        const std::uint32_t pieces =
            tiled ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
        const std::uint64_t pieceSize =
            tiled ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
        if (pieceSize == 0 || pieceSize > (std::uint64_t(512) << 20)) {
            broken(-1, cursor.position(), false);
            return run;
        }
        buffer.resize(static_cast<std::size_t>(pieceSize));
        // The rows each strip or row of tiles covers.
        std::uint32_t rowsPer = 0, tileWidth = 1;
        if (tiled) {
            TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &rowsPer);
            TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        } else if (!TIFFGetField(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPer)) {
            rowsPer = height;
        }
        const std::uint32_t across = tiled && tileWidth ? (width + tileWidth - 1) / tileWidth : 1;
        // How many rows of a strip that does not decode whole decode before
        // its damage: libtiff decodes a strip as far as it is asked to, so
        // the most rows that decode without an error are searched for (a
        // strip may hold the whole picture).
        const auto rowsDecoding = [&](std::uint32_t strip, std::int64_t first) -> std::int64_t {
            std::uint16_t planes = PLANARCONFIG_CONTIG;
            TIFFGetField(tif.get(), TIFFTAG_PLANARCONFIG, &planes);
            const tmsize_t line = TIFFScanlineSize(tif.get());
            if (planes != PLANARCONFIG_CONTIG || line <= 0)
                return 0;
            const std::string failure = t.failure;
            std::int64_t decodes = 0, fails = std::min<std::int64_t>(rowsPer, height - first);
            while (fails - decodes > 1) {
                const std::int64_t rows = (decodes + fails) / 2;
                t.failure.clear();
                t.decoding = true;
                const bool whole = TIFFReadEncodedStrip(tif.get(), strip, buffer.data(),
                                                        tmsize_t(rows) * line) >= 0 &&
                                   t.failure.empty();
                t.decoding = false;
                (whole ? decodes : fails) = rows;
            }
            t.failure = failure;
            return decodes;
        };
        for (std::uint32_t piece = 0; piece < pieces; ++piece) {
            const std::uint64_t offset = TIFFGetStrileOffset(tif.get(), piece);
            const std::uint64_t count = TIFFGetStrileByteCount(tif.get(), piece);
            const std::int64_t row = std::min<std::int64_t>(
                std::int64_t(piece / std::max(across, 1u)) * rowsPer, height);
            const bool pastEnd =
                offset + count > std::uint64_t(size) || offset > std::uint64_t(size);
            t.decoding = true;
            const tmsize_t got =
                tiled ? TIFFReadEncodedTile(tif.get(), piece, buffer.data(), tmsize_t(pieceSize))
                      : TIFFReadEncodedStrip(tif.get(), piece, buffer.data(), tmsize_t(pieceSize));
            t.decoding = false;
            std::uint16_t compression = COMPRESSION_NONE;
            TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);
            if (got >= 0 && t.failure.empty() && !pastEnd &&
                (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
                count <= (std::uint64_t(512) << 20)) {
                raw.resize(static_cast<std::size_t>(count));
                const tmsize_t read =
                    tiled ? TIFFReadRawTile(tif.get(), piece, raw.data(), tmsize_t(count))
                          : TIFFReadRawStrip(tif.get(), piece, raw.data(), tmsize_t(count));
                if (read == tmsize_t(count) && !deflatedWhole(raw))
                    t.failure = "a deflated strip's data do not run whole to their end";
            }
            if (got < 0 || !t.failure.empty() || pastEnd) {
                if (t.failure.empty() && pastEnd)
                    t.failure = "its data reach past the end of the file";
                broken(row + (got < 0 && !tiled && !pastEnd ? rowsDecoding(piece, row) : 0),
                       std::min<std::int64_t>(std::int64_t(offset), size), pastEnd);
                return run;
            }
        }
    } while (TIFFReadDirectory(tif.get()));
    // The chain ended on an error: a directory that cannot be read.
    if (!t.failure.empty())
        broken(-1, cursor.position(), cursor.furthest() >= size);
    return run;
}

} // namespace mendora::mediacheck
