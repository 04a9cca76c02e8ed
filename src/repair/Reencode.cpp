// Re-encode: every stream decoded with the decoders' error concealment,
// the fill colour and silence where nothing decodes, and encoded anew with
// the stream's codec (or the container's nearest) at its bit rate.
#include "mediacheck/ByteSource.h"
#include "mediacheck/FfmpegInput.h"
#include "mediacheck/Walk.h"
#include "repair/Attempt.h"
#include "repair/Containers.h"
#include "repair/Encoders.h"
#include "repair/MuxOutput.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mendora::repair::detail {

namespace {

// Float samples decoded from damaged data may be NaN or far beyond full
// scale, on which an encoder may abort (LAME asserts): they are held to
// full scale, NaN silenced.
void holdToFullScale(AVFrame &frame) {
    // The sample format is read from the frame's int field; only float and double data, planar or
    // interleaved, go on past the check below, and any other format is left as it is.
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL)
        return;
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    // A planar frame has one plane per channel, each holding nb_samples values; an interleaved one
    // has a single plane of nb_samples × channels values. For 1152 stereo samples that is 2 planes
    // of 1152, or 1 plane of 2304.
    const int planes = planar ? channels : 1;
    const std::size_t count = std::size_t(frame.nb_samples) * std::size_t(planar ? 1 : channels);
    // v == v is false only for NaN, which becomes 0; anything else is clamped, so 3.5 becomes 1
    // and -7 becomes -1.
    const auto hold = [](auto v) {
        return v == v ? std::clamp(v, decltype(v)(-1), decltype(v)(1)) : 0;
    };
    // The loop stops at the first null plane pointer, so it never reads past the planes the frame
    // has.
    for (int p = 0; p < planes && frame.extended_data[p]; ++p) {
        if (packed == AV_SAMPLE_FMT_FLT) {
            auto *x = reinterpret_cast<float *>(frame.extended_data[p]);
            std::transform(x, x + count, x, [&](float v) { return float(hold(v)); });
        } else {
            auto *x = reinterpret_cast<double *>(frame.extended_data[p]);
            std::transform(x, x + count, x, [&](double v) { return double(hold(v)); });
        }
    }
}

// Gaps longer than this are taken for a jump of the clock, not lost units.
constexpr std::int64_t kLongestGapSeconds = 600;

// One per audio or video stream taken into the copy. It holds that stream's decoder, encoder,
// output stream and conversion state, plus the counters that reencode() reads after the run to
// build its report.
struct Coder {
    int input = -1; // the stream's index in the original
    // Stream in the copy; its time base is set to the encoder's before the header is written.
    AVStream *out = nullptr;
    // Time base of the input stream, from which decoded timestamps are rescaled.
    AVRational inBase{1, 1};
    CodecPtr decoder, encoder;
    bool video = false;
    // Where the stream's clock starts, in its own time base.
    std::int64_t start = AV_NOPTS_VALUE;
    // Video: frames given to the encoder; audio: samples put in the fifo
    // and samples given to the encoder.
    std::int64_t next = 0, encoded = 0;
    // Frames (video) or samples (audio) decoded and filled; frames in which
    // the decoder concealed errors, and (audio) their samples.
    std::int64_t decoded = 0, filled = 0, concealed = 0, concealedSamples = 0;
    // Video only: the picture made from the fill colour, encoded once for each missing frame slot.
    FramePtr fill;
    // The scaler, resampler and fifo start null. The scaler and resampler are made on the first
    // frame; the fifo holds resampled sound until a whole encoder frame is there.
    SwsContext *sws = nullptr;
    SwrContext *swr = nullptr;
    AVAudioFifo *fifo = nullptr;
    // Frees the conversion contexts; the codec contexts and the fill picture go with their own
    // pointer types.
    ~Coder() {
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo)
            av_audio_fifo_free(fifo);
    }
};

