// A libheif decoder plugin that decodes HEVC and AV1 image items with
// FFmpeg's decoders. libheif's own HEVC decoder patches over damaged data
// without a word; FFmpeg's reports it, and its reports are counted by the
// check as every other decoder's are. libheif still reads the boxes,
// assembles grids and alpha, and hands each coded item to this plugin.
#include "mediacheck/HeifFfmpegDecoder.h"

#include "mediacheck/Bytes.h"
#include "mediacheck/FfmpegInput.h"
#include "mediacheck/NalUnits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace mendora::mediacheck {

namespace {

thread_local unsigned tThreads = 1;
thread_local HeifSalvage *tSalvage = nullptr;

struct Decoder {
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::vector<std::uint8_t> data;
};

heif_error ok() {
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

heif_error failed(const char *message) {
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const AVCodec *decoderOf(AVCodecID codec) {
    // AV1 pictures go to libaom's decoder where FFmpeg has it: it checks
    // that each tile's data ends where its symbols do, so zeroed, overwritten
    // or flipped bytes inside a tile are told, which dav1d decodes silently.
    // A picture is small; the stricter decoder's time is well spent.
    if (codec == AV_CODEC_ID_AV1)
        if (const AVCodec *aom = avcodec_find_decoder_by_name("libaom-av1"))
            return aom;
    return avcodec_find_decoder(codec);
}

// The decoder that hands over whatever damaged data decode to: dav1d for
// AV1, which goes on where libaom gives up on the whole picture.
const AVCodec *lenientDecoderOf(AVCodecID codec) {
    if (codec == AV_CODEC_ID_AV1)
        if (const AVCodec *dav1d = avcodec_find_decoder_by_name("libdav1d"))
            return dav1d;
    return decoderOf(codec);
}

const AVCodec *decoderFor(heif_compression_format format) {
    if (format == heif_compression_HEVC)
        return decoderOf(AV_CODEC_ID_HEVC);
    if (format == heif_compression_AV1)
        return decoderOf(AV_CODEC_ID_AV1);
    return nullptr;
}

const char *pluginName() {
    return "FFmpeg";
}

int supports(heif_compression_format format) {
    // Ahead of libheif's own decoders (priority 100).
    return decoderFor(format) ? 200 : 0;
}

heif_error newDecoder(void **decoder, AVCodecID codec) {
    *decoder = new Decoder{codec, {}};
    return ok();
}

heif_error newHevcDecoder(void **decoder) {
    return newDecoder(decoder, AV_CODEC_ID_HEVC);
}

heif_error newAv1Decoder(void **decoder) {
    return newDecoder(decoder, AV_CODEC_ID_AV1);
}

void freeDecoder(void *decoder) {
    delete static_cast<Decoder *>(decoder);
}

heif_error pushData(void *decoder, const void *data, std::size_t size) {
    auto &d = *static_cast<Decoder *>(decoder);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    d.data.insert(d.data.end(), bytes, bytes + size);
    return ok();
}

struct CodecFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// The frame's planes copied into a libheif picture of the same layout.
heif_error toHeif(const AVFrame &frame, heif_image **out) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE)) ||
        !(d->flags & AV_PIX_FMT_FLAG_PLANAR || d->nb_components == 1) || d->comp[0].depth > 16)
        return {heif_error_Unsupported_feature, heif_suberror_Unsupported_data_version,
                "a pixel layout this decoder does not hand over"};
    const int depth = d->comp[0].depth;
    const bool mono = d->nb_components == 1;
    heif_chroma chroma = heif_chroma_monochrome;
    if (!mono) {
        if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1)
            chroma = heif_chroma_420;
        else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0)
            chroma = heif_chroma_422;
        else if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0)
            chroma = heif_chroma_444;
        else
            return {heif_error_Unsupported_feature, heif_suberror_Unsupported_data_version,
                    "a chroma layout this decoder does not hand over"};
    }
    heif_image *image = nullptr;
    heif_error error = heif_image_create(frame.width, frame.height,
                                         mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                         chroma, &image);
    if (error.code != heif_error_Ok)
        return error;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int bytesPerSample = depth > 8 ? 2 : 1;
    for (int plane = 0; plane < (mono ? 1 : 3); ++plane) {
        const int width = plane ? AV_CEIL_RSHIFT(frame.width, d->log2_chroma_w) : frame.width;
        const int height = plane ? AV_CEIL_RSHIFT(frame.height, d->log2_chroma_h) : frame.height;
        error = heif_image_add_plane(image, channels[plane], width, height, depth);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int stride = 0;
        std::uint8_t *to = heif_image_get_plane(image, channels[plane], &stride);
        for (int row = 0; row < height; ++row)
            std::copy_n(frame.data[plane] + std::ptrdiff_t(row) * frame.linesize[plane],
                        std::size_t(width) * bytesPerSample, to + std::ptrdiff_t(row) * stride);
    }
    *out = image;
    return ok();
}

