// MP4, MOV, 3GP and M4A files whose recording stopped before the index
// (moov) was written: every sample is still in the media data, one after
// another, the tracks' runs interleaved. They are found again by what their
// bytes are: H.264 and HEVC pictures as NAL units behind their lengths,
// MPEG-4 and H.263 pictures from start code to start code, compressed sound
// frames by decoding them, PCM by its block size. What the data do not tell
// (the codecs' setup, time scales) comes from a reference: a file of the same
// writer whose index is whole. The samples are then written with a new index
// through libavformat's writer of the original's kind.
#include "mediacheck/ByteSource.h"
#include "mediacheck/FfmpegInput.h"
#include "mediacheck/Formats.h"
#include "mediacheck/NalUnits.h"
#include "repair/Attempt.h"
#include "repair/Encoders.h"
#include "repair/MuxOutput.h"
#include "system/Files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace mendora::repair::detail {
namespace {

using mediacheck::ByteSource;

struct ParserFree {
    void operator()(AVCodecParserContext *p) const { av_parser_close(p); }
};

// Bytes of the largest sound frame looked for (ALAC's of 8 channels of
// 4096 32-bit samples are 128 KiB).
constexpr std::int64_t kLargestSoundFrame = std::int64_t(256) << 10;

// How a track's samples are told apart in the media data.
enum class Coding { Nal, StartCodes, Frames, Pcm };

struct Track {
    ParametersPtr params;
    AVRational timeBase{1, 1};
    Coding coding = Coding::Frames;
    bool hevc = false;
    int lengthSize = 4;
    std::vector<unsigned> ppsIds; // H.264: the picture parameter sets it declares
    std::int64_t duration = 0;    // of a sample in timeBase: the commonest
    std::int64_t largest = 0;     // bytes of its largest sample
    int blockAlign = 0;           // PCM: bytes of one sample of all channels
    // Sound: its runs' lengths (PCM in samples, else in frames), commonest first.
    std::vector<std::int64_t> runs;
};

struct Reference {
    std::string path;
    std::vector<Track> tracks;
};

// Exp-Golomb numbers at the start of a NAL unit's payload (emulation
// prevention is not undone: only the first few bytes are read).
class Bits {
public:
    Bits(const unsigned char *p, std::size_t n) : p_(p), n_(n) {}
    int bit() {
        if (at_ >= n_ * 8)
            return -1;
        const int b = (p_[at_ / 8] >> (7 - at_ % 8)) & 1;
        ++at_;
        return b;
    }
    // -1 when the bytes end first or the number is implausibly long.
    std::int64_t ue() {
        int zeros = 0;
        for (int b = bit(); b == 0; b = bit())
            if (++zeros > 24)
                return -1;
        if (at_ > n_ * 8)
            return -1;
        std::int64_t v = 1;
        for (int i = 0; i < zeros; ++i) {
            const int b = bit();
            if (b < 0)
                return -1;
            v = v << 1 | b;
        }
        return v - 1;
    }

private:
    const unsigned char *p_;
    std::size_t n_;
    std::size_t at_ = 0;
};

std::int64_t readInto(ByteSource &src, std::int64_t at, std::size_t n,
                      std::vector<unsigned char> &buffer) {
    buffer.resize(n + AV_INPUT_BUFFER_PADDING_SIZE);
    const std::int64_t got = src.read(at, buffer.data(), n);
    std::fill(buffer.begin() + std::max<std::int64_t>(got, 0), buffer.end(), 0);
    return got;
}

// The H.264 setup's NAL length size and picture parameter set numbers.
void readAvcConfig(Track &t) {
    const unsigned char *e = t.params->extradata;
    const int n = t.params->extradata_size;
    if (n < 7 || e[0] != 1)
        return;
    t.lengthSize = (e[4] & 3) + 1;
    int at = 6;
    for (int i = 0, sps = e[5] & 0x1f; i < sps && at + 2 <= n; ++i)
        at += 2 + (e[at] << 8 | e[at + 1]);
    if (at >= n)
        return;
    for (int i = 0, pps = e[at++]; i < pps && at + 2 <= n; ++i) {
        const int length = e[at] << 8 | e[at + 1];
        if (at + 2 + length > n || length < 2)
            break;
        Bits bits(e + at + 3, std::size_t(length - 1));
        const std::int64_t id = bits.ue();
        if (id >= 0)
            t.ppsIds.push_back(unsigned(id));
        at += 2 + length;
    }
}

bool isPcm(AVCodecID id) {
    const AVCodecDescriptor *d = avcodec_descriptor_get(id);
    return d && std::strncmp(d->name, "pcm_", 4) == 0 && av_get_bits_per_sample(id) > 0;
}

// What a file whose index is whole tells of its tracks; nothing when it
// cannot be read or holds a track whose samples cannot be found again.
std::optional<Reference> readReference(const std::string &path, const std::atomic<bool> *cancel) {
    int error = 0;
    auto file = mediacheck::FileSource::open(path, error);
    if (!file)
        return std::nullopt;
    mediacheck::FfmpegInput input;
    if (input.open(*file, path, cancel) < 0)
        return std::nullopt;
    AVFormatContext *f = input.format();
    if (!f->iformat || !std::strstr(f->iformat->name, "mov"))
        return std::nullopt;
    // What the sample descriptions leave out (an MPEG-4 picture's size)
    // is read from the first samples.
    if (avformat_find_stream_info(f, nullptr) < 0)
        return std::nullopt;
    Reference ref;
    ref.path = path;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        AVStream *st = f->streams[i];
        const AVCodecParameters *par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        Track t;
        t.params.reset(avcodec_parameters_alloc());
        if (!t.params || avcodec_parameters_copy(t.params.get(), par) < 0)
            return std::nullopt;
        t.timeBase = st->time_base;
        switch (par->codec_id) {
        case AV_CODEC_ID_H264:
            t.coding = Coding::Nal;
            readAvcConfig(t);
            break;
        case AV_CODEC_ID_HEVC:
            t.coding = Coding::Nal;
            t.hevc = true;
            if (par->extradata_size > 22 && par->extradata[0] == 1)
                t.lengthSize = (par->extradata[21] & 3) + 1;
            break;
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_H263:
            t.coding = Coding::StartCodes;
            break;
        default:
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                return std::nullopt;
            if (isPcm(par->codec_id)) {
                t.coding = Coding::Pcm;
                t.blockAlign =
                    par->ch_layout.nb_channels * av_get_bits_per_sample(par->codec_id) / 8;
                if (t.blockAlign <= 0)
                    return std::nullopt;
            } else {
                t.coding = Coding::Frames;
                if (!avcodec_find_decoder(par->codec_id))
                    return std::nullopt;
            }
        }
        // The samples' sizes and durations, and (PCM) the runs it was written in.
        const int entries = avformat_index_get_entries_count(st);
        std::map<std::int64_t, int> durations, runs;
        std::int64_t run = 0, runEnd = -1;
        for (int k = 0; k < entries; ++k) {
            const AVIndexEntry *e = avformat_index_get_entry(st, k);
            t.largest = std::max<std::int64_t>(t.largest, e->size);
            if (k + 1 < entries)
                ++durations[avformat_index_get_entry(st, k + 1)->timestamp - e->timestamp];
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (e->pos != runEnd && run > 0) {
                    ++runs[run];
                    run = 0;
                }
                run += t.coding == Coding::Pcm ? e->size / t.blockAlign : 1;
                runEnd = e->pos + e->size;
            }
        }
        if (run > 0)
            ++runs[run];
        // No sound frame is larger: a hostile index's sizes would make every
        // frame's search read that much.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            t.largest = std::min<std::int64_t>(t.largest, kLargestSoundFrame);
        int most = 0;
        for (const auto &[d, count] : durations)
            if (d > 0 && count > most) {
                most = count;
                t.duration = d;
            }
        std::vector<std::pair<int, std::int64_t>> byCount;
        for (const auto &[length, count] : runs)
            byCount.emplace_back(-count, length);
        std::sort(byCount.begin(), byCount.end());
        for (const auto &[count, length] : byCount)
            t.runs.push_back(length);
        ref.tracks.push_back(std::move(t));
    }
    if (ref.tracks.empty())
        return std::nullopt;
    return ref;
}

