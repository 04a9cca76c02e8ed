// FLAC written by hand: every frame whose CRC-16 holds is kept as it is
// (its header renumbered where frames before it were left out); a lost
// frame is left out (Skip damaged, Cut from the first) or stands as silence
// of its length (Rebuild, Conceal), so that the sound keeps its time.
// STREAMINFO is written anew (block and frame sizes, total samples, the MD5
// of the new audio), the seek table rebuilt, and the Vorbis comments,
// pictures, cue sheet, application blocks and padding kept as they were.
#include "mediacheck/ByteSource.h"
#include "mediacheck/FlacFrames.h"
#include "mediacheck/WalkReader.h"
#include "repair/Attempt.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/crc.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace mendora::repair::detail {

namespace {

namespace flac = mediacheck::flac;
using mediacheck::walk::Reader;

// Metadata blocks larger than this are not copied (no real tag or picture is).
constexpr std::int64_t kLargestBlock = std::int64_t(16) << 20;
// Frames larger than this are not real.
constexpr std::int64_t kLargestFrame = std::int64_t(16) << 20;
// A seek point every ten seconds.
constexpr std::int64_t kSeekSeconds = 10;

// Filled from STREAMINFO when it is present; FlacSource::read completes any missing part from the
// first whole frame.
struct StreamInfo {
    std::int64_t rate = 0;
    int channels = 0;
    int bits = 0;
    std::int64_t blockSize = 0; // the fixed block size, where there is one
    std::int64_t total = 0;     // declared samples; 0: unknown
};

// A frame found in the original: its bytes, header and whether its CRC-16 holds.
struct Frame {
    // at and end are byte offsets in the original. end is where the next header was found, or the
    // audio end when none follows.
    std::int64_t at = 0, end = 0;
    flac::FrameHeader header;
    bool whole = false;
    // The frame's first sample, taken from its number: the number itself for variable block sizes,
    // or the number times the fixed block size otherwise. For example, frame 10 with a block size
    // of 4096 starts at sample 40960.
    std::int64_t firstSample = 0;
};

// What the copy holds, in order: an original frame, or silence.
struct Piece {
    const Frame *frame = nullptr; // null: silence
    // For a frame this is its block size; for silence it is the gap in samples.
    std::int64_t samples = 0;
};

// Parses the original once. read() walks the metadata chain and then scans the frames; the
// accessors mean something only after read() returns true, and the Reader must outlive the object.
class FlacSource {
public:
    explicit FlacSource(Reader &r) : r_(r) {}

