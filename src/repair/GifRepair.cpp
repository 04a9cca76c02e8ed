// GIF written anew through giflib: every frame whose LZW data decode to its
// last row is kept as it was, with the extensions before it (its delay,
// transparency and disposal, the animation's loop, comments); a frame the
// damage tore keeps its rows that decode, the rest in the fill colour (Fill)
// or cut off (Crop). After damage, the next frame is found again by its
// image descriptor (and the graphic control before it), and the animation
// goes on from there.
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
constexpr std::size_t kLargestFrames = 100'000;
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
    int rows = 0; // written: all, or a torn frame's that Crop keeps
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

// Where the next frame begins at or after `from`: a graphic control
// extension followed by an image descriptor, or an image descriptor after a
// block's end, that lies inside the screen and is followed by an LZW code
// size and a first data block; the bytes' size if none.
std::size_t nextFrame(const std::string &bytes, std::size_t from, int screenWidth,
                      int screenHeight) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    const auto u16 = [&](std::size_t at) { return int(b[at] | b[at + 1] << 8); };
    const auto descriptorHolds = [&](std::size_t at) {
        if (at + 12 > size || b[at] != 0x2C)
            return false;
        const int left = u16(at + 1), top = u16(at + 3), width = u16(at + 5), height = u16(at + 7);
        if (width == 0 || height == 0 || left + width > screenWidth || top + height > screenHeight)
            return false;
        std::size_t data = at + 10;
        if (b[at + 9] & 0x80)
            data += 3u << ((b[at + 9] & 7) + 1);
        return data + 2 < size && b[data] >= 2 && b[data] <= 8 && b[data + 1] > 0;
    };
    for (std::size_t at = std::max<std::size_t>(from, 1); at + 12 <= size; ++at) {
        if (b[at] == 0x21 && at + 8 < size && b[at + 1] == 0xF9 && b[at + 2] == 4 &&
            b[at + 7] == 0 && descriptorHolds(at + 8))
            return at;
        if (b[at - 1] == 0 && descriptorHolds(at))
            return at;
    }
    return size;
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
    // Frames after the damage are lost unless the data reached the trailer.
    bool reachedTrailer = false;
    // The bytes passed over after damage, to the next frame found.
    std::size_t skipped = 0;
    const auto resync = [&] {
        const std::size_t at = nextFrame(bytes, reading.at, in->SWidth, in->SHeight);
        if (at >= bytes.size())
            return false;
        skipped += at - std::min(at, reading.at);
        reading.at = at;
        pending.clear();
        return true;
    };
    bool torn = false;
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE;) {
        if (torn) {
            // Past the frame the damage tore, at the next one found.
            if (!resync())
                break;
            torn = false;
        }
        if (DGifGetRecordType(in.get(), &type) == GIF_ERROR) {
            torn = true;
            continue;
        }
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
            if (!whole) {
                torn = true;
                continue;
            }
            pending.push_back(std::move(e));
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(in.get()) == GIF_ERROR) {
                torn = true;
                continue;
            }
            auto f = std::make_unique<Frame>();
            f->desc = in->Image;
            f->colours.reset(copyMap(in->Image.ColorMap));
            f->desc.ColorMap = nullptr;
            f->extensions = std::move(pending);
            pending.clear();
            const int w = f->desc.Width, h = f->desc.Height;
            if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kLargestPixels ||
                frames.size() >= kLargestFrames) {
                torn = true;
                continue;
            }
            f->pixels.assign(std::size_t(w) * std::size_t(h), 0);
            f->known.assign(std::size_t(h), 0);
            const std::vector<int> order = rowOrder(h, f->desc.Interlace);
            bool stoppedOnError = false;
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
            // A frame of which nothing decodes is left out.
            if (f->rowsDecoded > 0)
                frames.push_back(std::move(f));
        }
    }
    const ColorMapObject *screenColours = in->SColorMap;
    if (frames.empty() || frames.front()->rowsDecoded == 0) {
        attempt.failure = "no row of its first picture decodes";
        return attempt;
    }
    // Crop keeps a torn frame's rows from its top that decode (a frame with
    // none goes), Fill all of it.
    for (auto f = frames.begin(); f != frames.end();) {
        Frame &torn = **f;
        torn.rows = torn.desc.Height;
        if (torn.whole) {
            ++f;
            continue;
        }
        const ColorMapObject *map = torn.colours ? torn.colours.get() : screenColours;
        const int w = torn.desc.Width;
        const GifPixelType fillIndex = GifPixelType(nearestColour(map, fill));
        int top = 0;
        while (top < torn.desc.Height && torn.known[std::size_t(top)])
            ++top;
        if (strategy == Crop) {
            torn.rows = top;
        } else {
            // Rows of an interlaced frame's passes that did not come: from
            // the nearest row above that did, else the fill colour.
            for (int y = 0; y < torn.desc.Height; ++y) {
                if (torn.known[std::size_t(y)])
                    continue;
                GifPixelType *row = torn.pixels.data() + std::size_t(y) * std::size_t(w);
                int above = y - 1;
                while (above >= 0 && !torn.known[std::size_t(above)])
                    --above;
                if (above >= 0 && torn.desc.Interlace && y - above < 8)
                    std::copy_n(torn.pixels.data() + std::size_t(above) * std::size_t(w), w, row);
                else
                    std::fill_n(row, w, fillIndex);
            }
        }
        f = torn.rows == 0 ? frames.erase(f) : f + 1;
    }
    if (frames.empty()) {
        attempt.failure = "no row of its first picture decodes";
        return attempt;
    }
    const bool still = frames.size() == 1;
    const bool cropScreen = still && strategy == Crop && !frames.front()->whole;
    const int lastRows = frames.front()->rows;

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
        const int rows = f.rows;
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
        const std::size_t tornKept = frames.size() - whole;
        // A GIF does not say how many frames it has: what it kept is told
        // by the share of its bytes read, less those passed over after
        // damage and those of torn frames.
        const std::size_t read = reachedTrailer ? bytes.size() : std::min(reading.at, bytes.size());
        const std::size_t lostBytes = bytes.size() - read + std::min(skipped, read);
        attempt.keptPercent = int((bytes.size() - lostBytes) * 100 / bytes.size());
        if (tornKept > 0 || skipped > 0)
            attempt.keptPercent = std::min(attempt.keptPercent, 99);
        attempt.details =
            "kept " + std::to_string(whole) + " whole frame" + (whole == 1 ? "" : "s") +
            " of its animation" +
            (tornKept == 0 ? ""
                           : std::string(tornKept == 1 ? ", and the one the damage tore "
                                                       : ", and the ones the damage tore ") +
                                 (strategy == Crop ? "cut to their rows that decode"
                                                   : "with their lost rows filled")) +
            (skipped > 0 ? "; the frames after the damage found again" : "") +
            (reachedTrailer ? "" : "; the frames after the damage are lost");
        if (!reachedTrailer)
            attempt.lost = "the frames after the damage";
        else if (skipped > 0 || tornKept > 0)
            attempt.lost = "the frames the damage tore or took";
    }
    return attempt;
}

} // namespace mendora::repair::detail