// One sample found: its track, its bytes, its length in its track's time.
struct Sample {
    int track = 0;
    std::int64_t at = 0;
    std::int64_t size = 0;
    std::int64_t duration = 0; // audio: in samples of the sound; video: 0
    bool key = true;
};

// The samples of the media data, found by what the reference's tracks hold.
class Splitter {
public:
    Splitter(ByteSource &src, const Reference &ref) : src_(src), ref_(ref) {
        for (std::size_t i = 0; i < ref.tracks.size(); ++i) {
            const Track &t = ref.tracks[i];
            decoders_.emplace_back();
            if (t.coding != Coding::Frames)
                continue;
            const AVCodec *codec = avcodec_find_decoder(t.params->codec_id);
            CodecPtr c(avcodec_alloc_context3(codec));
            if (!c || avcodec_parameters_to_context(c.get(), t.params.get()) < 0)
                continue;
            c->thread_count = 1;
            if (avcodec_open2(c.get(), codec, nullptr) < 0)
                continue;
            decoders_.back() = std::move(c);
        }
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        lastFrame_.assign(ref.tracks.size(), 0);
    }

    // The samples from `begin` on, up to `end` or where nothing is found;
    // `enough` > 0 stops after that many bytes (a trial of a reference).
    std::int64_t split(std::int64_t begin, std::int64_t end, std::int64_t enough,
                       const std::atomic<bool> *cancel) {
        std::int64_t pos = begin;
        while (pos < end && (enough <= 0 || pos - begin < enough)) {
            if (cancel && cancel->load())
                break;
            const std::optional<Sample> s = sampleAt(pos, end);
            if (!s)
                break;
            samples.push_back(*s);
            pos = s->at + s->size;
        }
        return pos;
    }

