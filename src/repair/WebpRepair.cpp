// WebP written anew through libwebp: the rows that decode from the data
// before the damage (libwebp decodes a picture piece by piece, so the data
// up to the damage give exactly the rows they hold), Fill keeping the
// picture's size with the fill colour, Crop the rows. Where the damage lies
// is where the file ends, where a run of zeros begins inside the picture's
// data, or where libwebp stops on an error (less a band of rows that
// damaged data may have reached first). Lossless pictures are written
// lossless, lossy ones again at a high quality; the colour profile, EXIF
// and XMP chunks are kept.
#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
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
    if (animated) {
        attempt.failure = "an animation's frames are not written anew";
        return attempt;
    }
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
    for (const char *fourcc : {"ICCP", "EXIF", "XMP "})
        if (const auto chunk = chunkOf(bytes, fourcc)) {
            const WebPData payload{reinterpret_cast<const std::uint8_t *>(chunk->data()),
                                   chunk->size()};
            WebPMuxSetChunk(mux.get(), fourcc, &payload, 1);
        }
    WebPData assembled{};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        attempt.failure = "its chunks cannot be put together";
        return attempt;
    }
    const std::string copy(reinterpret_cast<const char *>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    if (const int error = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(error);
        return attempt;
    }
    attempt.written = true;
    tellRowsKept(attempt, strategy, kept, height);
    if (!lossless)
        attempt.details += "; encoded again, lossy as it was";
    return attempt;
}

} // namespace mendora::repair::detail