    // Reads the metadata and finds every frame; false (with `why`) when
    // nothing of a FLAC stream is there.
    bool read(std::string &why) {
        // Everything before this position is copied verbatim ahead of "fLaC" in the new file.
        std::int64_t pos = flac::afterTags(r_);
        prefixEnd_ = pos;
        end_ = flac::audioEnd(r_);
        unsigned char h[4];
        std::int64_t framesFrom = pos;
        // Without the "fLaC" marker, the metadata counts as lost and frames are searched for from
        // the same position.
        if (r_.get(pos, h, 4) == 4 && std::equal(h, h + 4, "fLaC")) {
            pos += 4;
            for (bool last = false; !last;) {
                unsigned char b[4];
                if (r_.get(pos, b, 4) != 4)
                    break;
                last = b[0] & 0x80;
                const int type = b[0] & 0x7f;
                // The block length is a 24-bit big-endian value; for example, the bytes 00 01 0A
                // give 266.
                const std::int64_t length = b[1] << 16 | b[2] << 8 | b[3];
                // Type 127 is invalid, a block reaching past the audio end cannot be real, and
                // STREAMINFO must be 34 bytes. Any of these ends the chain, and frames are then
                // searched for from this block.
                if (type == 127 || pos + 4 + length > end_ || (type == 0 && length != 34))
                    break; // the chain is broken: the frames are looked for
                // STREAMINFO and the seek table are written anew, so only other blocks no larger
                // than kLargestBlock are remembered, by position; larger ones are dropped.
                if (type == 0)
                    streamInfo(pos + 4);
                else if (type == 3)
                    seekTable_ = true;
                else if (type != 3 && length <= kLargestBlock)
                    blocks_.push_back({b[0] & 0x7fu, pos + 4, length});
                pos += 4 + length;
            }
            framesFrom = pos;
            // header_ is set only when STREAMINFO supplied a rate. Otherwise the stream counts as
            // having lost its metadata and gets a seek table.
            header_ = info_.rate > 0;
        }
        findFrames(framesFrom);
        if (frames_.empty()) {
            why = "no frame of its sound is left whole";
            return false;
        }
        // What the frames say where STREAMINFO is lost.
        const auto whole =
            std::find_if(frames_.begin(), frames_.end(), [](const Frame &f) { return f.whole; });
        if (whole == frames_.end()) {
            why = "no frame of its sound is left whole";
            return false;
        }
        const Frame &first = *whole;
        if (info_.rate <= 0) {
            unsigned char hb[flac::kLongestHeader];
            const std::size_t got = r_.get(first.at, hb, sizeof hb);
            // The header ends with its CRC-8 byte, preceded by 1 extra rate byte for code 12 or 2
            // for codes 13 and above. extra is where the rate bytes start; for example, an 8-byte
            // header with code 12 gives 8 - 1 - 1 = 6.
            const std::size_t extra = first.header.length - 1 -
                                      (first.header.rateCode == 12   ? 1
                                       : first.header.rateCode >= 13 ? 2
                                                                     : 0);
            // The rate is read only if the fetched header bytes reach past the offset of its rate
            // bytes.
            info_.rate = got > extra + 1 ? flac::sampleRate(first.header.rateCode, hb + extra) : 0;
        }
        if (info_.channels <= 0)
            info_.channels = first.header.channels();
        if (info_.bits <= 0)
            info_.bits = flac::sampleSize(first.header.sampleSizeCode);
        if (info_.rate <= 0 || info_.bits <= 0) {
            why = "its stream header is lost, and its frames do not say their format";
            return false;
        }
        // A frame's block size is used as the fixed size only when STREAMINFO gave none and that
        // frame is not variable-block.
        if (info_.blockSize <= 0 && !first.header.variable)
            info_.blockSize = first.header.blockSize;
        for (Frame &f : frames_)
            f.firstSample = f.header.variable ? std::int64_t(f.header.number)
                                              : std::int64_t(f.header.number) * info_.blockSize;
        return true;
    }

    const StreamInfo &info() const { return info_; }
    const std::vector<Frame> &frames() const { return frames_; }
    struct Block {
        unsigned type;
        std::int64_t at, length;
    };
    const std::vector<Block> &blocks() const { return blocks_; }
    std::int64_t prefixEnd() const { return prefixEnd_; }
    std::int64_t end() const { return end_; }
    // Whether it had a seek table, or lost its metadata (and what it had).
    bool wantsSeekTable() const { return seekTable_ || !header_; }

private:
    // Reads only the first 18 bytes of STREAMINFO, which hold the block sizes, rate, channels,
    // bits and total. The frame sizes and MD5 are written anew later.
    void streamInfo(std::int64_t at) {
        unsigned char s[18];
        if (r_.get(at, s, 18) != 18)
            return;
        const std::int64_t minBlock = s[0] << 8 | s[1], maxBlock = s[2] << 8 | s[3];
        // A 20-bit rate, channels minus one in 3 bits and bits minus one in 5 bits are packed
        // across bytes 10 to 13; for example, 44100 Hz stereo 16-bit reads 0A C4 42 F0.
        info_.rate = s[10] << 12 | s[11] << 4 | s[12] >> 4;
        info_.channels = ((s[12] >> 1) & 7) + 1;
        info_.bits = ((s[12] & 1) << 4 | s[13] >> 4) + 1;
        // The total sample count is 36 bits: the low nibble of byte 13 followed by bytes 14 to 17.
        info_.total = std::int64_t(s[13] & 15) << 32 | std::int64_t(s[14]) << 24 | s[15] << 16 |
                      s[16] << 8 | s[17];
        // A minimum equal to the maximum, and at least 16, means a fixed block size; otherwise
        // blockSize stays 0 here.
        if (minBlock == maxBlock && minBlock >= 16)
            info_.blockSize = minBlock;
    }

