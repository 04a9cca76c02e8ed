// RIFF files: AVI (with the AVIX parts of OpenDML), WAVE, and CDXA (a VCD's
// .dat, raw 2352-byte CD sectors in a data chunk). Chunks of an id and a
// size tile their parent. Damage inside a parent is left at the next chunk
// that fits it and is followed by another or by the parent's end; damaged
// sectors at the next sector sync.
#include "mediacheck/Bytes.h"
#include "mediacheck/WalkReader.h"

#include <cstring>
#include <optional>

namespace mendora::mediacheck::walk {

namespace {

using bytes::le32;
using bytes::printableId;
using bytes::same;

constexpr int kRiffDepth = 8;
constexpr std::int64_t kSector = 2352;
const unsigned char kSectorSync[12] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff,
                                       0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
// Bytes by which a writer's RIFF size may exceed the file whose chunks all
// end with it: less than a chunk header, so no chunk can be missing.
constexpr std::int64_t kRiffSizeSlack = 8;
// Writers to a pipe, which cannot go back to fill in sizes, write
// placeholders: all ones, a WAVE's data sizes of 2 GiB or so (espeak-ng,
// arecord, GStreamer), sizes that reach to 4 GiB (mencoder's RIFF and movi).
constexpr std::int64_t kFourGiB = std::int64_t(1) << 32;
bool placeholder(std::uint32_t size) {
    return size == 0xffffffff || size == 0x7fffffff || size == 0x80000000 || size == 0x7ffff000 ||
           size == 0x7fff0000;
}

// The ids of the chunks that AVI and WAVE files hold: a stream's frames
// ("00dc", "01wb"), their index ("ix00"), and the named ones.
bool knownId(const unsigned char *id) {
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    if (digit(id[0]) && digit(id[1]) && letter(id[2]) && letter(id[3]))
        return true;
    if (same(id, "ix", 2) && digit(id[2]) && digit(id[3]))
        return true;
    static const char *const kNamed[] = {"LIST", "JUNK", "idx1", "data", "fmt ", "fact",
                                         "cue ", "bext", "id3 ", "ID3 ", "smpl", "PAD "};
    for (const char *named : kNamed)
        if (same(id, named, 4))
            return true;
    return false;
}

class RiffWalk {
public:
    RiffWalk(Reader &r, bool cdxa) : r_(r), cdxa_(cdxa), size_(r.size()) {}

