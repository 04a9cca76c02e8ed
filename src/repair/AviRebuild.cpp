// AVI files whose headers are lost: the chunks of the 'movi' list hold each
// stream's frames with its number ("00dc", "01wb"), and the frames tell
// their codec and its settings; FFmpeg's probing reads them from each
// stream's first frames put end to end. The index at the end, when it is
// left, says which frames are key frames. A new AVI is written by
// libavformat from the frames as they are.
#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
#include "mediacheck/FfmpegInput.h"
#include "repair/Attempt.h"
#include "repair/Encoders.h"
#include "repair/MuxOutput.h"
#include "repair/PcmGuess.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mendora::repair::detail {

namespace {

using mediacheck::bytes::le32;
using mediacheck::bytes::same;

// How far the start of the frames is looked for, and how many bytes of a
// stream's first frames its codec is told from.
constexpr std::int64_t kMoviSearch = 16 * 1024 * 1024;
constexpr std::size_t kProbeBytes = 2 * 1024 * 1024;
constexpr std::int64_t kLargestChunk = 64 * 1024 * 1024;

struct Chunk {
    std::int64_t at = 0; // where its data begin
    std::uint32_t size = 0;
    bool key = false;
};

struct Track {
    char type[2] = {}; // "dc", "db", "wb", ...
    std::vector<Chunk> chunks;
};

// A frame chunk's id: two digits of the stream number and its type.
int streamOf(const unsigned char *id) {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
        return -1;
    const bool type = (same(id + 2, "dc", 2) || same(id + 2, "db", 2) || same(id + 2, "wb", 2) ||
                       same(id + 2, "pc", 2) || same(id + 2, "tx", 2));
    return type ? (id[0] - '0') * 10 + (id[1] - '0') : -1;
}

bool isVideo(const Track &t) {
    return t.type[0] == 'd';
}

// Where the frame chunks begin: after a 'movi' list header that survived,
// else at the first of three chunks in a row that look like frames.
std::int64_t firstChunk(mediacheck::ByteSource &source) {
    const std::int64_t limit = std::min(source.size(), kMoviSearch);
    std::vector<unsigned char> head(static_cast<std::size_t>(limit));
    if (source.read(0, head.data(), head.size()) != limit)
        return -1;
    for (std::size_t i = 8; i + 4 <= head.size(); ++i)
        if (same(head.data() + i, "movi", 4) && same(head.data() + i - 8, "LIST", 4))
            return static_cast<std::int64_t>(i) + 4;
    for (std::size_t i = 0; i + 8 <= head.size(); i += 2) {
        std::size_t at = i;
        int run = 0;
        while (run < 3 && at + 8 <= head.size() && streamOf(head.data() + at) >= 0) {
            const std::uint32_t size = le32(head.data() + at + 4);
            if (size > kLargestChunk)
                break;
            at += 8 + size + (size & 1);
            ++run;
        }
        if (run == 3 || (run > 0 && at >= head.size()))
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// The frame chunks from `at` on, per stream, up to the index or the end.
// Records ('LIST' 'rec ') are entered; anything else is stepped over by its
// size, and bytes that are no chunk are searched through for the next one.
std::map<int, Track> chunksFrom(mediacheck::ByteSource &source, std::int64_t at,
                                std::int64_t &indexAt, const std::atomic<bool> *cancel,
                                bool &cancelled) {
    std::map<int, Track> tracks;
    const std::int64_t size = source.size();
    unsigned char h[12];
    indexAt = -1;
    while (at + 8 <= size) {
        if (cancel && cancel->load()) {
            cancelled = true;
            break;
        }
        if (source.read(at, h, sizeof h) < 8)
            break;
        const std::uint32_t length = le32(h + 4);
        const int stream = streamOf(h);
        if (stream >= 0 && length <= kLargestChunk && at + 8 + length <= size) {
            Track &t = tracks[stream];
            t.type[0] = static_cast<char>(h[2]);
            t.type[1] = static_cast<char>(h[3]);
            t.chunks.push_back({at + 8, length, false});
            at += 8 + length + (length & 1);
        } else if (same(h, "LIST", 4) && at + 12 <= size) {
            at += 12; // into the record (or the movi list)
        } else if (same(h, "idx1", 4)) {
            indexAt = at;
            break;
        } else if (same(h, "JUNK", 4) || same(h + 0, "ix", 2)) {
            at += 8 + length + (length & 1);
        } else {
            ++at; // no chunk here: the next one is searched for
        }
    }
    return tracks;
}

// The key frames the old index names, in each stream's order; false when
// it is not there whole.
bool keysFromIndex(mediacheck::ByteSource &source, std::int64_t at, std::map<int, Track> &tracks) {
    unsigned char h[8];
    if (at < 0 || source.read(at, h, 8) != 8)
        return false;
    const std::uint32_t length = le32(h + 4);
    if (at + 8 + length > source.size() || length % 16 != 0)
        return false;
    std::vector<unsigned char> index(length);
    if (source.read(at + 8, index.data(), length) != length)
        return false;
    std::map<int, std::size_t> next;
    for (std::size_t i = 0; i + 16 <= index.size(); i += 16) {
        const int stream = streamOf(index.data() + i);
        const auto t = tracks.find(stream);
        if (t == tracks.end())
            continue;
        std::size_t &n = next[stream];
        if (n < t->second.chunks.size())
            t->second.chunks[n++].key = le32(index.data() + i + 4) & 0x10;
    }
    return true;
}

struct Probed {
    std::unique_ptr<mediacheck::MemorySource> source;
    std::string bytes;
    mediacheck::FfmpegInput input;
};

// FFmpeg's reading of a stream's first frames put end to end: its codec and settings.
std::unique_ptr<Probed> probe(mediacheck::ByteSource &file, const Track &track) {
    auto p = std::make_unique<Probed>();
    for (const Chunk &c : track.chunks) {
        if (p->bytes.size() >= kProbeBytes)
            break;
        const std::size_t old = p->bytes.size();
        p->bytes.resize(old + c.size);
        if (file.read(c.at, p->bytes.data() + old, c.size) != c.size)
            return nullptr;
    }
    p->source = std::make_unique<mediacheck::MemorySource>(p->bytes);
    if (p->bytes.empty() || p->input.open(*p->source, "", nullptr) < 0 ||
        avformat_find_stream_info(p->input.format(), nullptr) < 0 ||
        p->input.format()->nb_streams != 1)
        return nullptr;
    const AVCodecParameters *par = p->input.format()->streams[0]->codecpar;
    const AVMediaType want = isVideo(track) ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    if (par->codec_type != want || par->codec_id == AV_CODEC_ID_NONE ||
        (want == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0)) ||
        (want == AVMEDIA_TYPE_AUDIO && par->sample_rate <= 0))
        return nullptr;
    return p;
}

// Video of a codec whose frames tell neither it nor the picture's size (MS
// MPEG-4, WMV, H.263 without its picture header sizes): each such codec is
// tried at the sizes pictures usually have, on the stream's first frames.
// A size too large runs out of bits and the decoder says so; one too small
// leaves bits over, which it does not: the largest that decodes every frame
// without a word is taken.
bool guessBareVideo(mediacheck::ByteSource &file, const Track &track, AVCodecParameters &out) {
    static const std::array<AVCodecID, 6> kCodecs = {{AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_MSMPEG4V2,
                                                      AV_CODEC_ID_MSMPEG4V1, AV_CODEC_ID_WMV2,
                                                      AV_CODEC_ID_WMV1, AV_CODEC_ID_H263}};
    struct Size {
        int width, height;
    };
    static const std::array<Size, 16> kSizes = {{{1920, 1080},
                                                 {1280, 720},
                                                 {800, 600},
                                                 {720, 576},
                                                 {720, 480},
                                                 {704, 576},
                                                 {640, 480},
                                                 {640, 360},
                                                 {480, 360},
                                                 {400, 300},
                                                 {352, 288},
                                                 {352, 240},
                                                 {320, 240},
                                                 {176, 144},
                                                 {160, 120},
                                                 {128, 96}}};
    // The first frames that hold anything, the first of them a key frame.
    std::vector<std::string> frames;
    for (const Chunk &c : track.chunks) {
        if (frames.size() == 6)
            break;
        if (c.size == 0)
            continue;
        std::string data(c.size, '\0');
        if (file.read(c.at, data.data(), c.size) != c.size)
            return false;
        frames.push_back(std::move(data));
    }
    if (frames.empty())
        return false;
    PacketPtr packet(av_packet_alloc());
    FramePtr picture(av_frame_alloc());
    for (const AVCodecID id : kCodecs) {
        const AVCodec *codec = avcodec_find_decoder(id);
        if (!codec)
            continue;
        for (const Size size : kSizes) {
            CodecPtr decoder(avcodec_alloc_context3(codec));
            if (!decoder)
                return false;
            decoder->width = size.width;
            decoder->height = size.height;
            decoder->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
            if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
                continue;
            bool clean = true;
            int pictures = 0;
            for (const std::string &frame : frames) {
                if (av_new_packet(packet.get(), static_cast<int>(frame.size())) < 0)
                    return false;
                std::copy(frame.begin(), frame.end(), packet->data);
                clean = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
                av_packet_unref(packet.get());
                while (clean && avcodec_receive_frame(decoder.get(), picture.get()) >= 0) {
                    clean = !picture->decode_error_flags &&
                            !(picture->flags & AV_FRAME_FLAG_CORRUPT) &&
                            picture->width == size.width && picture->height == size.height;
                    ++pictures;
                    av_frame_unref(picture.get());
                }
                if (!clean)
                    break;
            }
            if (clean && pictures > 0) {
                out.codec_type = AVMEDIA_TYPE_VIDEO;
                out.codec_id = id;
                out.width = size.width;
                out.height = size.height;
                out.format = decoder->pix_fmt;
                return true;
            }
        }
    }
    return false;
}

// The frames per second writers use nearest `rate`, within 3 %, else `rate` itself.
AVRational usualRate(double rate) {
    static const std::array<AVRational, 11> kUsual = {{{25, 1},
                                                       {30000, 1001},
                                                       {24000, 1001},
                                                       {24, 1},
                                                       {30, 1},
                                                       {50, 1},
                                                       {60000, 1001},
                                                       {60, 1},
                                                       {15, 1},
                                                       {25, 2},
                                                       {10, 1}}};
    const AVRational nearest = *std::min_element(
        kUsual.begin(), kUsual.end(), [&](const AVRational &a, const AVRational &b) {
            return std::abs(av_q2d(a) - rate) < std::abs(av_q2d(b) - rate);
        });
    if (std::abs(av_q2d(nearest) - rate) < av_q2d(nearest) * 0.03)
        return nearest;
    return av_d2q(rate, 100000);
}

// Whether a video frame is a key frame, as its codec's start codes tell:
// an MPEG-4 I-VOP, an H.264 IDR picture, an MPEG-1/2 I picture; frames of
// other codecs (MJPEG, raw) are each a picture of their own.
bool keyFrame(AVCodecID codec, const std::string &frame) {
    const auto *b = reinterpret_cast<const unsigned char *>(frame.data());
    const std::size_t n = frame.size();
    for (std::size_t i = 0; i + 5 < n; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
            continue;
        const unsigned char code = b[i + 3];
        switch (codec) {
        case AV_CODEC_ID_MPEG4:
            if (code == 0xb6)
                return (b[i + 4] >> 6) == 0;
            break;
        case AV_CODEC_ID_H264:
            if ((code & 0x1f) == 5)
                return true;
            if ((code & 0x1f) == 1)
                return false;
            break;
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
            if (code == 0x00)
                return ((b[i + 5] >> 3) & 7) == 1;
            break;
        default:
            return true;
        }
    }
    return codec != AV_CODEC_ID_MPEG4 && codec != AV_CODEC_ID_H264 &&
           codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO;
}

struct ParserFree {
    void operator()(AVCodecParserContext *p) const { av_parser_close(p); }
};

} // namespace

bool aviWithoutHeader(mediacheck::ByteSource &source) {
    unsigned char head[12] = {};
    if (source.read(0, head, sizeof head) != 12)
        return false;
    return !(same(head, "RIFF", 4) && same(head + 8, "AVI ", 4));
}

Attempt rebuildAvi(const Original &original, files::NewFile &out) {
    Attempt attempt;
    attempt.action = "headers rebuilt";
    mediacheck::ByteSource *const source = &original.bytes;
    const std::atomic<bool> *const cancel = original.cancel;
    const std::int64_t start = firstChunk(*source);
    if (start < 0) {
        attempt.failure = "no frame chunks of an AVI are found in it";
        return attempt;
    }
    std::int64_t indexAt = -1;
    auto tracks = chunksFrom(*source, start, indexAt, cancel, attempt.cancelled);
    if (attempt.cancelled)
        return attempt;
    const bool indexed = keysFromIndex(*source, indexAt, tracks);

    // Each stream's codec and settings from its first frames; sound that
    // FFmpeg finds no codec in is taken for PCM samples.
    struct Output {
        int number = 0;
        const Track *track = nullptr;
        ParametersPtr parameters;
        AVRational rate{0, 1}; // video: frames per second, where the frames tell
        bool pcm = false;
        AVStream *stream = nullptr;
        std::unique_ptr<AVCodecParserContext, ParserFree> parser;
        CodecPtr parsing;      // the context the parser fills in
        std::int64_t time = 0; // of the next frame, in `base`
        AVRational base{1, 1}; // frames for video, samples for sound
    };
    std::vector<Output> outputs;
    std::string unknown;
    for (const auto &[number, track] : tracks) {
        Output o;
        o.number = number;
        o.track = &track;
        o.parameters.reset(avcodec_parameters_alloc());
        if (!o.parameters) {
            attempt.failure = "out of memory";
            return attempt;
        }
        if (const auto probed = probe(*source, track)) {
            const AVStream *s = probed->input.format()->streams[0];
            avcodec_parameters_copy(o.parameters.get(), s->codecpar);
            o.rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
            if (o.rate.num <= 0 || o.rate.den <= 0 || av_q2d(o.rate) > 1000)
                o.rate = AVRational{0, 1};
        } else if (!isVideo(track) && !track.chunks.empty()) {
            o.pcm = true;
        } else if (isVideo(track) && guessBareVideo(*source, track, *o.parameters)) {
            o.rate = AVRational{0, 1};
        } else if (isVideo(track)) {
            // The video is what such a file is for: without it, no copy.
            attempt.failure = "the codec of its video stream " + std::to_string(number) +
                              " is not told by its frames";
            return attempt;
        } else {
            unknown += (unknown.empty() ? "" : ", ") + std::to_string(number);
            continue;
        }
        outputs.push_back(std::move(o));
    }
    if (outputs.empty()) {
        attempt.failure = "the codec of no stream is told by its frames";
        return attempt;
    }
    const auto bytesOf = [](const Track &t) {
        std::int64_t bytes = 0;
        for (const Chunk &c : t.chunks)
            bytes += c.size;
        return bytes;
    };

    // The sound's length, from its frames' samples as a parser counts them
    // (else from its bit rate); the video's frame rate as its frames say
    // where the sound agrees, else the one that makes the video as long as
    // the sound (bare frames carry no clock, and FFmpeg's reading of them
    // takes 25 frames a second).
    double soundSeconds = 0, videoSeconds = 0;
    for (Output &o : outputs) {
        if (isVideo(*o.track) || o.pcm)
            continue;
        o.parser.reset(av_parser_init(o.parameters->codec_id));
        o.parsing.reset(avcodec_alloc_context3(nullptr));
        if (o.parsing)
            avcodec_parameters_to_context(o.parsing.get(), o.parameters.get());
        std::int64_t samples = 0;
        std::unique_ptr<AVCodecParserContext, ParserFree> counting(
            av_parser_init(o.parameters->codec_id));
        CodecPtr context(avcodec_alloc_context3(nullptr));
        std::string data;
        for (const Chunk &c : o.track->chunks) {
            if (!counting || !context)
                break;
            data.resize(c.size);
            if (source->read(c.at, data.data(), c.size) != c.size)
                break;
            const auto *in = reinterpret_cast<const std::uint8_t *>(data.data());
            int left = static_cast<int>(data.size());
            while (left > 0) {
                std::uint8_t *frame = nullptr;
                int frameSize = 0;
                const int used = av_parser_parse2(counting.get(), context.get(), &frame, &frameSize,
                                                  in, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                if (used <= 0 && frameSize == 0)
                    break;
                in += used;
                left -= used;
                if (frameSize > 0 && counting->duration > 0) {
                    samples += counting->duration;
                    // The samples in a frame, which the AVI writer's sound header needs.
                    if (o.parameters->frame_size == 0)
                        o.parameters->frame_size = counting->duration;
                }
            }
        }
        if (samples > 0 && o.parameters->sample_rate > 0)
            soundSeconds =
                std::max(soundSeconds, static_cast<double>(samples) / o.parameters->sample_rate);
        else if (o.parameters->bit_rate > 0)
            soundSeconds = std::max(soundSeconds, static_cast<double>(bytesOf(*o.track)) * 8 /
                                                      static_cast<double>(o.parameters->bit_rate));
    }
    // PCM sound: the format as its samples read; its frames (samples of all
    // channels) are told by its bytes.
    static const std::array<int, 9> kRates = {8000,  11025, 16000, 22050, 24000,
                                              32000, 44100, 48000, 96000};
    const auto nearestRate = [&](double exact) {
        return *std::min_element(kRates.begin(), kRates.end(), [&](int x, int y) {
            return std::abs(x - exact) < std::abs(y - exact);
        });
    };
    std::vector<PcmFormat> formats(outputs.size());
    double pcmFrames = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].pcm)
            continue;
        std::vector<unsigned char> window;
        for (const Chunk &c : outputs[i].track->chunks) {
            if (window.size() >= 1024 * 1024)
                break;
            const std::size_t old = window.size();
            window.resize(old + c.size);
            if (source->read(c.at, window.data() + old, c.size) != c.size)
                window.resize(old);
        }
        formats[i] = guessPcm(window).format;
        pcmFrames = std::max(pcmFrames, static_cast<double>(bytesOf(*outputs[i].track)) /
                                            formats[i].blockAlign());
    }
    // The video's frame rate: as its frames say (MPEG-1/2 always tell; bare
    // frames of other codecs read at 25 a second unless they tell another),
    // else the one that makes it as long as the sound; with PCM sound, whose
    // length depends on a rate no sample tells, the pair of usual rates that
    // fits best.
    for (Output &o : outputs)
        if (isVideo(*o.track)) {
            const double frames = static_cast<double>(o.track->chunks.size());
            const AVCodecID id = o.parameters->codec_id;
            const bool told =
                o.rate.num > 0 && (id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO ||
                                   av_cmp_q(o.rate, AVRational{25, 1}) != 0);
            if (soundSeconds > 0) {
                const double bySound = frames / soundSeconds;
                if (!told || std::abs(av_q2d(o.rate) - bySound) > bySound * 0.03)
                    o.rate = usualRate(bySound);
            } else if (!told && pcmFrames > 0) {
                double best = 1e18;
                for (const AVRational r : {AVRational{25, 1}, AVRational{30, 1}, AVRational{24, 1},
                                           AVRational{30000, 1001}, AVRational{15, 1},
                                           AVRational{24000, 1001}, AVRational{50, 1}}) {
                    const double exact = pcmFrames / (frames / av_q2d(r));
                    const double miss = std::abs(nearestRate(exact) - exact) / exact;
                    if (miss < best - 1e-9) {
                        best = miss;
                        o.rate = r;
                    }
                }
            } else if (o.rate.num == 0) {
                o.rate = AVRational{25, 1};
            }
            videoSeconds = std::max(videoSeconds, frames / av_q2d(o.rate));
        }
    // PCM at the rate that makes it as long as the video (44100 Hz without video).
    std::string guessed;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Output &o = outputs[i];
        if (!o.pcm)
            continue;
        const PcmFormat f = formats[i];
        const int rate = videoSeconds > 0 ? nearestRate(static_cast<double>(bytesOf(*o.track)) /
                                                        f.blockAlign() / videoSeconds)
                                          : f.rate;
        AVCodecParameters &p = *o.parameters;
        p.codec_type = AVMEDIA_TYPE_AUDIO;
        p.codec_id = f.bits == 8    ? AV_CODEC_ID_PCM_U8
                     : f.bits == 24 ? AV_CODEC_ID_PCM_S24LE
                     : f.bits == 32 ? AV_CODEC_ID_PCM_S32LE
                                    : AV_CODEC_ID_PCM_S16LE;
        p.sample_rate = rate;
        av_channel_layout_default(&p.ch_layout, f.channels);
        p.bits_per_coded_sample = f.bits;
        p.block_align = f.blockAlign();
        p.bit_rate = static_cast<std::int64_t>(rate) * f.blockAlign() * 8;
        guessed += (guessed.empty() ? "" : ", ") + std::to_string(f.channels) + " channel" +
                   (f.channels > 1 ? "s" : "") + " of " + std::to_string(f.bits) + "-bit PCM at " +
                   std::to_string(rate) + " Hz";
    }

    MuxOutput output;
    if (std::string why = output.open(out, original.path, nullptr); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    for (Output &o : outputs) {
        AVStream *to = output.newStreamLike(*o.parameters);
        if (!to) {
            attempt.failure = "out of memory";
            return attempt;
        }
        if (isVideo(*o.track)) {
            to->avg_frame_rate = to->r_frame_rate = o.rate;
            o.base = av_inv_q(o.rate);
        } else {
            o.base = AVRational{1, o.parameters->sample_rate};
        }
        to->time_base = o.base;
        o.stream = to;
    }
    if (std::string why = output.writeHeader(); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }

    // The frames, in the order of the file. A video chunk is one frame (an
    // empty one a frame dropped by the writer); a sound chunk is cut into the
    // codec's frames by its parser.
    std::vector<std::size_t> position(outputs.size(), 0);
    std::int64_t frames = 0, sounds = 0;
    std::string written;
    PacketPtr packet(av_packet_alloc());
    std::string data;
    for (;;) {
        if (cancel && cancel->load()) {
            attempt.cancelled = true;
            return attempt;
        }
        // The stream whose next chunk comes first in the file.
        std::size_t which = outputs.size();
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (position[i] < outputs[i].track->chunks.size() &&
                (which == outputs.size() || outputs[i].track->chunks[position[i]].at <
                                                outputs[which].track->chunks[position[which]].at))
                which = i;
        if (which == outputs.size())
            break;
        Output &o = outputs[which];
        const Chunk &c = o.track->chunks[position[which]++];
        data.resize(c.size);
        if (source->read(c.at, data.data(), c.size) != c.size) {
            attempt.failure = systemErrorText(source->error() ? source->error() : EIO);
            return attempt;
        }
        const auto put = [&](const std::uint8_t *bytes, int size, std::int64_t duration, bool key) {
            if (av_new_packet(packet.get(), size) < 0)
                return std::string("out of memory");
            std::copy_n(bytes, size, packet->data);
            packet->stream_index = o.stream->index;
            packet->pts = packet->dts = o.time;
            packet->duration = duration;
            packet->flags = key ? AV_PKT_FLAG_KEY : 0;
            o.time += duration;
            // The writer may have chosen another time base for the stream.
            av_packet_rescale_ts(packet.get(), o.base, o.stream->time_base);
            if (o.stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                ++sounds;
            return output.write(packet.get());
        };
        if (isVideo(*o.track)) {
            if (c.size == 0) {
                ++o.time;
                continue;
            }
            const bool key = indexed ? c.key : keyFrame(o.stream->codecpar->codec_id, data);
            ++frames;
            written = put(reinterpret_cast<const std::uint8_t *>(data.data()),
                          static_cast<int>(data.size()), 1, key);
        } else if (o.parser && o.parsing) {
            const auto *in = reinterpret_cast<const std::uint8_t *>(data.data());
            int left = static_cast<int>(data.size());
            while (left > 0 && written.empty()) {
                std::uint8_t *frame = nullptr;
                int frameSize = 0;
                const int used =
                    av_parser_parse2(o.parser.get(), o.parsing.get(), &frame, &frameSize, in, left,
                                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                if (used <= 0 && frameSize == 0)
                    break;
                in += used;
                left -= used;
                if (frameSize > 0)
                    written = put(frame, frameSize,
                                  o.parser->duration > 0 ? o.parser->duration
                                                         : o.stream->codecpar->frame_size,
                                  true);
            }
        } else {
            // Samples without frames (PCM): as many as the bytes hold.
            const int block = std::max(1, o.stream->codecpar->block_align);
            written = put(reinterpret_cast<const std::uint8_t *>(data.data()),
                          static_cast<int>(data.size()), c.size / block, true);
        }
        if (!written.empty()) {
            attempt.failure = written;
            return attempt;
        }
    }
    if (std::string why = output.finish(); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    attempt.written = frames > 0 || sounds > 0;
    if (!attempt.written) {
        attempt.failure = "no frame of it could be kept";
        return attempt;
    }
    attempt.keptPercent = 100;
    std::string streams;
    for (const Output &o : outputs) {
        const AVCodecParameters *par = o.stream->codecpar;
        const AVCodecDescriptor *d = avcodec_descriptor_get(par->codec_id);
        streams += (streams.empty() ? "" : ", ") + std::string(d ? d->name : "?");
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            streams += " " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                       " at " + std::to_string(av_q2d(o.stream->avg_frame_rate)).substr(0, 5) +
                       " frames per second";
        else
            streams += " " + std::to_string(par->sample_rate) + " Hz";
    }
    attempt.details = "new headers for " + streams + ", as the frames tell; kept " +
                      std::to_string(frames) + " video frames";
    if (!guessed.empty())
        attempt.details += "; the sound taken for " + guessed + ", as its samples read";
    if (!indexed)
        attempt.details += " (the old index is lost: key frames told by the frames)";
    if (!unknown.empty()) {
        attempt.details += "; left out stream " + unknown + ", whose codec its frames do not tell";
        attempt.lost = "stream " + unknown;
    }
    return attempt;
}

} // namespace mendora::repair::detail