    // Whether the first pictures found decode with the reference's setup
    // (another camera's parameter sets make them fail), counting the
    // errors the decoders log on this thread in `logged`.
    bool picturesDecode(const mediacheck::LoggedErrors &logged) {
        const int before = logged.errors.load();
        for (std::size_t i = 0; i < ref_.tracks.size(); ++i) {
            const Track &t = ref_.tracks[i];
            if (t.params->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            const AVCodec *codec = avcodec_find_decoder(t.params->codec_id);
            CodecPtr c(avcodec_alloc_context3(codec));
            if (!codec || !c || avcodec_parameters_to_context(c.get(), t.params.get()) < 0)
                return false;
            c->thread_count = 1;
            if (avcodec_open2(c.get(), codec, nullptr) < 0)
                return false;
            int tried = 0;
            bool keyed = false;
            std::vector<unsigned char> bytes;
            for (const Sample &s : samples) {
                if (s.track != int(i) || tried >= 8 || (!keyed && !s.key))
                    continue;
                keyed = true;
                ++tried;
                if (readInto(src_, s.at, std::size_t(s.size), bytes) != s.size)
                    return false;
                packet_->data = bytes.data();
                packet_->size = int(s.size);
                if (avcodec_send_packet(c.get(), packet_.get()) < 0)
                    return false;
                while (avcodec_receive_frame(c.get(), frame_.get()) >= 0)
                    av_frame_unref(frame_.get());
            }
            avcodec_send_packet(c.get(), nullptr);
            while (avcodec_receive_frame(c.get(), frame_.get()) >= 0)
                av_frame_unref(frame_.get());
        }
        return logged.errors.load() == before;
    }

    std::vector<Sample> samples;

private:
    // Whatever sample of any track begins at `at`: a picture first, then
    // a sound frame, then a run of PCM that a picture or the end follows.
    std::optional<Sample> sampleAt(std::int64_t at, std::int64_t end) {
        for (std::size_t i = 0; i < ref_.tracks.size(); ++i) {
            const Track &t = ref_.tracks[i];
            std::int64_t size = 0;
            if (t.coding == Coding::Nal)
                size = pictureAt(t, at, end);
            else if (t.coding == Coding::StartCodes)
                size = startCodePictureAt(at, end);
            if (size > 0) {
                Sample s{int(i), at, size, 0, keyAt(t, at, size)};
                return s;
            }
        }
        for (std::size_t i = 0; i < ref_.tracks.size(); ++i) {
            if (ref_.tracks[i].coding != Coding::Frames || !decoders_[i])
                continue;
            int samples = 0;
            const std::int64_t size = frameAt(int(i), at, end, samples);
            if (size > 0)
                return Sample{int(i), at, size, samples, true};
        }
        for (std::size_t i = 0; i < ref_.tracks.size(); ++i) {
            const Track &t = ref_.tracks[i];
            if (t.coding != Coding::Pcm)
                continue;
            const std::int64_t size = pcmRunAt(t, at, end);
            if (size > 0)
                return Sample{int(i), at, size, size / t.blockAlign, true};
        }
        return std::nullopt;
    }

    bool videoAt(std::int64_t at, std::int64_t end) {
        for (const Track &t : ref_.tracks) {
            if (t.coding == Coding::Nal && pictureAt(t, at, end) > 0)
                return true;
            if (t.coding == Coding::StartCodes && startCodePictureAt(at, end) > 0)
                return true;
        }
        return false;
    }

    // Whether the 5 bytes at `h` begin an H.263 picture of the reference's
    // size: the picture start code, then the type's fixed bits and the
    // source format that the size gives.
    bool h263Picture(const unsigned char *h) const {
        if (h[0] || h[1] || (h[2] & 0xfc) != 0x80 || (h[3] & 0x03) != 0x02 || (h[4] & 0xe0))
            return false;
        const unsigned format = (h[4] >> 2) & 7;
        for (const Track &t : ref_.tracks) {
            if (t.params->codec_id != AV_CODEC_ID_H263)
                continue;
            static const int kSizes[][3] = {
                {1, 128, 96}, {2, 176, 144}, {3, 352, 288}, {4, 704, 576}, {5, 1408, 1152}};
            unsigned wanted = 7;
            for (const auto &size : kSizes)
                if (t.params->width == size[1] && t.params->height == size[2])
                    wanted = unsigned(size[0]);
            return format == wanted;
        }
        return false;
    }

    // Whether a NAL unit header (with the first bytes of its payload) may
    // be this track's; `vcl` and `first` tell a slice and whether it is its
    // picture's first; `type` its type.
    bool plausibleNal(const Track &t, const unsigned char *h, std::size_t n, bool &vcl, bool &first,
                      unsigned &type) const {
        vcl = first = false;
        if (n < 1 || (h[0] & 0x80))
            return false;
        if (t.hevc) {
            if (n < 3)
                return false;
            type = (h[0] >> 1) & 0x3f;
            if ((((h[0] & 1) << 5) | (h[1] >> 3)) != 0 || (h[1] & 7) == 0)
                return false;
            vcl = type <= 9 || (type >= 16 && type <= 21);
            if (!vcl && (type < 32 || type > 40))
                return false;
            first = vcl && (h[2] & 0x80);
            return true;
        }
        type = h[0] & 0x1f;
        const unsigned ref = (h[0] >> 5) & 3;
        switch (type) {
        case 1:
        case 5: {
            if (n < 2 || (type == 5 && ref == 0))
                return false;
            vcl = true;
            Bits bits(h + 1, n - 1);
            const std::int64_t firstMb = bits.ue();
            const std::int64_t sliceType = bits.ue();
            const std::int64_t pps = bits.ue();
            if (firstMb < 0 || sliceType < 0 || sliceType > 9 || pps < 0 || pps > 255)
                return false;
            if (!t.ppsIds.empty() &&
                std::find(t.ppsIds.begin(), t.ppsIds.end(), unsigned(pps)) == t.ppsIds.end())
                return false;
            if (t.params->width > 0 && t.params->height > 0 &&
                firstMb >=
                    std::int64_t((t.params->width + 15) / 16) * ((t.params->height + 15) / 16))
                return false;
            first = firstMb == 0;
            return true;
        }
        case 6:
        case 9:
        case 12:
            return ref == 0;
        case 7:
        case 8:
        case 10:
        case 11:
            return true;
        default:
            return false;
        }
    }

    // The bytes of the picture (its access unit's NAL units) that begins at
    // `at`, or 0.
    std::int64_t pictureAt(const Track &t, std::int64_t at, std::int64_t end) {
        const int ls = t.lengthSize;
        std::int64_t pos = at;
        bool seenVcl = false;
        int units = 0;
        unsigned char head[24];
        while (pos < end) {
            if (end - pos < ls + 3)
                break;
            const std::size_t want = std::size_t(std::min<std::int64_t>(ls + 16, end - pos));
            if (src_.read(pos, head, want) != std::int64_t(want))
                break;
            const std::size_t length = mediacheck::walk::nalLengthAt(head, ls);
            const std::size_t have = want - std::size_t(ls);
            bool vcl = false, first = false;
            unsigned type = 0;
            if (length < 2 || std::int64_t(length) > mediacheck::walk::kLargestNalSample ||
                pos + ls + std::int64_t(length) > end ||
                !plausibleNal(t, head + ls, std::min(have, length), vcl, first, type))
                break;
            if (units > 0) {
                const bool beginsPicture =
                    t.hevc ? (vcl && first) || type == 32 || type == 33 || type == 34 ||
                                 type == 35 || type == 39
                           : (vcl && first) || type == 6 || type == 7 || type == 8 || type == 9;
                if (seenVcl && beginsPicture)
                    break;
                if (!seenVcl && (t.hevc ? type == 35 : type == 9))
                    break;
            } else if (vcl && !first) {
                return 0;
            }
            if (readInto(src_, pos + ls, length, unit_) != std::int64_t(length) ||
                !mediacheck::walk::nalUnitsFill(lengthed(length, ls), length + std::size_t(ls), ls))
                break;
            seenVcl = seenVcl || vcl;
            pos += ls + std::int64_t(length);
            ++units;
        }
        return seenVcl ? pos - at : 0;
    }

    // The unit just read, behind its length again, for the check that the
    // codecs' emulation prevention holds in it.
    const unsigned char *lengthed(std::size_t length, int lengthSize) {
        framed_.resize(length + std::size_t(lengthSize));
        for (int i = 0; i < lengthSize; ++i)
            framed_[std::size_t(i)] = std::uint8_t(length >> (8 * (lengthSize - 1 - i)));
        std::memcpy(framed_.data() + lengthSize, unit_.data(), length);
        return framed_.data();
    }

    bool keyAt(const Track &t, std::int64_t at, std::int64_t size) {
        if (t.coding == Coding::StartCodes) {
            unsigned char h[64];
            const std::int64_t got =
                src_.read(at, h, std::size_t(std::min<std::int64_t>(size, 64)));
            // A VOP: its coding type in the two bits after the start code.
            for (std::int64_t i = 0; i + 4 < got; ++i)
                if (h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 1 && h[i + 3] == 0xb6)
                    return (h[i + 4] >> 6) == 0;
            if (t.params->codec_id == AV_CODEC_ID_H263 && got > 4)
                return !(h[4] & 0x02); // picture coding type: intra
            return true;
        }
        if (size > std::int64_t(mediacheck::walk::kLargestTrimmedSample))
            return false;
        readInto(src_, at, std::size_t(size), unit_);
        return mediacheck::walk::startsRandomAccess(unit_.data(), std::size_t(size), t.lengthSize,
                                                    t.hevc);
    }

    // MPEG-4 Part 2 and H.263 pictures: from their start code to the next
    // start code of a picture (or its headers), or to where a run of PCM
    // that the reference's runs make end at such a start code begins.
    std::int64_t startCodePictureAt(std::int64_t at, std::int64_t end) {
        unsigned char h[5];
        if (end - at < 5 || src_.read(at, h, 5) != 5 || h[0] || h[1])
            return 0;
        const bool h263 = h263Picture(h);
        if (!h263 && (h[2] != 1 || !(h[3] == 0xb6 || h[3] == 0xb3 || h[3] == 0xb0 || h[3] <= 0x2f)))
            return 0;
        // The next picture's start, reading on in blocks. Headers (VOL,
        // GOV) go with the picture that follows them.
        bool picture = h263 || h[3] == 0xb6;
        std::int64_t next = end;
        std::vector<unsigned char> &b = unit_;
        for (std::int64_t from = at + 4; from < end && next == end;) {
            const std::size_t n = std::size_t(std::min<std::int64_t>(end - from, 1 << 16));
            if (readInto(src_, from, n + 4, b) < std::int64_t(n))
                return 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (b[i] || b[i + 1])
                    continue;
                if (h263 ? h263Picture(&b[i])
                         : b[i + 2] == 1 &&
                               (b[i + 3] == 0xb6 || b[i + 3] == 0xb3 || b[i + 3] == 0xb0)) {
                    if (!picture && !h263 && b[i + 3] == 0xb6) {
                        picture = true;
                        continue;
                    }
                    next = from + std::int64_t(i);
                    break;
                }
            }
            from += std::int64_t(n);
            if (from - at > mediacheck::walk::kLargestNalSample)
                return 0;
        }
        // The last picture: nothing tells where it ends (sound may follow
        // it, or the cut may have torn it).
        if (next == end)
            return 0;
        // A run of compressed sound may lie between, as many frames as the
        // reference's runs hold, the last ending where the next picture
        // begins.
        for (std::size_t i = 0; i < ref_.tracks.size(); ++i) {
            const Track &t = ref_.tracks[i];
            if (t.coding != Coding::Frames || !decoders_[i])
                continue;
            for (std::size_t r = 0; r < std::min<std::size_t>(t.runs.size(), 3); ++r) {
                const std::int64_t frames = t.runs[r];
                const std::int64_t reach =
                    std::min<std::int64_t>(frames * (t.largest + 16), kLargestSoundFrame);
                for (std::int64_t e = next - 2; e > at + 4 && e >= next - reach; --e)
                    if (framesEndAt(int(i), e, next, frames))
                        return e - at;
            }
        }
        // A run of PCM may lie between, ending where the next picture
        // begins: sound reads smoothly where coded pictures do not.
        for (const Track &t : ref_.tracks) {
            if (t.coding != Coding::Pcm || !smooth(t, next - 256, next))
                continue;
            for (std::int64_t run : t.runs) {
                const std::int64_t begins = next - run * t.blockAlign;
                if (begins > at + 4 && smooth(t, begins, std::min(begins + 256, next)))
                    return begins - at;
            }
        }
        return next - at;
    }

