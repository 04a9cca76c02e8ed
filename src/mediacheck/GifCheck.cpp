// GIF pictures and animations through giflib: every block, every frame's
// LZW data decoded row by row to its end, the extensions, and the trailer
// that ends the file. FFmpeg's reader stops quietly where the bytes do, so a
// cut animation looked whole to it.
#include "mediacheck/PictureCheck.h"

#include <gif_lib.h>
#include <memory>
#include <vector>

namespace mendora::mediacheck {

namespace {

using Outcome = PictureEvidence::Outcome;

int readGif(GifFileType *gif, GifByteType *out, int n) {
    auto *cursor = static_cast<picture::Cursor *>(gif->UserData);
    const std::int64_t got = cursor->read(out, static_cast<std::size_t>(n));
    return got < 0 ? 0 : static_cast<int>(got);
}

struct CloseGif {
    void operator()(GifFileType *gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

} // namespace

bool beginsGif(ByteSource &source) {
    unsigned char h[6];
    return source.read(0, h, 6) == 6 &&
           (std::equal(h, h + 6, "GIF87a") || std::equal(h, h + 6, "GIF89a"));
}

PictureRun checkGif(ByteSource &source, const CheckControl &control) {
    PictureRun run;
    PictureEvidence &e = run.evidence;
    e.library = "giflib";
    e.marked = beginsGif(source);
    picture::Cursor cursor(source, control);
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&cursor, readGif, &error));
    if (!gif) {
        if (!cursor.stopped(run))
            picture::fail(run, Outcome::NoHeader, GifErrorString(error), 0);
        return run;
    }
    // Where giflib stopped: the data end (a cut) or do not hold together.
    const auto broken = [&](std::int64_t row) {
        if (cursor.stopped(run))
            return;
        const bool atEnd = cursor.furthest() >= cursor.size();
        picture::fail(run, atEnd ? Outcome::CutShort : Outcome::Corrupt, GifErrorString(gif->Error),
                      cursor.position());
        e.breakRow = row;
        e.brokenImage = e.images;
    };
    std::vector<GifPixelType> line;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            broken(-1);
            return run;
        }
        if (type == TERMINATE_RECORD_TYPE)
            return run;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                broken(-1);
                return run;
            }
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    broken(-1);
                    return run;
                }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) {
            broken(-1);
            return run;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            broken(-1);
            return run;
        }
        ++e.images;
        const GifImageDesc &image = gif->Image;
        e.height = image.Height;
        if (image.Width <= 0 || image.Height <= 0 ||
            std::uint64_t(image.Width) * std::uint64_t(image.Height) > picture::kMaxPixels) {
            picture::fail(
                run, image.Width <= 0 || image.Height <= 0 ? Outcome::Corrupt : Outcome::TooLarge,
                "a frame of " + std::to_string(image.Width) + " by " +
                    std::to_string(image.Height) + " pixels",
                cursor.position());
            e.brokenImage = e.images;
            return run;
        }
        line.resize(static_cast<std::size_t>(image.Width));
        // Rows in the order the file holds them (an interlaced frame's
        // passes one after another); after the last, giflib reads the
        // frame's data to their terminating block.
        for (int row = 0; row < image.Height; ++row)
            if (DGifGetLine(gif.get(), line.data(), image.Width) == GIF_ERROR) {
                broken(row);
                return run;
            }
    }
}

} // namespace mendora::mediacheck
