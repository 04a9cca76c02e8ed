#include "mediacheck/ByteSource.h"
#include "mediacheck/FfmpegInput.h"
#include "mediacheck/NalUnits.h"
#include "mediacheck/Walk.h"
#include "repair/Attempt.h"
#include "repair/Containers.h"
#include "repair/Encoders.h"
#include "repair/GapFill.h"
#include "repair/MuxOutput.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mendora::repair::detail {

namespace {

using mediacheck::Damage;
using mediacheck::DamageKind;
using mediacheck::DamageMap;

bool overlaps(const Damage &d, std::int64_t begin, std::int64_t end) {
    return begin < d.bytes.end && end > d.bytes.begin;
}

// What the strategy does with the packet of bytes [begin, end): kept or not.
class Selection {
public:
    Selection(int strategy, const DamageMap &damage, std::int64_t size) : strategy_(strategy) {
        for (const Damage &d : damage.stretches) {
            // Damage that reaches the end tears the units it begins in, as a
            // cut does; bytes after the last unit tear nothing.
            if (d.kind == DamageKind::Cut ||
                (d.kind != DamageKind::TrailingGarbage && d.bytes.end >= size && d.bytes.begin > 0))
                torn_ = std::min(torn_, d.bytes.begin);
            if (d.kind == DamageKind::Cut)
                tornUnit_ = d.bytes.begin;
            if (d.kind == DamageKind::TrailingGarbage)
                continue;
            stretches_.push_back(d);
            firstDamage_ = std::min(firstDamage_, d.bytes.begin);
        }
    }

    bool cut() const { return torn_ != INT64_MAX; }

    // Whether the damage touches the packet at all: what survived it is the
    // rest.
    bool touched(const AVPacket &packet, std::int64_t begin, std::int64_t end) const {
        if (packet.flags & AV_PKT_FLAG_CORRUPT)
            return true;
        if (begin < 0)
            return false;
        return end > torn_ || std::any_of(stretches_.begin(), stretches_.end(),
                                          [&](const Damage &d) { return overlaps(d, begin, end); });
    }