    DamageMap walk() {
        unsigned char h[12];
        // RF64 and BW64 are RIFF WAVE past 4 GiB: sizes of all ones there give
        // way to a ds64 chunk, and the chunks go to the end.
        if (r_.get(0, h, 12) != 12 ||
            !(same(h, "RIFF", 4) || same(h, "RF64", 4) || same(h, "BW64", 4))) {
            map_.add(damagedHeader(0, DamageUnit::Chunk));
            return map_;
        }
        wave_ = same(h + 8, "WAVE", 4);
        std::int64_t pos = 0;
        // The first RIFF, then the AVIX ones of OpenDML AVI.
        for (;;) {
            const std::uint32_t riffSize = le32(h + 4);
            if (riffSize < 4) {
                map_.add(damagedHeader(pos + 4, DamageUnit::Chunk));
                return map_;
            }
            // All ones, or to 4 GiB: a writer that could not seek back; the
            // data go to the end.
            const std::int64_t end = riffSize == 0xffffffff || pos + 8 + riffSize == kFourGiB
                                         ? size_
                                         : pos + 8 + riffSize;
            declared_ = end;
            if (!chunks(pos + 12, end, 0, true))
                return map_;
            pos = end + (riffSize & 1);
            map_.unitsEnd = std::min(pos, size_);
            // Other trailing bytes are left alone: some writers append junk.
            if (r_.get(pos, h, 12) != 12 || !same(h, "RIFF", 4) || !same(h + 8, "AVIX", 4))
                return map_;
        }
    }

private:
    // The chunks of [pos, end); `end` as declared, maybe past the file.
    // False when the bytes end inside them (the walk is over).
    bool chunks(std::int64_t pos, std::int64_t end, int depth, bool top) {
        const std::int64_t stop = std::min(end, size_);
        bool lastOdd = false;
        while (pos < stop) {
            r_.tick();
            unsigned char h[12];
            if (top && afterIndex(pos) && !chunkFits(pos, end)) {
                // Past an AVI's index, what is no whole chunk is nothing a
                // player reads: the streams and their index are all there.
                map_.add(bytesAfterUnits(pos, size_, DamageUnit::Chunk));
                map_.unitsEnd = pos;
                return true;
            }
            if (stop - pos < 8) {
                if (end > size_)
                    return cut(pos, std::max(end, declared_));
                if (r_.skipZeros(pos, stop) != stop)
                    map_.add(damagedData(pos, stop, DamageUnit::Chunk));
                return true;
            }
            const std::size_t got = r_.get(pos, h, 12);
            if (!printableId(h)) {
                // A writer that left out the pad byte of an odd-sized chunk.
                unsigned char back[4];
                if (lastOdd && r_.get(pos - 1, back, 4) == 4 && printableId(back)) {
                    --pos;
                    lastOdd = false;
                    continue;
                }
                const std::int64_t next = resync(pos + 1, stop, end);
                map_.add(withTime(damagedData(pos, next, DamageUnit::Chunk), pos, next));
                pos = next;
                lastOdd = false;
                continue;
            }
            // A writer to a pipe that could not go back to its header writes
            // it again amid the frames (mencoder): the copy's headers up to
            // its own movi list, after which the frames go on.
            if (!top && !wave_ && same(h, "RIFF", 4) && got >= 12 && same(h + 8, "AVI ", 4)) {
                if (const std::int64_t frames = framesAfterHeaderCopy(pos, stop); frames > 0) {
                    pos = frames;
                    lastOdd = false;
                    continue;
                }
            }
            const std::uint32_t chunkSize = le32(h + 4);
            // All ones: streamed, to the end of its parent. A WAVE's data
            // written to a pipe may carry another placeholder for the length
            // its writer could not know (0x7FFFF000, 0x80000000, ...).
            const bool streamed = chunkSize == 0xffffffff ||
                                  (pos + 8 + chunkSize > size_ &&
                                   ((wave_ && same(h, "data", 4) && placeholder(chunkSize)) ||
                                    pos + 8 + chunkSize == kFourGiB));
            const std::int64_t chunkEnd = streamed ? stop : pos + 8 + chunkSize;
            if (chunkEnd > end) {
                // A size that overruns its parent is no chunk's (a cut file
                // tears a chunk inside its parent): damaged data up to the
                // next chunk that fits.
                const std::int64_t next = resync(pos + 1, stop, end);
                map_.add(withTime(damagedData(pos, next, DamageUnit::Chunk), pos, next));
                pos = next;
                lastOdd = false;
                continue;
            }
            if (same(h, "LIST", 4) && chunkSize >= 4 && chunkEnd >= pos + 12) {
                if (got < 12)
                    return cut(pos, std::max(chunkEnd, declared_));
                if (!printableId(h + 8)) {
                    map_.add(damagedData(pos + 8, pos + 12, DamageUnit::Chunk));
                } else if (same(h + 8, "INFO", 4)) {
                    // Tags: what they hold is no part of what plays, and
                    // writers fill them loosely (items without a name).
                } else if (depth < kRiffDepth && !chunks(pos + 12, chunkEnd, depth + 1, false)) {
                    return false;
                }
            } else if (cdxa_ && same(h, "data", 4)) {
                if (!sectors(pos + 8, chunkEnd))
                    return false;
                // Whole sectors up to the end: the file ends short of the
                // chunk, and no sector is torn.
                if (chunkEnd > size_)
                    return cut(size_, std::max(chunkEnd, declared_), DamageUnit::Sector);
            } else if (same(h, "fmt ", 4) && got >= 12) {
                unsigned char f[14];
                if (r_.get(pos + 8, f, 14) == 14) {
                    bytesPerSecond_ = le32(f + 8);
                    blockAlign_ = bytes::le16(f + 12);
                }
            } else if (same(h, "data", 4)) {
                dataStart_ = pos + 8;
                if (chunkEnd <= size_)
                    wholeData_ = true;
                if (wave_ && bytesPerSecond_ > 0 && !streamed)
                    declare(static_cast<double>(chunkSize) / bytesPerSecond_, true);
            } else if (same(h, "strh", 4)) {
                // A stream's length: dwLength units of dwScale / dwRate seconds.
                unsigned char f[36];
                if (r_.get(pos + 8, f, 36) == 36 && le32(f + 24) > 0)
                    declare(static_cast<double>(le32(f + 32)) * le32(f + 20) / le32(f + 24),
                            same(f, "vids", 4));
            }
            if (chunkEnd > size_)
                return cut(pos, std::max(chunkEnd, declared_));
            if (top && !wave_ && same(h, "idx1", 4))
                indexEnd_ = chunkEnd;
            lastOdd = chunkSize & 1;
            // A missing final pad byte at the end of the file is let pass.
            pos = chunkEnd + (lastOdd ? 1 : 0);
        }
        if (end > size_) {
            // The chunks all end with the file: a RIFF size a few bytes too
            // large, or a WAVE whose sound is whole, lose nothing.
            const bool lenient = top && pos >= size_ &&
                                 (end - size_ < kRiffSizeSlack || (wave_ && wholeData_) ||
                                  (!wave_ && indexEnd_ > 0));
            if (!lenient)
                return cut(pos, std::max(end, declared_));
        }
        return true;
    }