    std::optional<flac::FrameHeader> headerAt(std::int64_t at) { return flac::headerAt(r_, at); }
    std::optional<std::pair<std::int64_t, flac::FrameHeader>>
    nextHeader(std::int64_t from, const flac::FrameHeader *f) {
        return flac::nextHeader(r_, from, end_, f);
    }
    bool crcHolds(std::int64_t from, std::int64_t to) {
        return flac::crcHolds(r_, from, to, chunk_);
    }

    // Starts at pos when a header is there, otherwise at the next header found; when there is
    // none, frames_ stays empty.
    void findFrames(std::int64_t pos) {
        auto current = headerAt(pos);
        if (!current) {
            const auto found = nextHeader(pos, nullptr);
            if (!found)
                return;
            pos = found->first;
            current = found->second;
        }
        while (pos < end_) {
            r_.tick();
            const std::int64_t after = pos + std::int64_t(current->length);
            // next is searched for with the current header given and any without it. any stands in
            // when next is not found.
            auto next = nextHeader(after, &*current);
            const auto any = nextHeader(after, nullptr);
            if (!next)
                next = any;
            Frame f;
            f.at = pos;
            f.header = *current;
            f.end = next ? next->first : end_;
            // A frame is whole only if it is no larger than kLargestFrame and its CRC-16 over
            // [pos, end) holds.
            f.whole = f.end - pos <= kLargestFrame && crcHolds(pos, f.end);
            // A frame that ends where another begins out of turn (bytes
            // repeated after it, or a frame's start written over it); a
            // broken one ends there too, so that a whole copy of the next
            // frame (repeated bytes hold one) is looked at.
            if (!f.whole && any && any->first < f.end) {
                f.end = any->first;
                f.whole = crcHolds(pos, any->first);
                next = any;
            }
            // Broken frames go into the list too, so that the repair can see where the damage
            // lies.
            frames_.push_back(f);
            if (!next)
                break;
            pos = next->first;
            current = next->second;
        }
    }

    Reader &r_;
    std::int64_t end_ = 0, prefixEnd_ = 0;
    StreamInfo info_;
    std::vector<Block> blocks_;
    std::vector<Frame> frames_;
    bool seekTable_ = false;
    bool header_ = false;
    // A 64 KiB buffer reused by every CRC check.
    std::array<unsigned char, 64 * 1024> chunk_{};
};

// The number in UTF-8's way, as frame headers write it.
std::string utf8Number(std::uint64_t v) {
    std::string out;
    if (v < 0x80)
        return std::string(1, char(v));
    int more = 1;
    // Each extra byte adds 5 bits of room: two bytes hold 11 bits and three hold 16, so more grows
    // while v reaches 2^(5*more+6), up to a 7-byte form.
    while (more < 6 && v >= (std::uint64_t(1) << (5 * more + 6)))
        ++more;
    // The lead byte has more+1 high one-bits followed by a zero: 0xC0 for two bytes, 0xE0 for
    // three. For example, 200 is written as 0xC3 0x88.
    const unsigned lead = (0xff00u >> (more + 1)) & 0xffu;
    out += char(lead | unsigned(v >> (6 * more)));
    for (int i = more - 1; i >= 0; --i)
        out += char(0x80 | ((v >> (6 * i)) & 0x3f));
    return out;
}

void putCrc16(std::string &frame) {
    const std::uint32_t crc =
        av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0,
               reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size());
    // FFmpeg's table gives the sum byte-swapped.
    frame += char(crc);
    // Writing the swapped sum's low byte first gives the big-endian CRC-16 that a FLAC frame ends
    // with.
    frame += char(crc >> 8);
}

// A CRC-8 over the whole header so far, appended as its last byte.
void putCrc8(std::string &header) {
    header += char(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0,
                          reinterpret_cast<const std::uint8_t *>(header.data()), header.size()));
}