// Every picture buffer is painted with a pattern no decoder writes (a
// checkerboard of 0x5A and 0xA5 bytes: 16-bit samples of 42330 and 23205,
// beyond any depth HEIF codes, and an 8-bit alternation no block's
// prediction and residual make over a whole row of 16) before decoding.
// FFmpeg's HEVC decoder ends a slice where damaged data says it ends and
// reports nothing of the blocks it never reached; the pattern still standing
// tells them.
constexpr std::uint8_t kUnpainted[2] = {0x5A, 0xA5};
constexpr int kUnpaintedRun = 16;

int paintedBuffer(AVCodecContext *context, AVFrame *frame, int flags) {
    const int got = avcodec_default_get_buffer2(context, frame, flags);
    if (got < 0 || !frame->buf[0])
        return got;
    // The luma plane only: that is where the blocks are looked for.
    static const auto kBlock = [] {
        std::array<std::uint8_t, 4096> block{};
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = kUnpainted[i & 1];
        return block;
    }();
    std::uint8_t *to = frame->buf[0]->data;
    for (std::size_t left = frame->buf[0]->size; left > 0;) {
        const std::size_t n = std::min(left, kBlock.size());
        std::memcpy(to, kBlock.data(), n);
        to += n;
        left -= n;
    }
    return got;
}

// The first row of the visible picture where some run of 16 luma samples
// (bytes, whatever the depth) still holds the pattern; the height if none.
int firstUnpaintedRow(const AVFrame &frame) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!d || !frame.data[0] || !frame.buf[0])
        return frame.height;
    const int bytesPerSample = d->comp[0].depth > 8 ? 2 : 1;
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(frame.width) * bytesPerSample;
    for (int row = 0; row < frame.height; ++row) {
        const std::uint8_t *line = frame.data[0] + std::ptrdiff_t(row) * frame.linesize[0];
        // Buffers start aligned, so a row's even bytes hold the pattern's first.
        const std::ptrdiff_t parity = (line - frame.buf[0]->data) & 1;
        for (std::ptrdiff_t at = 0; at + kUnpaintedRun <= rowBytes; at += kUnpaintedRun) {
            bool unpainted = true;
            for (int i = 0; i < kUnpaintedRun && unpainted; ++i)
                unpainted = line[at + i] == kUnpainted[(at + i + parity) & 1];
            if (unpainted)
                return row;
        }
    }
    return frame.height;
}

bool hasUnpaintedBlock(const AVFrame &frame) {
    return firstUnpaintedRow(frame) < frame.height;
}

// An opened decoder kept by each thread for the next tile or image: a
// grid's tiles are small pictures of one setup, and the salvage decodes an
// image several times. Every tile carries its own parameter sets, and the
// decoder is flushed between tiles, so nothing of one tile reaches the next.
struct OpenDecoder {
    std::unique_ptr<AVCodecContext, CodecFree> context;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int threads = 0;
};
thread_local OpenDecoder tOpen;