    // The next chunk in [from, stop) that fits its parent (which ends at
    // `end`) and is followed by another chunk or by the parent's end; or stop.
    std::int64_t resync(std::int64_t from, std::int64_t stop, std::int64_t end) {
        unsigned char block[4096 + 12];
        for (std::int64_t at = from; at < stop;) {
            at = r_.skipZeros(at, stop);
            const std::size_t got = r_.get(at, block, sizeof block);
            if (got < 8)
                return stop;
            for (std::size_t i = 0; i + 8 <= got; ++i) {
                if (!printableId(block + i))
                    continue;
                const std::int64_t q = at + static_cast<std::int64_t>(i);
                const std::int64_t qEnd = q + 8 + le32(block + i + 4);
                if (qEnd > end || le32(block + i + 4) == 0xffffffff)
                    continue;
                // A chunk that runs to the end of its parent or of the file
                // has nothing after it to vouch for it: its id must be one
                // that RIFF files hold.
                if (qEnd >= std::min(end, size_)) {
                    if (knownId(block + i))
                        return q;
                    continue;
                }
                unsigned char after[5];
                const std::size_t more = r_.get(qEnd, after, 5);
                if ((more >= 4 && printableId(after)) ||
                    (more == 5 && (le32(block + i + 4) & 1) && printableId(after + 1)))
                    return q;
            }
            r_.tick();
            at += static_cast<std::int64_t>(got > 8 ? got - 7 : got);
        }
        return stop;
    }

    // Raw CD sectors, each opening with the sync pattern.
    bool sectors(std::int64_t pos, std::int64_t end) {
        const std::int64_t stop = std::min(end, size_);
        while (pos < stop) {
            r_.tick();
            unsigned char sync[12];
            const std::size_t got = r_.get(pos, sync, 12);
            if (std::memcmp(sync, kSectorSync, got) != 0) {
                const std::int64_t next =
                    r_.find(pos + 1, stop,
                            std::string_view(reinterpret_cast<const char *>(kSectorSync), 12));
                map_.add(damagedData(pos, next, DamageUnit::Sector));
                pos = next;
                continue;
            }
            if (stop - pos < kSector)
                return cut(pos, std::max({pos + kSector, end, declared_}), DamageUnit::Sector);
            pos += kSector;
        }
        return true;
    }

