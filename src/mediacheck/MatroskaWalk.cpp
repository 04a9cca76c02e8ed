// Matroska and WebM files: EBML elements, each an ID and a size, both of
// variable length. The EBML header, then one Segment whose size says where
// it ends; in it the top-level elements (SeekHead, Info, Tracks, Cues,
// Clusters...) one after another, each inside the Segment and the file; in
// each Cluster its blocks, each block's lacing inside the block. A CRC-32
// element, where a writer put one first in a top-level element, checks the
// rest of it. Live recordings leave the Segment's and Clusters' sizes
// unknown: then a Cluster ends where the next top-level element begins, and
// the Info's Duration, against the last block's time, tells a cut.
#include "mediacheck/Bytes.h"
#include "mediacheck/NalUnits.h"
#include "mediacheck/Walk.h"
#include "mediacheck/WalkReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/crc.h>
}

namespace mendora::mediacheck::walk {

namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kCrc = 0xBF;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint32_t kTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kBlockGroup = 0xA0;
constexpr std::uint32_t kBlock = 0xA1;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kCues = 0x1C53BB6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kCodecPrivate = 0x63A2;
constexpr std::int64_t kUnknown = -1;

// The Segment's children.
bool topLevel(std::uint32_t id) {
    switch (id) {
    case 0x114D9B74: // SeekHead
    case kInfo:
    case 0x1654AE6B: // Tracks
    case kCluster:
    case 0x1C53BB6B: // Cues
    case 0x1043A770: // Chapters
    case 0x1254C367: // Tags
    case 0x1941A469: // Attachments
    case kVoid:
    case kCrc:
        return true;
    default:
        return false;
    }
}

// A Cluster's children.
bool inCluster(std::uint32_t id) {
    switch (id) {
    case kTimestamp:
    case kSimpleBlock:
    case kBlockGroup:
    case 0xA7:   // Position
    case 0xAB:   // PrevSize
    case 0xAF:   // EncryptedBlock
    case 0x5854: // SilentTracks
    case kVoid:
    case kCrc:
        return true;
    default:
        return false;
    }
}

struct Element {
    std::uint32_t id = 0;
    std::int64_t start = 0;
    std::int64_t data = 0;        // where its content begins
    std::int64_t size = kUnknown; // of its content
    std::int64_t end() const { return size == kUnknown ? kUnknown : data + size; }
};

class MatroskaWalk {
public:
    explicit MatroskaWalk(Reader &r)
        : r_(r), size_(r.size()), crcTable_(av_crc_get_table(AV_CRC_32_IEEE_LE)) {}

