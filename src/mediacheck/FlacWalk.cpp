// FLAC files: "fLaC", the metadata blocks (STREAMINFO first, with the total
// samples and the sample rate), then frames. A frame's header carries its
// number (or its first sample's), its block size and a CRC-8; its end is
// the next frame's header, and its last two bytes a CRC-16 of all of it.
// Frames are found one after another by their headers and numbers, each
// frame's CRC-16 checked, and the samples counted against STREAMINFO's:
// what `flac -t` tests, but the MD5 of the decoded audio.
#include "mediacheck/Bytes.h"
#include "mediacheck/FlacFrames.h"
#include "mediacheck/WalkReader.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

extern "C" {
#include <libavutil/crc.h>
}

namespace mendora::mediacheck::walk {

namespace {

using flac::FrameHeader;

class FlacWalk {
public:
    explicit FlacWalk(Reader &r) : r_(r), size_(r.size()) {}

    DamageMap walk() {
        std::int64_t pos = flac::afterTags(r_);
        unsigned char h[4];
        if (r_.get(pos, h, 4) != 4 || !bytes::same(h, "fLaC", 4)) {
            map_.add(damagedHeader(pos, DamageUnit::Frame, size_));
            return map_;
        }
        pos += 4;
        // Metadata blocks, the last one flagged.
        for (bool last = false; !last;) {
            r_.tick();
            unsigned char b[4];
            if (r_.get(pos, b, 4) != 4) {
                map_.add(cutShort(pos, size_, pos + 4, DamageUnit::Frame));
                return map_;
            }
            last = b[0] & 0x80;
            const std::int64_t length = b[1] << 16 | b[2] << 8 | b[3];
            if ((b[0] & 0x7f) == 0 && length >= 34)
                streamInfo(pos + 4);
            if ((b[0] & 0x7f) == 127) {
                map_.add(damagedHeader(pos, DamageUnit::Frame, size_));
                return map_;
            }
            if (pos + 4 + length > size_) {
                map_.add(cutShort(pos, size_, pos + 4 + length, DamageUnit::Frame));
                return map_;
            }
            pos += 4 + length;
        }
        if (rate_ > 0 && total_ > 0)
            map_.declaredSeconds = double(total_) / double(rate_);
        end_ = flac::audioEnd(r_);
        frames(pos);
        return map_;
    }

private:
    void streamInfo(std::int64_t at) {
        unsigned char s[18];
        if (r_.get(at, s, 18) != 18)
            return;
        rate_ = s[10] << 12 | s[11] << 4 | s[12] >> 4;
        total_ = std::int64_t(s[13] & 15) << 32 | std::int64_t(s[14]) << 24 | s[15] << 16 |
                 s[16] << 8 | s[17];
    }

    std::optional<FrameHeader> headerAt(std::int64_t at) { return flac::headerAt(r_, at); }
    std::optional<std::pair<std::int64_t, FrameHeader>> nextFrame(std::int64_t from,
                                                                  const FrameHeader *f) {
        return flac::nextHeader(r_, from, end_, f);
    }
    bool crcHolds(std::int64_t from, std::int64_t to) {
        return flac::crcHolds(r_, from, to, chunk_);
    }

    std::optional<Span> timeOf(std::int64_t first, std::int64_t count) const {
        if (rate_ <= 0)
            return std::nullopt;
        return Span{first * 1'000'000 / rate_, (first + count) * 1'000'000 / rate_};
    }

    void frames(std::int64_t pos) {
        auto current = headerAt(pos);
        if (!current) {
            const auto found = nextFrame(pos, nullptr);
            const std::int64_t next = found ? found->first : end_;
            map_.add(damagedData(pos, next, DamageUnit::Frame));
            if (!found)
                return;
            pos = found->first;
            current = found->second;
        }
        std::int64_t samples = 0;
        while (pos < end_) {
            r_.tick();
            const auto found = nextFrame(pos + std::int64_t(current->length), &*current);
            if (!found) {
                // The last frame: to the end, its CRC-16 holding, unless
                // frames of another numbering resume after damage.
                const auto any = nextFrame(pos + std::int64_t(current->length), nullptr);
                if (any) {
                    Damage d = damagedData(pos, any->first, DamageUnit::Frame);
                    d.time = timeOf(samples, current->blockSize);
                    map_.add(d);
                    samples += current->blockSize;
                    pos = any->first;
                    current = any->second;
                    continue;
                }
                if (!crcHolds(pos, end_)) {
                    // A torn last frame of a stream that declares more samples.
                    if (total_ > 0 && samples < total_ && end_ == size_) {
                        Damage d = cutShort(pos, size_, size_ + 1, DamageUnit::Frame);
                        d.time = timeOf(samples, total_ - samples);
                        map_.add(d);
                        map_.unitsEnd = pos;
                        return;
                    }
                    Damage d = damagedData(pos, end_, DamageUnit::Frame);
                    d.time = timeOf(samples, current->blockSize);
                    map_.add(d);
                }
                samples += current->blockSize;
                map_.unitsEnd = end_;
                break;
            }
            if (!crcHolds(pos, found->first)) {
                Damage d = damagedData(pos, found->first, DamageUnit::Frame);
                d.time = timeOf(samples, current->blockSize);
                map_.add(d);
            }
            samples += current->blockSize;
            pos = found->first;
            current = found->second;
        }
        // Whole frames, fewer samples than declared: the file stops at a
        // frame's end.
        if (total_ > 0 && samples < total_ &&
            (map_.empty() || map_.stretches.back().kind != DamageKind::Cut)) {
            Damage d = cutShort(size_, size_, size_ + 1, DamageUnit::Frame);
            d.time = timeOf(samples, total_ - samples);
            map_.add(d);
        }
    }

    Reader &r_;
    const std::int64_t size_;
    DamageMap map_;
    std::int64_t end_ = 0;
    std::int64_t rate_ = 0, total_ = 0;
    std::array<unsigned char, 64 * 1024> chunk_{};
};

} // namespace

DamageMap flac(Reader &r) {
    auto walk = std::make_unique<FlacWalk>(r);
    return walk->walk();
}

bool flacStart(Reader &r) {
    unsigned char h[4];
    return r.get(0, h, 4) == 4 && bytes::same(h, "fLaC", 4);
}

} // namespace mendora::mediacheck::walk
