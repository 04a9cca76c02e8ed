// PNG pictures through libpng: the signature, every chunk's CRC, IHDR, the
// IDAT data inflated to their end giving every row (every pass of an
// interlaced picture), and the chunks after them to IEND. Where the rows
// stop tells a cut picture's share; FFmpeg's reader gives up on a cut PNG
// without saying where.
#include "mediacheck/PictureCheck.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <png.h>
#include <vector>

namespace mendora::mediacheck {

namespace {

using Outcome = PictureEvidence::Outcome;

struct Png {
    picture::Cursor *cursor = nullptr;
    std::string failure;
    bool warned = false; // a warning that tells damage
};

void onError(png_structp png, png_const_charp message) {
    auto *p = static_cast<Png *>(png_get_error_ptr(png));
    if (p->failure.empty())
        p->failure = message ? message : "error";
    png_longjmp(png, 1);
}

// Warnings on a checksum or on the image data's amount tell damage; others
// (a known colour profile quirk, unknown chunks) are writers' ways.
void onWarning(png_structp png, png_const_charp message) {
    auto *p = static_cast<Png *>(png_get_error_ptr(png));
    const std::string text = message ? message : "";
    if ((text.find("CRC") != std::string::npos ||
         text.find("compressed data") != std::string::npos ||
         text.find("image data") != std::string::npos) &&
        p->failure.empty()) {
        p->failure = text;
        p->warned = true;
    }
}

void readPng(png_structp png, png_bytep out, png_size_t n) {
    auto *p = static_cast<Png *>(png_get_io_ptr(png));
    if (p->cursor->read(out, n) != static_cast<std::int64_t>(n))
        png_error(png, "the file ends before its data do");
}

struct Reading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
};

} // namespace

bool beginsPng(ByteSource &source) {
    unsigned char h[8];
    return source.read(0, h, 8) == 8 && png_sig_cmp(h, 0, 8) == 0;
}

PictureRun checkPng(ByteSource &source, const CheckControl &control) {
    PictureRun run;
    PictureEvidence &e = run.evidence;
    e.library = "libpng";
    e.marked = beginsPng(source);
    picture::Cursor cursor(source, control);
    // What the jump may cross lives on the heap.
    const auto p = std::make_unique<Png>();
    p->cursor = &cursor;
    const auto r = std::make_unique<Reading>();
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, p.get(), onError, onWarning);
    if (!r->png || !(r->info = png_create_info_struct(r->png))) {
        picture::fail(run, Outcome::Unsupported, "out of memory", 0);
        return run;
    }
    png_set_read_fn(r->png, p.get(), readPng);
    // Ancillary chunks' checksums are checked and reported, not passed.
    png_set_crc_action(r->png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    png_set_user_limits(r->png, 1 << 20, 1 << 20);
    auto rows = std::make_unique<std::vector<png_byte>>();
    auto rowsRead = std::make_unique<std::int64_t>(0);
    auto headerRead = std::make_unique<bool>(false);
    if (setjmp(png_jmpbuf(r->png)) == 0) {
        png_read_info(r->png, r->info);
        *headerRead = true;
        const png_uint_32 width = png_get_image_width(r->png, r->info);
        const png_uint_32 height = png_get_image_height(r->png, r->info);
        e.height = height;
        e.images = 1;
        if (std::uint64_t(width) * height > picture::kMaxPixels) {
            picture::fail(run, Outcome::TooLarge, "", 0);
            return run;
        }
        const int passes = png_set_interlace_handling(r->png);
        png_read_update_info(r->png, r->info);
        rows->resize(png_get_rowbytes(r->png, r->info));
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 row = 0; row < height; ++row) {
                png_read_row(r->png, rows->data(), nullptr);
                ++*rowsRead;
                if (p->warned)
                    png_error(r->png, p->failure.c_str());
            }
        png_read_end(r->png, nullptr);
        if (p->warned)
            png_error(r->png, p->failure.c_str());
        // Bytes after IEND are no part of a PNG: what repeated or was
        // written over the end. Zeros a disk tool padded with are let be.
        const std::int64_t end = cursor.position();
        unsigned char tail[4096];
        for (std::int64_t at = end; at < cursor.size();) {
            const std::int64_t got = cursor.readAt(at, tail, sizeof tail);
            if (got <= 0)
                break;
            if (std::any_of(tail, tail + got, [](unsigned char c) { return c != 0; })) {
                picture::fail(run, Outcome::Corrupt, "data follow its end chunk (IEND)", end);
                e.breakRow = -1;
                return run;
            }
            at += got;
        }
        cursor.stopped(run);
        return run;
    }
    if (cursor.stopped(run))
        return run;
    const bool atEnd = cursor.furthest() >= cursor.size();
    if (!*headerRead) {
        picture::fail(run, atEnd && e.marked ? Outcome::CutShort : Outcome::NoHeader, p->failure,
                      0);
        return run;
    }
    picture::fail(run, atEnd ? Outcome::CutShort : Outcome::Corrupt, p->failure, cursor.position());
    // The rows decoded of all the passes' rows, as a share of the height.
    const int passes = png_get_interlace_type(r->png, r->info) == PNG_INTERLACE_ADAM7 ? 7 : 1;
    e.breakRow = std::min<std::int64_t>(*rowsRead / passes, e.height);
    e.brokenImage = 1;
    return run;
}

} // namespace mendora::mediacheck