    DamageMap walk() {
        const std::optional<Element> ebml = elementAt(0);
        if (!ebml || ebml->id != kEbml || ebml->size == kUnknown || ebml->end() > size_) {
            map_.add(damagedHeader(0, DamageUnit::Element, size_));
            return map_;
        }
        std::int64_t pos = ebml->end();
        // Zeros a writer may leave between the header and the Segment.
        pos = r_.skipZeros(pos, size_);
        const std::optional<Element> segment = elementAt(pos);
        if (!segment || segment->id != kSegment) {
            map_.add(damagedHeader(pos, DamageUnit::Element, size_));
            return map_;
        }
        std::int64_t end = segment->end();
        const bool sized = end != kUnknown;
        if (!sized || end > size_)
            end = size_;
        segmentData_ = segment->data;
        walkSegment(segment->data, end);
        checkPointers();
        map_.unitsEnd = unitsEnd_;
        // The Duration the Segment's Info declares: what a copy's losses are
        // counted against.
        if (duration_ > 0)
            map_.declaredSeconds = duration_ * double(scale_) / 1e9;
        // A torn element of a Segment that declares more than the file
        // holds: the cut is told against the Segment's size.
        if (cut_ && sized && segment->end() > size_ && !map_.stretches.empty())
            map_.stretches.back().declared =
                std::max(map_.stretches.back().declared, segment->end());
        if (cut_)
            return map_;
        if (sized && segment->end() > size_) {
            // The Segment declares more than the file holds.
            map_.add(cutShort(unitsEnd_, size_, segment->end(), DamageUnit::Element));
        } else if (!sized && duration_ > 0 && lastTime_ >= 0) {
            // A live recording: its blocks stop before the Duration it declares.
            const double declared = *map_.declaredSeconds;
            const double reached = double(lastTime_) * double(scale_) / 1e9;
            if (reached < declared * 0.98 - 0.2) {
                Damage cut = cutShort(unitsEnd_, size_, size_ + 1, DamageUnit::Element);
                cut.time = Span{static_cast<std::int64_t>(reached * 1e6),
                                static_cast<std::int64_t>(declared * 1e6)};
                map_.add(cut);
            }
        }
        return map_;
    }

private:
    // An element's ID and size at `at`, or nothing where they cannot be one.
    std::optional<Element> elementAt(std::int64_t at) {
        unsigned char h[12];
        const std::size_t got = r_.get(at, h, sizeof h);
        if (got < 2)
            return std::nullopt;
        const int idLength = vintLength(h[0]);
        if (idLength == 0 || idLength > 4 || std::size_t(idLength) >= got)
            return std::nullopt;
        Element e;
        e.start = at;
        for (int i = 0; i < idLength; ++i)
            e.id = e.id << 8 | h[i];
        const int sizeLength = vintLength(h[idLength]);
        if (sizeLength == 0 || std::size_t(idLength + sizeLength) > got)
            return std::nullopt;
        std::uint64_t value = h[idLength] & (0xFFu >> sizeLength);
        bool allOnes = value == (0xFFu >> sizeLength);
        for (int i = 1; i < sizeLength; ++i) {
            value = value << 8 | h[idLength + i];
            allOnes = allOnes && h[idLength + i] == 0xFF;
        }
        e.data = at + idLength + sizeLength;
        if (allOnes)
            e.size = kUnknown;
        else if (value > std::uint64_t(1) << 56)
            return std::nullopt;
        else
            e.size = static_cast<std::int64_t>(value);
        return e;
    }

    static int vintLength(unsigned char first) {
        for (int length = 1; length <= 8; ++length)
            if (first & (0x80u >> (length - 1)))
                return length;
        return 0;
    }

    // The next top-level element after damage: a Cluster (or another
    // top-level element) whose size fits, or the end.
    std::int64_t resync(std::int64_t from, std::int64_t end) {
        static const char cluster[4] = {0x1F, 0x43, char(0xB6), 0x75};
        for (std::int64_t at = r_.find(from, end, std::string_view(cluster, 4)); at < end;
             at = r_.find(at + 1, end, std::string_view(cluster, 4))) {
            r_.tick();
            const std::optional<Element> e = elementAt(at);
            if (e && (e->size == kUnknown || e->end() <= size_))
                return at;
        }
        return end;
    }

    // The next block after damage inside a Cluster ending at `end`: a
    // SimpleBlock or BlockGroup of a declared track, its time near the last
    // whole block's, whose content holds and after which the Cluster ends or
    // another element begins; `end` if there is none. Writers put a whole
    // Cluster's seconds of blocks in one, which a resync to the next Cluster
    // would lose.
    std::int64_t resyncBlock(std::int64_t from, std::int64_t end, std::int64_t base) {
        if (tracks_.empty())
            return end;
        const std::int64_t lastTime = lastTime_;
        for (std::int64_t at = from; at < end; ++at) {
            unsigned char id = 0;
            if (r_.get(at, &id, 1) != 1)
                break;
            if (id != kSimpleBlock && id != kBlockGroup)
                continue;
            r_.tick();
            const std::optional<Element> e = elementAt(at);
            if (!e || e->size < 4 || e->size == kUnknown || e->end() > end)
                continue;
            std::int64_t block = e->data;
            std::int64_t blockSize = e->size;
            if (id == kBlockGroup) {
                const std::optional<Element> inner = elementAt(e->data);
                if (!inner || inner->id != kBlock || inner->size == kUnknown ||
                    inner->end() > e->end())
                    continue;
                block = inner->data, blockSize = inner->size;
            }
            unsigned char h[4];
            if (r_.get(block, h, 4) != 4 || !(h[0] & 0x80) || !tracks_.count(h[0] & 0x7Fu))
                continue;
            const auto relative = static_cast<std::int16_t>(h[1] << 8 | h[2]);
            if (relative < lastRelative_ - 2000 || relative > lastRelative_ + 30000)
                continue;
            const bool holds =
                id == kSimpleBlock ? blockHolds(block, blockSize, base) : groupHolds(*e, base);
            lastTime_ = lastTime;
            if (!holds)
                continue;
            const std::optional<Element> next = elementAt(e->end());
            if (e->end() == end || (next && (inCluster(next->id) || next->id == kCluster)))
                return at;
        }
        return end;
    }