    // Whether the bytes in [from, to) read as 16-bit PCM of `t` whose
    // samples change little from one to the next, as sound does and coded
    // data (as good as random) do not.
    bool smooth(const Track &t, std::int64_t from, std::int64_t to) {
        const int bits = av_get_bits_per_sample(t.params->codec_id);
        const AVCodecDescriptor *d = avcodec_descriptor_get(t.params->codec_id);
        if (bits != 16 || !d || from < 0 || to - from < 64)
            return false;
        const bool big = std::strstr(d->name, "be") != nullptr;
        const int channels = std::max(1, t.params->ch_layout.nb_channels);
        std::vector<unsigned char> b;
        const std::int64_t n = to - from;
        if (readInto(src_, from, std::size_t(n), b) != n)
            return false;
        std::int64_t change = 0, count = 0;
        const std::size_t step = 2 * std::size_t(channels);
        for (std::size_t i = 0; i + step + 1 < std::size_t(n); i += 2) {
            const auto at = [&](std::size_t k) {
                return int(std::int16_t(big ? b[k] << 8 | b[k + 1] : b[k + 1] << 8 | b[k]));
            };
            change += std::abs(at(i + step) - at(i));
            ++count;
        }
        // Random 16-bit samples differ by 21845 on average.
        return count > 0 && change / count < 4000;
    }

    // Whether `frames` frames of the track, one after another from `at`,
    // end at `end` exactly.
    bool framesEndAt(int track, std::int64_t at, std::int64_t end, std::int64_t frames) {
        std::vector<unsigned char> bytes;
        for (std::int64_t k = 0; k < frames; ++k) {
            const std::int64_t size = shortestFrame(track, at, end, bytes);
            if (size <= 0)
                return false;
            at += size;
            // A frame whose last bytes are zeros decodes a little short of them.
            if (k + 1 == frames && at < end && end - at <= 8)
                for (std::int64_t z = at; z < end; ++z)
                    if (bytes[std::size_t(z - (at - size))] != 0)
                        return false;
            if (k + 1 == frames && end - at <= 8)
                return true;
        }
        return false;
    }

    // Decodes `n` bytes at `p` as one frame: its samples, or 0.
    int decodes(int track, const unsigned char *p, std::size_t n) {
        AVCodecContext *c = decoders_[std::size_t(track)].get();
        packet_->data = const_cast<unsigned char *>(p);
        packet_->size = int(n);
        int samples = 0;
        if (avcodec_send_packet(c, packet_.get()) >= 0 &&
            avcodec_receive_frame(c, frame_.get()) >= 0) {
            samples = frame_->nb_samples;
            av_frame_unref(frame_.get());
        }
        avcodec_flush_buffers(c);
        return samples;
    }