// Holds only the output; all per-stream state lives in the Coder passed to each call. Packets flow
// decode() → decoded() → video() or audio() → encode() → the output.
class Reencoder {
public:
    explicit Reencoder(MuxOutput &output) : output_(output) {}

    // Sends `frame` (null: the end) to the coder's encoder, writing what it gives.
    std::string encode(Coder &c, AVFrame *frame) {
        // A refused null frame, the flush, is not an error: the packets the encoder still holds
        // are taken below all the same.
        if (avcodec_send_frame(c.encoder.get(), frame) < 0 && frame)
            return "a frame cannot be encoded";
        PacketPtr packet(av_packet_alloc());
        // One packet object serves every pass. The loop ends when the encoder wants more input or
        // has nothing more to give.
        while (avcodec_receive_packet(c.encoder.get(), packet.get()) >= 0) {
            // The muxer may change a stream's time base when it writes the header, so encoder
            // timestamps are rescaled to the stream's own.
            av_packet_rescale_ts(packet.get(), c.encoder->time_base, c.out->time_base);
            packet->stream_index = c.out->index;
            if (std::string why = output_.write(packet.get()); !why.empty())
                return why;
        }
        return {};
    }

    // Video: the picture for frame number c.next, then the number moves on.
    std::string putPicture(Coder &c, AVFrame *picture) {
        // The pts is the running picture count, one tick of the encoder's time base per picture.
        // The fill picture is reused, so its pts is set anew each time.
        picture->pts = c.next++;
        // Cleared so a frame type carried over from the decoder is not passed on to the encoder as
        // a forced type.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        return encode(c, picture);
    }

    // Places a decoded frame on the encoder's clock, filling any gap first. With an input base of
    // 1/90000, an encoder base of 1/25 and ts - start = 7200 (0.08 s), index is 2; if c.next is 0,
    // two fill pictures go first.
    std::string video(Coder &c, AVFrame *frame) {
        const std::int64_t ts = frame->best_effort_timestamp;
        std::int64_t index = c.next;
        // A frame without a timestamp takes the next free slot.
        if (ts != AV_NOPTS_VALUE) {
            if (c.start == AV_NOPTS_VALUE)
                c.start = ts;
            index =
                av_rescale_q_rnd(ts - c.start, c.inBase, c.encoder->time_base,
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        }
        // A frame whose time is past already repeats one (bytes repeated).
        if (index < c.next)
            return {};
        // The 600 s limit in encoder ticks: 600 × 25 / 1 = 15000 frames at 1/25. A larger gap is
        // not filled, and the frame takes the next slot instead.
        const std::int64_t longest =
            kLongestGapSeconds * c.encoder->time_base.den / std::max(1, c.encoder->time_base.num);
        if (index - c.next <= longest)
            while (c.next < index) {
                ++c.filled;
                if (std::string why = putPicture(c, c.fill.get()); !why.empty())
                    return why;
            }
        // Counts only pictures really decoded; fill pictures go to c.filled.
        ++c.decoded;
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            ++c.concealed;
        // A fresh picture for each frame, in the encoder's size and pixel format. The cached
        // scaler is reused while the input size and format stay the same, and rebuilt when they
        // change.
        FramePtr picture(av_frame_alloc());
        picture->format = c.encoder->pix_fmt;
        picture->width = c.encoder->width;
        picture->height = c.encoder->height;
        c.sws = sws_getCachedContext(c.sws, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), picture->width,
                                     picture->height, c.encoder->pix_fmt, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
        if (!c.sws || av_frame_get_buffer(picture.get(), 0) < 0)
            return "a picture cannot be converted";
        sws_scale(c.sws, frame->data, frame->linesize, 0, frame->height, picture->data,
                  picture->linesize);
        return putPicture(c, picture.get());
    }

    // Audio: whole encoder frames out of the fifo (all of it at the end).
    std::string drain(Coder &c, bool end) {
        // Example: 1152 samples per frame with 3000 in the fifo gives two frames, leaving 696. At
        // the end those 696 go out as a short frame if the encoder takes any size. Otherwise they
        // fill the start of a 1152-sample frame, and the rest keeps what silence() put in it.
        const int perFrame = samplesPerFrame(*c.encoder);
        // Any size is allowed when the encoder has no fixed frame size or accepts variable or
        // short last frames.
        const bool anySize = c.encoder->frame_size == 0 ||
                             (c.encoder->codec->capabilities &
                              (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME));
        while (av_audio_fifo_size(c.fifo) >= perFrame || (end && av_audio_fifo_size(c.fifo) > 0)) {
            const int n = std::min(perFrame, av_audio_fifo_size(c.fifo));
            FramePtr frame = silence(*c.encoder, anySize ? n : perFrame);
            if (!frame)
                return "out of memory";
            av_audio_fifo_read(c.fifo, reinterpret_cast<void **>(frame->extended_data), n);
            // The pts is the running sample count. It grows by nb_samples, so any padding of the
            // last frame is counted too.
            frame->pts = c.encoded;
            c.encoded += frame->nb_samples;
            if (std::string why = encode(c, frame.get()); !why.empty())
                return why;
        }
        return {};
    }

    // Adds samples of fill sound in chunks of at most 4096, draining after each one so the fifo
    // stays small. For example, 10000 samples go in as 4096, 4096 and 1808.
    std::string putSilence(Coder &c, std::int64_t samples) {
        while (samples > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(samples, 4096));
            FramePtr quiet = silence(*c.encoder, n);
            if (!quiet ||
                av_audio_fifo_write(c.fifo, reinterpret_cast<void **>(quiet->extended_data), n) < n)
                return "out of memory";
            samples -= n;
            c.next += n;
            c.filled += n;
            if (std::string why = drain(c, false); !why.empty())
                return why;
        }
        return {};
    }

