// GIF written anew through giflib: every frame whose LZW data decode to its
// last row is kept as it was, with the extensions before it (its delay,
// transparency and disposal, the animation's loop, comments); the frame the
// damage tore keeps its rows that decode, the rest in the fill colour (Fill)
// or cut off (Crop), and nothing after it is kept (where its data end is no
// longer known).
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <string>
#include <vector>

namespace mendora::repair::detail {

namespace {

constexpr std::uint64_t kLargestPixels = 150'000'000;
// Rows before where the LZW data stopped that damaged codes may have
// reached first.
constexpr int kDoubtfulRows = 2;

struct Reading {
    const std::string *bytes;
    std::size_t at = 0;
};

int readBytes(GifFileType *gif, GifByteType *out, int n) {
    auto *r = static_cast<Reading *>(gif->UserData);
    const std::size_t k = std::min(std::size_t(std::max(n, 0)), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, k);
    r->at += k;
    return int(k);
}

int writeBytes(GifFileType *gif, const GifByteType *in, int n) {
    static_cast<std::string *>(gif->UserData)
        ->append(reinterpret_cast<const char *>(in), std::size_t(n));
    return n;
}

struct Extension {
    int code = 0;
    std::vector<std::string> blocks;
};

struct Frame {
    GifImageDesc desc{};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> colours{nullptr, GifFreeMapObject};
    std::vector<Extension> extensions;
    std::vector<GifPixelType> pixels;
    std::vector<std::uint8_t> known; // per row
    int rowsDecoded = 0;
    bool whole = false;
};

// The rows of an interlaced frame in the order its data hold them.
std::vector<int> rowOrder(int height, bool interlaced) {
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

int nearestColour(const ColorMapObject *map, std::uint32_t fill) {
    if (!map)
        return 0;
    int best = 0;
    long distance = -1;
    for (int i = 0; i < map->ColorCount; ++i) {
        const long dr = long(map->Colors[i].Red) - long(fill >> 16 & 0xff);
        const long dg = long(map->Colors[i].Green) - long(fill >> 8 & 0xff);
        const long db = long(map->Colors[i].Blue) - long(fill & 0xff);
        const long d = dr * dr + dg * dg + db * db;
        if (distance < 0 || d < distance)
            distance = d, best = i;
    }
    return best;
}

ColorMapObject *copyMap(const ColorMapObject *map) {
    return map ? GifMakeMapObject(map->ColorCount, map->Colors) : nullptr;
}

} // namespace

bool beginsAsGif(const std::string &bytes) {
    return bytes.size() >= 6 &&
           (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0);
}

Attempt repairGif(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    Reading reading{&bytes};
    int error = 0;
    const auto closeIn = [](GifFileType *g) {
        int e = 0;
        DGifCloseFile(g, &e);
    };
    const std::unique_ptr<GifFileType, decltype(closeIn)> in(DGifOpen(&reading, readBytes, &error),
                                                             closeIn);
    if (!in) {
        attempt.failure = "its screen descriptor cannot be read";
        return attempt;
    }
    std::vector<std::unique_ptr<Frame>> frames;
    std::vector<Extension> pending;
    bool torn = false, stoppedOnError = false;
    // Frames after the damage are lost unless the data reached the trailer.
    bool reachedTrailer = false;
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE && !torn;) {
        if (DGifGetRecordType(in.get(), &type) == GIF_ERROR)
            break;
        reachedTrailer = type == TERMINATE_RECORD_TYPE;
        if (type == EXTENSION_RECORD_TYPE) {
            Extension e;
            GifByteType *block = nullptr;
            if (DGifGetExtension(in.get(), &e.code, &block) == GIF_ERROR)
                break;
            bool whole = true;
            while (block) {
                e.blocks.emplace_back(reinterpret_cast<const char *>(block + 1), block[0]);
                if (DGifGetExtensionNext(in.get(), &block) == GIF_ERROR) {
                    whole = false;
                    break;
                }
            }
            if (!whole)
                break;
            pending.push_back(std::move(e));
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(in.get()) == GIF_ERROR)
                break;
            auto f = std::make_unique<Frame>();
            f->desc = in->Image;
            f->colours.reset(copyMap(in->Image.ColorMap));
            f->desc.ColorMap = nullptr;
            f->extensions = std::move(pending);
            pending.clear();
            const int w = f->desc.Width, h = f->desc.Height;
            if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kLargestPixels)
                break;
            f->pixels.assign(std::size_t(w) * std::size_t(h), 0);
            f->known.assign(std::size_t(h), 0);
            const std::vector<int> order = rowOrder(h, f->desc.Interlace);
            for (const int y : order) {
                if (DGifGetLine(in.get(), f->pixels.data() + std::size_t(y) * std::size_t(w), w) ==
                    GIF_ERROR) {
                    torn = true;
                    stoppedOnError = in->Error != D_GIF_ERR_READ_FAILED;
                    break;
                }
                f->known[std::size_t(y)] = 1;
                ++f->rowsDecoded;
            }
            f->whole = !torn;
            // Rows decoded just before the codes broke may hold the damage.
            if (torn && stoppedOnError)
                for (int k = 0; k < kDoubtfulRows && f->rowsDecoded > 0; ++k)
                    f->known[std::size_t(order[std::size_t(--f->rowsDecoded)])] = 0;
            frames.push_back(std::move(f));
        }
    }
    const ColorMapObject *screenColours = in->SColorMap;
    if (frames.empty() || frames.front()->rowsDecoded == 0) {
        attempt.failure = "no row of its first picture decodes";
        return attempt;
    }
    // A torn frame with no row left goes; Crop keeps a torn frame's rows
    // from its top that decode, Fill all of it.
    Frame &last = *frames.back();
    std::vector<GifPixelType> rowFill;
    int lastRows = last.desc.Height;
    if (!last.whole) {
        const ColorMapObject *map = last.colours ? last.colours.get() : screenColours;
        const int w = last.desc.Width;
        const GifPixelType fillIndex = GifPixelType(nearestColour(map, fill));
        int top = 0;
        while (top < last.desc.Height && last.known[std::size_t(top)])
            ++top;
        if (strategy == Crop) {
            lastRows = top;
        } else {
            // Rows of an interlaced frame's passes that did not come: from
            // the nearest row above that did, else the fill colour.
            for (int y = 0; y < last.desc.Height; ++y) {
                if (last.known[std::size_t(y)])
                    continue;
                GifPixelType *row = last.pixels.data() + std::size_t(y) * std::size_t(w);
                int above = y - 1;
                while (above >= 0 && !last.known[std::size_t(above)])
                    --above;
                if (above >= 0 && last.desc.Interlace && y - above < 8)
                    std::copy_n(last.pixels.data() + std::size_t(above) * std::size_t(w), w, row);
                else
                    std::fill_n(row, w, fillIndex);
            }
        }
        if (lastRows == 0)
            frames.pop_back();
    }
    if (frames.empty()) {
        attempt.failure = "no row of its first picture decodes";
        return attempt;
    }
    const bool still = frames.size() == 1;
    const bool cropScreen = still && strategy == Crop && !frames.front()->whole;

    std::string copy;
    const auto closeOut = [](GifFileType *g) {
        int e = 0;
        EGifCloseFile(g, &e);
    };
    std::unique_ptr<GifFileType, decltype(closeOut)> gif(EGifOpen(&copy, writeBytes, &error),
                                                         closeOut);
    if (!gif) {
        attempt.failure = "out of memory";
        return attempt;
    }
    EGifSetGifVersion(gif.get(), true);
    const int screenHeight = cropScreen ? frames.front()->desc.Top + lastRows : int(in->SHeight);
    bool ok = EGifPutScreenDesc(gif.get(), in->SWidth, screenHeight, in->SColorResolution,
                                in->SBackGroundColor, screenColours) != GIF_ERROR;
    for (std::size_t i = 0; ok && i < frames.size(); ++i) {
        Frame &f = *frames[i];
        for (const Extension &e : f.extensions) {
            ok = ok && EGifPutExtensionLeader(gif.get(), e.code) != GIF_ERROR;
            for (const std::string &b : e.blocks)
                ok = ok && EGifPutExtensionBlock(gif.get(), int(b.size()), b.data()) != GIF_ERROR;
            ok = ok && EGifPutExtensionTrailer(gif.get()) != GIF_ERROR;
        }
        const int rows = i + 1 == frames.size() ? lastRows : f.desc.Height;
        ok = ok && EGifPutImageDesc(gif.get(), f.desc.Left, f.desc.Top, f.desc.Width, rows, false,
                                    f.colours.get()) != GIF_ERROR;
        for (int y = 0; ok && y < rows; ++y)
            ok =
                EGifPutLine(gif.get(), f.pixels.data() + std::size_t(y) * std::size_t(f.desc.Width),
                            f.desc.Width) != GIF_ERROR;
    }
    // Extensions after the last frame (comments) where the file ended whole.
    if (ok && reachedTrailer)
        for (const Extension &e : pending) {
            ok = ok && EGifPutExtensionLeader(gif.get(), e.code) != GIF_ERROR;
            for (const std::string &b : e.blocks)
                ok = ok && EGifPutExtensionBlock(gif.get(), int(b.size()), b.data()) != GIF_ERROR;
            ok = ok && EGifPutExtensionTrailer(gif.get()) != GIF_ERROR;
        }
    int closed = 0;
    if (!ok || EGifCloseFile(gif.release(), &closed) == GIF_ERROR) {
        attempt.failure = "its frames cannot be written";
        return attempt;
    }
    if (const int e = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(e);
        return attempt;
    }
    attempt.written = true;
    const Frame &first = *frames.front();
    if (still) {
        const int kept = first.whole ? first.desc.Height
                                     : int(std::count(first.known.begin(), first.known.end(), 1));
        tellRowsKept(attempt, strategy, kept, first.desc.Height);
    } else {
        const std::size_t whole = std::size_t(
            std::count_if(frames.begin(), frames.end(), [](const auto &f) { return f->whole; }));
        // A GIF does not say how many frames it has: what it kept is told
        // by the share of its bytes read before the damage.
        attempt.keptPercent =
            !reachedTrailer
                ? int(std::min<std::size_t>(reading.at, bytes.size()) * 100 / bytes.size())
                : 100;
        attempt.details =
            "kept " + std::to_string(whole) + " whole frame" + (whole == 1 ? "" : "s") +
            " of its animation" +
            (whole < frames.size() ? std::string(", and the one the damage tore ") +
                                         (strategy == Crop ? "cut to its rows that decode"
                                                           : "with its lost rows filled")
                                   : "") +
            (reachedTrailer ? "" : "; the frames after the damage are lost");
        if (!reachedTrailer)
            attempt.lost = "the frames after the damage";
    }
    return attempt;
}

} // namespace mendora::repair::detail
