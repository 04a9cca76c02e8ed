/*
 * Chooses and configures libavcodec encoders for repaired streams, and builds the frames that
 * stand in for lost units. openEncoder picks a codec that the muxer takes and fills its context
 * through setVideo or setAudio from the stream's parameters. It then opens the encoder, and
 * retries once with the encoder's own rate if that fails. fillPicture and silence build frames
 * matching that opened encoder's size, pixel or sample format and layout, and samplesPerFrame says
 * how many samples each audio frame holds.
 */
#include "repair/Encoders.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>

namespace mendora::repair::detail {

namespace {

// An encoder counts only when FFmpeg has one for the ID and the output container accepts that
// codec.
const AVCodec *encoderFor(AVCodecID id, const MuxOutput &output) {
    const AVCodec *codec = avcodec_find_encoder(id);
    return codec && output.takes(id) ? codec : nullptr;
}

// Walks an FFmpeg list that ends in a terminator value, such as pixel formats, sample rates or
// sample formats; a null list counts as holding nothing.
template <typename T, typename Equal> bool listed(const T *list, T end, Equal equal) {
    for (; list && !(*list == end); ++list)
        if (equal(*list))
            return true;
    return false;
}

void setVideo(AVCodecContext &c, const AVCodec &codec, const EncoderWish &wish) {
    const AVCodecParameters &like = *wish.like;
    c.width = like.width;
    c.height = like.height;
    c.sample_aspect_ratio = like.sample_aspect_ratio;
    const auto wanted = static_cast<AVPixelFormat>(like.format);
    // When the codec lists pixel formats and the stream's is not among them, the codec's first
    // listed format is used. Otherwise the stream's own format is kept, or YUV420P when the
    // stream's is unknown.
    c.pix_fmt = codec.pix_fmts && !listed(codec.pix_fmts, AV_PIX_FMT_NONE,
                                          [&](AVPixelFormat f) { return f == wanted; })
                    ? codec.pix_fmts[0]
                    : (wanted == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : wanted);
    // A missing or invalid frame rate falls back to 25 frames per second.
    AVRational rate =
        wish.frameRate.num > 0 && wish.frameRate.den > 0 ? wish.frameRate : AVRational{25, 1};
    // MPEG-1 and MPEG-2 know only their standard rates.
    if (codec.supported_framerates)
        rate = codec.supported_framerates[av_find_nearest_q_idx(rate, codec.supported_framerates)];
    c.framerate = rate;
    // The time base is the inverse of the rate, so each frame advances one tick; 30000/1001 gives
    // a time base of 1001/30000.
    c.time_base = av_inv_q(rate);
    c.max_b_frames = 0;
    // A gop_size of 0 makes every picture an intra picture; otherwise a key frame comes at least
    // every 12 pictures.
    c.gop_size = wish.intraOnly ? 0 : 12;
    // A wished bit rate wins over the stream's. With neither known, the encoder is asked for a
    // fixed quantiser scale of 3 instead of a rate.
    const std::int64_t bitRate = wish.bitRate > 0 ? wish.bitRate : like.bit_rate;
    if (bitRate > 0) {
        c.bit_rate = bitRate;
    } else {
        c.flags |= AV_CODEC_FLAG_QSCALE;
        c.global_quality = FF_QP2LAMBDA * 3;
    }
}

void setAudio(AVCodecContext &c, const AVCodec &codec, const EncoderWish &wish) {
    const AVCodecParameters &like = *wish.like;
    // An unknown sample rate defaults to 44100. A rate the codec does not list becomes the nearest
    // listed one, with ties going to the earlier entry; for example, 22050 asked of a codec
    // listing 44100 and 48000 becomes 44100.
    c.sample_rate = like.sample_rate > 0 ? like.sample_rate : 44100;
    if (codec.supported_samplerates &&
        !listed(codec.supported_samplerates, 0, [&](int r) { return r == c.sample_rate; })) {
        int best = codec.supported_samplerates[0];
        for (const int *r = codec.supported_samplerates; *r; ++r)
            if (std::abs(*r - c.sample_rate) < std::abs(best - c.sample_rate))
                best = *r;
        c.sample_rate = best;
    }
    // A layout with channels and a known order is copied as it is. Otherwise the default layout
    // for its channel count, at least one, is used.
    if (like.ch_layout.nb_channels > 0 && like.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&c.ch_layout, &like.ch_layout);
    else
        av_channel_layout_default(&c.ch_layout, std::max(1, like.ch_layout.nb_channels));
    // A codec with no layout list takes any layout.
    bool layoutKnown = !codec.ch_layouts;
    for (const AVChannelLayout *l = codec.ch_layouts; l && l->nb_channels; ++l)
        layoutKnown = layoutKnown || av_channel_layout_compare(l, &c.ch_layout) == 0;
    if (!layoutKnown) {
        // The same number of channels in a layout the encoder knows, else its first.
        const AVChannelLayout *pick = codec.ch_layouts;
        // This loop runs only when the codec has a layout list, since a null list sets
        // layoutKnown. The first listed layout with the same channel count wins, and if none
        // matches, pick stays on the list's first layout.
        for (const AVChannelLayout *l = codec.ch_layouts; l->nb_channels; ++l)
            if (l->nb_channels == c.ch_layout.nb_channels) {
                pick = l;
                break;
            }
        // The context's current layout is released before the chosen one is copied over it.
        av_channel_layout_uninit(&c.ch_layout);
        av_channel_layout_copy(&c.ch_layout, pick);
    }
    const auto wanted = static_cast<AVSampleFormat>(like.format);
    // Works as for pixel formats: the codec's first sample format when the stream's is not listed,
    // otherwise the stream's own.
    c.sample_fmt = codec.sample_fmts && !listed(codec.sample_fmts, AV_SAMPLE_FMT_NONE,
                                                [&](AVSampleFormat f) { return f == wanted; })
                       ? codec.sample_fmts[0]
                       : wanted;
    // A time base of one sample, so audio timestamps count samples.
    c.time_base = AVRational{1, c.sample_rate};
    const std::int64_t bitRate = wish.bitRate > 0 ? wish.bitRate : like.bit_rate;
    // A bit rate of 0 is written when no rate is wished or known.
    c.bit_rate = bitRate > 0 ? bitRate : 0;
}

} // namespace

CodecPtr openEncoder(const EncoderWish &wish, const MuxOutput &output, std::string &why) {
    const AVCodecParameters &like = *wish.like;
    const bool video = like.codec_type == AVMEDIA_TYPE_VIDEO;
    const AVCodec *codec = encoderFor(like.codec_id, output);
    // With nearest set, a stream whose codec cannot be encoded or muxed falls back to the muxer's
    // default video or audio codec.
    if (!codec && wish.nearest)
        codec =
            encoderFor(video ? output.muxer()->video_codec : output.muxer()->audio_codec, output);
    if (!codec) {
        const AVCodecDescriptor *d = avcodec_descriptor_get(like.codec_id);
        why = std::string("no encoder here for ") + (d ? d->name : "its codec");
        return nullptr;
    }
    // Tries the stream's bit rate, then the encoder's own choice (a rate the
    // codec does not know, say).
    for (const bool ownRate : {false, true}) {
        CodecPtr c(avcodec_alloc_context3(codec));
        if (!c) {
            why = "out of memory";
            return nullptr;
        }
        if (video)
            setVideo(*c, *codec, wish);
        else
            setAudio(*c, *codec, wish);
        // On the second pass the bit rate is dropped: video switches to fixed quantiser scale 3,
        // and audio leaves the rate to the encoder.
        if (ownRate && video) {
            c->bit_rate = 0;
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 3;
        } else if (ownRate) {
            c->bit_rate = 0;
        }
        // For containers that keep codec headers globally, the encoder is told to place them in
        // extradata.
        if (output.muxer()->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Lets encoders that FFmpeg marks experimental open as well.
        c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        // As many threads as the codec takes: encoding is the slow part of
        // a copy encoded anew.
        c->thread_count = 0;
        // A failed open frees the context when c leaves scope, and the next pass starts from a
        // fresh one.
        if (avcodec_open2(c.get(), codec, nullptr) >= 0)
            return c;
    }
    // Reached only when both passes have failed to open the encoder.
    why = std::string("its ") + codec->name + " encoder does not take the stream's settings";
    return nullptr;
}

// Draws the colour in RGB24, then converts it to the encoder's pixel format with swscale, so any
// target format gets the same colour. For example, 0x336699 fills each pixel with the bytes 0x33,
// 0x66 and 0x99 before conversion.
FramePtr fillPicture(const AVCodecContext &encoder, std::uint32_t fill) {
    FramePtr rgb(av_frame_alloc()), picture(av_frame_alloc());
    if (!rgb || !picture)
        return nullptr;
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = picture->width = encoder.width;
    rgb->height = picture->height = encoder.height;
    picture->format = encoder.pix_fmt;
    if (av_frame_get_buffer(rgb.get(), 0) < 0 || av_frame_get_buffer(picture.get(), 0) < 0)
        return nullptr;
    for (int y = 0; y < rgb->height; ++y) {
        // Rows are addressed through linesize, which can be larger than 3 * width because of
        // padding.
        std::uint8_t *row = rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0];
        for (int x = 0; x < rgb->width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(fill >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(fill >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(fill);
        }
    }
    SwsContext *sws =
        sws_getContext(rgb->width, rgb->height, AV_PIX_FMT_RGB24, picture->width, picture->height,
                       encoder.pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    sws_scale(sws, rgb->data, rgb->linesize, 0, rgb->height, picture->data, picture->linesize);
    sws_freeContext(sws);
    return picture;
}

// Allocates a frame in the encoder's sample format and layout, then sets it to the format's
// silence value, which for unsigned 8-bit samples is not a zero byte.
FramePtr silence(const AVCodecContext &encoder, int samples) {
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = encoder.sample_fmt;
    frame->sample_rate = encoder.sample_rate;
    frame->nb_samples = samples;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    av_samples_set_silence(frame->extended_data, 0, samples, encoder.ch_layout.nb_channels,
                           encoder.sample_fmt);
    return frame;
}

int samplesPerFrame(const AVCodecContext &encoder) {
    return encoder.frame_size > 0 ? encoder.frame_size : 1024;
}

} // namespace mendora::repair::detail