AVCodecContext *openDecoder(AVCodecID codecId, int threads, bool lenient) {
    // FFmpeg's own HEVC decoder only: libaom's, which FFmpeg cannot flush,
    // loses frames it holds when used again.
    if (tOpen.context && tOpen.codec == codecId && codecId == AV_CODEC_ID_HEVC &&
        tOpen.threads == threads) {
        avcodec_flush_buffers(tOpen.context.get());
        return tOpen.context.get();
    }
    tOpen = {};
    const AVCodec *codec = lenient ? lenientDecoderOf(codecId) : decoderOf(codecId);
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    // Slice threads where this check may take more cores; their reports
    // reach the image's count through the decoder's opaque pointer.
    context->thread_count = threads;
    context->thread_type = FF_THREAD_SLICE;
    // The checks the media check asks of every decoder; the pixels are not
    // looked at, so the loop filter, which finds nothing, is left out.
    context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
    context->skip_loop_filter = AVDISCARD_ALL;
    if (codecId == AV_CODEC_ID_HEVC)
        context->get_buffer2 = paintedBuffer;
    // libheif hands HEVC over as NAL units each behind a 4-byte size, the
    // parameter sets first: an hvcC record without arrays tells FFmpeg's
    // decoder so. (Start codes would end a unit at a run of zeros that
    // damage left in it.)
    if (codecId == AV_CODEC_ID_HEVC) {
        constexpr int kRecord = 23;
        context->extradata =
            static_cast<std::uint8_t *>(av_mallocz(kRecord + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata)
            return nullptr;
        context->extradata[0] = 1;     // configurationVersion
        context->extradata[21] = 0xFF; // lengthSizeMinusOne 3
        context->extradata[22] = 0;    // no arrays
        context->extradata_size = kRecord;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    tOpen = {std::move(context), codecId, threads};
    return tOpen.context.get();
}

struct Decoded {
    std::unique_ptr<AVFrame, FrameFree> frame;
    bool whole = false; // no error reported, no block left unpainted
};

// One picture decoded from `size` bytes of an image's data, on `threads` of
// the decoder's own; `lenient`, by the decoder that goes on past damage.
std::optional<Decoded> decodeData(AVCodecID codec, const std::uint8_t *data, std::size_t size,
                                  int threads, bool lenient = false) {
    // What the decoder reports on this thread (libheif may decode a grid's
    // tiles on threads of its own) is this image's to answer for; from the
    // opening on, which FFmpeg's default logger would print.
    LoggedErrors logged;
    AVCodecContext *context = openDecoder(codec, std::max(threads, 1), lenient);
    if (!context)
        return std::nullopt;
    if (context->thread_count > 1)
        logged.watch(context);
    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0)
        return std::nullopt;
    std::copy_n(data, size, packet->data);
    const int sent = avcodec_send_packet(context, packet.get());
    avcodec_send_packet(context, nullptr);
    Decoded decoded{std::unique_ptr<AVFrame, FrameFree>(av_frame_alloc())};
    const int received = avcodec_receive_frame(context, decoded.frame.get());
    if (context->thread_count > 1)
        context->opaque = nullptr;
    if (received < 0)
        return std::nullopt;
    const AVFrame &frame = *decoded.frame;
    decoded.whole = sent >= 0 && !(frame.flags & AV_FRAME_FLAG_CORRUPT) &&
                    !frame.decode_error_flags && logged.errors == 0 &&
                    !(codec == AV_CODEC_ID_HEVC && hasUnpaintedBlock(frame));
    return decoded;
}

// Where the damage begins in an image's data: the first run of zeros (no
// NAL unit holds three zeros in a row, a length field two at most; an AV1
// tile's symbols are near random bytes, but an encoder may pad a tile's end
// with a few zeros), or the first NAL unit whose length runs past the data;
// the data's size if neither.
std::size_t damageIn(const std::vector<std::uint8_t> &data, AVCodecID codec) {
    const std::size_t kZeros = codec == AV_CODEC_ID_HEVC ? 8 : 64;
    std::size_t zeros = 0;
    std::size_t end = data.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        zeros = data[i] == 0 ? zeros + 1 : 0;
        if (zeros == kZeros) {
            end = i + 1 - kZeros;
            break;
        }
    }
    if (codec != AV_CODEC_ID_HEVC)
        return end;
    for (std::size_t at = 0; at + 4 <= end;) {
        const std::size_t length = std::size_t(data[at]) << 24 | std::size_t(data[at + 1]) << 16 |
                                   std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length == 0 || length > end - at - 4)
            return std::min(end, at + 4 + length);
        at += 4 + length;
    }
    return end;
}

// The first `size` bytes of an image's data: HEVC's NAL unit they end in
// told to end there; AV1's units keep their sizes, zeros in place of the
// rest.
std::vector<std::uint8_t> truncated(const std::vector<std::uint8_t> &data, std::size_t size,
                                    AVCodecID codec) {
    if (codec != AV_CODEC_ID_HEVC) {
        std::vector<std::uint8_t> part(data);
        std::fill(part.begin() + std::ptrdiff_t(size), part.end(), std::uint8_t(0));
        return part;
    }
    std::vector<std::uint8_t> part(data.begin(), data.begin() + std::ptrdiff_t(size));
    for (std::size_t at = 0; at + 4 <= size;) {
        const std::size_t length = std::size_t(part[at]) << 24 | std::size_t(part[at + 1]) << 16 |
                                   std::size_t(part[at + 2]) << 8 | part[at + 3];
        if (length > size - at - 4) {
            const std::size_t left = size - at - 4;
            for (int i = 0; i < 4; ++i)
                part[at + std::size_t(i)] = std::uint8_t(left >> (24 - 8 * i));
            part.resize(left == 0 ? at : size);
            break;
        }
        at += 4 + length;
    }
    return part;
}

