// WebP pictures through libwebp: the RIFF container and its chunks by the
// demuxer, then every frame (one for a still picture, each of an
// animation's) decoded piece by piece, so that where the data end or stop
// decoding gives the row. FFmpeg 5.1 reads no animations.
#include "mediacheck/PictureCheck.h"

#include "mediacheck/Vp8Partitions.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>

namespace mendora::mediacheck {

namespace {

using Outcome = PictureEvidence::Outcome;

// A WebP file cannot pass 4 GiB; a picture of more than this is not judged.
constexpr std::int64_t kLargest = std::int64_t(512) << 20;
constexpr std::size_t kPiece = 64 * 1024;

const char *statusWords(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "not enough data";
    default:
        return "decoding error";
    }
}

// The break in a frame's lossy VP8 data, found in its "VP8 " chunk (after
// an "ALPH" chunk where the frame has alpha).
std::optional<vp8::Break> lossyBreak(const WebPData &fragment) {
    std::size_t at = 0;
    while (at <= fragment.size && fragment.size - at >= 8) {
        const std::uint8_t *c = fragment.bytes + at;
        const std::size_t n = c[4] | c[5] << 8 | c[6] << 16 | std::size_t(c[7]) << 24;
        const std::size_t payload = std::min(n, fragment.size - at - 8);
        if (std::equal(c, c + 4, "VP8 "))
            return vp8::keyFrameBreak(c + 8, payload);
        at += 8 + payload + (payload & 1);
    }
    return std::nullopt;
}

struct DeleteDemux {
    void operator()(WebPDemuxer *d) const { WebPDemuxDelete(d); }
};
struct DeleteDecoder {
    void operator()(WebPIDecoder *d) const { WebPIDelete(d); }
};

} // namespace

bool beginsWebp(ByteSource &source) {
    unsigned char h[12];
    return source.read(0, h, 12) == 12 && std::equal(h, h + 4, "RIFF") &&
           std::equal(h + 8, h + 12, "WEBP");
}

PictureRun checkWebp(ByteSource &source, const CheckControl &control) {
    PictureRun run;
    PictureEvidence &e = run.evidence;
    e.library = "libwebp";
    e.marked = beginsWebp(source);
    picture::Cursor cursor(source, control);
    const std::int64_t size = cursor.size();
    if (size > kLargest) {
        picture::fail(run, Outcome::TooLarge, "", 0);
        return run;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::int64_t at = 0; at < size;) {
        const std::int64_t got = cursor.read(
            bytes.data() + at, std::min<std::size_t>(kPiece * 16, std::size_t(size - at)));
        if (got <= 0) {
            cursor.stopped(run);
            return run;
        }
        at += got;
    }
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DeleteDemux> demux(WebPDemuxPartial(&data, &state));
    // The RIFF header and the chunks' sizes: what they declare against the file.
    std::int64_t declared = size;
    if (e.marked)
        declared = 8 + std::int64_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 |
                                    std::uint32_t(bytes[7]) << 24);
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR || state == WEBP_DEMUX_PARSING_HEADER) {
        if (e.marked && declared > size)
            picture::fail(run, Outcome::CutShort, "its header is cut short", size);
        else
            picture::fail(run, Outcome::NoHeader, "its chunks do not hold together", 0);
        return run;
    }
    const std::uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    WebPIterator frame{};
    if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        do {
            ++e.images;
            e.height = frame.height;
            if (std::uint64_t(frame.width) * std::uint64_t(frame.height) > picture::kMaxPixels) {
                picture::fail(run, Outcome::TooLarge, "", 0);
                break;
            }
            const std::int64_t start = frame.fragment.bytes - bytes.data();
            const std::unique_ptr<WebPIDecoder, DeleteDecoder> decoder(
                WebPINewRGB(MODE_RGBA, nullptr, 0, 0));
            VP8StatusCode status = VP8_STATUS_SUSPENDED;
            std::size_t fed = 0;
            while (status == VP8_STATUS_SUSPENDED && fed < frame.fragment.size) {
                if (cursor.cancelled()) {
                    run.cancelled = true;
                    break;
                }
                const std::size_t piece = std::min(kPiece, frame.fragment.size - fed);
                status = WebPIAppend(decoder.get(), frame.fragment.bytes + fed, piece);
                fed += piece;
            }
            if (run.cancelled)
                break;
            if (status != VP8_STATUS_OK) {
                int rows = 0;
                WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr);
                // Data that end before the last row, where the file ends
                // before the chunk does, are a cut.
                const bool cut = status == VP8_STATUS_SUSPENDED && !frame.complete;
                picture::fail(run, cut ? Outcome::CutShort : Outcome::Corrupt,
                              status == VP8_STATUS_SUSPENDED ? "its data end before its last row"
                                                             : statusWords(status),
                              start + std::int64_t(fed));
                e.breakRow = rows;
                e.brokenImage = e.images;
                break;
            }
            // libwebp decodes whatever the bits say: that the coded blocks
            // end where their data do is checked by hand.
            if (const auto broken = lossyBreak(frame.fragment)) {
                picture::fail(run, Outcome::Corrupt, broken->why, 0);
                e.library = "VP8";
                e.brokenImage = e.images;
                break;
            }
        } while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    if (run.cancelled || e.outcome != Outcome::Intact)
        return run;
    if (e.images == 0 || (frames > 0 && std::uint32_t(e.images) < frames) ||
        state != WEBP_DEMUX_DONE) {
        // The chunks stop before the size the RIFF header declares.
        if (declared > size)
            picture::fail(run, Outcome::CutShort, "the file ends before its last chunk", size);
        else
            picture::fail(run, Outcome::Corrupt, "its chunks do not hold together", size);
        e.brokenImage = e.images + 1;
        return run;
    }
    // Bytes after the end the RIFF header declares are no part of the
    // picture: what repeated or was written over its end. Zeros a disk tool
    // padded with are let be.
    const std::int64_t end = std::min(size, declared + (declared & 1));
    if (std::any_of(bytes.begin() + end, bytes.end(), [](std::uint8_t c) { return c != 0; }))
        picture::fail(run, Outcome::Corrupt, "data follow the end its RIFF header declares", end);
    return run;
}

} // namespace mendora::mediacheck