    // A compressed sound frame at `at`: the fewest bytes that decode as one
    // (a frame cut short fails; bytes after a whole one are not read), and
    // what follows it must be a sample too, or the end.
    // The fewest bytes from `at` (up to `limit`) that decode as one frame of
    // the track: a frame cut short fails, bytes after a whole one are not
    // read. 0 when none do; `bytes` holds what was read.
    std::int64_t shortestFrame(int track, std::int64_t at, std::int64_t limit,
                               std::vector<unsigned char> &bytes) {
        const Track &t = ref_.tracks[std::size_t(track)];
        const std::int64_t most =
            std::min<std::int64_t>(limit - at, std::max<std::int64_t>(t.largest * 2, 8192));
        if (most < 2)
            return 0;
        if (readInto(src_, at, std::size_t(most), bytes) != most)
            return 0;
        // Zeros are no frame, however a decoder takes them.
        if (std::all_of(bytes.begin(), bytes.begin() + std::min<std::int64_t>(most, 16),
                        [](unsigned char c) { return c == 0; }))
            return 0;
        std::vector<unsigned char> part;
        const auto decodesFirst = [&](std::int64_t n) {
            part.assign(bytes.begin(), bytes.begin() + n);
            part.resize(std::size_t(n) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            return decodes(track, part.data(), std::size_t(n)) > 0;
        };
        // Frames of a track are of like sizes: the search starts around the
        // last one's, and takes the whole reach only when that fails.
        std::int64_t lo = 1, hi = most; // hi decodes
        const std::int64_t last = lastFrame_[std::size_t(track)];
        const std::int64_t above = std::min(most, last + last / 4 + 8);
        if (last > 0 && above < most && decodesFirst(above)) {
            hi = above;
            const std::int64_t below = last - last / 4;
            if (below > 1 && below < hi) {
                if (decodesFirst(below))
                    hi = below;
                else
                    lo = below + 1;
            }
        } else if (decodes(track, bytes.data(), std::size_t(most)) <= 0) {
            return 0;
        }
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (decodesFirst(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        lastFrame_[std::size_t(track)] = hi;
        return hi;
    }

    // A compressed sound frame at `at`, which what follows it must be a
    // sample too, or the end.
    std::int64_t frameAt(int track, std::int64_t at, std::int64_t end, int &samples) {
        std::vector<unsigned char> bytes;
        const std::int64_t hi = shortestFrame(track, at, end, bytes);
        if (hi <= 0)
            return 0;
        // A frame whose last bytes are zeros decodes a little short of them.
        for (std::int64_t size = hi; size <= std::min(hi + 8, end - at); ++size) {
            if (at + size == end || followedBySample(track, at + size, end)) {
                std::vector<unsigned char> part(bytes.begin(), bytes.begin() + size);
                part.resize(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
                samples = decodes(track, part.data(), std::size_t(size));
                return samples > 0 ? size : 0;
            }
        }
        return 0;
    }

    bool followedBySample(int track, std::int64_t at, std::int64_t end) {
        if (videoAt(at, end))
            return true;
        // Another frame of the track: it decodes from there.
        const std::int64_t most = std::min<std::int64_t>(
            end - at, std::max<std::int64_t>(ref_.tracks[std::size_t(track)].largest * 2, 8192));
        std::vector<unsigned char> bytes;
        if (most < 2 || readInto(src_, at, std::size_t(most), bytes) != most)
            return false;
        if (std::all_of(bytes.begin(), bytes.begin() + std::min<std::int64_t>(most, 16),
                        [](unsigned char c) { return c == 0; }))
            return false;
        // Too little left for a whole frame: a torn last one.
        return decodes(track, bytes.data(), std::size_t(most)) > 0 || most < 64 ||
               end - at < ref_.tracks[std::size_t(track)].largest;
    }

    // A run of PCM at `at`: as long as one of the reference's runs if a
    // picture follows it there, else up to the first place (in whole
    // blocks) where one begins, else to the end.
    std::int64_t pcmRunAt(const Track &t, std::int64_t at, std::int64_t end) {
        const bool video = std::any_of(ref_.tracks.begin(), ref_.tracks.end(), [](const Track &k) {
            return k.coding == Coding::Nal || k.coding == Coding::StartCodes;
        });
        const std::int64_t blocks = (end - at) / t.blockAlign;
        if (blocks <= 0)
            return 0;
        if (!video)
            return toBlankEnd(t, at, end);
        for (std::int64_t run : t.runs) {
            const std::int64_t size = run * t.blockAlign;
            if (size <= end - at && videoAt(at + size, end))
                return size;
        }
        std::int64_t longest = 0;
        for (std::int64_t run : t.runs)
            longest = std::max(longest, run);
        const std::int64_t reach = std::min(blocks, std::max<std::int64_t>(longest * 4, 48000));
        // Coded pictures that no whole picture header begins are not sound.
        if (av_get_bits_per_sample(t.params->codec_id) == 16 &&
            !smooth(t, at, at + std::min<std::int64_t>(256, reach * t.blockAlign)))
            return 0;
        for (std::int64_t k = 1; k <= reach; ++k)
            if (videoAt(at + k * t.blockAlign, end))
                return k * t.blockAlign;
        return reach < blocks ? 0 : toBlankEnd(t, at, end);
    }

    // The whole blocks from `at` to the end, short of zeros that fill the
    // end: a blanked end, not silence.
    std::int64_t toBlankEnd(const Track &t, std::int64_t at, std::int64_t end) {
        std::int64_t last = end;
        std::vector<unsigned char> b;
        while (last > at) {
            const std::int64_t from = std::max(at, last - (std::int64_t(1) << 16));
            if (readInto(src_, from, std::size_t(last - from), b) != last - from)
                return 0;
            std::int64_t k = last - from;
            while (k > 0 && b[std::size_t(k - 1)] == 0)
                --k;
            last = from + k;
            if (k > 0)
                break;
        }
        if (end - last < 4096)
            last = end;
        return (last - at) / t.blockAlign * t.blockAlign;
    }

    ByteSource &src_;
    const Reference &ref_;
    std::vector<CodecPtr> decoders_;
    std::vector<std::int64_t> lastFrame_; // each track's last sound frame's bytes
    FramePtr frame_;
    PacketPtr packet_;
    std::vector<unsigned char> unit_, framed_;
};

// A top-level box header at `pos`: its type and length (to the end of the
// bytes for a length never written); nothing where none is.
struct BoxHead {
    char type[5] = {};
    std::int64_t length = 0, header = 8;
};
std::optional<BoxHead> boxHeadAt(ByteSource &src, std::int64_t pos) {
    const std::int64_t size = src.size();
    unsigned char h[16] = {};
    if (pos + 8 > size || src.read(pos, h, 16) < 8)
        return std::nullopt;
    BoxHead box;
    std::memcpy(box.type, h + 4, 4);
    box.length = std::int64_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    if (box.length == 1) {
        box.length = 0;
        for (int i = 8; i < 16; ++i)
            box.length = box.length << 8 | h[i];
        box.header = 16;
    } else if (box.length == 0) {
        box.length = size - pos;
    }
    static const char *const kTopLevel[] = {"ftyp", "mdat", "moov", "moof", "free", "skip",
                                            "wide", "uuid", "sidx", "styp", "mfra", "pdin"};
    const bool known = std::any_of(std::begin(kTopLevel), std::end(kTopLevel),
                                   [&](const char *t) { return std::memcmp(t, h + 4, 4) == 0; });
    if (!known || box.length < box.header)
        return std::nullopt;
    return box;
}

// Where the media data lie: the contents of the top-level mdat boxes in
// file order, each to its declared end or (a length never written, or past
// the bytes) to the end of the file. Where the file's first bytes were
// blanked, the boxes are walked from the first header found after them.
std::vector<std::pair<std::int64_t, std::int64_t>> mediaData(ByteSource &src) {
    const std::int64_t size = src.size();
    std::vector<std::pair<std::int64_t, std::int64_t>> data;
    std::int64_t pos = 0;
    if (!boxHeadAt(src, 0)) {
        pos = -1;
        std::vector<unsigned char> b;
        const std::int64_t reach = std::min<std::int64_t>(size, std::int64_t(16) << 20);
        for (std::int64_t from = 0; from < reach && pos < 0; from += 1 << 16) {
            const std::int64_t n = std::min<std::int64_t>(reach - from, (1 << 16) + 8);
            if (readInto(src, from, std::size_t(n), b) != n)
                break;
            for (std::int64_t i = 4; i + 4 <= n && pos < 0; ++i)
                if ((std::memcmp(&b[std::size_t(i)], "mdat", 4) == 0 ||
                     std::memcmp(&b[std::size_t(i)], "moov", 4) == 0 ||
                     std::memcmp(&b[std::size_t(i)], "moof", 4) == 0 ||
                     std::memcmp(&b[std::size_t(i)], "free", 4) == 0) &&
                    boxHeadAt(src, from + i - 4))
                    pos = from + i - 4;
        }
        if (pos < 0)
            return data;
    }
    while (pos + 8 <= size) {
        const std::optional<BoxHead> box = boxHeadAt(src, pos);
        if (!box)
            break;
        if (std::memcmp(box->type, "mdat", 4) == 0)
            data.emplace_back(pos + box->header, std::min(size, pos + box->length));
        pos += box->length;
    }
    return data;
}

// NAL unit payload bytes without their emulation prevention bytes.
std::string unescaped(const unsigned char *p, std::size_t n) {
    std::string out;
    out.reserve(n);
    int zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(char(p[i]));
    }
    return out;
}

void appendBig(std::string &to, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        to.push_back(char((value >> (8 * i)) & 0xff));
}

bool setExtradata(AVCodecParameters &par, const std::string &bytes) {
    par.extradata =
        static_cast<std::uint8_t *>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par.extradata)
        return false;
    std::memcpy(par.extradata, bytes.data(), bytes.size());
    par.extradata_size = int(bytes.size());
    return true;
}

// A video track from the parameter sets that the first NAL units of the
// data carry (cameras that repeat them before every key picture): H.264's
// SPS and PPS as an avcC, HEVC's VPS, SPS and PPS as an hvcC whose profile
// fields are the SPS's own.
std::optional<Track> videoFromData(ByteSource &src, std::int64_t begin, std::int64_t end) {
    std::vector<std::string> avc[2], hevc[3]; // SPS, PPS; VPS, SPS, PPS
    std::int64_t pos = begin;
    std::vector<unsigned char> unit;
    for (int units = 0; units < 64 && pos + 6 <= end; ++units) {
        unsigned char h[4];
        if (src.read(pos, h, 4) != 4)
            break;
        const std::size_t length = mediacheck::walk::nalLengthAt(h, 4);
        if (length < 2 || length > (1u << 20) || pos + 4 + std::int64_t(length) > end ||
            readInto(src, pos + 4, length, unit) != std::int64_t(length) || (unit[0] & 0x80))
            break;
        const unsigned avcType = unit[0] & 0x1f, hevcType = (unit[0] >> 1) & 0x3f;
        const std::string bytes(reinterpret_cast<const char *>(unit.data()), length);
        if (avcType == 7 || avcType == 8)
            avc[avcType - 7].push_back(bytes);
        if (hevcType >= 32 && hevcType <= 34 && unit[1] == 1)
            hevc[hevcType - 32].push_back(bytes);
        pos += 4 + std::int64_t(length);
    }
    Track t;
    t.params.reset(avcodec_parameters_alloc());
    if (!t.params)
        return std::nullopt;
    t.params->codec_type = AVMEDIA_TYPE_VIDEO;
    t.coding = Coding::Nal;
    std::string config;
    if (!hevc[0].empty() && !hevc[1].empty() && !hevc[2].empty()) {
        // The SPS's profile, tier and level: 12 bytes after its first.
        const std::string sps = unescaped(
            reinterpret_cast<const unsigned char *>(hevc[1][0].data()), hevc[1][0].size());
        if (sps.size() < 15)
            return std::nullopt;
        config.push_back(1);
        config += sps.substr(3, 12);
        appendBig(config, 0xf000, 2); // no minimum spatial segmentation
        config += "\xfc\xfd\xf8\xf8"; // parallelism, 4:2:0 and 8 bits as the usual
        config.append(2, '\0');       // no frame rate
        config.push_back(char(0x0f)); // one temporal layer, lengths of 4 bytes
        config.push_back(3);
        for (int k = 0; k < 3; ++k) {
            config.push_back(char(0x80 | (32 + k)));
            appendBig(config, hevc[k].size(), 2);
            for (const std::string &nal : hevc[k]) {
                appendBig(config, nal.size(), 2);
                config += nal;
            }
        }
        t.params->codec_id = AV_CODEC_ID_HEVC;
        t.hevc = true;
    } else if (!avc[0].empty() && !avc[1].empty() && avc[0][0].size() >= 4) {
        const std::string &sps = avc[0][0];
        config = {1, sps[1], sps[2], sps[3], char(0xff), char(0xe0 | avc[0].size())};
        for (const std::string &nal : avc[0]) {
            appendBig(config, nal.size(), 2);
            config += nal;
        }
        config.push_back(char(avc[1].size()));
        for (const std::string &nal : avc[1]) {
            appendBig(config, nal.size(), 2);
            config += nal;
        }
        t.params->codec_id = AV_CODEC_ID_H264;
    } else {
        return std::nullopt;
    }
    if (!setExtradata(*t.params, config))
        return std::nullopt;
    if (!t.hevc)
        readAvcConfig(t);
    t.lengthSize = 4;
    t.timeBase = {1, 90000};
    return t;
}

// An AAC track of the usual setup: low complexity, `rate` and `channels`.
Track aacGuess(int rate, int channels) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                 24000, 22050, 16000, 12000, 11025, 8000};
    int index = 4;
    for (int i = 0; i < int(std::size(kRates)); ++i)
        if (kRates[i] == rate)
            index = i;
    Track t;
    t.params.reset(avcodec_parameters_alloc());
    if (!t.params)
        return t;
    t.params->codec_type = AVMEDIA_TYPE_AUDIO;
    t.params->codec_id = AV_CODEC_ID_AAC;
    t.params->sample_rate = rate;
    av_channel_layout_default(&t.params->ch_layout, channels);
    const std::string config = {char(2 << 3 | index >> 1), char((index & 1) << 7 | channels << 3)};
    if (!setExtradata(*t.params, config))
        t.params.reset();
    t.coding = Coding::Frames;
    t.timeBase = {1, rate};
    t.duration = 1024;
    t.largest = 768 * channels;
    return t;
}

