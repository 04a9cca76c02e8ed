// WebP written anew through libwebp: the rows that decode from the data
// before the damage (libwebp decodes a picture piece by piece, so the data
// up to the damage give exactly the rows they hold), Fill keeping the
// picture's size with the fill colour, Crop the rows. Where the damage lies
// is where the file ends, where a run of zeros begins inside the picture's
// data, or where libwebp stops on an error (less a band of rows that
// damaged data may have reached first). Lossless pictures are written
// lossless, lossy ones again at a high quality; the colour profile, EXIF
// and XMP chunks are kept. An animation keeps its frames that decode whole,
// as they were.
#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
#include "mediacheck/Vp8Partitions.h"
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace mendora::repair::detail {

namespace {

constexpr std::uint64_t kLargestPixels = 150'000'000;
// Rows before where libwebp stopped that damaged data may already have
// reached (it decodes lossless pictures sixteen rows at a time).
constexpr int kDoubtfulRows = 16;
// A run of zeros this long inside coded data is damage.
constexpr std::size_t kZeroRun = 64;
constexpr std::size_t kPiece = 4096;

struct DeleteDecoder {
    void operator()(WebPIDecoder *d) const { WebPIDelete(d); }
};
struct DeleteDemux {
    void operator()(WebPDemuxer *d) const { WebPDemuxDelete(d); }
};
struct DeleteMux {
    void operator()(WebPMux *m) const { WebPMuxDelete(m); }
};

std::uint32_t le32(const unsigned char *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The rows that decode from `n` bytes of the frame's data, into `rgba`.
struct Decoded {
    int rows = 0;
    bool failed = false; // libwebp stopped on an error
};
Decoded decodeRows(const std::uint8_t *data, std::size_t n, std::vector<std::uint8_t> &rgba,
                   int width, int height) {
    Decoded d;
    rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    const std::unique_ptr<WebPIDecoder, DeleteDecoder> decoder(
        WebPINewRGB(MODE_RGBA, rgba.data(), rgba.size(), width * 4));
    if (!decoder) {
        d.failed = true;
        return d;
    }
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t fed = 0; fed < n && status == VP8_STATUS_SUSPENDED; fed += kPiece)
        status = WebPIAppend(decoder.get(), data + fed, std::min(kPiece, n - fed));
    int lastRow = 0, w = 0, h = 0, stride = 0;
    WebPIDecGetRGB(decoder.get(), &lastRow, &w, &h, &stride);
    d.rows = std::clamp(lastRow, 0, height);
    d.failed = status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED;
    if (status == VP8_STATUS_OK)
        d.rows = height;
    return d;
}

// The first row from which the picture turns to noise and stays so: each
// of eight rows differing from the one above by far more than the rows of
// its first third do (data decoded out of step give noise and streaks, a
// picture does not). -1 when there is none.
int noiseFrom(const std::vector<std::uint8_t> &rgba, int width, int rows) {
    if (rows < 8)
        return -1;
    std::vector<double> step(std::size_t(rows), 0.0);
    for (int y = 1; y < rows; ++y) {
        const std::uint8_t *a = rgba.data() + std::size_t(y - 1) * std::size_t(width) * 4;
        const std::uint8_t *b = a + std::size_t(width) * 4;
        long sum = 0;
        for (int i = 0; i < width * 4; ++i)
            sum += std::abs(int(a[i]) - int(b[i]));
        step[std::size_t(y)] = double(sum) / (width * 4);
    }
    std::vector<double> top(step.begin() + 1, step.begin() + std::max(8, rows / 3));
    std::nth_element(top.begin(), top.begin() + long(top.size() / 2), top.end());
    const double threshold = std::max(16.0, 3 * top[top.size() / 2]);
    constexpr int kRun = 8;
    for (int y = 1, run = 0; y < rows; ++y) {
        run = step[std::size_t(y)] > threshold ? run + 1 : 0;
        if (run == kRun)
            return y - kRun + 1;
    }
    return -1;
}

// The chunk of `fourcc` in the RIFF file, where its size fits, or nothing.
// Where the chunks no longer follow one another (bytes lost or repeated),
// the first place its name is written with a size that fits is taken.
std::optional<std::string_view> chunkOf(const std::string &bytes, const char *fourcc) {
    std::size_t at = 12;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    while (at + 8 <= bytes.size()) {
        const std::size_t n = le32(p + at + 4);
        if (n > bytes.size() - at - 8)
            break;
        if (bytes.compare(at, 4, fourcc) == 0)
            return std::string_view(bytes.data() + at + 8, n);
        at += 8 + n + (n & 1);
    }
    for (std::size_t found = bytes.find(fourcc, 12); found != std::string::npos;
         found = bytes.find(fourcc, found + 1))
        if (found + 8 <= bytes.size() && le32(p + found + 4) <= bytes.size() - found - 8)
            return std::string_view(bytes.data() + found + 8, le32(p + found + 4));
    return std::nullopt;
}

// The copy: `mux`, with the original's colour profile, EXIF and XMP where
// their chunks hold, put together and written. False with the failure
// told in `attempt`.
bool writeWithMetadata(WebPMux &mux, const std::string &bytes, files::NewFile &out,
                       Attempt &attempt) {
    for (const char *fourcc : {"ICCP", "EXIF", "XMP "})
        if (const auto chunk = chunkOf(bytes, fourcc)) {
            const WebPData payload{reinterpret_cast<const std::uint8_t *>(chunk->data()),
                                   chunk->size()};
            WebPMuxSetChunk(&mux, fourcc, &payload, 1);
        }
    WebPData assembled{};
    if (WebPMuxAssemble(&mux, &assembled) != WEBP_MUX_OK) {
        attempt.failure = "its chunks cannot be put together";
        return false;
    }
    const std::string copy(reinterpret_cast<const char *>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    if (const int error = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(error);
        return false;
    }
    attempt.written = true;
    return true;
}

std::uint32_t le24(const unsigned char *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// A frame's chunks (ALPH, VP8 or VP8L) as a WebP file of its own.
std::string asPicture(std::string_view chunks, int width, int height) {
    const bool alpha = chunks.substr(0, 4) == "ALPH";
    std::string file = "RIFF0000WEBP";
    if (alpha) {
        std::string vp8x = std::string("VP8X\x0a\0\0\0\x10\0\0\0", 12);
        for (const int v : {width - 1, height - 1})
            for (int i = 0; i < 3; ++i)
                vp8x += char(v >> (8 * i) & 0xFF);
        file += vp8x;
    }
    file += chunks;
    const std::uint32_t size = std::uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[std::size_t(4 + i)] = char(size >> (8 * i) & 0xFF);
    return file;
}

// Whether a frame's picture decodes whole: libwebp decodes it, a lossy
// one's partitions end where their blocks do, and no run of zeros or
// repeated stretch lies in its data.
bool decodesWhole(const std::string &picture, std::string_view chunks) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(chunks.data());
    if (chunks.find(std::string(kZeroRun, '\0')) != std::string_view::npos ||
        mediacheck::bytes::firstRepeat(p, chunks.size()) < chunks.size())
        return false;
    for (std::size_t at = 0; at + 8 <= chunks.size();) {
        const std::size_t n = le32(p + at + 4);
        if (n > chunks.size() - at - 8)
            return false;
        if (chunks.substr(at, 4) == "VP8 " && mediacheck::vp8::keyFrameBreak(p + at + 8, n))
            return false;
        at += 8 + n + (n & 1);
    }
    int width = 0, height = 0;
    std::uint8_t *rgba = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t *>(picture.data()),
                                        picture.size(), &width, &height);
    WebPFree(rgba);
    return rgba != nullptr;
}

// An animation: every frame whose picture decodes whole is kept as it is
// (its coded picture, place, duration, blending and disposal); one that
// the damage tore or took is left out, its time given to the frame before
// so that the animation keeps its length. After damage, the next frame is
// found again by its chunk's name. The canvas, loop count, colour profile,
// EXIF and XMP are kept.
Attempt repairAnimation(const std::string &bytes, files::NewFile &out) {
    Attempt attempt;
    attempt.action = "rebuilt";
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() < 30 || bytes.compare(12, 4, "VP8X") != 0) {
        attempt.failure = "its animation's header cannot be read";
        return attempt;
    }
    const int canvasWidth = int(le24(p + 24)) + 1, canvasHeight = int(le24(p + 27)) + 1;
    struct Kept {
        std::string picture;
        WebPMuxFrameInfo info{};
    };
    std::vector<Kept> kept;
    std::size_t keptBytes = 0, lostFrames = 0;
    const std::size_t firstFrame = bytes.find("ANMF", 12);
    // Bytes repeated by damage may hold a frame whole a second time.
    const std::size_t repeated = mediacheck::bytes::firstRepeat(p, bytes.size());
    std::vector<std::string_view> keptChunks;
    // Torn frames' headers and the time each gave to the frame before: a
    // torn frame that comes again whole (bytes repeated) takes it back.
    struct Given {
        std::string_view header;
        std::size_t to = 0;
        int duration = 0;
    };
    std::vector<Given> given;
    for (std::size_t at = firstFrame; at != std::string::npos;) {
        const std::size_t n = at + 8 <= bytes.size() ? le32(p + at + 4) : 0;
        std::size_t next = at + 4;
        bool whole = false;
        // The frame's header, where it holds: its place on the canvas.
        int x = 0, y = 0, w = 0, h = 0;
        if (at + 24 <= bytes.size()) {
            x = 2 * int(le24(p + at + 8)), y = 2 * int(le24(p + at + 11));
            w = int(le24(p + at + 14)) + 1, h = int(le24(p + at + 17)) + 1;
        }
        const bool placed = w > 0 && x + w <= canvasWidth && y + h <= canvasHeight &&
                            std::uint64_t(w) * std::uint64_t(h) <= kLargestPixels;
        const std::string_view chunk = n <= bytes.size() - std::min(bytes.size(), at + 8)
                                           ? std::string_view(bytes.data() + at, 8 + n)
                                           : std::string_view();
        if (at >= repeated && !chunk.empty() &&
            std::find(keptChunks.begin(), keptChunks.end(), chunk) != keptChunks.end()) {
            at = bytes.find("ANMF", at + 8 + n + (n & 1));
            continue;
        }
        if (placed && n >= 24 && !chunk.empty()) {
            const std::string_view chunks(bytes.data() + at + 24, n - 16);
            Kept k{asPicture(chunks, w, h), {}};
            whole = decodesWhole(k.picture, chunks);
            if (whole) {
                keptChunks.push_back(chunk);
                const std::string_view header = chunk.substr(0, 24);
                for (auto g = given.begin(); g != given.end(); ++g)
                    if (g->header == header) {
                        kept[g->to].info.duration -= g->duration;
                        given.erase(g);
                        break;
                    }
                k.info.x_offset = x, k.info.y_offset = y;
                k.info.duration = int(le24(p + at + 20));
                k.info.id = WEBP_CHUNK_ANMF;
                k.info.blend_method = p[at + 23] & 2 ? WEBP_MUX_NO_BLEND : WEBP_MUX_BLEND;
                k.info.dispose_method =
                    p[at + 23] & 1 ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
                kept.push_back(std::move(k));
                keptBytes += 8 + n;
                next = at + 8 + n + (n & 1);
            }
        }
        // A frame torn or taken, whose header holds: its time goes to the
        // frame before.
        if (!whole && placed && !kept.empty()) {
            const int duration = int(le24(p + at + 20));
            kept.back().info.duration += duration;
            given.push_back({std::string_view(bytes.data() + at, 24), kept.size() - 1, duration});
        }
        lostFrames += !whole;
        at = bytes.find("ANMF", next);
    }
    if (kept.empty()) {
        attempt.failure = "no frame of its animation decodes whole";
        return attempt;
    }
    const std::unique_ptr<WebPMux, DeleteMux> mux(WebPMuxNew());
    if (!mux) {
        attempt.failure = "out of memory";
        return attempt;
    }
    WebPMuxAnimParams animation{0xFFFFFFFF, 0};
    if (const auto anim = chunkOf(bytes, "ANIM"); anim && anim->size() >= 6) {
        const auto *a = reinterpret_cast<const unsigned char *>(anim->data());
        animation.bgcolor = le32(a);
        animation.loop_count = int(a[4] | a[5] << 8);
    }
    bool ok = WebPMuxSetCanvasSize(mux.get(), canvasWidth, canvasHeight) == WEBP_MUX_OK &&
              WebPMuxSetAnimationParams(mux.get(), &animation) == WEBP_MUX_OK;
    for (Kept &k : kept) {
        k.info.bitstream = {reinterpret_cast<const std::uint8_t *>(k.picture.data()),
                            k.picture.size()};
        ok = ok && WebPMuxPushFrame(mux.get(), &k.info, 1) == WEBP_MUX_OK;
    }
    if (!ok) {
        attempt.failure = "its frames cannot be put together";
        return attempt;
    }
    if (!writeWithMetadata(*mux, bytes, out, attempt))
        return attempt;
    // The frames' share of the bytes the file declares (a cut file's RIFF
    // size tells what it lacks).
    const std::size_t declared = std::max<std::size_t>(bytes.size(), std::size_t(le32(p + 4)) + 8);
    const std::size_t framesBytes = declared - std::min(declared, firstFrame);
    attempt.keptPercent =
        framesBytes > 0 ? int(std::min<std::size_t>(keptBytes, framesBytes) * 100 / framesBytes)
                        : 0;
    const bool lost = lostFrames > 0 || declared > bytes.size();
    if (lost)
        attempt.keptPercent = std::min(attempt.keptPercent, 99);
    attempt.details = "kept " + std::to_string(kept.size()) + " whole frame" +
                      (kept.size() == 1 ? "" : "s") + " of its animation, as they were" +
                      (lost ? "; the frames the damage tore or took are left out, their time "
                              "given to the frames before them"
                            : "");
    if (lost)
        attempt.lost = "the frames the damage tore or took";
    return attempt;
}

} // namespace

