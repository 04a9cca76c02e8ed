#include "mediacheck/MediaCheck.h"

#include "mediacheck/BmpLayout.h"
#include "mediacheck/Bytes.h"
#include "mediacheck/FfmpegInput.h"
#include "mediacheck/FlacFrames.h"
#include "mediacheck/Formats.h"
#include "mediacheck/JpegCheck.h"
#include "mediacheck/PictureCheck.h"
#include "mediacheck/Walk.h"
#include "system/FileErrors.h"
#include "system/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>
#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace mendora::mediacheck {

namespace {

struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// The walk that fits what FFmpeg found, when the first bytes did not tell.
std::optional<Container> containerOfFormat(const char *name) {
    const Format *f = formatOfDemuxer(name ? name : "");
    return f ? f->container : std::nullopt;
}

// Whether the name is of a family that FFmpeg reads as such only when its
// header is there, and the demuxer that took the bytes reads no family of
// the table: bare frames (H.264, MPEG video) of a lost header.
bool readAsBareFrames(const std::string &name, const std::string &demuxer) {
    const Format *f = formatOfName(name);
    return f && f->ownHeader && !formatOfDemuxer(demuxer);
}

// A Windows Media playlist: XML text beginning "<asx" after blanks or a BOM.
bool isPlaylist(ByteSource &source) {
    char head[512] = {};
    const std::int64_t got = source.read(0, head, sizeof head);
    std::string text(head, static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text.size() < first + 4)
        return false;
    std::string tag = text.substr(first, 4);
    for (char &c : tag)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag == "<asx";
}

// ".vob" for "VTS_01_1.VOB"; empty without an extension.
std::string lowerExtension(const std::string &name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Whether a file that FFmpeg cannot open still holds, in its first 64 KiB,
// the structures its extension promises: then its header is what is damaged.
// Only marks that plain text or other data cannot hold by chance count: the
// objects' 16-byte ids of ASF, and RIFF and RealMedia chunk ids with sizes
// that fit the file.
bool holdsRemainsOf(ByteSource &source, const std::string &extension) {
    std::string head(64 * 1024, '\0');
    const std::int64_t got = source.read(0, head.data(), head.size());
    if (got <= 0)
        return false;
    head.resize(static_cast<std::size_t>(got));
    const std::int64_t size = source.size();
    const auto *bytesAt = reinterpret_cast<const unsigned char *>(head.data());
    // A chunk id followed by a size that ends inside the file (or at its end).
    const auto chunkFits = [&](std::string_view id, bool bigEndian, std::uint32_t least,
                               bool atEnd = false) {
        for (std::size_t at = head.find(id); at != std::string::npos && at + 8 <= head.size();
             at = head.find(id, at + 1)) {
            const std::uint32_t length =
                bigEndian ? bytes::be32(bytesAt + at + 4) : bytes::le32(bytesAt + at + 4);
            const std::int64_t end = std::int64_t(at) + 8 + length;
            if (length >= least && end <= size + 1 && (!atEnd || end >= size - 1))
                return true;
        }
        return false;
    };
    if (extension == ".asf" || extension == ".wma" || extension.ends_with("wmv") ||
        extension == ".wm") {
        const bytes::Guid *const ids[] = {&bytes::kAsfData, &bytes::kAsfFileProperties,
                                          &bytes::kAsfStreamProperties};
        return std::any_of(std::begin(ids), std::end(ids), [&](const bytes::Guid *id) {
            const std::string_view guid(reinterpret_cast<const char *>(id->bytes), 16);
            return head.find(guid) != std::string::npos;
        });
    }
    if (extension == ".avi")
        return chunkFits("movi", false, 0) || chunkFits("strh", false, 48);
    if (extension == ".wav")
        return chunkFits("data", false, 1, true) ||
               (chunkFits("data", false, 1) && chunkFits("fmt ", false, 14));
    // FLAC frames behind a lost header (after tags and a cover picture that
    // may take hundreds of KiB): two frame headers, the second following.
    if (extension == ".flac") {
        std::vector<unsigned char> frames(std::size_t(1) << 20);
        const std::int64_t n = source.read(0, frames.data(), frames.size());
        const unsigned char *const begin = frames.data();
        const unsigned char *const end = begin + std::max<std::int64_t>(n, 0);
        for (const unsigned char *p = begin; (p = std::find(p, end, 0xff)) < end; ++p) {
            const auto first = flac::parseHeader(p, std::size_t(end - p));
            if (!first)
                continue;
            for (const unsigned char *q = p + first->length;
                 (q = std::find(q, std::min(end, p + 65536), 0xff)) < std::min(end, p + 65536); ++q)
                if (const auto next = flac::parseHeader(q, std::size_t(end - q));
                    next && flac::follows(*first, *next))
                    return true;
        }
        return false;
    }
    if (extension == ".rm" || extension == ".rmvb" || extension == ".ra")
        return chunkFits("PROP", true, 50) || chunkFits("MDPR", true, 40);
    // A JPEG's Huffman table and the start of its scan, behind a lost
    // beginning: markers whose lengths lead to the next marker.
    if (extension == ".jpg" || extension == ".jpeg") {
        const auto segmentFits = [&](std::string_view marker, std::uint32_t least) {
            for (std::size_t at = head.find(marker);
                 at != std::string::npos && at + 4 <= head.size(); at = head.find(marker, at + 1)) {
                const std::uint32_t length = bytes::be16(bytesAt + at + 2);
                const std::size_t next = at + 2 + length;
                if (length >= least && next < head.size() && bytesAt[next] == 0xFF)
                    return true;
            }
            return false;
        };
        const auto scanFits = [&] {
            for (std::size_t at = head.find("\xFF\xDA");
                 at != std::string::npos && at + 5 <= head.size();
                 at = head.find("\xFF\xDA", at + 1)) {
                const std::uint32_t components = bytesAt[at + 4];
                if (components >= 1 && components <= 4 &&
                    bytes::be16(bytesAt + at + 2) == 6 + 2 * components)
                    return true;
            }
            return false;
        };
        // Entropy-coded data behind a lost header: after the last scan
        // header that is left (or the zeros), every 0xFF byte stuffed with 00
        // or a restart marker, and the end marker at the end of the file.
        const auto entropyDataFollows = [&] {
            unsigned char tail[4096];
            const std::int64_t from = std::max<std::int64_t>(0, size - std::int64_t(sizeof tail));
            const std::int64_t got = source.read(from, tail, sizeof tail);
            std::int64_t last = got - 1;
            while (last > 0 && tail[last] == 0)
                --last;
            if (last < 1 || tail[last - 1] != 0xFF || tail[last] != 0xD9)
                return false;
            std::size_t start = head.find_first_not_of('\0');
            if (const std::size_t scan = head.rfind("\xFF\xDA");
                scan != std::string::npos && scan + 4 <= head.size())
                start = scan + 2 + bytes::be16(bytesAt + scan + 2);
            if (start == std::string::npos || start >= head.size())
                return false;
            int stuffed = 0;
            for (std::size_t i = start; i + 1 < head.size(); ++i) {
                if (bytesAt[i] != 0xFF)
                    continue;
                const unsigned char next = bytesAt[i + 1];
                if (next == 0x00)
                    ++stuffed;
                else if (next == 0xD9 && std::int64_t(i) + 2 >= std::int64_t(head.size()) - 2)
                    break;
                else if (next != 0xFF && (next < 0xD0 || next > 0xD7))
                    return false;
            }
            return stuffed >= 2 && head.size() - start >= 1024;
        };
        return (segmentFits("\xFF\xC4", 19) && scanFits()) || entropyDataFollows();
    }
    // An ISO media file's boxes behind a lost beginning: a moov box whose
    // first child is its mvhd, or media data of a size that fits, in the
    // first 64 KiB; the index is often last, so its last 4 MiB are searched
    // for the moov box too.
    if (const Format *f = formatOfName(extension); f && f->container == Container::IsoMedia) {
        const auto boxFits = [&](const unsigned char *b, std::size_t length, std::int64_t base,
                                 std::string_view type, std::string_view child) {
            const std::string_view text(reinterpret_cast<const char *>(b), length);
            for (std::size_t at = text.find(type, 4); at != std::string_view::npos;
                 at = text.find(type, at + 1)) {
                const std::uint32_t boxSize = bytes::be32(b + at - 4);
                const bool childFits =
                    child.empty() || (at + 12 <= length && text.substr(at + 8, 4) == child);
                if (boxSize >= 16 && base + std::int64_t(at) - 4 + boxSize <= size && childFits)
                    return true;
            }
            return false;
        };
        if (boxFits(bytesAt, head.size(), 0, "moov", "mvhd") ||
            boxFits(bytesAt, head.size(), 0, "mdat", {}))
            return true;
        std::string tail(static_cast<std::size_t>(std::min<std::int64_t>(size, 4 << 20)), '\0');
        const std::int64_t from = size - std::int64_t(tail.size());
        const std::int64_t read = source.read(from, tail.data(), tail.size());
        return read == std::int64_t(tail.size()) &&
               boxFits(reinterpret_cast<const unsigned char *>(tail.data()), tail.size(), from,
                       "moov", "mvhd");
    }
    // A PNG's chunks behind a lost signature and header: a chunk whose
    // checksum holds.
    if (extension == ".png" || extension == ".apng") {
        for (std::size_t at = 0; at + 12 <= head.size(); ++at) {
            const std::uint32_t length = bytes::be32(bytesAt + at);
            if (length > head.size() - at - 12 ||
                !std::all_of(bytesAt + at + 4, bytesAt + at + 8,
                             [](unsigned char c) { return std::isalpha(c) != 0; }))
                continue;
            if (std::uint32_t(crc32(0, bytesAt + at + 4, uInt(length + 4))) ==
                bytes::be32(bytesAt + at + 8 + length))
                return true;
        }
        return false;
    }
    // A BMP's info header (size 40, 108 or 124; one plane) where it belongs.
    if (extension == ".bmp" && head.size() >= 28) {
        const std::uint32_t info = bytes::le32(bytesAt + 14);
        return (info == 40 || info == 108 || info == 124) && bytes::le16(bytesAt + 26) == 1;
    }
    return false;
}

// Whether a program stream ends with the end code 00 00 01 B9, as a whole
// stream does and the parts of a title cut at pack boundaries do not.
bool endsWithEndCode(ByteSource &source) {
    unsigned char last[4] = {};
    return source.size() >= 4 && source.read(source.size() - 4, last, 4) == 4 && last[0] == 0 &&
           last[1] == 0 && last[2] == 1 && last[3] == 0xB9;
}

// The packets whose decoding reported errors: the spans joined where they
// touch, at most kMaxStretches of them (then the last one grows).
void noteErrorBytes(std::vector<Span> &spans, Span packet) {
    if (packet.begin < 0 || packet.end <= packet.begin)
        return;
    if (!spans.empty() && (packet.begin <= spans.back().end || spans.size() >= kMaxStretches)) {
        spans.back().end = std::max(spans.back().end, packet.end);
        return;
    }
    spans.push_back(packet);
}

// What FFmpeg's demuxers and decoders make of the bytes; nothing when
// cancelled. A failed read is left in `readError`.
std::optional<DecoderEvidence> decodeAll(ByteSource &source, const std::string &name,
                                         const CheckControl &control, bool demuxerSpeaks,
                                         int &readError) {
    const std::int64_t size = source.size();
    const auto cancelled = [&] {
        return control.cancel && control.cancel->load(std::memory_order_relaxed);
    };
    // The decoding is most of a check: 90 % of its progress; the walk of
    // the structure, after it, the rest.
    const auto report = [&](std::int64_t bytes) {
        if (control.progress)
            control.progress(std::clamp<std::int64_t>(bytes, 0, size) / 10 * 9);
    };
    DecoderEvidence dec;

    LoggedErrors logged;
    std::atomic<int> &loggedErrors = logged.errors;
    std::atomic<int> &spareBits = logged.spareBits;

    FfmpegInput input;
    if (input.open(source, name, control.cancel) < 0) {
        if (cancelled())
            return std::nullopt;
        readError = input.readError();
        return dec;
    }
    dec.opened = true;
    const int probeErrors = loggedErrors;
    if (avformat_find_stream_info(input.format(), nullptr) < 0) {
        if (cancelled())
            return std::nullopt;
        readError = input.readError();
        return dec;
    }
    dec.streamInfo = true;
    // Errors seen while probing repeat those of the first packets: counted once.
    loggedErrors = probeErrors;

    std::vector<std::unique_ptr<AVCodecContext, CodecCloser>> decoders(input.format()->nb_streams);
    for (unsigned i = 0; i < input.format()->nb_streams; ++i) {
        const AVCodecParameters *parameters = input.format()->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO &&
            parameters->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // A song's cover picture in its tags is no video, and not what
        // plays: no part of the verdict (a valid one may be coded as no
        // decoder here reads).
        if (input.format()->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        ++dec.mediaStreams;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO)
            ++dec.videoStreams;
        const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec)
            continue;
        std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0)
            continue;
        decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
        // MPEG-1/2 video's bitstream check takes the legal zero stuffing at
        // the end of a slice (VCD streams have it) for an error.
        if (codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO)
            decoder->err_recognition &= ~AV_EF_BITSTREAM;
        // The pixels are not looked at: the loop filter, which finds no
        // damage, is left out.
        decoder->skip_loop_filter = AVDISCARD_ALL;
        // The cores no other check takes decode a large file's video.
        decoder->thread_count = static_cast<int>(std::max(control.decoderThreads, 1u));
        if (decoder->thread_count > 1) {
            decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            logged.watch(decoder.get());
        }
        if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
            continue;
        decoders[i] = std::move(decoder);
        ++dec.decodableStreams;
    }
    if (dec.decodableStreams == 0)
        return dec;

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::int64_t judged = 0;
    Span current; // the packet being decoded
    const std::int64_t partTail = std::min<std::int64_t>(512 * 1024, size / 20);
    std::vector<std::int64_t> framesOut(input.format()->nb_streams, 0);
    std::vector<std::int64_t> decodedEnd(input.format()->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::int64_t> lastShown(input.format()->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::int64_t> lastDts(input.format()->nb_streams, AV_NOPTS_VALUE);
    std::vector<std::int64_t> lastDuration(input.format()->nb_streams, 0);
    // Stretches of time a sound stream's frames skip: what a copy left out
    // between frames that keep their times.
    std::vector<std::int64_t> soundGaps(input.format()->nb_streams, 0);
    const auto noteDisorder = [&] {
        if (dec.timesDisordered < 0)
            dec.timesDisordered = judged;
    };
    const auto noteDamage = [&](int stream) {
        // Errors after the last packet belong to the file's last byte. A
        // packet that a parser joined from several of the container's
        // packets can claim bytes past the end: the stretch stops there.
        const std::int64_t from = std::clamp<std::int64_t>(current.begin, 0, size - 1);
        noteErrorBytes(dec.errorBytes, Span{from, std::clamp(current.end, from + 1, size)});
        const auto note = [&](std::int64_t &at) {
            if (at < 0)
                at = judged;
        };
        note(dec.firstError);
        if (stream >= 0 && framesOut[static_cast<unsigned>(stream)] == 0)
            return;
        note(dec.firstAfterHead);
        if (judged < size - partTail)
            note(dec.firstInBody);
    };
    const auto drain = [&](AVCodecContext *decoder, unsigned stream) {
        while (avcodec_receive_frame(decoder, frame.get()) == 0) {
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                noteDamage(static_cast<int>(stream));
            ++framesOut[stream];
            ++dec.frames;
            const std::int64_t start = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                           ? frame->best_effort_timestamp
                                           : frame->pts;
            if (start != AV_NOPTS_VALUE) {
                if (decoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
                    // Time the sound skips: before the frame, or within a
                    // duration longer than its samples last (a muxer folds
                    // a gap into the frame before it), when it is more than
                    // two frames or a twentieth of a second.
                    const AVRational base = input.format()->streams[stream]->time_base;
                    const std::int64_t lasts =
                        av_rescale_q(frame->nb_samples, {1, frame->sample_rate}, base);
                    const std::int64_t slack =
                        std::max(2 * lasts, av_rescale_q(50, {1, 1000}, base));
                    if (decodedEnd[stream] != AV_NOPTS_VALUE && start - decodedEnd[stream] > slack)
                        soundGaps[stream] += start - decodedEnd[stream];
                    if (frame->pkt_duration - lasts > slack)
                        soundGaps[stream] += frame->pkt_duration - lasts;
                }
                decodedEnd[stream] = std::max(decodedEnd[stream], start + frame->pkt_duration);
            }
            if (control.strictTimes && decoder->codec_type == AVMEDIA_TYPE_VIDEO &&
                start != AV_NOPTS_VALUE) {
                if (lastShown[stream] != AV_NOPTS_VALUE && start <= lastShown[stream])
                    noteDisorder();
                lastShown[stream] = start;
            }
            av_frame_unref(frame.get());
        }
    };

    // A reader flags a short last read as corrupt: a WAVE written to a pipe,
    // whose length was never filled in, ends so. Whole sample frames that
    // end with the file lose nothing.
    const auto wholeSamplesAtTheEnd = [&](const AVPacket &p) {
        const AVCodecParameters *par =
            input.format()->streams[static_cast<unsigned>(p.stream_index)]->codecpar;
        const bool pcm =
            par->codec_id >= AV_CODEC_ID_PCM_S16LE && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
        return pcm && p.pos >= 0 && p.pos + p.size == size && par->block_align > 0 &&
               p.size % par->block_align == 0;
    };
    // MPEG audio packets whose granules had bits to spare: an encoder's way
    // where most do, damage where a few do (bits flipped in a frame's sizes).
    struct Spare {
        Span bytes;
        std::int64_t judged;
        int stream;
        bool head; // before the stream's first frame
    };
    std::vector<Spare> spares;
    std::int64_t mpegAudioPackets = 0;
    int readResult = 0;
    // What the demuxer says of the bytes it reads (a checksum that fails,
    // an element that runs past its parent, a file that ends early) is
    // evidence as much as what the decoders say: the bytes between the last
    // packet and this one are where it complained.
    int demuxerErrors = loggedErrors;
    const auto demuxerComplained = [&](std::int64_t from) {
        if (loggedErrors == demuxerErrors || !demuxerSpeaks)
            return;
        current = Span{std::min(from, current.end), std::max(current.end, from + 1)};
        noteDamage(-1);
        dec.demuxerErrors = true;
    };
    while ((readResult = av_read_frame(input.format(), packet.get())) >= 0) {
        const unsigned stream = static_cast<unsigned>(packet->stream_index);
        const std::int64_t before = judged;
        if (packet->pos >= 0) {
            judged = std::max(judged, packet->pos + packet->size);
            current = Span{packet->pos, packet->pos + packet->size};
        } else {
            current = Span{judged, judged};
        }
        demuxerComplained(before);
        // A copy's packets as players read them: each stream's decoding
        // times grow, and nothing is shown before it is decoded. Players
        // count sound in samples, and take a sound packet's time within a
        // tick of its time base of where the last one ended for that end:
        // only one that starts earlier is out of order.
        if (control.strictTimes && stream < decoders.size() && decoders[stream]) {
            const std::int64_t dts = packet->dts, pts = packet->pts;
            if (dts != AV_NOPTS_VALUE) {
                const bool sound = decoders[stream]->codec_type == AVMEDIA_TYPE_AUDIO;
                const std::int64_t last = lastDts[stream];
                if (last != AV_NOPTS_VALUE && dts <= last &&
                    (!sound || dts < last + lastDuration[stream] - 1))
                    noteDisorder();
                lastDts[stream] = dts;
                lastDuration[stream] = std::max<std::int64_t>(packet->duration, 0);
            }
            if (dts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < dts)
                noteDisorder();
        }
        if (stream < decoders.size() && decoders[stream]) {
            const int before = loggedErrors, spareBefore = spareBits;
            const int at = static_cast<int>(stream);
            if ((packet->flags & AV_PKT_FLAG_CORRUPT) && !wholeSamplesAtTheEnd(*packet))
                noteDamage(at);
            if (avcodec_send_packet(decoders[stream].get(), packet.get()) < 0)
                noteDamage(at);
            drain(decoders[stream].get(), stream);
            if (loggedErrors > before)
                noteDamage(at);
            if (decoders[stream]->codec_id == AV_CODEC_ID_MP3 ||
                decoders[stream]->codec_id == AV_CODEC_ID_MP2 ||
                decoders[stream]->codec_id == AV_CODEC_ID_MP1) {
                ++mpegAudioPackets;
                if (spareBits > spareBefore && spares.size() < kMaxStretches)
                    spares.push_back({current, judged, at, framesOut[stream] == 0});
            }
        }
        av_packet_unref(packet.get());
        demuxerErrors = loggedErrors;
        report(judged);
        if (cancelled())
            return std::nullopt;
    }
    if (cancelled())
        return std::nullopt;
    if (input.readError()) {
        readError = input.readError();
        return dec;
    }
    current = Span{judged, judged};
    if (readResult != AVERROR_EOF) {
        dec.demuxFailed = true;
        noteDamage(-1);
    } else {
        demuxerComplained(judged);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        if (!decoders[i])
            continue;
        const int before = loggedErrors;
        avcodec_send_packet(decoders[i].get(), nullptr);
        drain(decoders[i].get(), i);
        if (loggedErrors > before)
            noteDamage(static_cast<int>(i));
    }
    if (!spares.empty() && static_cast<std::int64_t>(spares.size()) * 4 <= mpegAudioPackets) {
        for (const Spare &spare : spares) {
            const std::int64_t from = std::clamp<std::int64_t>(spare.bytes.begin, 0, size - 1);
            noteErrorBytes(dec.errorBytes, Span{from, std::clamp(spare.bytes.end, from + 1, size)});
            const auto earliest = [&](std::int64_t &at) {
                at = at < 0 ? spare.judged : std::min(at, spare.judged);
            };
            earliest(dec.firstError);
            if (!spare.head) {
                earliest(dec.firstAfterHead);
                if (spare.judged < size - partTail)
                    earliest(dec.firstInBody);
            }
        }
        // Noted after the others: back in file order, joined where they touch.
        std::sort(dec.errorBytes.begin(), dec.errorBytes.end(),
                  [](const Span &a, const Span &b) { return a.begin < b.begin; });
        std::vector<Span> joined;
        for (const Span &span : dec.errorBytes)
            noteErrorBytes(joined, span);
        dec.errorBytes = std::move(joined);
    }

    // How long the streams last, as declared and as decoded (a song's cover
    // picture aside).
    const bool declares = input.format()->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    double skipped = 0;
    for (unsigned i = 0; i < decoders.size(); ++i) {
        const AVStream *stream = input.format()->streams[i];
        if (!decoders[i] || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const double base = av_q2d(stream->time_base);
        if (declares && stream->duration > 0)
            dec.declaredSeconds = std::max(dec.declaredSeconds.value_or(0),
                                           static_cast<double>(stream->duration) * base);
        if (decodedEnd[i] != AV_NOPTS_VALUE) {
            const std::int64_t start = stream->start_time != AV_NOPTS_VALUE
                                           ? std::min(stream->start_time, decodedEnd[i])
                                           : 0;
            const double seconds = static_cast<double>(decodedEnd[i] - start) * base;
            dec.decodedSeconds = std::max(dec.decodedSeconds, seconds);
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                dec.videoSeconds = std::max(dec.videoSeconds, seconds);
            skipped = std::max(skipped, static_cast<double>(soundGaps[i]) * base);
        }
    }
    // Sound that stops and starts again later lost what lies between (the
    // pictures of that stretch went with it where they were interleaved).
    dec.skippedSeconds = std::min(skipped, dec.decodedSeconds);
    dec.decodedSeconds -= dec.skippedSeconds;

    // A file cut short often decodes cleanly up to where it stops: compare
    // what the stream headers declare with what was decoded. Durations that
    // the demuxer estimated from timestamps or the bit rate declare nothing.
    for (unsigned i = 0; i < decoders.size() && !dec.decodedPercent; ++i) {
        const AVStream *stream = input.format()->streams[i];
        if (!decoders[i] || stream->duration <= 0 || decodedEnd[i] == AV_NOPTS_VALUE ||
            input.format()->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
            continue;
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const std::int64_t decoded = decodedEnd[i] - start;
        // Slack for encoder delay and padding and for rounding in the writers'
        // bookkeeping: 2 % or a fifth of a second, whichever is more.
        const std::int64_t fifth = av_rescale_q(1, AVRational{1, 5}, stream->time_base);
        const std::int64_t slack = std::max(stream->duration / 50, fifth);
        if (decoded < stream->duration - slack)
            dec.decodedPercent = std::clamp<std::int64_t>(decoded * 100 / stream->duration, 0, 100);
    }
    dec.formatName = input.format()->iformat->name ? input.format()->iformat->name : "";
    return dec;
}

} // namespace

std::optional<Evidence> gatherEvidence(ByteSource &source, const std::string &name,
                                       const CheckControl &control) {
    Evidence e;
    e.size = source.size();
    e.kind = mediaKindOfName(name);
    const std::string extension = lowerExtension(name);
    e.vobName = extension == ".vob";
    if (e.size == 0)
        return e;
    e.container = sniffContainer(source);
    e.sniffed = e.container.has_value();
    e.looksLikeJpeg = looksLikeJpeg(source);

    // JPEG: libjpeg first, for its warnings; a picture it passes is decoded
    // once more by FFmpeg's decoder below.
    if (e.looksLikeJpeg || extension == ".jpg" || extension == ".jpeg") {
        const JpegRun run = checkJpeg(source, control);
        if (run.cancelled)
            return std::nullopt;
        e.readError = run.readError;
        e.jpeg = run.evidence;
        // A kind of JPEG that libjpeg does not decode (lossless, JPEG-LS)
        // FFmpeg's decoder may: it judges it then.
        const bool ffmpegDecides = run.evidence.outcome == JpegEvidence::Outcome::Unsupported &&
                                   e.looksLikeJpeg && !run.evidence.arithmetic;
        if (!ffmpegDecides &&
            (e.readError || run.evidence.outcome != JpegEvidence::Outcome::Intact ||
             !e.looksLikeJpeg || run.evidence.arithmetic)) {
            if (run.evidence.outcome == JpegEvidence::Outcome::NoHeader)
                e.remains = holdsRemainsOf(source, extension);
            return e;
        }
    }
    // The container's own structure, walked in a tenth of the progress:
    // after the decoding (from nine tenths on), or before it (from none).
    const auto walkContainer = [&](std::int64_t progressFrom = 0) {
        bool cancelled = false;
        const std::int64_t from = progressFrom;
        e.walk = walkStructure(*e.container, source, control.cancel, cancelled,
                               [&](std::int64_t walked) {
                                   if (control.progress)
                                       control.progress(from + std::min(walked, e.size) / 10);
                               });
        return !cancelled;
    };
    const std::int64_t afterDecoding = e.size / 10 * 9;

    // Pictures that their format's reference library judges: by their mark,
    // else by their name when nothing else tells the bytes.
    bool marked = false;
    if (const Format *family =
            e.looksLikeJpeg ? nullptr : pictureFormatOf(source, e.container, name, marked)) {
        CheckControl decoding = control;
        if (control.progress)
            decoding.progress = [&](std::int64_t read) { control.progress(read / 10 * 9); };
        PictureRun run = family->decodePicture(source, decoding);
        if (run.cancelled)
            return std::nullopt;
        e.readError = run.readError;
        run.evidence.marked = marked;
        e.picture = run.evidence;
        if (e.readError)
            return e;
        if (run.evidence.outcome == PictureEvidence::Outcome::NoHeader && !run.evidence.marked)
            e.remains = holdsRemainsOf(source, extension);
        if (e.container && e.sniffed && !walkContainer(afterDecoding))
            return std::nullopt;
        if (control.progress)
            control.progress(e.size);
        return e;
    }

    e.playlist = isPlaylist(source);
    if (e.playlist)
        return e;

    // The family as the first bytes tell it, else as the name does.
    const Format *family = e.container ? formatOf(*e.container) : formatOfName(name);
    // Matroska is walked first: the decoders then read past the damage the
    // walk found inside a Cluster, to the blocks after it, as a repair does.
    bool walked = false;
    std::unique_ptr<ByteSource> voided;
    CheckControl decoding = control;
    if (e.container == Container::Matroska && e.sniffed && !getenv("NOWALKFIRST")) {
        // The walk takes the first tenth of the progress, the decoding (which
        // tells up to nine tenths) the rest.
        if (control.progress)
            decoding.progress = [progress = control.progress, size = e.size](std::int64_t told) {
                progress(size / 10 + std::min(told, size / 10 * 9));
            };
        if (!walkContainer())
            return std::nullopt;
        walked = true;
        voided = readAcrossDamage(source, e.walk);
    }
    std::optional<DecoderEvidence> dec = decodeAll(voided ? *voided : source, name, decoding,
                                                   family && family->demuxerSpeaks, e.readError);
    if (!dec)
        return std::nullopt;
    if (e.readError)
        return e;
    // What is left of a format whose first bytes are lost, where no demuxer
    // reads it or one reads it without the header (raw FLAC frames).
    if (!dec->opened || !dec->streamInfo || !e.sniffed)
        e.remains = holdsRemainsOf(source, extension);
    if (!e.container && dec->opened)
        e.container = containerOfFormat(dec->formatName.c_str());
    e.bareFrames = !e.sniffed && dec->opened && readAsBareFrames(name, dec->formatName);
    e.decoders = std::move(dec);

    // The container's own structure: what decoders resync past silently,
    // and what tells of a file that no demuxer takes (an MP4 without its
    // index) when its first bytes are the container's.
    if (!walked && e.container && (e.decoders->streamInfo || e.sniffed) &&
        !walkContainer(afterDecoding))
        return std::nullopt;
    // Data that the walk found shifted against their index are decoded again
    // from where they belong, as a repair reads them.
    if (e.walk.shift) {
        const std::unique_ptr<ByteSource> undone = readAcrossDamage(source, e.walk);
        CheckControl again = control;
        again.progress = nullptr;
        dec = decodeAll(*undone, name, again, family && family->demuxerSpeaks, e.readError);
        if (!dec)
            return std::nullopt;
        if (e.readError)
            return e;
        e.decoders = std::move(dec);
    }
    e.endCode = e.container == Container::MpegProgram && endsWithEndCode(source);
    if (e.container == Container::Bmp) {
        BmpHeaderFault fault;
        const auto layout = readBmpLayout(source, fault);
        e.plainBmp = layout && layout->plain();
    }
    if (control.progress)
        control.progress(e.size);
    return e;
}

namespace {

// What the evidence shows the file to hold: a picture for JPEG and BMP;
// video or music by its streams (a JPEG picture that FFmpeg reads as one
// frame of MJPEG is still a picture).
std::optional<MediaKind> heldKind(const Evidence &e) {
    if (e.looksLikeJpeg || e.container == Container::Bmp || e.picture)
        return MediaKind::Picture;
    // Bare frames read where the container's header is lost tell only of
    // the streams whose frames happen to show: the name tells better.
    if (!e.decoders || e.decoders->mediaStreams == 0 || e.bareFrames)
        return std::nullopt;
    // FFmpeg's still-picture readers (the name's "image2", the contents'
    // "bmp_pipe" and the like) show a picture as a one-frame video.
    const std::string &format = e.decoders->formatName;
    if (format == "image2" || format.ends_with("_pipe"))
        return MediaKind::Picture;
    return e.decoders->videoStreams > 0 ? MediaKind::Video : MediaKind::Music;
}

} // namespace

std::optional<Finding> checkBytes(ByteSource &source, const std::string &name,
                                  const CheckControl &control) {
    const std::optional<Evidence> evidence = gatherEvidence(source, name, control);
    if (!evidence)
        return std::nullopt;
    Finding finding = decide(*evidence);
    finding.damage = damageOf(*evidence);
    finding.holds = heldKind(*evidence);
    // The length the headers declare: as the walk reads them, else as the
    // demuxer took them from the stream headers.
    if (evidence->decoders && !evidence->bareFrames) {
        finding.declaredSeconds = evidence->decoders->declaredSeconds;
        finding.decodedSeconds = evidence->decoders->decodedSeconds;
        finding.videoSeconds = evidence->decoders->videoSeconds;
        finding.skippedSeconds = evidence->decoders->skippedSeconds;
    }
    if (evidence->walk.declaredSeconds)
        finding.declaredSeconds = evidence->walk.declaredSeconds;
    // Ogg's demuxer takes its streams' lengths from the last page it finds:
    // the length meant only when every stream reached its last page.
    if (evidence->container == Container::Ogg && (finding.endsEarly || evidence->walk.endMissing))
        finding.declaredSeconds.reset();
    // Nor does a fragmented MP4 without mehd declare its length: the
    // demuxer takes it from the samples its index lists.
    if (evidence->walk.fragmented && !evidence->walk.declaredSeconds)
        finding.declaredSeconds.reset();
    // Damage that no stretch shows (nothing of the format in it, a header
    // no demuxer reads) spoils the whole file.
    if (finding.verdict == Verdict::Damaged && finding.damage.empty() && evidence->size > 0)
        finding.damage.add(damagedHeader(0, DamageUnit::File, evidence->size));
    return finding;
}

unsigned decoderThreadsFor(unsigned cores, unsigned jobs) {
    return std::max(1u, cores / std::max(jobs, 1u));
}

std::optional<Finding> checkFile(const std::string &path, const CheckControl &control) {
    // Opened once, measured from the open file; a folder or a pipe is refused here.
    int error = 0;
    const std::unique_ptr<FileSource> source = FileSource::open(path, error);
    if (!source)
        return unreadableFinding(fileErrorWords(error, path));
    return checkBytes(*source, path, control);
}

} // namespace mendora::mediacheck