Track copyOf(const Track &t) {
    Track c;
    c.params.reset(avcodec_parameters_alloc());
    if (c.params && avcodec_parameters_copy(c.params.get(), t.params.get()) < 0)
        c.params.reset();
    c.timeBase = t.timeBase;
    c.coding = t.coding;
    c.hevc = t.hevc;
    c.lengthSize = t.lengthSize;
    c.ppsIds = t.ppsIds;
    c.duration = t.duration;
    c.largest = t.largest;
    c.blockAlign = t.blockAlign;
    c.runs = t.runs;
    return c;
}

// Without a reference, the tracks the data tell: a video track from the
// parameter sets they carry, and AAC sound of the usual setups, tried by
// how far the samples then reach (the rates that share their coding tables
// told apart by the pictures' timing, where the stream gives it). `words`
// says what was read and what was guessed.
std::optional<Reference> referenceFromData(ByteSource &src, std::int64_t begin, std::int64_t end,
                                           const std::atomic<bool> *cancel, std::string &words) {
    constexpr std::int64_t kTrial = std::int64_t(128) << 10;
    std::optional<Track> video = videoFromData(src, begin, end);
    AVRational rate{0, 1};
    if (video) {
        // The size and frame rate, from the first pictures decoded.
        Reference alone;
        alone.tracks.push_back(copyOf(*video));
        Splitter trial(src, alone);
        trial.split(begin, end, kTrial, cancel);
        const AVCodec *codec = avcodec_find_decoder(video->params->codec_id);
        CodecPtr c(avcodec_alloc_context3(codec));
        if (codec && c && avcodec_parameters_to_context(c.get(), video->params.get()) >= 0 &&
            (c->thread_count = 1, avcodec_open2(c.get(), codec, nullptr) >= 0)) {
            FramePtr frame(av_frame_alloc());
            PacketPtr packet(av_packet_alloc());
            std::vector<unsigned char> bytes;
            int decoded = 0;
            for (const Sample &sample : trial.samples) {
                if (decoded > 0 || !frame || !packet ||
                    readInto(src, sample.at, std::size_t(sample.size), bytes) != sample.size)
                    break;
                packet->data = bytes.data();
                packet->size = int(sample.size);
                avcodec_send_packet(c.get(), packet.get());
                while (avcodec_receive_frame(c.get(), frame.get()) >= 0) {
                    ++decoded;
                    av_frame_unref(frame.get());
                }
            }
            avcodec_send_packet(c.get(), nullptr);
            while (frame && avcodec_receive_frame(c.get(), frame.get()) >= 0) {
                ++decoded;
                av_frame_unref(frame.get());
            }
            if (c->width > 0 && c->height > 0) {
                video->params->width = c->width;
                video->params->height = c->height;
                video->params->format = c->pix_fmt;
                video->params->profile = c->profile;
                video->params->level = c->level;
            }
            if (c->framerate.num > 0 && c->framerate.den > 0)
                rate = c->framerate;
        }
    }
    struct Candidate {
        Reference ref;
        std::int64_t reach = 0;
        double videoSeconds = 0, audioSeconds = 0;
        std::string sound;
    };
    std::vector<Candidate> tried;
    const auto consider = [&](std::optional<Track> sound, const std::string &soundWords) {
        Candidate c;
        if (video)
            c.ref.tracks.push_back(copyOf(*video));
        if (sound)
            c.ref.tracks.push_back(std::move(*sound));
        if (c.ref.tracks.empty())
            return;
        Splitter trial(src, c.ref);
        c.reach = trial.split(begin, end, kTrial, cancel) - begin;
        for (const Sample &sample : trial.samples) {
            if (c.ref.tracks[std::size_t(sample.track)].params->codec_type == AVMEDIA_TYPE_VIDEO)
                c.videoSeconds += rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
            else
                c.audioSeconds += double(sample.duration) /
                                  c.ref.tracks[std::size_t(sample.track)].params->sample_rate;
        }
        c.sound = soundWords;
        tried.push_back(std::move(c));
    };
    consider(std::nullopt, "");
    for (int r : {44100, 48000, 32000, 24000, 22050, 16000, 12000, 11025, 8000})
        for (int channels : {2, 1}) {
            if (cancel && cancel->load())
                return std::nullopt;
            consider(aacGuess(r, channels), "AAC at " + std::to_string(r) + " Hz, " +
                                                (channels == 2 ? "2 channels" : "1 channel"));
        }
    Candidate *best = nullptr;
    for (Candidate &c : tried) {
        if (c.reach <= 0)
            continue;
        if (!best || c.reach > best->reach) {
            best = &c;
        } else if (c.reach == best->reach && c.videoSeconds > 0 && c.audioSeconds > 0 &&
                   best->audioSeconds > 0) {
            // Sound as long as the pictures it goes with.
            if (std::abs(c.audioSeconds - c.videoSeconds) <
                std::abs(best->audioSeconds - best->videoSeconds))
                best = &c;
        }
    }
    if (!best)
        return std::nullopt;
    Reference ref = std::move(best->ref);
    // The pictures' timing: the stream's, else as long as the sound.
    std::string timing;
    for (Track &t : ref.tracks) {
        if (t.params->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (rate.num <= 0) {
            double fps = 30;
            if (best->audioSeconds > 0) {
                Splitter count(src, ref);
                count.split(begin, end, kTrial, cancel);
                int frames = 0;
                for (const Sample &sample : count.samples)
                    frames += &ref.tracks[std::size_t(sample.track)] == &t;
                fps = frames / best->audioSeconds;
            }
            static const double kRates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
            double nearest = kRates[0];
            for (double k : kRates)
                if (std::abs(k - fps) < std::abs(nearest - fps))
                    nearest = k;
            rate = av_d2q(nearest, 60000);
            char text[64];
            std::snprintf(text, sizeof text, "; its frame rate guessed: %g per second", nearest);
            timing = text;
        }
        t.duration = av_rescale(90000, rate.den, rate.num);
    }
    words = std::string("the tracks' setup read from the data (") +
            (video ? (video->hevc ? "HEVC" : "H.264") + std::string(" parameter sets in the stream")
                   : std::string("no pictures")) +
            ")" + (best->sound.empty() ? "" : "; its sound's setup guessed: " + best->sound) +
            timing;
    return ref;
}

// The presentation order of a track's pictures, from their picture order
// counts as FFmpeg's parser reads them from the slice headers: the index
// of each in presentation order, counted across the stretches between
// pictures that reset the count.
std::vector<std::int64_t> presentationOrder(ByteSource &src, const Track &t,
                                            const std::vector<const Sample *> &pictures) {
    std::vector<std::int64_t> order(pictures.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::int64_t(i);
    if (t.coding != Coding::Nal)
        return order;
    std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(t.params->codec_id));
    CodecPtr c(avcodec_alloc_context3(nullptr));
    if (!parser || !c || avcodec_parameters_to_context(c.get(), t.params.get()) < 0)
        return order;
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<int> poc(pictures.size(), 0);
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Sample &s = *pictures[i];
        if (readInto(src, s.at, std::size_t(s.size), bytes) != s.size)
            return order;
        std::uint8_t *out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser.get(), c.get(), &out, &outSize, bytes.data(), int(s.size),
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        poc[i] = parser->output_picture_number;
    }
    // Stretches from one key picture to the next, sorted by their counts.
    for (std::size_t from = 0; from < pictures.size();) {
        std::size_t to = from + 1;
        while (to < pictures.size() && !(pictures[to]->key && poc[to] <= poc[from]))
            ++to;
        std::vector<std::size_t> idx;
        for (std::size_t k = from; k < to; ++k)
            idx.push_back(k);
        std::stable_sort(idx.begin(), idx.end(),
                         [&](std::size_t a, std::size_t b) { return poc[a] < poc[b]; });
        for (std::size_t k = 0; k < idx.size(); ++k)
            order[idx[k]] = std::int64_t(from + k);
        from = to;
    }
    return order;
}