    void walkSegment(std::int64_t pos, std::int64_t end) {
        while (pos < end && !cut_) {
            r_.tick();
            const std::optional<Element> e = elementAt(pos);
            if (!e || !topLevel(e->id)) {
                // Zeros to the end: a tail that was never written.
                if (r_.skipZeros(pos, end) >= end) {
                    map_.add(cutShort(pos, size_, size_ + 1, DamageUnit::Element));
                    cut_ = true;
                    return;
                }
                const std::int64_t next = resync(pos + 1, end);
                map_.add(damagedData(pos, next, DamageUnit::Element));
                pos = next;
                continue;
            }
            if (e->id == kCluster) {
                pos = walkCluster(*e, end);
                continue;
            }
            if (e->size == kUnknown) {
                const std::int64_t next = resync(pos + 1, end);
                map_.add(damagedData(pos, next, DamageUnit::Element));
                pos = next;
                continue;
            }
            if (e->end() > size_) {
                map_.add(cutShort(e->start, size_, e->end(), DamageUnit::Element));
                cut_ = true;
                return;
            }
            if (e->end() > end) {
                map_.add(damagedData(e->start, end, DamageUnit::Element));
                return;
            }
            if (e->id == kInfo)
                readInfo(*e);
            if (e->id == kTracks)
                readTracks(*e);
            if (e->id == kSeekHead || e->id == kCues)
                readPointers(*e);
            if (!crcHolds(*e))
                map_.add(damagedData(e->start, e->end(), DamageUnit::Element));
            pos = e->end();
            unitsEnd_ = pos;
        }
    }