// The rows from the top that two pictures hold alike and paint whole, in
// steps of 8.
int rowsAlike(const AVFrame &a, const AVFrame &b) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a.format));
    if (!d || a.format != b.format || a.width != b.width || a.height != b.height)
        return 0;
    const std::size_t rowBytes = std::size_t(a.width) * (d->comp[0].depth > 8 ? 2 : 1);
    int row = 0;
    for (; row < a.height; ++row) {
        const std::uint8_t *x = a.data[0] + std::ptrdiff_t(row) * a.linesize[0];
        const std::uint8_t *y = b.data[0] + std::ptrdiff_t(row) * b.linesize[0];
        if (std::memcmp(x, y, rowBytes) != 0)
            break;
    }
    // Unpainted blocks end the rows too.
    return std::min(row, firstUnpaintedRow(a)) / 8 * 8;
}

// The fill colour over a salvaged picture's rows from `from` on.
void fillRows(heif_image *image, const AVFrame &frame, int from) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const int depth = desc->comp[0].depth;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int plane = 0; plane < (desc->nb_components == 1 ? 1 : 3); ++plane) {
        const int shift = plane ? desc->log2_chroma_h : 0;
        const int width = plane ? AV_CEIL_RSHIFT(frame.width, desc->log2_chroma_w) : frame.width;
        const int height = plane ? AV_CEIL_RSHIFT(frame.height, shift) : frame.height;
        int stride = 0;
        std::uint8_t *p = heif_image_get_plane(image, channels[plane], &stride);
        const unsigned value = unsigned(tSalvage->fill[plane]) << (depth - 8);
        for (int y = from >> shift; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (depth > 8)
                    reinterpret_cast<std::uint16_t *>(p + std::ptrdiff_t(y) * stride)[x] =
                        static_cast<std::uint16_t>(value);
                else
                    p[std::ptrdiff_t(y) * stride + x] = static_cast<std::uint8_t>(value);
            }
    }
}

// The picture of the last image salvaged on this thread (a grid's tiles
// share one layout), for a tile of which nothing is kept.
thread_local AVPixelFormat tLastFormat = AV_PIX_FMT_NONE;

// The salvage of a damaged image: the rows that decode alike from its data
// up to the damage and from 512 bytes less, the rest filled. A grid's tile
// that keeps nothing stands in the fill colour, so the others are kept.
heif_error salvage(const Decoder &d, heif_image **out) {
    // Where repeated bytes begin, the data before them are the image's own.
    const std::size_t repeated = bytes::firstRepeat(d.data.data(), d.data.size());
    const std::size_t damage = std::min(damageIn(d.data, d.codec), repeated);
    // So are those before a run of zeros that the image's data follow: the
    // damage is placed. Zeros to the end are what a cut file lacks, or what
    // bytes lost inside the data left short.
    const bool placed =
        damage == repeated || std::any_of(d.data.begin() + std::ptrdiff_t(damage), d.data.end(),
                                          [](std::uint8_t b) { return b != 0; });
    constexpr std::size_t kDoubtful = 512;
    // The largest block of HEVC pictures, in rows.
    constexpr int kBlockRows = 64;
    // Whether the data decode whole, where that tells something: always for
    // HEVC; for AV1 only where nothing places the damage (libaom, the strict
    // decoder, keeps buffers of some damaged data past its end).
    const auto whole = d.codec == AV_CODEC_ID_HEVC || damage >= d.data.size()
                           ? decodeData(d.codec, d.data.data(), d.data.size(), 1)
                           : std::nullopt;
    std::optional<Decoded> upTo;
    int kept = 0;
    if (damage < d.data.size() && damage > kDoubtful) {
        // On one thread: the threads of a picture coded in wavefronts give
        // up on all of it where its data end early.
        const auto decodePart = [&](std::size_t size) {
            const std::vector<std::uint8_t> part = truncated(d.data, size, d.codec);
            return decodeData(d.codec, part.data(), part.size(), 1, true);
        };
        upTo = decodePart(damage);
        if (const auto before = decodePart(damage - kDoubtful); upTo && before)
            kept = rowsAlike(*upTo->frame, *before->frame);
    } else if (damage == d.data.size() && whole && whole->whole) {
        kept = whole->frame->height;
    }
    // Nothing kept where the damage cannot be placed.
    const AVFrame *decoded = upTo ? upTo->frame.get() : whole ? whole->frame.get() : nullptr;
    std::unique_ptr<AVFrame, FrameFree> blank;
    if (!decoded) {
        if (tSalvage->images.empty() || tLastFormat == AV_PIX_FMT_NONE)
            // libaom gives up on an AV1 picture whose damage is not placed.
            return failed(d.codec == AV_CODEC_ID_AV1
                              ? "where the damage lies in the image's data cannot be told"
                              : "no picture decodes from the image's data");
        blank.reset(av_frame_alloc());
        blank->width = tSalvage->images.back().width;
        blank->height = tSalvage->images.back().height;
        blank->format = tLastFormat;
        if (av_frame_get_buffer(blank.get(), 0) < 0)
            return failed("out of memory");
        decoded = blank.get();
    }
    const AVFrame &frame = *decoded;
    // Bytes lost inside the data leave them short as a cut does, their end
    // read as zeros, and what follows the loss decodes the same from any
    // part of them. Where the damage is not placed, a picture coded in
    // wavefronts tells it all the same:
    // on threads, each row of blocks starts at the entry point its slice
    // header gives, and past the loss those no longer lead where the rows
    // on one thread follow on to. Rows decoded alike both ways hold, but for
    // the row of blocks the loss lies in, which both decode alike from its
    // start.
    if (whole && kept > 0 && !placed && d.codec == AV_CODEC_ID_HEVC)
        if (const auto rows = decodeData(d.codec, d.data.data(), d.data.size(), 2)) {
            const int alike = rowsAlike(*whole->frame, *rows->frame);
            if (alike < frame.height)
                kept = std::min(kept, std::max(0, alike - kBlockRows));
        }
    kept = std::min(kept, frame.height);
    const heif_error converted = toHeif(frame, out);
    if (converted.code != heif_error_Ok)
        return converted;
    fillRows(*out, frame, kept);
    tLastFormat = static_cast<AVPixelFormat>(frame.format);
    tSalvage->images.push_back({frame.width, frame.height, kept});
    return ok();
}