    // [begin, end) is where the packet's bytes lie in the file, as far as is
    // known (begin -1: not known).
    // `lastOfFile`: the last packet the demuxer read, the one the end of a
    // cut file may have torn.
    bool keeps(const AVPacket &packet, std::int64_t begin, std::int64_t end, bool video,
               bool &waitForKey, bool lastOfFile) const {
        if (packet.flags & AV_PKT_FLAG_CORRUPT)
            return false;
        // A unit that the end of the file tears is left out by every strategy,
        // but for the whole packets a container unit holds before the tear
        // (the payloads of an ASF packet): only the last one read runs into it.
        if (begin >= 0 && end > torn_ && (begin != tornUnit_ || lastOfFile))
            return false;
        if (strategy_ == Cut && begin >= 0 && end > firstDamage_)
            return false;
        if ((strategy_ != SkipDamaged && strategy_ != Conceal) || begin < 0)
            return true;
        const bool damaged = std::any_of(stretches_.begin(), stretches_.end(),
                                         [&](const Damage &d) { return overlaps(d, begin, end); });
        if (damaged) {
            // No kept frame may refer to a lost one: video resumes at a key frame.
            waitForKey = video;
            return false;
        }
        if (waitForKey) {
            if (!(packet.flags & AV_PKT_FLAG_KEY))
                return false;
            waitForKey = false;
        }
        return true;
    }

private:
    int strategy_;
    std::vector<Damage> stretches_;
    std::int64_t torn_ = INT64_MAX;
    std::int64_t tornUnit_ = -1; // where the unit that a cut tears begins
    std::int64_t firstDamage_ = INT64_MAX;
};

// MPEG audio layer III: how many bytes of earlier frames a frame's main data
// begins in (its bit reservoir), and how many of its own bytes it offers to
// later frames; nothing for other packets.
struct Reservoir {
    int needs = 0;
    int offers = 0;
    bool protectedByCrc = false;
};

bool isLayer3(const AVPacket &packet) {
    const std::uint8_t *h = packet.data;
    return packet.size >= 8 && h[0] == 0xff && (h[1] & 0xe0) == 0xe0 && ((h[1] >> 1) & 3) == 1;
}

int sideInfoBytes(const std::uint8_t *h) {
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    const bool mono = (h[3] >> 6) == 3;
    return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

std::optional<Reservoir> layer3Reservoir(const AVPacket &packet) {
    if (!isLayer3(packet))
        return std::nullopt;
    const std::uint8_t *h = packet.data;
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    Reservoir r;
    r.protectedByCrc = !(h[1] & 1);
    const std::uint8_t *side = h + 4 + (r.protectedByCrc ? 2 : 0);
    if (packet.size < 4 + (r.protectedByCrc ? 2 : 0) + sideInfoBytes(h))
        return std::nullopt;
    r.needs = mpeg1 ? (side[0] << 1 | side[1] >> 7) : side[0];
    r.offers = std::max(0, packet.size - 4 - (r.protectedByCrc ? 2 : 0) - sideInfoBytes(h));
    return r;
}

// Writes `value` into `bits` bits of `p` from bit `at` on (the first bit is
// the top bit of p[0]).
void putBits(std::uint8_t *p, int at, int bits, unsigned value) {
    for (int i = 0; i < bits; ++i) {
        const int bit = at + i;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if (value >> (bits - 1 - i) & 1)
            p[bit / 8] |= mask;
        else
            p[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// Makes a layer III frame silent while its bytes stay where they are: its
// main data begins in itself and is empty, so that it needs no lost frame
// and the frames after it still find their main data in its bytes.
void silenceLayer3(AVPacket &packet) {
    std::uint8_t *h = packet.data;
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    const int channels = (h[3] >> 6) == 3 ? 1 : 2;
    std::uint8_t *side = h + 4;
    if (mpeg1) {
        putBits(side, 0, 9, 0);
        int at = 9 + (channels == 1 ? 5 : 3) + 4 * channels;
        for (int granule = 0; granule < 2; ++granule)
            for (int channel = 0; channel < channels; ++channel, at += 59) {
                putBits(side, at, 12, 0);     // part2_3_length
                putBits(side, at + 12, 9, 0); // big_values
                putBits(side, at + 29, 4, 0); // scalefac_compress
            }
    } else {
        putBits(side, 0, 8, 0);
        int at = 8 + (channels == 1 ? 1 : 2);
        for (int channel = 0; channel < channels; ++channel, at += 63) {
            putBits(side, at, 12, 0);
            putBits(side, at + 12, 9, 0);
            putBits(side, at + 29, 9, 0);
        }
    }
}

// Whether a video key frame decodes on its own to a picture without a
// word from the decoder. A stream is kept from its first such frame on:
// frames before it (a sequence header the damage took, a group of pictures
// that began before the file) give players nothing but errors.
class FirstPicture {
public:
    explicit FirstPicture(const AVCodecParameters &parameters) {
        const AVCodec *codec = avcodec_find_decoder(parameters.codec_id);
        decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), &parameters) < 0)
            decoder_.reset();
        if (decoder_) {
            decoder_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
            if (avcodec_open2(decoder_.get(), codec, nullptr) < 0)
                decoder_.reset();
        }
    }
    // Without a decoder here, every key frame is taken as it is.
    bool decodes(const AVPacket &packet) {
        if (!decoder_)
            return true;
        avcodec_flush_buffers(decoder_.get());
        bool pictures = false, failed = avcodec_send_packet(decoder_.get(), &packet) < 0;
        failed = avcodec_send_packet(decoder_.get(), nullptr) < 0 || failed;
        FramePtr frame(av_frame_alloc());
        for (;;) {
            const int got = avcodec_receive_frame(decoder_.get(), frame.get());
            if (got == AVERROR_EOF || got == AVERROR(EAGAIN))
                break;
            if (got < 0 || frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                failed = true;
                break;
            }
            pictures = true;
        }
        return pictures && !failed;
    }

private:
    CodecPtr decoder_;
};

} // namespace

const char *actionWords(int strategy) {
    switch (strategy) {
    case SkipDamaged:
        return "damage skipped";
    case Cut:
        return "cut before the damage";
    case Conceal:
        return "damage concealed";
    default:
        return "rebuilt";
    }
}

Attempt remux(const Original &original, files::NewFile &out, int strategy, std::uint32_t fill,
              const DamageMap &damage) {
    Attempt attempt;
    attempt.action = actionWords(strategy);
    const std::unique_ptr<mediacheck::ByteSource> acrossDamage =
        mediacheck::readAcrossDamage(original.bytes, damage);
    mediacheck::ByteSource *const source = acrossDamage ? acrossDamage.get() : &original.bytes;
    const std::atomic<bool> *const cancel = original.cancel;
    mediacheck::FfmpegInput input;
    if (input.open(*source, original.path, cancel) < 0 ||
        avformat_find_stream_info(input.format(), nullptr) < 0) {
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
    if (const std::string why = output.open(out, original.path, in, original.variant);
        !why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    attempt.programStream = output.programStream();

    // The audio and video streams, copied as they are.
    std::vector<int> mapped(in->nb_streams, -1);
    std::vector<bool> video(in->nb_streams, false);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *from = in->streams[i];
        const AVMediaType type = from->codecpar->codec_type;
        // Cover art is written with the header (MuxOutput::writeHeader).
        if ((type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) ||
            (from->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (!output.takes(from->codecpar->codec_id))
            continue;
        AVStream *to = output.newStreamLike(*from->codecpar);
        if (!to) {
            attempt.failure = "out of memory";
            return attempt;
        }
        to->time_base = from->time_base;
        to->avg_frame_rate = from->avg_frame_rate;
        to->r_frame_rate = from->r_frame_rate;
        if (!MuxOutput::keepCarried(*from, *to, true)) {
            attempt.failure = "out of memory";
            return attempt;
        }
        mapped[i] = to->index;
        video[i] = type == AVMEDIA_TYPE_VIDEO;
    }
    if (std::string why = output.writeHeader(); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }

    const Selection selection(strategy, damage.acrossShift(), source->size());
    std::vector<bool> waitForKey(in->nb_streams, false);
    // Video streams wait for their first key frame that decodes.
    std::vector<bool> started(in->nb_streams, false);
    std::vector<std::unique_ptr<FirstPicture>> firstPicture(in->nb_streams);
    std::vector<std::int64_t> lastDts(in->nb_streams, AV_NOPTS_VALUE);
    // The bytes of kept layer III frames that later frames may take their
    // main data from; the first frame needs none.
    std::vector<int> reservoirBytes(in->nb_streams, 0);
    std::int64_t seen = 0, kept = 0, silenced = 0;
    // Per stream: the packets the damage did not touch, and those the copy
    // holds in their places (kept, or stood in for).
    std::vector<std::int64_t> survived(in->nb_streams, 0), inPlace(in->nb_streams, 0);
    std::string writeFailure;
    // A packet is judged once the next one of its stream is there: a demuxer
    // that gathers frames from several packs gives only where a frame's
    // bytes begin, and the next frame's beginning tells where they end.
    std::vector<PacketPtr> held(in->nb_streams);
    // The order in which the held packets were read, of all packets read.
    std::vector<std::int64_t> heldAt(in->nb_streams, -1);
    std::int64_t packetsRead = 0;
    // Where the last packet of each stream whose place the demuxer told began:
    // packets that a parser cut out of others begin there or after.
    std::vector<std::int64_t> lastPos(in->nb_streams, -1);
    // Conceal: where each stream's last kept packet lies in its time and how
    // long it lasts, whether packets were left out since, and the stand-ins.
    std::vector<std::int64_t> keptAt(in->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::int64_t> keptLength(in->nb_streams, 0);
    std::vector<bool> gap(in->nb_streams, false);
    // Where the last packet read of each stream ends in its time.
    std::vector<std::int64_t> seenEnd(in->nb_streams, AV_NOPTS_VALUE);
    // How long after their decoding the last kept packets are shown.
    std::vector<std::int64_t> keptDelay(in->nb_streams, 0);
    // Where what was written of each stream ends in its showing time, and the
    // longest a packet of it was shown after its decoding (the reordering
    // of B-frames): stand-ins may be shown only after it.
    std::vector<std::int64_t> shownEnd(in->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::int64_t> reorder(in->nb_streams, 0);
    const auto noteShown = [&](unsigned stream, const AVPacket &p) {
        if (p.dts != AV_NOPTS_VALUE && p.pts != AV_NOPTS_VALUE)
            reorder[stream] = std::max(reorder[stream], p.pts - p.dts);
        // A packet without its showing time is shown no sooner than the
        // stream reorders.
        const std::int64_t shown = p.pts != AV_NOPTS_VALUE   ? p.pts
                                   : p.dts != AV_NOPTS_VALUE ? p.dts + reorder[stream]
                                                             : AV_NOPTS_VALUE;
        if (shown != AV_NOPTS_VALUE)
            shownEnd[stream] =
                std::max(shownEnd[stream] == AV_NOPTS_VALUE ? shown : shownEnd[stream],
                         shown + std::max<std::int64_t>(p.duration, 1));
    };
    std::vector<std::unique_ptr<GapFiller>> fillers(in->nb_streams);
    std::vector<double> filledSeconds(in->nb_streams, 0), silencedSeconds(in->nb_streams, 0);
    std::int64_t filledFrames = 0;
    // Packets kept though the damage touched them.
    std::vector<double> damagedSeconds(in->nb_streams, 0);
    std::int64_t damagedFrames = 0;
    // The time of what each stream lost (stood in for or not).
    std::vector<double> lostSeconds(in->nb_streams, 0);
    // Video frames left out since the last kept one, and those left out
    // between kept ones (which the copy's length does not show).
    std::vector<std::int64_t> leftOut(in->nb_streams, 0);
    std::int64_t leftOutFrames = 0, videoFrames = 0;
    std::string unfilled;
    const auto write = [&](unsigned stream, AVPacket *p) {
        AVStream *to = output.format()->streams[mapped[stream]];
        av_packet_rescale_ts(p, in->streams[stream]->time_base, to->time_base);
        p->stream_index = mapped[stream];
        p->pos = -1;
        if (writeFailure.empty())
            writeFailure = output.write(p);
    };
    // Stand-ins for what was left out between the last kept packet and the
    // one at `until`; they are shown `delay` after they are decoded, as the
    // stream's key frames are where frames are reordered.
    const auto fillGap = [&](unsigned stream, std::int64_t until, std::int64_t delay) {
        AVStream *from = in->streams[stream];
        if (!fillers[stream])
            fillers[stream] = std::make_unique<GapFiller>(*from, output, fill);
        GapFiller &filler = *fillers[stream];
        if (!filler.ready()) {
            if (unfilled.find(filler.why()) == std::string::npos)
                unfilled += (unfilled.empty() ? "" : "; ") + filler.why();
            return;
        }
        const std::int64_t begin =
            keptAt[stream] + (keptLength[stream] > 0 ? keptLength[stream] : filler.unit());
        std::vector<PacketPtr> stands = filler.fill(begin, until);
        // Each stand-in is a picture of its own, shown `delay` after it is
        // decoded, and never before or with what was shown already (the last
        // kept anchor of a stream with B-frames is shown after them).
        std::int64_t shift = 0;
        if (!stands.empty() && shownEnd[stream] != AV_NOPTS_VALUE)
            shift = std::max<std::int64_t>(0, shownEnd[stream] - (stands.front()->pts + delay));
        for (PacketPtr &stand : stands) {
            stand->pts += delay + shift;
            if (lastDts[stream] != AV_NOPTS_VALUE && stand->dts <= lastDts[stream])
                continue;
            // Nor shown as late as the packet that resumes after them.
            if (shift > 0 && stand->pts >= until + delay)
                break;
            lastDts[stream] = stand->dts;
            filledSeconds[stream] += static_cast<double>(stand->duration) * av_q2d(from->time_base);
            filledFrames += video[stream];
            ++inPlace[stream];
            noteShown(stream, *stand);
            write(stream, stand.get());
        }
    };
    // How long a packet plays: its duration, else a frame of its stream's rate.
    const auto secondsOf = [&](unsigned stream, const AVPacket &p) {
        const AVStream *from = in->streams[stream];
        return p.duration > 0 ? static_cast<double>(p.duration) * av_q2d(from->time_base)
               : from->avg_frame_rate.num > 0 ? 1 / av_q2d(from->avg_frame_rate)
                                              : 0.0;
    };
    const auto judge = [&](unsigned stream, std::int64_t nextBegin, bool last) {
        AVPacket *p = held[stream].get();
        const bool lastOfFile = last && heldAt[stream] + 1 == packetsRead;
        ++seen;
        const bool placed = p->pos >= 0;
        const std::int64_t begin = placed ? p->pos : lastPos[stream];
        if (placed)
            lastPos[stream] = p->pos;
        const std::int64_t end = std::max(begin + p->size, nextBegin);
        bool wait = waitForKey[stream];
        bool keep = selection.keeps(*p, begin, end, video[stream], wait, lastOfFile);
        const bool touched = selection.touched(*p, begin, end);
        survived[stream] += !touched;
        waitForKey[stream] = wait;
        if (keep && video[stream] && !started[stream]) {
            if (!firstPicture[stream])
                firstPicture[stream] =
                    std::make_unique<FirstPicture>(*in->streams[stream]->codecpar);
            keep = (p->flags & AV_PKT_FLAG_KEY) && firstPicture[stream]->decodes(*p);
            started[stream] = keep;
            if (keep)
                firstPicture[stream].reset();
        }
        // A parser hands out the frame that the end of a cut file tears as
        // its last one.
        if (last && !placed && selection.cut())
            keep = false;
        // A layer III frame whose main data begins in frames that were left
        // out cannot be decoded: it is kept silent, so that the frames after
        // it find their main data in its bytes (or, with a CRC to keep, left
        // out as well).
        const bool mp3 = in->streams[stream]->codecpar->codec_id == AV_CODEC_ID_MP3;
        if (const auto reservoir = mp3 ? layer3Reservoir(*p) : std::nullopt) {
            if (keep && reservoir->needs > reservoirBytes[stream]) {
                if (reservoir->protectedByCrc || av_packet_make_writable(p) < 0) {
                    keep = false;
                } else {
                    silenceLayer3(*p);
                    ++silenced;
                    silencedSeconds[stream] += secondsOf(stream, *p);
                }
            }
            reservoirBytes[stream] =
                keep ? std::min(reservoirBytes[stream] + reservoir->offers, 4096) : 0;
        }
        // The writers want each stream's decoding times to grow.
        if (keep && p->dts != AV_NOPTS_VALUE && lastDts[stream] != AV_NOPTS_VALUE &&
            p->dts <= lastDts[stream])
            keep = false;
        const std::int64_t at = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        if (at != AV_NOPTS_VALUE)
            seenEnd[stream] =
                std::max(seenEnd[stream], at + std::max<std::int64_t>(0, p->duration));
        if (!keep && keptAt[stream] != AV_NOPTS_VALUE)
            gap[stream] = true;
        if (!keep)
            lostSeconds[stream] += secondsOf(stream, *p);
        videoFrames += video[stream];
        if (!keep && video[stream] && keptAt[stream] != AV_NOPTS_VALUE)
            ++leftOut[stream];
        if (keep) {
            // Conceal stands in for them (counted as replaced).
            if (strategy != Conceal)
                leftOutFrames += leftOut[stream];
            leftOut[stream] = 0;
        }
        if (keep && strategy == Conceal && gap[stream] && at != AV_NOPTS_VALUE)
            fillGap(stream, at,
                    p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE
                        ? std::max<std::int64_t>(0, p->pts - p->dts)
                        : 0);
        if (keep) {
            gap[stream] = false;
            keptAt[stream] = at;
            keptLength[stream] = p->duration;
            if (p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE)
                keptDelay[stream] = std::max<std::int64_t>(0, p->pts - p->dts);
            if (p->dts != AV_NOPTS_VALUE)
                lastDts[stream] = p->dts;
            noteShown(stream, *p);
            write(stream, p);
            ++kept;
            ++inPlace[stream];
            if (touched) {
                damagedSeconds[stream] += secondsOf(stream, *p);
                damagedFrames += video[stream];
            }
        }
        held[stream].reset();
    };
    // H.264 and HEVC kept as MP4 keeps them: the NAL units' length size of
    // each such stream (0: another).
    std::vector<int> nalLength(in->nb_streams, 0);
    for (unsigned stream = 0; stream < in->nb_streams; ++stream) {
        const AVCodecParameters *par = in->streams[stream]->codecpar;
        const bool avc = par->codec_id == AV_CODEC_ID_H264 && par->extradata_size >= 7;
        const bool hevc = par->codec_id == AV_CODEC_ID_HEVC && par->extradata_size >= 23;
        if ((avc || hevc) && par->extradata[0] == 1)
            nalLength[stream] = (par->extradata[avc ? 4 : 21] & 3) + 1;
    }
    std::int64_t trimmed = 0;
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(in, packet.get()) >= 0 && writeFailure.empty()) {
        const auto stream = static_cast<unsigned>(packet->stream_index);
        if (cancel && cancel->load()) {
            attempt.cancelled = true;
            return attempt;
        }
        if (stream >= mapped.size() || mapped[stream] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        // Rebuild: a picture whose first NAL units the damage took but
        // whose slices are whole is read from its slices (FFmpeg's H.264
        // writer begins its first picture with the encoder's settings, which
        // a lost head of the file takes). A slice lost with them shows when
        // the copy is checked.
        if (const int length = nalLength[stream];
            strategy == Rebuild && length > 0 && packet->size > 0 &&
            !mediacheck::walk::nalUnitsFill(packet->data, std::size_t(packet->size), length)) {
            const std::size_t from = mediacheck::walk::wholeTail(
                packet->data, std::size_t(packet->size), length,
                in->streams[stream]->codecpar->codec_id == AV_CODEC_ID_HEVC);
            if (from > 0 && from < std::size_t(packet->size)) {
                packet->data += from;
                packet->size -= static_cast<int>(from);
                if (packet->pos >= 0)
                    packet->pos += static_cast<std::int64_t>(from);
                ++trimmed;
                // Its key flag as its slices tell it (a reader that parsed
                // the damaged units could not).
                if (mediacheck::walk::startsRandomAccess(
                        packet->data, std::size_t(packet->size), length,
                        in->streams[stream]->codecpar->codec_id == AV_CODEC_ID_HEVC))
                    packet->flags |= AV_PKT_FLAG_KEY;
            }
        }
        if (held[stream]) {
            // A program stream's reader may give a sound frame that begins
            // in the last bytes of one pack the time of the next pack, which
            // belongs to the frame after it: the two then share a time. The
            // earlier one is the frame before.
            AVPacket &before = *held[stream];
            if (!video[stream] && before.dts != AV_NOPTS_VALUE && before.dts == packet->dts &&
                before.duration > 0 &&
                (lastDts[stream] == AV_NOPTS_VALUE ||
                 before.dts - before.duration > lastDts[stream])) {
                before.dts -= before.duration;
                if (before.pts != AV_NOPTS_VALUE)
                    before.pts -= before.duration;
            }
            judge(stream, packet->pos > held[stream]->pos ? packet->pos : -1, false);
        }
        held[stream].reset(av_packet_alloc());
        av_packet_move_ref(held[stream].get(), packet.get());
        heldAt[stream] = packetsRead++;
    }
    // The last packet of each stream reaches to the end of the bytes.
    for (unsigned stream = 0; stream < held.size(); ++stream)
        if (held[stream] && writeFailure.empty())
            judge(stream, source->size(), true);
    // Conceal: what was left out at a stream's end is stood in for as well,
    // up to where its last packet read ends.
    for (unsigned stream = 0; stream < held.size(); ++stream)
        if (strategy == Conceal && gap[stream] && writeFailure.empty() &&
            seenEnd[stream] != AV_NOPTS_VALUE)
            fillGap(stream, seenEnd[stream], keptDelay[stream]);
    if (!writeFailure.empty()) {
        attempt.failure = writeFailure;
        return attempt;
    }
    if (input.readError()) {
        attempt.failure = systemErrorText(input.readError());
        return attempt;
    }
    if (std::string why = output.finish(); !why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    attempt.written = kept > 0;
    if (!attempt.written)
        attempt.failure = "nothing of it could be kept";
    attempt.keptPercent = seen > 0 ? static_cast<int>(kept * 100 / seen) : 0;
    // Stand-ins hold the places of what was lost, so that length and sync stay.
    // The stream that holds least of what survived tells: video that lost
    // its frames up to a key frame does not hide behind whole sound.
    attempt.heldPercent = 100;
    for (unsigned stream = 0; stream < in->nb_streams; ++stream)
        if (survived[stream] > 0)
            attempt.heldPercent = std::min<int>(
                attempt.heldPercent, static_cast<int>(std::min<std::int64_t>(
                                         100, inPlace[stream] * 100 / survived[stream])));
    for (unsigned stream = 0; stream < in->nb_streams; ++stream)
        attempt.replacedSeconds =
            std::max(attempt.replacedSeconds, filledSeconds[stream] + silencedSeconds[stream]);
    attempt.replacedFrames = filledFrames;
    attempt.leftOutFrames = leftOutFrames;
    attempt.videoFrames = videoFrames;
    attempt.damagedSeconds = *std::max_element(damagedSeconds.begin(), damagedSeconds.end());
    attempt.damagedFrames = damagedFrames;
    std::string filledText;
    for (unsigned stream = 0; stream < in->nb_streams; ++stream)
        if (filledSeconds[stream] > 0) {
            char seconds[64];
            std::snprintf(seconds, sizeof seconds, "%.2f s of %s", filledSeconds[stream],
                          video[stream] ? "the fill colour" : "silence");
            filledText += std::string(filledText.empty() ? "" : ", ") + seconds;
        }
    const auto note = [&](const std::string &text) {
        attempt.details += (attempt.details.empty() ? "" : "; ") + text;
    };
    if (!filledText.empty())
        note("the gaps filled with " + filledText);
    if (!unfilled.empty())
        note("gaps left open as Skip damaged leaves them: " + unfilled);
    if (silenced > 0)
        note(std::to_string(silenced) +
             " sound frames kept silent for want of the lost frames' bits");
    if (trimmed > 0)
        note(std::to_string(trimmed) +
             (trimmed == 1 ? " picture read from its whole slices, the damaged units before "
                             "them left out"
                           : " pictures read from their whole slices, the damaged units before "
                             "them left out"));
    return attempt;
}

} // namespace mendora::repair::detail