    // Whether [from, end) holds a run of 64 zeros.
    bool holdsZeros(std::int64_t from, std::int64_t end) {
        static const std::string_view kZeros("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
        for (std::int64_t at = r_.find(from, end, kZeros); at < end;
             at = r_.find(at + 1, end, kZeros)) {
            const std::int64_t run = std::min(r_.skipZeros(at, end), end) - at;
            if (run >= 64)
                return true;
            at += run;
        }
        return false;
    }

    // A Cluster; returns where the next top-level element begins. A CRC-32
    // that fails tells damage somewhere in it: where its blocks tell where,
    // that is the damage; else the blocks that hold a run of zeros (what a
    // lost sector leaves; no compressed frame holds one, PCM sound aside);
    // else all of the Cluster.
    std::int64_t walkCluster(const Element &cluster, std::int64_t segmentEnd) {
        const bool crcFails = cluster.size != kUnknown && !crcHolds(cluster);
        const std::int64_t toldUpTo = map_.stretches.empty() ? -1 : map_.stretches.back().bytes.end;
        blocks_.clear();
        const std::int64_t next = walkBlocks(cluster, segmentEnd);
        bool told = !map_.stretches.empty() && map_.stretches.back().bytes.end > toldUpTo;
        if (crcFails && !told) {
            for (const Block &b : blocks_)
                if (!pcmTracks_.count(b.track) && holdsZeros(b.start, b.end)) {
                    map_.add(damagedData(b.start, b.end, DamageUnit::Element));
                    if (map_.unitGaps.size() < kMaxStretches)
                        map_.unitGaps.push_back({b.start, b.end});
                    told = true;
                }
        }
        if (crcFails && !told)
            map_.add(
                damagedData(cluster.start, std::min(cluster.end(), size_), DamageUnit::Element));
        return next;
    }

    // A Cluster's children; returns where the next top-level element begins.
    std::int64_t walkBlocks(const Element &cluster, std::int64_t segmentEnd) {
        const bool sized = cluster.size != kUnknown;
        const std::int64_t end = sized ? std::min(cluster.end(), segmentEnd) : segmentEnd;
        std::int64_t base = 0;
        std::int64_t pos = cluster.data;
        while (pos < end) {
            r_.tick();
            const std::optional<Element> e = elementAt(pos);
            if (!sized && e && topLevel(e->id) && !inCluster(e->id))
                return pos; // the next top-level element ends a live Cluster
            // A Cluster where this one's blocks should go on: bytes were
            // lost before it, and this one ends here.
            if (sized && e && e->id == kCluster && pos > cluster.data) {
                if (map_.stretches.empty() || map_.stretches.back().bytes.end <= cluster.start)
                    map_.add(damagedData(cluster.start, pos, DamageUnit::Element));
                return pos;
            }
            // Damage: the blocks after it in this Cluster are found again,
            // or else the next Cluster.
            const auto damaged = [&](std::int64_t next) {
                const std::int64_t block = resyncBlock(pos + 1, std::min(end, next), base);
                map_.add(damagedData(pos, std::min(block, next), DamageUnit::Element));
                if (block < next && map_.unitGaps.size() < kMaxStretches)
                    map_.unitGaps.push_back({pos, block});
                return block < next ? block : -1;
            };
            if (!e || !inCluster(e->id) || e->size == kUnknown) {
                if (r_.skipZeros(pos, end) >= end && end == size_) {
                    map_.add(cutShort(pos, size_, size_ + 1, DamageUnit::Element));
                    cut_ = true;
                    return size_;
                }
                const std::int64_t next = resync(pos + 1, segmentEnd);
                if (const std::int64_t block = damaged(next); block >= 0) {
                    pos = block;
                    continue;
                }
                return next;
            }
            if (e->end() > size_) {
                map_.add(cutShort(e->start, size_, e->end(), DamageUnit::Element));
                cut_ = true;
                return size_;
            }
            if (e->end() > end) {
                const std::int64_t next = resync(pos + 1, segmentEnd);
                if (const std::int64_t block = damaged(next); block >= 0) {
                    pos = block;
                    continue;
                }
                return next;
            }
            if (e->id == kTimestamp) {
                base = static_cast<std::int64_t>(unsignedValue(*e));
                lastRelative_ = 0;
            } else if (e->id == kSimpleBlock && !blockHolds(e->data, e->size, base)) {
                map_.add(damagedData(e->start, e->end(), DamageUnit::Element));
            } else if (e->id == kBlockGroup && !groupHolds(*e, base)) {
                map_.add(damagedData(e->start, e->end(), DamageUnit::Element));
            } else if (e->id == kSimpleBlock || e->id == kBlockGroup) {
                std::optional<Element> inner;
                if (e->id == kBlockGroup)
                    inner = elementAt(e->data);
                const std::int64_t block = e->id == kSimpleBlock          ? e->data
                                           : inner && inner->id == kBlock ? inner->data
                                                                          : -1;
                unsigned char t[8];
                if (block >= 0 && r_.get(block, t, 8) == 8) {
                    const int length = vintLength(t[0]);
                    if (length >= 1 && length <= 4) {
                        lastRelative_ = static_cast<std::int16_t>(t[length] << 8 | t[length + 1]);
                        std::uint64_t track = t[0] & (0xFFu >> length);
                        for (int i = 1; i < length; ++i)
                            track = track << 8 | t[i];
                        if (blocks_.size() < kMaxBlocks)
                            blocks_.push_back({e->start, e->end(), track});
                    }
                }
            }
            pos = e->end();
            unitsEnd_ = pos;
        }
        if (sized && cluster.end() > size_) {
            map_.add(cutShort(cluster.start, size_, cluster.end(), DamageUnit::Element));
            cut_ = true;
            return size_;
        }
        return pos;
    }

    // A BlockGroup's Block, its children inside it.
    bool groupHolds(const Element &group, std::int64_t base) {
        std::int64_t pos = group.data;
        while (pos < group.end()) {
            const std::optional<Element> e = elementAt(pos);
            if (!e || e->size == kUnknown || e->end() > group.end())
                return false;
            if (e->id == kBlock && !blockHolds(e->data, e->size, base))
                return false;
            pos = e->end();
        }
        return pos == group.end();
    }

    // A block: its track number, its time, its flags and its lacing, the
    // laced frames' sizes inside the block.
    bool blockHolds(std::int64_t at, std::int64_t size, std::int64_t base) {
        unsigned char h[16];
        const std::size_t got = r_.get(at, h, std::size_t(std::min<std::int64_t>(size, 16)));
        const int trackLength = got ? vintLength(h[0]) : 0;
        if (trackLength == 0 || trackLength > 8 || std::size_t(trackLength) + 3 > got)
            return false;
        const auto relative = static_cast<std::int16_t>(h[trackLength] << 8 | h[trackLength + 1]);
        lastTime_ = std::max(lastTime_, base + relative);
        const unsigned lacing = (h[trackLength + 2] >> 1) & 3;
        std::int64_t pos = at + trackLength + 3;
        const std::int64_t end = at + size;
        if (lacing == 0) {
            std::uint64_t track = h[0] & (0xFFu >> trackLength);
            for (int i = 1; i < trackLength; ++i)
                track = track << 8 | h[i];
            const auto nal = nalLengths_.find(track);
            return pos <= end && (nal == nalLengths_.end() ||
                                  nalUnitsFill(r_, pos, end - pos, nal->second, frame_));
        }
        unsigned char count = 0;
        if (r_.get(pos, &count, 1) != 1)
            return false;
        ++pos;
        const int frames = count + 1;
        if (lacing == 2) // fixed-size lacing: the frames share the rest equally
            return (end - pos) % frames == 0;
        std::int64_t laced = 0, previous = 0;
        for (int i = 0; i < frames - 1; ++i) {
            std::int64_t frame = 0;
            if (lacing == 1) { // Xiph lacing: runs of 255
                unsigned char b = 255;
                while (b == 255) {
                    if (pos >= end || r_.get(pos, &b, 1) != 1)
                        return false;
                    ++pos;
                    frame += b;
                }
            } else { // EBML lacing: the first size, then signed differences
                unsigned char v[8];
                const std::size_t n =
                    r_.get(pos, v, std::size_t(std::min<std::int64_t>(8, end - pos)));
                const int length = n ? vintLength(v[0]) : 0;
                if (length == 0 || std::size_t(length) > n)
                    return false;
                std::int64_t value = v[0] & (0xFF >> length);
                for (int k = 1; k < length; ++k)
                    value = value << 8 | v[k];
                pos += length;
                if (i == 0)
                    frame = value;
                else
                    frame = previous + value - ((std::int64_t(1) << (7 * length - 1)) - 1);
                previous = frame;
            }
            if (frame < 0)
                return false;
            laced += frame;
            if (pos + laced > end)
                return false;
        }
        return pos + laced <= end;
    }

    std::uint64_t unsignedValue(const Element &e) {
        unsigned char v[8];
        if (e.size < 0 || e.size > 8 ||
            r_.get(e.data, v, std::size_t(e.size)) != std::size_t(e.size))
            return 0;
        std::uint64_t value = 0;
        for (std::int64_t i = 0; i < e.size; ++i)
            value = value << 8 | v[i];
        return value;
    }

    // TimestampScale and Duration, for a live recording's length.
    void readInfo(const Element &info) {
        std::int64_t pos = info.data;
        while (pos < info.end()) {
            const std::optional<Element> e = elementAt(pos);
            if (!e || e->size == kUnknown || e->end() > info.end())
                return;
            if (e->id == kTimestampScale && unsignedValue(*e) > 0)
                scale_ = static_cast<std::int64_t>(unsignedValue(*e));
            if (e->id == kDuration && (e->size == 4 || e->size == 8)) {
                const std::uint64_t bits = unsignedValue(*e);
                if (e->size == 4) {
                    float f;
                    const auto b32 = static_cast<std::uint32_t>(bits);
                    std::memcpy(&f, &b32, 4);
                    duration_ = f;
                } else {
                    std::memcpy(&duration_, &bits, 8);
                }
                if (!(duration_ > 0 && duration_ < 1e15))
                    duration_ = 0;
            }
            pos = e->end();
        }
    }

    // Where a SeekHead's entries and the Cues' cluster positions point, with
    // the ID each names (a Cluster for the Cues), to be checked once the
    // Segment is walked.
    struct Pointer {
        std::int64_t from = 0, fromEnd = 0; // the SeekHead or Cues element
        std::uint64_t target = 0;           // relative to the Segment's data
        std::uint32_t id = 0;
    };

    void readPointers(const Element &index) {
        // Children of `parent` one level down, or nothing where they break.
        const auto each = [&](const Element &parent, auto &&visit) {
            for (std::int64_t at = parent.data; at < parent.end();) {
                const std::optional<Element> e = elementAt(at);
                if (!e || e->size == kUnknown || e->end() > parent.end())
                    return;
                visit(*e);
                at = e->end();
            }
        };
        each(index, [&](const Element &entry) {
            if (pointers_.size() >= kMaxPointers)
                return;
            Pointer p{index.start, index.end(), 0, index.id == kCues ? kCluster : 0};
            bool positioned = false;
            const auto read = [&](const Element &e) {
                if (e.id == 0x53AB && e.size >= 1 && e.size <= 4) // SeekID
                    p.id = static_cast<std::uint32_t>(unsignedValue(e));
                else if (e.id == 0x53AC || e.id == 0xF1) { // SeekPosition, CueClusterPosition
                    p.target = unsignedValue(e);
                    positioned = true;
                }
            };
            if (index.id == kSeekHead && entry.id == 0x4DBB) // Seek
                each(entry, read);
            else if (index.id == kCues && entry.id == 0xBB) // CuePoint
                each(entry, [&](const Element &e) {
                    if (e.id == 0xB7) // CueTrackPositions
                        each(e, read);
                });
            if (positioned && p.id)
                pointers_.push_back(p);
        });
    }

    // Every pointer inside the file at an element of the ID it names; a cut
    // file's pointers past its end are the cut's, already told.
    void checkPointers() {
        std::vector<Damage> wrong;
        // Damage before a pointer's target (bytes lost or repeated there
        // move everything after them) explains the pointer's miss: the
        // damage is told where it is, not at the index.
        const std::int64_t firstDamage =
            map_.stretches.empty() ? size_ : map_.stretches.front().bytes.begin;
        for (const Pointer &p : pointers_) {
            r_.tick();
            if (p.target > std::uint64_t(bytes::kMaxOffset - segmentData_))
                continue;
            const std::int64_t at = segmentData_ + static_cast<std::int64_t>(p.target);
            if ((at >= size_ && cut_) || at > firstDamage)
                continue;
            const std::optional<Element> e = at < size_ ? elementAt(at) : std::nullopt;
            if (!e || e->id != p.id)
                if (wrong.empty() || wrong.back().bytes.begin != p.from)
                    wrong.push_back(damagedData(p.from, p.fromEnd, DamageUnit::Index));
        }
        if (wrong.empty())
            return;
        std::vector<Damage> all = map_.stretches;
        all.insert(all.end(), wrong.begin(), wrong.end());
        std::stable_sort(all.begin(), all.end(), [](const Damage &a, const Damage &b) {
            return a.bytes.begin < b.bytes.begin;
        });
        map_.stretches.clear();
        for (const Damage &d : all)
            map_.add(d);
    }

    // The H.264 and HEVC tracks, whose frames are NAL units behind lengths
    // of the size their CodecPrivate (avcC, hvcC) gives.
    void readTracks(const Element &tracks) {
        std::int64_t pos = tracks.data;
        while (pos < tracks.end() && nalLengths_.size() < 64) {
            const std::optional<Element> entry = elementAt(pos);
            if (!entry || entry->size == kUnknown || entry->end() > tracks.end())
                return;
            if (entry->id == kTrackEntry) {
                std::uint64_t number = 0;
                std::string codec;
                unsigned char config[22] = {};
                std::size_t configSize = 0;
                for (std::int64_t at = entry->data; at < entry->end();) {
                    const std::optional<Element> e = elementAt(at);
                    if (!e || e->size == kUnknown || e->end() > entry->end())
                        break;
                    if (e->id == kTrackNumber)
                        number = unsignedValue(*e);
                    else if (e->id == kCodecId && e->size <= 32) {
                        codec.resize(std::size_t(e->size));
                        codec.resize(r_.get(e->data,
                                            reinterpret_cast<unsigned char *>(codec.data()),
                                            codec.size()));
                    } else if (e->id == kCodecPrivate) {
                        configSize = r_.get(e->data, config,
                                            std::size_t(std::min<std::int64_t>(e->size, 22)));
                    }
                    at = e->end();
                }
                // avcC: the size in its fifth byte; hvcC: in its 22nd.
                int length = 0;
                if (codec.starts_with("V_MPEG4/ISO/AVC") && configSize >= 5 && config[0] == 1)
                    length = (config[4] & 3) + 1;
                else if (codec.starts_with("V_MPEGH/ISO/HEVC") && configSize >= 22 &&
                         config[0] == 1)
                    length = (config[21] & 3) + 1;
                if (number > 0 && (length == 1 || length == 2 || length == 4))
                    nalLengths_[number] = length;
                if (number > 0)
                    tracks_.insert(number);
                if (number > 0 && codec.starts_with("A_PCM"))
                    pcmTracks_.insert(number);
            }
            pos = entry->end();
        }
    }

    // A CRC-32 element first in a top-level element checks the rest of it.
    bool crcHolds(const Element &e) {
        const std::optional<Element> first = elementAt(e.data);
        if (!first || first->id != kCrc || first->size != 4 || e.size == kUnknown ||
            first->end() > e.end() || e.end() > size_)
            return true;
        unsigned char stored[4];
        if (r_.get(first->data, stored, 4) != 4)
            return true;
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::int64_t at = first->end(); at < e.end();) {
            r_.tick();
            const std::size_t n = std::size_t(std::min<std::int64_t>(e.end() - at, chunk_.size()));
            if (r_.get(at, chunk_.data(), n) != n)
                return true;
            crc = av_crc(crcTable_, crc, chunk_.data(), n);
            at += std::int64_t(n);
        }
        return (crc ^ 0xFFFFFFFFu) == bytes::le32(stored);
    }