    std::string audio(Coder &c, AVFrame *frame) {
        const int rate = c.encoder->sample_rate;
        const std::int64_t ts = frame->best_effort_timestamp;
        // The frame's length at the encoder's rate; 1152 samples at 48000 Hz make 1058 at 44100
        // Hz.
        const std::int64_t length = av_rescale(frame->nb_samples, rate, frame->sample_rate);
        if (ts != AV_NOPTS_VALUE) {
            if (c.start == AV_NOPTS_VALUE)
                c.start = ts;
            // The frame's position in encoder samples from the stream's start.
            const std::int64_t at = av_rescale_q(ts - c.start, c.inBase, AVRational{1, rate});
            // The tolerance is half the frame or 5 ms, whichever is more; a 1024-sample frame at
            // 48000 Hz gets max(512, 240) = 512.
            const std::int64_t slack = std::max<std::int64_t>(length / 2, rate / 200);
            // Sound that was heard already (bytes repeated) is left out.
            if (at + length <= c.next - slack)
                return {};
            // A gap beyond the slack and up to 600 s is filled with silence. A smaller gap or an
            // overlap, and a larger jump, is not filled, so the frame simply follows what is
            // already there.
            if (at - c.next > slack && at - c.next <= kLongestGapSeconds * rate)
                if (std::string why = putSilence(c, at - c.next); !why.empty())
                    return why;
        }
        // Counted from the frame's flags, as the decoder set them.
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
            ++c.concealed;
            c.concealedSamples += length;
        }
        // A layout without an order is taken for the usual one of its
        // channels, as the resampler takes it.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = frame->ch_layout.nb_channels;
            av_channel_layout_uninit(&frame->ch_layout);
            av_channel_layout_default(&frame->ch_layout, channels);
        }
        // The resampler is set up once, from the first frame's layout, format and rate.
        if (!c.swr) {
            if (swr_alloc_set_opts2(&c.swr, &c.encoder->ch_layout, c.encoder->sample_fmt, rate,
                                    &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(c.swr) < 0)
                return "the sound cannot be converted";
        }
        // The output frame gets no buffer here; swr_convert_frame allocates one for the converted
        // samples.
        FramePtr converted(av_frame_alloc());
        converted->format = c.encoder->sample_fmt;
        converted->sample_rate = rate;
        av_channel_layout_copy(&converted->ch_layout, &c.encoder->ch_layout);
        // A frame whose layout or rate changed midway is left out.
        if (swr_convert_frame(c.swr, converted.get(), frame) < 0)
            return {};
        // Held to full scale before reaching the fifo, so no encoder frame carries NaN or
        // out-of-range floats.
        holdToFullScale(*converted);
        if (av_audio_fifo_write(c.fifo, reinterpret_cast<void **>(converted->extended_data),
                                converted->nb_samples) < converted->nb_samples)
            return "out of memory";
        // Counts the samples the resampler gave out, which may differ from length while it
        // buffers.
        c.next += converted->nb_samples;
        c.decoded += converted->nb_samples;
        return drain(c, false);
    }

    std::string decoded(Coder &c, AVFrame *frame) {
        return c.video ? video(c, frame) : audio(c, frame);
    }

    // Feeds `packet` (null: the end) to the coder's decoder.
    std::string decode(Coder &c, AVPacket *packet, AVFrame *frame) {
        // A packet the decoder refuses is lost; the next ones go on.
        avcodec_send_packet(c.decoder.get(), packet);
        // The frame is unreferenced after each use, so the one object serves every pass. With a
        // null packet, this loop takes every frame left in the decoder.
        while (avcodec_receive_frame(c.decoder.get(), frame) >= 0) {
            std::string why = decoded(c, frame);
            av_frame_unref(frame);
            if (!why.empty())
                return why;
        }
        return {};
    }