// A frame's header with another number: its fixed bytes, the number, its
// size and rate bytes as they were, and a new CRC-8.
std::string renumbered(const unsigned char *h, const flac::FrameHeader &f, std::uint64_t number) {
    // The first four bytes hold the sync code, the blocking strategy, the block-size and rate
    // codes, and the channel and sample-size codes, none of which change.
    std::string out(reinterpret_cast<const char *>(h), 4);
    out += utf8Number(number);
    // tail is where the old number ended. The size and rate bytes from there up to the old CRC-8
    // are carried over; for example, numberAt 4, numberLength 2 and length 8 copy 8 - 1 - 6 = 1
    // byte.
    const std::size_t tail = f.numberAt + f.numberLength;
    out.append(reinterpret_cast<const char *>(h + tail), f.length - 1 - tail);
    putCrc8(out);
    return out;
}

// A frame of silence: every channel a constant zero.
std::string silentFrame(const unsigned char *model, const flac::FrameHeader &m,
                        std::uint64_t number, std::int64_t samples, const StreamInfo &info) {
    std::string h(reinterpret_cast<const char *>(model), 2);
    // Keeps the model's sync byte, and sets the second byte to 0xF8 plus the model's
    // blocking-strategy bit, so the number counts samples or frames as the model does.
    h[1] = char(0xf8 | (m.variable ? 1 : 0));
    // Block size given in 16 bits; channels independent; the model's rate
    // and sample size codes (with the rate's extra bytes).
    h += char(0x70 | m.rateCode);
    // The channel assignment is channels minus one (independent channels), and the sample-size
    // code sits in bits 3 to 1; stereo gives 0x10 plus that code shifted left by one.
    h += char((info.channels - 1) << 4 | m.sampleSizeCode << 1);
    h += utf8Number(number);
    // The block size is written as samples minus one, in 16 big-endian bits.
    h += char((samples - 1) >> 8);
    h += char(samples - 1);
    const std::size_t rateBytes = m.rateCode == 12 ? 1 : m.rateCode >= 13 ? 2 : 0;
    // The rate's extra bytes sit just before the model's CRC-8, so they are copied from that end
    // of the model.
    h.append(reinterpret_cast<const char *>(model) + m.length - 1 - rateBytes, rateBytes);
    putCrc8(h);
    // Each subframe: a header byte of zero (CONSTANT) and the value's bits.
    std::string bits;
    unsigned acc = 0;
    int n = 0;
    // Packs bits into bytes, most significant bit first.
    const auto put = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc = acc << 1 | ((value >> i) & 1);
            if (++n == 8) {
                bits += char(acc);
                acc = 0;
                n = 0;
            }
        }
    };
    for (int c = 0; c < info.channels; ++c) {
        // A subframe header byte of 0 means no padding bit, type CONSTANT and no wasted bits; it
        // is followed by the value 0 in info.bits bits.
        put(0, 8);
        put(0, info.bits);
    }
    // Pads with zeros to a byte boundary before the CRC-16; two 16-bit channels use 48 bits and
    // need no padding.
    if (n > 0)
        put(0, 8 - n);
    std::string frame = h + bits;
    putCrc16(frame);
    return frame;
}