    Reader &r_;
    const std::int64_t size_;
    const AVCRC *crcTable_;
    DamageMap map_;
    std::int64_t unitsEnd_ = 0;
    bool cut_ = false;
    std::int64_t scale_ = 1000000; // nanoseconds per timestamp unit
    double duration_ = 0;          // in timestamp units
    std::int64_t lastTime_ = -1;
    std::array<unsigned char, 64 * 1024> chunk_{};
    std::map<std::uint64_t, int> nalLengths_; // track number: NAL length size
    std::set<std::uint64_t> tracks_;          // the track numbers Tracks declares
    std::set<std::uint64_t> pcmTracks_;       // those of PCM sound
    // The whole blocks of the Cluster being walked.
    struct Block {
        std::int64_t start = 0, end = 0;
        std::uint64_t track = 0;
    };
    static constexpr std::size_t kMaxBlocks = 1 << 16;
    std::vector<Block> blocks_;
    std::int64_t lastRelative_ = 0; // the last whole block's time in its Cluster
    static constexpr std::size_t kMaxPointers = 1 << 16;
    std::vector<Pointer> pointers_;
    std::int64_t segmentData_ = 0;
    std::vector<unsigned char> frame_;
};

} // namespace

} // namespace mendora::mediacheck::walk

namespace mendora::mediacheck {

std::vector<PatchedSource::Patch> walk::voidPatches(const std::vector<Span> &gaps) {
    std::vector<PatchedSource::Patch> patches;
    for (const Span &gap : gaps) {
        const std::int64_t length = gap.end - gap.begin;
        if (length < 2)
            continue;
        // A Void's ID, then its size in as few bytes as hold it, at most 8.
        int sizeLength = 1;
        while (sizeLength < 8 &&
               length - 1 - sizeLength > (std::int64_t(1) << (7 * sizeLength)) - 2)
            ++sizeLength;
        const std::int64_t content = length - 1 - sizeLength;
        if (content < 0)
            continue;
        std::string header(std::size_t(1 + sizeLength), '\0');
        header[0] = char(0xEC); // Void
        for (int i = 0; i < sizeLength; ++i)
            header[std::size_t(1 + i)] = char(content >> (8 * (sizeLength - 1 - i)) & 0xFF);
        header[1] = char(header[1] | (0x80 >> (sizeLength - 1)));
        patches.emplace_back(gap.begin, std::move(header));
    }
    return patches;
}

} // namespace mendora::mediacheck

namespace mendora::mediacheck::walk {

DamageMap matroska(Reader &r) {
    auto walk = std::make_unique<MatroskaWalk>(r);
    return walk->walk();
}

bool matroskaStart(Reader &r) {
    unsigned char h[4];
    return r.get(0, h, 4) == 4 && bytes::be32(h) == kEbml;
}

} // namespace mendora::mediacheck::walk