private:
    MuxOutput &output_;
};

// Two decimals, so 1.234 becomes "1.23 s".
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

} // namespace

Attempt reencode(const Original &original, files::NewFile &out, std::uint32_t fill,
                 const mediacheck::DamageMap &damage) {
    Attempt attempt;
    attempt.action = "re-encoded";
    // Where no reading across the damage is given, the original bytes are read as they are.
    const std::unique_ptr<mediacheck::ByteSource> acrossDamage =
        mediacheck::readAcrossDamage(original.bytes, damage);
    mediacheck::ByteSource *const source = acrossDamage ? acrossDamage.get() : &original.bytes;
    const std::atomic<bool> *const cancel = original.cancel;
    mediacheck::FfmpegInput input;
    if (input.open(*source, original.path, cancel) < 0 ||
        avformat_find_stream_info(input.format(), nullptr) < 0) {
        // A failure while cancelled is reported as cancelled. A read error's text is preferred to
        // the general header message.
        attempt.cancelled = cancel && cancel->load();
        attempt.failure =
            input.readError() ? systemErrorText(input.readError()) : "its header cannot be read";
        return attempt;
    }
    AVFormatContext *in = input.format();
    if (std::string why = foreignReading(original.path, in); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    MuxOutput output;
    if (original.borrowedHead) {
        output.carryNothing();
        forgetStreamTags(*in);
    }
    if (std::string why = output.open(out, original.path, in, original.variant); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    attempt.programStream = output.programStream();

    // The bit rate the file's video had: its own, else what the file's rate
    // leaves beside the sound.
    std::int64_t soundRate = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            soundRate += in->streams[i]->codecpar->bit_rate;

    std::vector<std::unique_ptr<Coder>> coders;
    // Indexed by input stream; null entries mark streams left out, whose packets are dropped.
    std::vector<Coder *> byInput(in->nb_streams, nullptr);
    // Reasons for the streams left out, separated by commas, for the report.
    std::string left;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream *from = in->streams[i];
        const AVCodecParameters *par = from->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO && par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // An attached picture (cover art) is not a video stream to re-encode.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            (from->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        auto c = std::make_unique<Coder>();
        c->input = static_cast<int>(i);
        c->inBase = from->time_base;
        c->video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
        c->decoder.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
        if (!c->decoder || avcodec_parameters_to_context(c->decoder.get(), par) < 0) {
            left += std::string(left.empty() ? "" : ", ") + "a stream without a decoder";
            continue;
        }
        c->decoder->pkt_timebase = from->time_base;
        // No extra error checks are asked for, so the decoder conceals errors where it can instead
        // of refusing data.
        c->decoder->err_recognition = 0;
        // Threads of its own: decoding is half of the work. What it concealed
        // is read from each frame's flags, whatever thread decoded it.
        c->decoder->thread_count = 0;
        if (avcodec_open2(c->decoder.get(), decoder, nullptr) < 0) {
            left += std::string(left.empty() ? "" : ", ") + "a stream without a decoder";
            continue;
        }
        EncoderWish wish;
        wish.like = par;
        wish.nearest = true;
        wish.frameRate = from->avg_frame_rate.num > 0 ? from->avg_frame_rate : from->r_frame_rate;
        // Only when the video stream has no bit rate of its own. With a file at 2,000,000 b/s and
        // sound at 128,000 b/s, the wish is 1,872,000 b/s.
        if (c->video && par->bit_rate <= 0 && in->bit_rate > soundRate)
            wish.bitRate = in->bit_rate - soundRate;
        std::string why;
        c->encoder = openEncoder(wish, output, why);
        if (!c->encoder) {
            left += std::string(left.empty() ? "" : ", ") + why;
            continue;
        }
        c->out = avformat_new_stream(output.format(), nullptr);
        if (!c->out || avcodec_parameters_from_context(c->out->codecpar, c->encoder.get()) < 0) {
            attempt.failure = "out of memory";
            return attempt;
        }
        // The encoder's time base, which encode() rescales from after the header may have changed
        // it.
        c->out->time_base = c->encoder->time_base;
        if (c->video) {
            c->out->avg_frame_rate = c->encoder->framerate;
            c->fill = fillPicture(*c->encoder, fill);
        } else {
            // The fifo is made with room for 4096 samples; writing grows it as needed.
            c->fifo = av_audio_fifo_alloc(c->encoder->sample_fmt, c->encoder->ch_layout.nb_channels,
                                          4096);
        }
        if ((c->video && !c->fill) || (!c->video && !c->fifo)) {
            attempt.failure = "out of memory";
            return attempt;
        }
        if (!MuxOutput::keepCarried(*from, *c->out, false)) {
            attempt.failure = "out of memory";
            return attempt;
        }
        // Every stream starts on the file's common clock, so that sync stays.
        if (in->start_time != AV_NOPTS_VALUE)
            c->start = av_rescale_q(in->start_time, AV_TIME_BASE_Q, from->time_base);
        byInput[i] = c.get();
        coders.push_back(std::move(c));
    }
    if (std::string why = output.writeHeader(); !why.empty()) {
        // When no stream could be set up, the reasons for leaving them out say more than the
        // header error.
        attempt.failure = coders.empty() && !left.empty() ? left : why;
        return attempt;
    }

    Reencoder reencoder(output);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::string failure;
    // The loop ends on the first failure or when reading stops. Cancelling returns at once without
    // finishing the output.
    while (failure.empty() && av_read_frame(in, packet.get()) >= 0) {
        if (cancel && cancel->load()) {
            attempt.cancelled = true;
            return attempt;
        }
        const auto stream = static_cast<unsigned>(packet->stream_index);
        if (stream < byInput.size() && byInput[stream])
            failure = reencoder.decode(*byInput[stream], packet.get(), frame.get());
        av_packet_unref(packet.get());
    }
    // The order per stream matters. The decoder is flushed so its last frames reach the fifo, the
    // fifo is then drained in full, and only after that is the encoder flushed.
    for (auto &c : coders) {
        if (failure.empty())
            failure = reencoder.decode(*c, nullptr, frame.get());
        if (failure.empty() && !c->video)
            failure = reencoder.drain(*c, true);
        if (failure.empty())
            failure = reencoder.encode(*c, nullptr);
    }
    // A read error ends the loop just as the end of file does, so it is checked here.
    if (failure.empty() && input.readError())
        failure = systemErrorText(input.readError());
    if (failure.empty())
        failure = output.finish();
    if (!failure.empty()) {
        attempt.failure = failure;
        return attempt;
    }

    // What was decoded against what the copy holds, per stream; the least
    // kept share is the file's.
    int kept = 100;
    std::string codecs, decodedText, filledText, concealedText;
    bool any = false;
    for (const auto &c : coders) {
        codecs += std::string(codecs.empty() ? "" : " and ") + c->encoder->codec->name;
        if (c->video) {
            const std::int64_t all = c->decoded + c->filled;
            any = any || c->decoded > 0;
            if (all > 0)
                kept = std::min(kept, static_cast<int>(c->decoded * 100 / all));
            decodedText += std::string(decodedText.empty() ? "" : ", ") +
                           std::to_string(c->decoded) + " of " + std::to_string(all) + " frames";
            if (c->filled > 0)
                filledText +=
                    std::string(filledText.empty() ? "" : ", ") +
                    seconds(static_cast<double>(c->filled) * av_q2d(c->encoder->time_base)) +
                    " of picture";
            if (c->concealed > 0)
                concealedText += std::string(concealedText.empty() ? "" : ", ") +
                                 std::to_string(c->concealed) + " frames";
        } else {
            const std::int64_t got = c->decoded;
            const std::int64_t all = got + c->filled;
            any = any || got > 0;
            const double rate = c->encoder->sample_rate;
            if (all > 0)
                kept = std::min(kept, static_cast<int>(got * 100 / all));
            decodedText += std::string(decodedText.empty() ? "" : ", ") +
                           seconds(static_cast<double>(got) / rate) + " of " +
                           seconds(static_cast<double>(all) / rate) + " of sound";
            if (c->filled > 0)
                filledText += std::string(filledText.empty() ? "" : ", ") +
                              seconds(static_cast<double>(c->filled) / rate) + " of sound";
            if (c->concealed > 0)
                concealedText += std::string(concealedText.empty() ? "" : ", ") +
                                 std::to_string(c->concealed) + " sound frames";
        }
    }
    // Written counts as true only if some stream decoded anything.
    attempt.written = any;
    if (!any) {
        attempt.failure = "nothing of it decodes";
        return attempt;
    }
    attempt.keptPercent = kept;
    // What stands in the original's place: the stand-ins, and the frames
    // whose errors the decoders concealed (a frozen or smeared picture, a
    // sound frame made up).
    for (const auto &c : coders) {
        // Fill and concealed units together, in seconds; 24000 filled and 24000 concealed samples
        // at 48000 Hz make 1.00 s. The longest stream's figure is kept rather than a sum, and only
        // video adds to replacedFrames.
        const double replaced =
            c->video
                ? static_cast<double>(c->filled + c->concealed) * av_q2d(c->encoder->time_base)
                : static_cast<double>(c->filled + c->concealedSamples) / c->encoder->sample_rate;
        attempt.replacedSeconds = std::max(attempt.replacedSeconds, replaced);
        if (c->video)
            attempt.replacedFrames += c->filled + c->concealed;
    }
    // Parts are joined with "; ", and the fill, concealment and left-out parts appear only when
    // they are not empty.
    attempt.details = "as " + codecs + ", decoded " + decodedText;
    if (!filledText.empty())
        attempt.details += "; filled " + filledText;
    if (!concealedText.empty())
        attempt.details += "; the decoders concealed errors in " + concealedText;
    if (!left.empty())
        attempt.details += "; left out " + left;
    return attempt;
}

} // namespace mendora::repair::detail