// The FLAC decoder that hashes the new audio as STREAMINFO's MD5 does: each
// sample little-endian in the bytes its size takes, channels interleaved.
class AudioHash {
public:
    // The decoder gets a minimal STREAMINFO as extradata: block sizes 16 to 65535, the rate,
    // channels and bits packed as in the file, and everything else zero.
    explicit AudioHash(const StreamInfo &info) : info_(info), md5_(av_md5_alloc()) {
        av_md5_init(md5_.get());
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_FLAC);
        decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        // A STREAMINFO of the format for the decoder to start from.
        if (decoder_ && (decoder_->extradata = static_cast<std::uint8_t *>(
                             av_mallocz(34 + AV_INPUT_BUFFER_PADDING_SIZE)))) {
            std::uint8_t *s = decoder_->extradata;
            s[0] = 0, s[1] = 16, s[2] = 0xff, s[3] = 0xff;
            // Uses the same packing as bytes 10 to 17 of STREAMINFO, with a total sample count of
            // 0 (unknown).
            const std::uint64_t packed = std::uint64_t(info.rate) << 44 |
                                         std::uint64_t(info.channels - 1) << 41 |
                                         std::uint64_t(info.bits - 1) << 36;
            for (int k = 0; k < 8; ++k)
                s[10 + k] = std::uint8_t(packed >> (56 - 8 * k));
            decoder_->extradata_size = 34;
            // If the decoder cannot open, decoder_ is null and every add fails, so the repair
            // stops at its first frame.
            if (avcodec_open2(decoder_.get(), codec, nullptr) < 0)
                decoder_.reset();
        } else {
            decoder_.reset();
        }
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
    }

    // False when the frame does not decode to its samples.
    bool add(const std::string &bytes, std::int64_t samples) {
        if (!decoder_ || !packet_ || !frame_ || av_new_packet(packet_.get(), int(bytes.size())) < 0)
            return false;
        std::copy(bytes.begin(), bytes.end(), packet_->data);
        if (avcodec_send_packet(decoder_.get(), packet_.get()) < 0)
            return false;
        av_packet_unref(packet_.get());
        std::int64_t got = 0;
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            hash(*frame_);
            got += frame_->nb_samples;
            av_frame_unref(frame_.get());
        }
        return got == samples;
    }

    std::array<std::uint8_t, 16> digest() {
        std::array<std::uint8_t, 16> d{};
        av_md5_final(md5_.get(), d.data());
        return d;
    }

private:
    // The decoder left-aligns samples in 16 or 32 bits, and shifting right by the unused bits
    // restores the stream's own value. For example, 24-bit audio in S32 is shifted by 8 and hashed
    // as 3 little-endian bytes.
    void hash(const AVFrame &f) {
        const bool wide = f.format == AV_SAMPLE_FMT_S32 || f.format == AV_SAMPLE_FMT_S32P;
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f.format));
        const int shift = (wide ? 32 : 16) - info_.bits;
        const int bytes = (info_.bits + 7) / 8;
        const int channels = f.ch_layout.nb_channels;
        buffer_.resize(std::size_t(f.nb_samples) * std::size_t(channels) * std::size_t(bytes));
        std::size_t o = 0;
        for (int i = 0; i < f.nb_samples; ++i)
            for (int c = 0; c < channels; ++c) {
                // Planar formats index each channel's plane by sample, while packed formats
                // interleave the channels in plane 0.
                const int index = planar ? i : i * channels + c;
                const std::uint8_t *plane = f.extended_data[planar ? c : 0];
                std::int32_t v = wide ? reinterpret_cast<const std::int32_t *>(plane)[index]
                                      : reinterpret_cast<const std::int16_t *>(plane)[index];
                v >>= shift;
                for (int b = 0; b < bytes; ++b)
                    buffer_[o++] = std::uint8_t(std::uint32_t(v) >> (8 * b));
            }
        av_md5_update(md5_.get(), buffer_.data(), buffer_.size());
    }

    struct CodecFree {
        void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
    };
    struct PacketFree {
        void operator()(AVPacket *p) const { av_packet_free(&p); }
    };
    struct FrameFree {
        void operator()(AVFrame *f) const { av_frame_free(&f); }
    };
    struct Md5Free {
        void operator()(AVMD5 *m) const { av_free(m); }
    };
    const StreamInfo &info_;
    std::unique_ptr<AVMD5, Md5Free> md5_;
    std::unique_ptr<AVCodecContext, CodecFree> decoder_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::vector<std::uint8_t> buffer_;
};

// A metadata block header: the last-block flag in the top bit, a 7-bit type, then a 24-bit
// big-endian length.
std::string blockHeader(unsigned type, std::int64_t length, bool last) {
    std::string b(4, '\0');
    b[0] = char(type | (last ? 0x80 : 0));
    b[1] = char(length >> 16);
    b[2] = char(length >> 8);
    b[3] = char(length);
    return b;
}

} // namespace