    // The time in microseconds of a position in a WAVE's sound.
    std::optional<std::int64_t> timeAt(std::int64_t at) const {
        if (!wave_ || bytesPerSecond_ == 0 || dataStart_ == 0 || at < dataStart_)
            return std::nullopt;
        return (at - dataStart_) * 1'000'000 / bytesPerSecond_;
    }

    Damage withTime(Damage d, std::int64_t from, std::int64_t to) const {
        if (const auto begin = timeAt(from))
            d.time = Span{*begin, timeAt(to).value_or(*begin)};
        return d;
    }

    // Where the frames go on after a copy of an AVI's headers that begins at
    // `at` ("RIFF" size "AVI ", its hdrl and JUNK, then a movi list's own
    // header), or 0 when the chunks there are no such copy.
    std::int64_t framesAfterHeaderCopy(std::int64_t at, std::int64_t stop) {
        constexpr std::int64_t kLongestHeaders = 1 << 20;
        for (std::int64_t p = at + 12; p + 12 <= stop && p - at < kLongestHeaders;) {
            unsigned char h[12];
            if (r_.get(p, h, 12) != 12 || !printableId(h))
                return 0;
            if (same(h, "LIST", 4) && same(h + 8, "movi", 4))
                return p + 12;
            if (!same(h, "LIST", 4) && !same(h, "JUNK", 4))
                return 0;
            p += 8 + static_cast<std::int64_t>(le32(h + 4)) + (le32(h + 4) & 1);
        }
        return 0;
    }

    // Whether `pos` lies past an AVI's index (idx1), at the top level.
    bool afterIndex(std::int64_t pos) const { return indexEnd_ > 0 && pos >= indexEnd_; }

    // Whether a whole chunk of a known kind begins at `pos`, within its
    // parent and the file.
    bool chunkFits(std::int64_t pos, std::int64_t end) {
        unsigned char h[8];
        if (r_.get(pos, h, 8) != 8 || !printableId(h))
            return false;
        const std::int64_t chunkEnd = pos + 8 + le32(h + 4);
        return chunkEnd <= std::min(end, size_);
    }

    // A length the headers declare. Video streams tell the file's length;
    // sound streams only where there is no video (their lengths are often
    // written loosely).
    void declare(double seconds, bool video) {
        if (!(seconds > 0 && seconds < 1e7))
            return;
        if (video && !videoDeclared_) {
            videoDeclared_ = true;
            map_.declaredSeconds.reset();
        }
        if (video || !videoDeclared_)
            map_.declaredSeconds = std::max(map_.declaredSeconds.value_or(0), seconds);
    }

    bool cut(std::int64_t unit, std::int64_t declared, DamageUnit what = DamageUnit::Chunk) {
        // In a WAVE's sound each block of samples is a unit of its own: only
        // the last one, which the end tears, is lost.
        if (wave_ && dataStart_ > 0 && unit < dataStart_ && size_ > dataStart_) {
            const std::int64_t block = std::max<std::uint32_t>(blockAlign_, 1);
            unit = size_ - (size_ - dataStart_) % block;
            what = DamageUnit::Frame;
        }
        map_.add(
            withTime(cutShort(unit, size_, declared, what), std::max(unit, size_ - 1), declared));
        return false;
    }

    Reader &r_;
    const bool cdxa_;
    const std::int64_t size_;
    DamageMap map_;
    std::int64_t declared_ = 0;
    bool wave_ = false, wholeData_ = false, videoDeclared_ = false;
    std::int64_t indexEnd_ = 0; // where an AVI's idx1 chunk ends
    std::int64_t dataStart_ = 0;
    std::uint32_t bytesPerSecond_ = 0, blockAlign_ = 0;
};

} // namespace

DamageMap riff(Reader &r, bool cdxa) {
    return RiffWalk(r, cdxa).walk();
}

} // namespace mendora::mediacheck::walk