std::string secondsWords(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.95 ? "%.2f s" : "%.1f s", seconds);
    return text;
}

} // namespace

std::vector<std::string> referenceCandidates(const std::string &path,
                                             const std::vector<std::string> &named,
                                             const std::vector<std::string> &others,
                                             mediacheck::Container family) {
    const auto ofFamily = [family](std::string_view name) {
        const mediacheck::Format *f = mediacheck::formatOfName(name);
        return f && f->container == family;
    };
    std::vector<std::string> found = named;
    std::vector<std::string> pool = others;
    for (std::string &p : files::filesIn(std::string(files::splitPath(path).first), ofFamily))
        pool.push_back(std::move(p));
    // The nearest in time first: the same device's recordings lie together.
    std::int64_t when = 0;
    files::modificationTime(path, when);
    std::vector<std::pair<std::int64_t, std::string>> timed;
    const std::string self = files::absolutePath(path);
    for (const std::string &p : pool) {
        if (!ofFamily(files::splitPath(p).second) || files::absolutePath(p) == self)
            continue;
        std::int64_t t = 0;
        files::modificationTime(p, t);
        timed.emplace_back(t > when ? t - when : when - t, p);
    }
    std::sort(timed.begin(), timed.end());
    for (const auto &[distance, p] : timed)
        if (std::find(found.begin(), found.end(), p) == found.end())
            found.push_back(p);
    return found;
}