// Reads the original through FlacSource and builds the list of pieces. It writes the frames from
// framesAt onward, then writes the head (prefix, STREAMINFO, seek table and kept blocks) at offset
// 0, because STREAMINFO's sizes and MD5 are known only after the frames are written.
Attempt repairFlac(const Original &original, files::NewFile &out, int strategy) {
    Attempt attempt;
    attempt.action = actionWords(strategy);
    Reader r(original.bytes, original.cancel);
    try {
        FlacSource source(r);
        std::string why;
        if (!source.read(why)) {
            attempt.failure = why;
            return attempt;
        }
        const StreamInfo &info = source.info();
        const std::vector<Frame> &frames = source.frames();
        // Rebuild and Conceal fill gaps with silence; the other strategies leave gaps closed.
        const bool keepTime = strategy == Rebuild || strategy == Conceal;

        // The pieces: whole frames, and silence where frames were lost and
        // their time is kept (by the numbers of the frames around them).
        std::vector<Piece> pieces;
        std::int64_t reached = 0, kept = 0, survived = 0, silence = 0;
        bool damaged = false;
        for (const Frame &f : frames) {
            if (!f.whole) {
                damaged = true;
                continue;
            }
            // A frame whose time came before: a repeat.
            if (f.firstSample < reached)
                continue;
            // survived counts every whole, non-repeated frame, even those that Cut leaves out, for
            // heldPercent.
            survived += f.header.blockSize;
            // Cut keeps nothing after the first damaged frame.
            if (strategy == Cut && damaged)
                continue;
            if (keepTime && f.firstSample > reached) {
                std::int64_t gap = f.firstSample - reached;
                // A fixed block size keeps whole blocks of silence.
                if (info.blockSize > 0)
                    gap -= gap % info.blockSize;
                if (gap > 0) {
                    pieces.push_back({nullptr, gap});
                    silence += gap;
                }
            }
            pieces.push_back({&f, f.header.blockSize});
            kept += f.header.blockSize;
            reached = std::max(reached, f.firstSample + f.header.blockSize);
        }
        // A non-zero kept means at least one piece holds a frame, so the search for model below
        // always finds one.
        if (kept == 0) {
            attempt.failure = "no frame of its sound is left whole";
            return attempt;
        }

        // The frames written: renumbered, silence split in frames of the
        // stream's block size (or of up to 65535 samples).
        const Frame *model = nullptr;
        for (const Piece &p : pieces)
            if (p.frame) {
                model = p.frame;
                break;
            }
        unsigned char modelHeader[flac::kLongestHeader] = {};
        r.get(model->at, modelHeader, sizeof modelHeader);
        const bool variable = model->header.variable;
        // Silence is split into frames of the fixed block size, or of 4096 samples when the block
        // size varies.
        const std::int64_t silentBlock = info.blockSize > 0 ? info.blockSize : 4096;

        // Metadata first: the space for it is known before the frames.
        std::int64_t total = kept + silence;
        // One point per ten seconds plus one for time 0; for example, 95 seconds at 44100 Hz gives
        // 9 + 1 = 10 points.
        const std::int64_t seekPoints =
            source.wantsSeekTable() ? (total / (info.rate * kSeekSeconds)) + 1 : 0;
        std::string head;
        std::vector<std::string> blocks;
        for (const auto &b : source.blocks()) {
            std::string body(std::size_t(b.length), '\0');
            // A block that cannot be read whole is left out.
            if (b.length > 0 && r.get(b.at, reinterpret_cast<unsigned char *>(body.data()),
                                      body.size()) != body.size())
                continue;
            blocks.push_back(blockHeader(b.type, b.length, false) + body);
        }
        const std::int64_t prefix = source.prefixEnd();
        std::string tags(std::size_t(prefix), '\0');
        if (prefix > 0)
            r.get(0, reinterpret_cast<unsigned char *>(tags.data()), tags.size());
        // Reserves room for "fLaC", STREAMINFO's 4-byte header and 34-byte body, the seek table's
        // header with 18 bytes per point, and each kept block. The frames start right after, so
        // this sum must match the head written later.
        std::int64_t metaSize = 4 + 4 + 34 + (seekPoints > 0 ? 4 + 18 * seekPoints : 0);
        for (const std::string &b : blocks)
            metaSize += std::int64_t(b.size());
        const std::int64_t framesAt = prefix + metaSize;

        AudioHash hash(info);
        std::int64_t at = framesAt, number = 0, sample = 0;
        // The smallest and largest block and frame sizes, collected for STREAMINFO.
        std::int64_t minBlock = INT64_MAX, maxBlock = 0, minFrame = INT64_MAX, maxFrame = 0;
        std::int64_t lastBlock = 0;
        std::vector<std::array<std::int64_t, 3>> seeks; // sample, offset, samples
        std::string bytes;
        const auto write = [&](const std::string &frame, std::int64_t samples) -> int {
            if (!hash.add(frame, samples))
                return -1;
            // A seek point is taken at the first frame starting at or after each multiple of ten
            // seconds, with offsets counted from the first frame.
            if (seeks.size() < std::size_t(seekPoints) &&
                sample >= std::int64_t(seeks.size()) * info.rate * kSeekSeconds)
                seeks.push_back({sample, at - framesAt, samples});
            if (const int error = out.writeAt(at, frame.data(), frame.size()))
                return error;
            at += std::int64_t(frame.size());
            // The last frame's block is kept out of minBlock because it may be shorter. lastBlock
            // holds it until a later frame shows it was not the last.
            if (lastBlock > 0)
                minBlock = std::min(minBlock, lastBlock);
            lastBlock = samples;
            maxBlock = std::max(maxBlock, samples);
            minFrame = std::min(minFrame, std::int64_t(frame.size()));
            maxFrame = std::max(maxFrame, std::int64_t(frame.size()));
            sample += samples;
            ++number;
            return 0;
        };
        for (const Piece &p : pieces) {
            r.tick();
            if (original.cancel && original.cancel->load()) {
                attempt.cancelled = true;
                return attempt;
            }
            std::vector<std::string> written;
            if (!p.frame) {
                for (std::int64_t left = p.samples; left > 0;) {
                    const std::int64_t n = std::min<std::int64_t>(left, silentBlock);
                    const std::string frame =
                        silentFrame(modelHeader, model->header,
                                    std::uint64_t(variable ? sample : number), n, info);
                    if (const int e = write(frame, n)) {
                        attempt.failure =
                            e < 0 ? "silence does not decode as written" : systemErrorText(e);
                        return attempt;
                    }
                    left -= n;
                }
                continue;
            }
            const Frame &f = *p.frame;
            bytes.resize(std::size_t(f.end - f.at));
            if (r.get(f.at, reinterpret_cast<unsigned char *>(bytes.data()), bytes.size()) !=
                bytes.size()) {
                attempt.failure = "its frames cannot be read";
                return attempt;
            }
            const std::uint64_t wanted = std::uint64_t(variable ? sample : number);
            std::string frame;
            // A frame that already carries the wanted number is copied byte for byte.
            if (f.header.number == wanted) {
                frame = bytes;
            } else {
                frame = renumbered(reinterpret_cast<const unsigned char *>(bytes.data()), f.header,
                                   wanted);
                // The body after the old header, minus its old CRC-16, is appended, and a new
                // CRC-16 is computed over the new header and body.
                frame.append(bytes, f.header.length, bytes.size() - f.header.length - 2);
                putCrc16(frame);
            }
            if (const int e = write(frame, f.header.blockSize)) {
                attempt.failure =
                    e < 0 ? "a frame whose checksum holds does not decode" : systemErrorText(e);
                return attempt;
            }
        }
        // With a single frame, minBlock was never set, so it takes that frame's block size.
        if (minBlock == INT64_MAX)
            minBlock = lastBlock;

        // STREAMINFO, with what was written.
        std::string si(34, '\0');
        const auto put = [&](std::size_t i, std::uint64_t v, int n) {
            for (int k = 0; k < n; ++k)
                si[i + std::size_t(k)] = char(v >> (8 * (n - 1 - k)));
        };
        // A blockSize of 0 means variable. The minimum and maximum written then are capped at
        // 65535, the limit of the 16-bit field.
        const std::int64_t fixedBlock = info.blockSize > 0 ? info.blockSize : 0;
        constexpr std::int64_t kLargestBlockSize = 65535;
        put(0, std::uint64_t(fixedBlock > 0 ? fixedBlock : std::min(minBlock, kLargestBlockSize)),
            2);
        put(2, std::uint64_t(fixedBlock > 0 ? fixedBlock : std::min(maxBlock, kLargestBlockSize)),
            2);
        put(4, std::uint64_t(minFrame), 3);
        put(7, std::uint64_t(maxFrame), 3);
        // sample is the total written, silence included, and fills the 36-bit total field.
        const std::uint64_t packed = std::uint64_t(info.rate) << 44 |
                                     std::uint64_t(info.channels - 1) << 41 |
                                     std::uint64_t(info.bits - 1) << 36 | std::uint64_t(sample);
        put(10, packed, 8);
        const auto md5 = hash.digest();
        std::copy(md5.begin(), md5.end(), si.begin() + 18);

        // STREAMINFO leads without the last-block flag; the flag is set below on whichever block
        // ends the chain.
        head = tags + "fLaC" + blockHeader(0, 34, false) + si;
        std::string table;
        for (std::int64_t i = 0; i < seekPoints; ++i) {
            std::string point(18, '\0');
            if (std::size_t(i) < seeks.size()) {
                for (int k = 0; k < 8; ++k) {
                    point[std::size_t(k)] = char(seeks[std::size_t(i)][0] >> (56 - 8 * k));
                    point[std::size_t(8 + k)] = char(seeks[std::size_t(i)][1] >> (56 - 8 * k));
                }
                point[16] = char(seeks[std::size_t(i)][2] >> 8);
                point[17] = char(seeks[std::size_t(i)][2]);
            } else {
                // A point that no frame reached gets the sample number 0xFFFFFFFFFFFFFFFF and a
                // zero offset.
                std::fill_n(point.begin(), 8, char(0xff)); // a placeholder point
            }
            table += point;
        }
        if (seekPoints > 0)
            head += blockHeader(3, std::int64_t(table.size()), blocks.empty()) + table;
        else if (blocks.empty())
            head[std::size_t(prefix) + 4] = char(0x80); // STREAMINFO is the last block
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::string b = blocks[i];
            if (i + 1 == blocks.size())
                b[0] = char(b[0] | 0x80);
            head += b;
        }
        // Written last, at offset 0, into exactly the space left before framesAt.
        if (const int error = out.writeAt(0, head.data(), head.size())) {
            attempt.failure = systemErrorText(error);
            return attempt;
        }
        if (const int error = out.flush()) {
            attempt.failure = systemErrorText(error);
            return attempt;
        }
        attempt.written = true;
        // keptPercent compares the kept samples with the larger of the declared total and the last
        // sample reached; for example, 900000 kept of 1000000 declared gives 90.
        const std::int64_t declared = std::max(info.total, reached);
        attempt.keptPercent = declared > 0 ? int(kept * 100 / declared) : 100;
        // heldPercent compares what stands in the copy, kept frames plus silence, with the whole
        // frames found, and is capped at 100 because silence can exceed them.
        attempt.heldPercent = survived > 0 ? int((kept + silence) * 100 / survived) : 100;
        attempt.heldPercent = std::min(attempt.heldPercent, 100);
        if (silence > 0)
            attempt.replacedSeconds = double(silence) / double(info.rate);
        return attempt;
    } catch (const mediacheck::walk::ReadFailed &e) {
        attempt.failure = systemErrorText(e.error);
    } catch (const mediacheck::walk::Cancelled &) {
        attempt.cancelled = true;
    }
    return attempt;
}

} // namespace mendora::repair::detail