heif_error decodeImage(void *decoder, heif_image **out) {
    auto &d = *static_cast<Decoder *>(decoder);
    if (!decoderOf(d.codec))
        return failed("no decoder for the image's codec");
    // A damaged file's images are all salvaged: damage may leave an image
    // that decodes whole from bytes that are not its own.
    if (tSalvage)
        return salvage(d, out);
    if (d.codec == AV_CODEC_ID_HEVC && !walk::nalUnitsFill(d.data.data(), d.data.size(), 4))
        return failed("the image's NAL units do not hold together");
    // HEVC on one thread: with threads, each row of a picture coded in
    // wavefronts starts afresh at its entry point, and damage that spoils
    // one row goes untold; on one, the rows follow on from each other.
    const auto decoded =
        decodeData(d.codec, d.data.data(), d.data.size(),
                   d.codec == AV_CODEC_ID_HEVC ? 1 : static_cast<int>(std::max(tThreads, 1u)));
    if (!decoded)
        return failed("no picture decodes from the image's data");
    if (!decoded->whole) {
        return failed(d.codec == AV_CODEC_ID_HEVC && hasUnpaintedBlock(*decoded->frame)
                          ? "the image's data end before its last blocks"
                          : "the image's data do not decode whole");
    }
    if (tSalvage)
        tSalvage->images.push_back(
            {decoded->frame->width, decoded->frame->height, decoded->frame->height});
    return toHeif(*decoded->frame, out);
}

void setStrict(void *, int) {}

heif_decoder_plugin plugin(heif_error (*make)(void **), const char *id) {
    heif_decoder_plugin p{};
    p.plugin_api_version = 3;
    p.get_plugin_name = pluginName;
    p.does_support_format = supports;
    p.new_decoder = make;
    p.free_decoder = freeDecoder;
    p.push_data = pushData;
    p.decode_image = decodeImage;
    p.set_strict_decoding = setStrict;
    p.id_name = id;
    return p;
}

int supportsHevc(heif_compression_format format) {
    return format == heif_compression_HEVC ? supports(format) : 0;
}

int supportsAv1(heif_compression_format format) {
    return format == heif_compression_AV1 ? supports(format) : 0;
}

} // namespace

void setHeifDecoderThreads(unsigned threads) {
    tThreads = threads;
}

void setHeifSalvage(HeifSalvage *salvage) {
    tSalvage = salvage;
}

void useFfmpegHeifDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        heif_init(nullptr);
        static heif_decoder_plugin hevc = [] {
            heif_decoder_plugin p = plugin(newHevcDecoder, "ffmpeg-hevc");
            p.does_support_format = supportsHevc;
            return p;
        }();
        static heif_decoder_plugin av1 = [] {
            heif_decoder_plugin p = plugin(newAv1Decoder, "ffmpeg-av1");
            p.does_support_format = supportsAv1;
            return p;
        }();
        heif_register_decoder_plugin(&hevc);
        heif_register_decoder_plugin(&av1);
    });
}

} // namespace mendora::mediacheck