Attempt rebuildIsoIndex(const Original &original, files::NewFile &out,
                        const std::vector<std::string> &references) {
    Attempt attempt;
    mediacheck::LoggedErrors quiet; // the trial decodes' complaints are expected
    const auto data = mediaData(original.bytes);
    if (data.empty()) {
        attempt.failure = "no media data were found";
        return attempt;
    }
    // The first box of media data tells how the tracks were written.
    const auto [begin, end] = data.front();

    // The reference whose tracks the first megabytes of the data fit best.
    constexpr std::int64_t kTrial = std::int64_t(4) << 20;
    constexpr std::size_t kMostTried = 12;
    std::optional<Reference> best;
    std::int64_t bestReach = 0;
    bool bestDecodes = false;
    std::size_t tried = 0;
    for (const std::string &path : references) {
        if (tried >= kMostTried || (original.cancel && original.cancel->load()))
            break;
        std::optional<Reference> ref = readReference(path, original.cancel);
        if (!ref)
            continue;
        ++tried;
        Splitter trial(original.bytes, *ref);
        const std::int64_t reach = trial.split(begin, end, kTrial, original.cancel) - begin;
        const bool decodes = reach > 0 && trial.picturesDecode(quiet);
        if (decodes > bestDecodes || (decodes == bestDecodes && reach > bestReach)) {
            bestReach = reach;
            bestDecodes = decodes;
            best = std::move(ref);
        }
        if (decodes && reach >= std::min(kTrial, end - begin))
            break;
    }
    if (original.cancel && original.cancel->load()) {
        attempt.cancelled = true;
        return attempt;
    }
    // Without a reference (or one that fits), what the data tell.
    std::string setup;
    if (!best || bestReach < std::min<std::int64_t>(std::int64_t(64) << 10, end - begin)) {
        std::string words;
        if (auto guessed = referenceFromData(original.bytes, begin, end, original.cancel, words)) {
            Splitter trial(original.bytes, *guessed);
            const std::int64_t reach = trial.split(begin, end, kTrial, original.cancel) - begin;
            if (reach > bestReach) {
                best = std::move(guessed);
                bestReach = reach;
                setup = words;
            }
        }
    }
    if (original.cancel && original.cancel->load()) {
        attempt.cancelled = true;
        return attempt;
    }
    if (!best) {
        attempt.failure = "its index is missing, its data do not tell how its tracks were "
                          "written, and no file of the same camera or program lies beside it "
                          "to tell it";
        return attempt;
    }
    if (setup.empty())
        setup = "the tracks' setup taken from " + std::string(files::splitPath(best->path).second);

    // Every box of media data, one after another (a fragmented file's).
    Splitter splitter(original.bytes, *best);
    std::int64_t left = 0, whole = 0;
    for (const auto &[from, to] : data) {
        left += to - splitter.split(from, to, 0, original.cancel);
        whole += to - from;
    }
    if (original.cancel && original.cancel->load()) {
        attempt.cancelled = true;
        return attempt;
    }
    const Reference &ref = *best;
    std::vector<std::vector<const Sample *>> byTrack(ref.tracks.size());
    for (const Sample &s : splitter.samples)
        byTrack[std::size_t(s.track)].push_back(&s);
    // Pictures before the first key picture cannot be decoded.
    for (std::size_t i = 0; i < ref.tracks.size(); ++i) {
        if (ref.tracks[i].params->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        auto &v = byTrack[i];
        const auto key = std::find_if(v.begin(), v.end(), [](const Sample *s) { return s->key; });
        v.erase(v.begin(), key);
    }
    if (std::all_of(byTrack.begin(), byTrack.end(), [](const auto &v) { return v.empty(); })) {
        attempt.failure = "no sample of the tracks of " +
                          std::string(files::splitPath(ref.path).second) +
                          " was found in its media data";
        return attempt;
    }

    MuxOutput mux;
    std::string why = mux.open(out, original.path, nullptr);
    if (!why.empty()) {
        attempt.failure = why;
        return attempt;
    }
    std::vector<AVStream *> streams(ref.tracks.size(), nullptr);
    for (std::size_t i = 0; i < ref.tracks.size(); ++i) {
        if (byTrack[i].empty())
            continue;
        streams[i] = mux.newStreamLike(*ref.tracks[i].params);
        if (!streams[i]) {
            attempt.failure = "out of memory";
            return attempt;
        }
        streams[i]->time_base = ref.tracks[i].timeBase;
    }
    why = mux.writeHeader();
    if (!why.empty()) {
        attempt.failure = why;
        return attempt;
    }

    // Timestamps: pictures one duration apart in decoding order, presented
    // in the order of their counts (delayed by the deepest reordering);
    // sound as long as its frames decode.
    std::int64_t frames = 0;
    double videoSeconds = 0, audioSeconds = 0;
    std::int64_t kept = 0;
    std::vector<PacketPtr> packets;
    for (std::size_t i = 0; i < ref.tracks.size(); ++i) {
        const Track &t = ref.tracks[i];
        const auto &v = byTrack[i];
        if (v.empty())
            continue;
        const bool video = t.params->codec_type == AVMEDIA_TYPE_VIDEO;
        std::vector<std::int64_t> shown;
        std::int64_t delay = 0;
        std::int64_t step = t.duration > 0 ? t.duration : 1;
        if (video) {
            shown = presentationOrder(original.bytes, t, v);
            for (std::size_t k = 0; k < v.size(); ++k)
                delay = std::max(delay, std::int64_t(k) - shown[k]);
        }
        const int rate = t.params->sample_rate > 0 ? t.params->sample_rate : 1;
        std::int64_t audioAt = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            const Sample &s = *v[k];
            PacketPtr p(av_packet_alloc());
            if (!p || av_new_packet(p.get(), int(s.size)) < 0) {
                attempt.failure = "out of memory";
                return attempt;
            }
            if (original.bytes.read(s.at, p->data, std::size_t(s.size)) != s.size) {
                attempt.failure = "its bytes could not be read";
                return attempt;
            }
            p->stream_index = streams[i]->index;
            if (video) {
                p->dts = std::int64_t(k) * step;
                p->pts = (shown[k] + delay) * step;
                p->duration = step;
                if (s.key)
                    p->flags |= AV_PKT_FLAG_KEY;
            } else {
                const AVRational sampleRate{1, rate};
                p->dts = p->pts = av_rescale_q(audioAt, sampleRate, t.timeBase);
                p->duration = av_rescale_q(audioAt + s.duration, sampleRate, t.timeBase) - p->dts;
                audioAt += s.duration;
                p->flags |= AV_PKT_FLAG_KEY;
            }
            kept += s.size;
            av_packet_rescale_ts(p.get(), t.timeBase, streams[i]->time_base);
            packets.push_back(std::move(p));
        }
        if (video) {
            frames += std::int64_t(v.size());
            videoSeconds =
                std::max(videoSeconds, double(v.size()) * double(step) * av_q2d(t.timeBase));
        } else {
            audioSeconds = std::max(audioSeconds, double(audioAt) / rate);
        }
    }
    // Written in the order of their decoding times, the tracks interleaved.
    std::stable_sort(packets.begin(), packets.end(), [&](const PacketPtr &a, const PacketPtr &b) {
        return av_compare_ts(a->dts, mux.format()->streams[a->stream_index]->time_base, b->dts,
                             mux.format()->streams[b->stream_index]->time_base) < 0;
    });
    for (PacketPtr &p : packets) {
        why = mux.write(p.get());
        if (!why.empty()) {
            attempt.failure = why;
            return attempt;
        }
    }
    why = mux.finish();
    if (!why.empty()) {
        attempt.failure = why;
        return attempt;
    }

    attempt.written = true;
    attempt.action = kIndexRebuilt;
    const double seconds = std::max(videoSeconds, audioSeconds);
    std::string words = "recovered " + secondsWords(seconds);
    if (frames > 0 && audioSeconds > 0)
        words += ": " + std::to_string(frames) + " frames and " + secondsWords(audioSeconds) +
                 " of sound";
    else if (frames > 0)
        words += ": " + std::to_string(frames) + " frames";
    // What lies after the last sample found: torn, or not media at all.
    if (left > 0 && kept > 0) {
        const int share = int(left * 100 / std::max<std::int64_t>(whole, 1));
        words += share < 1 ? "; its last sample could not be read whole"
                           : "; the last " + std::to_string(share) +
                                 " % of its media data could not be read (torn, blank or not "
                                 "media)";
    }
    words += "; " + setup;
    attempt.details = words;
    attempt.keptPercent = whole > 0 ? int(std::clamp<std::int64_t>(kept * 100 / whole, 0, 100)) : 0;
    return attempt;
}

} // namespace mendora::repair::detail