bool beginsAsWebp(const std::string &bytes) {
    return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 &&
           bytes.compare(8, 4, "WEBP") == 0;
}

Attempt repairWebp(const std::string &bytes, files::NewFile &out, int strategy,
                   std::uint32_t fill) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    const WebPData data{reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DeleteDemux> demux(WebPDemuxPartial(&data, &state));
    WebPIterator frame{};
    int width = 0, height = 0;
    bool animated = false;
    const std::uint8_t *fragment = nullptr;
    const auto *end = reinterpret_cast<const std::uint8_t *>(bytes.data()) + bytes.size();
    if (demux && state != WEBP_DEMUX_PARSE_ERROR && WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        width = frame.width, height = frame.height;
        animated = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1;
        fragment = frame.fragment.bytes;
        WebPDemuxReleaseIterator(&frame);
    } else {
        // The chunks after the picture's data no longer hold together
        // (bytes repeated there): the picture's chunk as its headers say.
        WebPBitstreamFeatures features{};
        std::size_t image = std::string::npos;
        for (const char *fourcc : {"ALPH", "VP8 ", "VP8L"})
            image = std::min(image, bytes.find(fourcc, 12));
        // An animation whose chunks no longer hold together: its frames
        // found one by one.
        if (bytes.find("ANMF", 12) != std::string::npos)
            return repairAnimation(bytes, out);
        if (image == std::string::npos ||
            WebPGetFeatures(data.bytes, data.size, &features) != VP8_STATUS_OK ||
            features.has_animation) {
            attempt.failure = "its picture's chunks cannot be read";
            return attempt;
        }
        width = features.width, height = features.height;
        fragment = data.bytes + image;
    }
    // As much of the frame's data as the file holds.
    const std::size_t size = std::size_t(end - fragment);
    if (animated)
        return repairAnimation(bytes, out);
    if (width <= 0 || height <= 0 ||
        std::uint64_t(width) * std::uint64_t(height) > kLargestPixels) {
        attempt.failure = "its picture's size cannot be taken";
        return attempt;
    }
    // Lossless or lossy: the image chunk's name, past an alpha chunk.
    bool lossless = false;
    for (std::size_t at = 0; at <= size && size - at >= 8;) {
        const std::string_view type(reinterpret_cast<const char *>(fragment + at), 4);
        if (type == "VP8L" || type == "VP8 ") {
            lossless = type == "VP8L";
            break;
        }
        at += 8 + std::size_t(le32(fragment + at + 4)) + (le32(fragment + at + 4) & 1);
    }

    // Where the damage lies in the frame's data: the first run of zeros, or
    // the end of what the file holds of it.
    const std::string_view frameBytes(reinterpret_cast<const char *>(fragment), size);
    std::size_t usable = size;
    if (const std::size_t zeros = frameBytes.find(std::string(kZeroRun, '\0'));
        zeros != std::string_view::npos)
        usable = zeros;
    usable = std::min(usable, mediacheck::bytes::firstRepeat(fragment, size));
    std::vector<std::uint8_t> rgba;
    Decoded decoded = decodeRows(fragment, usable, rgba, width, height);
    int rows = decoded.rows;
    // Where libwebp stopped on an error, or decoded every row of data that
    // hold damage somewhere: the rows decoded out of step turn to noise.
    // Bytes lost before the end leave the data short as a cut does, and
    // are told by the noise after them too.
    const int noise = noiseFrom(rgba, width, rows);
    const bool unsure = decoded.failed || (rows == height && usable == size);
    if (noise >= 0) {
        rows = std::max(0, noise - kDoubtfulRows);
    } else if (unsure) {
        if (!decoded.failed) {
            attempt.failure = "every row decodes, and where its damage begins cannot be told";
            return attempt;
        }
        rows = std::max(0, rows - kDoubtfulRows);
    }
    if (rows <= 0) {
        attempt.failure = "no row of its picture decodes";
        return attempt;
    }
    const int kept = rows;
    const int written = strategy == Crop ? rows : height;
    for (int y = rows; y < written; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *px = rgba.data() + (std::size_t(y) * std::size_t(width) + x) * 4;
            px[0] = std::uint8_t(fill >> 16), px[1] = std::uint8_t(fill >> 8),
            px[2] = std::uint8_t(fill), px[3] = 0xff;
        }

    std::uint8_t *encoded = nullptr;
    const std::size_t encodedSize =
        lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, written, width * 4, &encoded)
                 : WebPEncodeRGBA(rgba.data(), width, written, width * 4, 92.0f, &encoded);
    const std::unique_ptr<std::uint8_t, void (*)(void *)> owned(encoded, WebPFree);
    if (encodedSize == 0) {
        attempt.failure = "its rows cannot be encoded";
        return attempt;
    }
    // The colour profile, EXIF and XMP, where their chunks hold.
    const WebPData image{encoded, encodedSize};
    const std::unique_ptr<WebPMux, DeleteMux> mux(WebPMuxCreate(&image, 1));
    if (!mux) {
        attempt.failure = "out of memory";
        return attempt;
    }
    if (!writeWithMetadata(*mux, bytes, out, attempt))
        return attempt;
    tellRowsKept(attempt, strategy, kept, height);
    if (!lossless)
        attempt.details += "; encoded again, lossy as it was";
    return attempt;
}

} // namespace mendora::repair::detail
