// ISO base media files (MP4, M4V, MOV, 3GP, M4A) and HEIF pictures: boxes of
// a size and a type that tile the file. A movie's index, its moov box, says
// where every sample of every track lies (the sample tables stco/co64, stsz,
// stsc, stts) and how long the tracks last (mvhd, mdhd); a fragmented one
// has moof boxes before the data of each fragment; a HEIF picture's meta box
// says where each item's bytes lie (iloc). A recording that stopped before
// its index was written has data and no moov. Tables are read entry by entry
// as they stream past: nothing is allocated from a count the file declares.
#include "mediacheck/Bytes.h"
#include "mediacheck/NalUnits.h"
#include "mediacheck/Walk.h"
#include "mediacheck/WalkReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace mendora::mediacheck::walk {

namespace {

using bytes::be16;
using bytes::be32;
using bytes::be64;
using bytes::same;

// Box types that stand at a file's top level.
constexpr std::array<const char *, 22> kTopLevel = {
    "ftyp", "styp", "moov", "mdat", "moof", "mfra", "free", "skip", "wide", "uuid", "meta",
    "sidx", "ssix", "prft", "emsg", "pdin", "junk", "pnot", "PICT", "udta", "bxml", "xml "};

bool isTopLevel(const unsigned char *type) {
    for (const char *t : kTopLevel)
        if (same(type, t, 4))
            return true;
    return false;
}

// A box type: four letters, digits, blanks or '©' (0xA9).
bool plausibleType(const unsigned char *t) {
    return std::all_of(t, t + 4, [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == ' ' || c == 0xA9;
    });
}

struct Box {
    std::int64_t start = 0, body = 0, end = 0; // end may lie past the file
    unsigned char type[4] = {};
    bool is(const char *t) const { return same(type, t, 4); }
};

// Entries of a table read one after another through a small buffer.
class Cursor {
public:
    Cursor(Reader &r, std::int64_t at, std::int64_t end) : r_(r), at_(at), end_(end) {}
    bool more(std::size_t n) const { return at_ + static_cast<std::int64_t>(n) <= end_; }
    std::uint64_t next(std::size_t n) {
        unsigned char b[8] = {};
        if (!more(n))
            return 0;
        if (at_ < bufferAt_ || at_ + static_cast<std::int64_t>(n) > bufferAt_ + filled_) {
            bufferAt_ = at_;
            filled_ = static_cast<std::int64_t>(r_.get(at_, buffer_, sizeof buffer_));
        }
        std::memcpy(b, buffer_ + (at_ - bufferAt_), n);
        at_ += static_cast<std::int64_t>(n);
        switch (n) {
        case 1:
            return b[0];
        case 2:
            return be16(b);
        case 4:
            return be32(b);
        default:
            return be64(b);
        }
    }

private:
    Reader &r_;
    std::int64_t at_, end_;
    unsigned char buffer_[4096] = {};
    std::int64_t bufferAt_ = 0, filled_ = 0;
};

// Where a track's samples lie, from its sample tables.
struct Track {
    std::int64_t timescale = 0, duration = 0;
    std::optional<Box> stsz, stz2, stco, co64, stsc, stts, stsd;
    // For H.264 and HEVC: the size of each NAL unit's length (0: another codec).
    int nalLength = 0;
};

class IsoWalk {
public:
    explicit IsoWalk(Reader &r) : r_(r), size_(r.size()) {}

    DamageMap walk() {
        std::int64_t pos = 0;
        while (pos < size_) {
            r_.tick();
            const std::optional<Box> box = boxAt(pos, size_, true);
            if (!box) {
                // Zeros after the last box are padding a writer left.
                if (r_.skipZeros(pos, size_) == size_ && sawBox_) {
                    map_.add(bytesAfterUnits(pos, size_, DamageUnit::Box));
                    break;
                }
                const std::int64_t next = resync(pos + 1);
                map_.add(damagedData(pos, next, DamageUnit::Box));
                pos = next;
                continue;
            }
            sawBox_ = true;
            noteTopLevel(*box);
            if (box->end > size_) {
                // A box the bytes end inside: the file is cut short. Media
                // data hold samples, each a unit of its own: the cut tears
                // the one it falls in, not the samples before it.
                map_.add(cutShort(box->is("mdat") ? size_ : box->start, size_, box->end,
                                  DamageUnit::Box));
                cut_ = true;
                break;
            }
            pos = box->end;
        }
        map_.unitsEnd = std::min(pos, size_);
        if (moov_) {
            index();
            joinSampleDamage();
        } else if (moofs_ == 0 && !meta_ && (mdat_ || ftyp_)) {
            // Data without an index: the recording was not finished.
            map_.indexMissing = true;
            map_.add(damagedHeader(0, DamageUnit::Box, size_));
        }
        if (meta_)
            items(*meta_);
        return map_;
    }

    // A shift of the samples: where a top-level mdat box's declared end
    // meets no box, bytes may have gone missing from its data or been added
    // to them. They have when the samples that the index places in it hold
    // together where it puts them up to one place, and that many bytes
    // early or late from there on. `lost` is the stretch, with the shift
    // undone, whose samples cannot be told whole.
    struct Shifted {
        DamageMap::Shift shift;
        Span lost;
    };
    std::optional<Shifted> findShift() {
        std::optional<Box> lastMoof;
        for (std::int64_t pos = 0; pos < size_;) {
            r_.tick();
            const std::optional<Box> box = boxAt(pos, size_, true);
            if (!box || !isTopLevel(box->type))
                return pos == 0 ? headLost() : std::nullopt;
            if (box->is("moov") && box->end <= size_ && !moov_)
                moov_ = box;
            else if (box->is("moof") && box->end <= size_)
                lastMoof = box;
            if (box->is("mdat") && box->end != size_ && !(box->end < size_ && boxFits(box->end)))
                return shiftIn(*box, lastMoof);
            if (box->end >= size_)
                return std::nullopt;
            pos = box->end;
        }
        return std::nullopt;
    }

    // A file whose first bytes are zeros (its ftyp and mdat header lost)
    // and whose index, kept last, is whole: its samples hold where the index
    // puts them, and a free box over the lost head and the data leads to it.
    std::optional<Shifted> headLost() {
        const std::int64_t zeros = r_.skipZeros(0, std::min<std::int64_t>(size_, 1 << 20));
        if (zeros < 8 || zeros >= size_)
            return std::nullopt;
        Box whole;
        whole.body = 8;
        whole.end = size_;
        const std::int64_t index = tilingBefore(whole, std::min(size_, kMaxShift / 4));
        const std::optional<Box> moov = index >= zeros ? moovFrom(index) : std::nullopt;
        if (!moov)
            return std::nullopt;
        placeSamples(0, index, moov, std::nullopt);
        const std::map<std::uint32_t, Mark> marks = learnMarks();
        std::size_t looked = 0, held = 0;
        for (const Placed &p : placed_)
            if ((p.nal || marks.count(p.track)) && p.start >= zeros) {
                ++looked;
                held += holds(p, 0, marks);
            }
        if (held < 3 || held * 10 < looked * 8)
            return std::nullopt;
        Shifted found;
        found.shift.bridge = {0, index};
        found.lost = {0, zeros};
        return found;
    }

private:
    // No shift is looked for further than this.
    static constexpr std::int64_t kMaxShift = std::int64_t(64) << 20;

    // A sample the search for a shift looks at.
    struct Placed {
        std::int64_t start = 0, end = 0;
        std::uint32_t track = 0;
        int nal = 0; // its NAL units' length size, or 0
    };

    // Whether a top-level box of a known type begins at `at` and fits the
    // file (or is one that a cut may tear).
    bool boxFits(std::int64_t at) {
        const std::optional<Box> b = boxAt(at, size_, true);
        return b && isTopLevel(b->type) && (b->end <= size_ || b->is("mdat") || b->is("moov"));
    }

    // Whether top-level boxes from `at` tile the rest of the file (zeros
    // may end it).
    bool tilesToEnd(std::int64_t at) {
        for (int boxes = 0; at < size_; ++boxes) {
            r_.tick();
            const std::optional<Box> b = boxAt(at, size_, true);
            if (!b || !isTopLevel(b->type) || b->end > size_ || boxes == 64)
                return boxes > 0 && r_.skipZeros(at, size_) == size_;
            at = b->end;
        }
        return at == size_;
    }

    // A place before the mdat's declared end (within `reach`) from which
    // boxes tile the rest of the file, or -1.
    std::int64_t tilingBefore(const Box &mdat, std::int64_t reach) {
        // The furthest such place: boxes inside the first one (a moov's
        // meta, an mdat after its moof) tile the rest as well.
        const std::int64_t low = std::max(mdat.body, mdat.end - reach);
        const std::int64_t high = std::min(mdat.end, size_) - 8;
        unsigned char block[4096 + 8];
        for (std::int64_t from = low; from <= high;) {
            r_.tick();
            const std::int64_t last = std::min(high, from + 4095);
            const std::size_t got = r_.get(from, block, static_cast<std::size_t>(last - from) + 8);
            for (std::int64_t q = from; q <= last; ++q) {
                const auto i = static_cast<std::size_t>(q - from);
                if (i + 8 <= got && isTopLevel(block + i + 4) && tilesToEnd(q))
                    return q;
            }
            from = last + 1;
        }
        return -1;
    }

    // The first whole moov box among the top-level boxes from `at`.
    std::optional<Box> moovFrom(std::int64_t at) {
        for (int boxes = 0; at < size_ && boxes < 64; ++boxes) {
            const std::optional<Box> b = boxAt(at, size_, true);
            if (!b || b->end > size_)
                break;
            if (b->is("moov"))
                return b;
            at = b->end;
        }
        return std::nullopt;
    }

    std::optional<Shifted> shiftIn(const Box &mdat, const std::optional<Box> &lastMoof) {
        const std::int64_t reach = std::min(kMaxShift, (mdat.end - mdat.body) / 2);
        std::vector<std::int64_t> shifts, resumes; // where boxes go on
        // Bytes added: the next box lies after the declared end, or the
        // data run on to the end of the file.
        // (Fragments may go on further on, past a lost one.)
        if (mdat.end < size_) {
            const std::int64_t next =
                resync(mdat.end + 1, mdat.end + (lastMoof ? kMaxShift : reach));
            if (next < size_ && next - mdat.end <= reach)
                shifts.push_back(next - mdat.end);
            else if (size_ - mdat.end <= reach)
                shifts.push_back(size_ - mdat.end);
            if (next < size_)
                resumes.push_back(next);
        }
        // Bytes missing: the boxes after the data begin before the declared
        // end, or the data end with the file.
        if (const std::int64_t tiling = tilingBefore(mdat, reach); tiling >= 0) {
            shifts.push_back(tiling - mdat.end);
            resumes.push_back(tiling);
        } else if (mdat.end > size_ && mdat.end - size_ <= reach) {
            shifts.push_back(size_ - mdat.end);
        }
        for (const std::int64_t shift : shifts) {
            const std::optional<Box> moov = moov_ ? moov_ : moovFrom(mdat.end + shift);
            if (shift == 0 || (!moov && !lastMoof))
                continue;
            // The samples the index places in the mdat's data, every track's.
            placeSamples(mdat.body, mdat.end, moov, lastMoof);
            const bool boxed =
                std::find(resumes.begin(), resumes.end(), mdat.end + shift) != resumes.end();
            if (std::optional<Shifted> found = placeShift(mdat, shift, boxed))
                return found;
        }
        // A fragment whose moof the damage took: its samples are lost, the
        // fragments after it are not (the nearest to it first).
        std::sort(resumes.begin(), resumes.end());
        if (moov_)
            noteTrackCodecs(*moov_);
        if (lastMoof && lastMoof->end <= mdat.start)
            for (const std::int64_t resume : resumes)
                if (std::optional<Shifted> found = bridge(mdat, *lastMoof, resume))
                    return found;
        return std::nullopt;
    }

    // Where a moof's first track run says its data begin, when it says so
    // in the file's own offsets (a base data offset); nothing when it
    // counts from the moof.
    std::optional<std::int64_t> firstRunData(const Box &moof) {
        std::optional<std::int64_t> base, data;
        bool first = true;
        children(moof, moof.body, [&](const Box &traf) {
            if (!traf.is("traf") || !first)
                return;
            first = false;
            children(traf, traf.body, [&](const Box &b) {
                unsigned char h[16];
                if (b.is("tfhd") && r_.get(b.body, h, 16) == 16 && (be32(h) & 0x1))
                    base = static_cast<std::int64_t>(
                        std::min<std::uint64_t>(be64(h + 8), std::uint64_t(bytes::kMaxOffset)));
                else if (b.is("trun") && !data && base && r_.get(b.body, h, 12) >= 8)
                    data = (be32(h) & 0x1) ? *base + static_cast<std::int32_t>(be32(h + 8)) : *base;
            });
        });
        return data;
    }

    // The fragments from the moof at `resume` on, reached over what is
    // left of the torn fragment (its mdat declared to end at mdat.end): the
    // bytes put in or left out before `resume` so that the moof's samples
    // lie where it says, and a free box from mdat.end to it.
    std::optional<Shifted> bridge(const Box &mdat, const Box &torn, std::int64_t resume) {
        const std::optional<Box> moof = boxAt(resume, size_, true);
        if (!moof || !moof->is("moof") || moof->end > size_)
            return std::nullopt;
        const std::optional<Box> data = boxAt(moof->end, size_, true);
        if (!data || !data->is("mdat"))
            return std::nullopt;
        // Bytes put in at `resume` (less than 0: left out before it).
        std::int64_t put = 0;
        const std::optional<std::int64_t> said = firstRunData(*moof);
        if (said)
            put = *said - data->body;
        else if (resume < mdat.end)
            put = mdat.end - resume;
        const std::int64_t landed = resume + put;
        if (put < -kMaxShift || put > kMaxShift || landed < mdat.end ||
            (landed > mdat.end && landed - mdat.end < 8))
            return std::nullopt;
        // The moof's samples must hold where it puts them.
        placeSamples(0, INT64_MAX, std::nullopt, moof);
        const std::map<std::uint32_t, Mark> marks = learnMarks();
        std::size_t looked = 0, held = 0;
        for (const Placed &p : placed_)
            if (p.nal || marks.count(p.track)) {
                ++looked;
                held += holds(p, said ? -put : 0, marks);
            }
        if (held < 3 || held * 10 < looked * 8)
            return std::nullopt;
        // The torn fragment's samples from the first that does not hold.
        placeSamples(mdat.body, mdat.end, std::nullopt, torn);
        std::stable_sort(placed_.begin(), placed_.end(),
                         [](const Placed &a, const Placed &b) { return a.start < b.start; });
        const std::map<std::uint32_t, Mark> tornMarks = learnMarks();
        std::int64_t lostFrom = mdat.end;
        for (const Placed &p : placed_)
            if ((p.nal || tornMarks.count(p.track)) && !holds(p, 0, tornMarks)) {
                lostFrom = p.start;
                break;
            }
        Shifted found;
        found.shift.at = put >= 0 ? resume : resume + put;
        found.shift.bytes = -put;
        if (landed > mdat.end)
            found.shift.bridge = {mdat.end, landed};
        if (lostFrom < mdat.end)
            found.lost = {lostFrom, mdat.end};
        return found;
    }

    // The samples that a moov's tables and a moof's track runs place in
    // [from, to), into placed_.
    void placeSamples(std::int64_t from, std::int64_t to, const std::optional<Box> &moov,
                      const std::optional<Box> &moof) {
        placed_.clear();
        collect_ = true;
        collectFrom_ = from;
        collectTo_ = to;
        if (moov) {
            moov_ = moov;
            noteTrackCodecs(*moov);
            collectTrack_ = 0;
            children(*moov, moov->body, [&](const Box &b) {
                if (b.is("trak") && ++collectTrack_ < 0x10000)
                    track(b);
            });
        }
        if (moof)
            fragment(*moof);
        collect_ = false;
    }

    // What marks a track's samples where NAL units do not: the bits of
    // their first four bytes that its first samples all share (an AAC or
    // ALAC frame's first syntax elements, an MPEG-4 picture's start code).
    struct Mark {
        std::uint32_t mask = 0, value = 0;
    };
    std::map<std::uint32_t, Mark> learnMarks() {
        std::map<std::uint32_t, std::vector<std::uint32_t>> firsts;
        for (const Placed &p : placed_) {
            std::vector<std::uint32_t> &seen = firsts[p.track];
            unsigned char b[4];
            if (!p.nal && seen.size() < 32 && p.end <= size_ && r_.get(p.start, b, 4) == 4)
                seen.push_back(be32(b));
        }
        // A bit that nine in ten of them share (the first frame may be
        // another element: an encoder's name in a fill element).
        std::map<std::uint32_t, Mark> marks;
        for (const auto &[track, seen] : firsts) {
            if (seen.size() < 8)
                continue;
            Mark m;
            for (int bit = 0; bit < 32; ++bit) {
                const auto ones = static_cast<std::size_t>(std::count_if(
                    seen.begin(), seen.end(), [&](std::uint32_t v) { return v >> bit & 1; }));
                if (ones * 10 >= seen.size() * 9 || (seen.size() - ones) * 10 >= seen.size() * 9) {
                    m.mask |= 1u << bit;
                    m.value |= (ones * 2 > seen.size() ? 1u : 0u) << bit;
                }
            }
            if (std::popcount(m.mask) >= 8)
                marks[track] = m;
        }
        return marks;
    }

    // Whether the sample holds together `by` bytes from where it is placed.
    bool holds(const Placed &p, std::int64_t by, const std::map<std::uint32_t, Mark> &marks) {
        const std::int64_t at = p.start + by, length = p.end - p.start;
        if (at < 0 || at + length > size_)
            return false;
        if (p.nal)
            return length <= kLargestNalSample && nalUnitsFill(r_, at, length, p.nal, sample_);
        const auto m = marks.find(p.track);
        unsigned char b[4];
        if (m == marks.end() || r_.get(at, b, 4) != 4)
            return false;
        // One bit amiss is allowed where many tell (a window's shape that
        // the first frames did not change).
        const int wrong = std::popcount((be32(b) & m->second.mask) ^ m->second.value);
        return wrong <= (std::popcount(m->second.mask) >= 12 ? 1 : 0);
    }

    // Where the samples stop holding together where the index puts them and
    // hold `shift` bytes from there (`boxed`: where a box was found shifted).
    std::optional<Shifted> placeShift(const Box &mdat, std::int64_t shift, bool boxed) {
        std::stable_sort(placed_.begin(), placed_.end(),
                         [](const Placed &a, const Placed &b) { return a.start < b.start; });
        const std::map<std::uint32_t, Mark> marks = learnMarks();
        std::vector<Placed> looked;
        std::vector<char> here, moved;
        for (const Placed &p : placed_) {
            if (!p.nal && !marks.count(p.track))
                continue;
            r_.tick();
            looked.push_back(p);
            here.push_back(holds(p, 0, marks));
            moved.push_back(holds(p, shift, marks));
        }
        const std::size_t n = looked.size();
        if (n < 4)
            return std::nullopt;
        // The split that the most samples agree with: those before it hold
        // in place, those after it shifted.
        std::size_t before = 0, after = 0, best = 0, split = 0;
        for (const char m : moved)
            after += m != 0;
        best = after;
        for (std::size_t k = 1; k <= n; ++k) {
            before += here[k - 1] != 0;
            after -= moved[k - 1] != 0;
            if (before + after > best) {
                best = before + after;
                split = k;
            }
        }
        std::size_t inPlace = 0, shifted = 0, onlyShifted = 0;
        std::int64_t lastWhole = mdat.body, firstMoved = INT64_MAX;
        // Where the last sample whole in place begins, when only its first
        // bytes tell (the rest of it may hold the shift).
        std::int64_t weakStart = INT64_MAX;
        for (std::size_t i = 0; i < n; ++i) {
            if (i < split && here[i]) {
                ++inPlace;
                if (looked[i].end >= lastWhole) {
                    lastWhole = looked[i].end;
                    weakStart = looked[i].nal ? INT64_MAX : looked[i].start;
                }
            }
            if (i >= split && moved[i]) {
                ++shifted;
                onlyShifted += !here[i];
                firstMoved = std::min(firstMoved, looked[i].start);
            }
        }
        // The samples between the last whole in place and the first whole
        // shifted may be lost; those after the first shifted must hold. A
        // box found where the shift puts it tells as much as two samples.
        std::size_t fromFirst = 0;
        for (std::size_t i = split; i < n; ++i)
            fromFirst += looked[i].start >= firstMoved;
        if (onlyShifted < (boxed ? 1u : 3u) || shifted * 10 < fromFirst * 8 ||
            inPlace * 10 < split * 8)
            return std::nullopt;
        Shifted found;
        if (shift < 0) {
            // Missing bytes took what lay between the last sample whole in
            // place and the first whole after them: zeros stand for them
            // where the first after them says.
            const std::int64_t at = std::min(lastWhole, firstMoved + shift);
            if (at < mdat.body)
                return std::nullopt;
            found.shift = {at, shift, false, {}};
            found.lost = {std::min(at, weakStart), firstMoved};
            return found;
        }
        firstMoved = std::max(firstMoved, lastWhole);
        found.shift = {lastWhole, shift, false, {}};
        found.lost = {std::min(lastWhole, weakStart), firstMoved};
        // Added bytes that repeat those before them: without them the data
        // are as they were.
        if (const std::int64_t repeat =
                repeatIn(std::max(mdat.body, found.lost.begin - shift), firstMoved + shift, shift);
            repeat >= 0) {
            found.shift = {repeat, shift, true, {}};
            found.lost = {};
        }
        return found;
    }

    // The first place in [from, to) where `length` bytes are followed by
    // the same bytes again, or -1.
    std::int64_t repeatIn(std::int64_t from, std::int64_t to, std::int64_t length) {
        if (to <= from || to - from + length > kMaxShift / 2)
            return -1;
        std::vector<unsigned char> window(static_cast<std::size_t>(to - from + length));
        const std::size_t got = r_.get(from, window.data(), window.size());
        const auto gap = static_cast<std::size_t>(length);
        std::size_t run = 0;
        for (std::size_t y = 0; y + gap < got; ++y) {
            run = window[y] == window[y + gap] ? run + 1 : 0;
            if (run >= gap)
                return from + static_cast<std::int64_t>(y + 1 - gap);
        }
        return -1;
    }

    void place(std::int64_t start, std::int64_t end, std::uint32_t track, int nal) {
        if (end - start >= 4 && start >= collectFrom_ && start < collectTo_ &&
            placed_.size() < kMaxPlaced)
            placed_.push_back({start, end, track, nal});
    }
    static constexpr std::size_t kMaxPlaced = std::size_t(1) << 22;
    // Tables may declare billions of samples of a fixed size: no more are
    // gone through than a real file holds.
    static constexpr std::size_t kMaxCollectSteps = std::size_t(1) << 24;

    // The box at `at` within [at, limit), or nothing when no box begins
    // there. A size of 0 runs to `limit`; top-level boxes may run past it
    // (a cut file), inner ones may not.
    std::optional<Box> boxAt(std::int64_t at, std::int64_t limit, bool top) {
        unsigned char h[16];
        if (limit - at < 8 || r_.get(at, h, 8) != 8 || !plausibleType(h + 4))
            return std::nullopt;
        Box box;
        box.start = at;
        std::memcpy(box.type, h + 4, 4);
        const std::uint32_t size32 = be32(h);
        if (size32 == 1) {
            if (limit - at < 16 || r_.get(at + 8, h + 8, 8) != 8)
                return std::nullopt;
            const std::uint64_t large = be64(h + 8);
            if (large < 16)
                return std::nullopt;
            box.body = at + 16;
            box.end = bytes::addSize(at, large);
        } else if (size32 == 0) {
            box.body = at + 8;
            box.end = top ? size_ : limit;
        } else {
            if (size32 < 8)
                return std::nullopt;
            box.body = at + 8;
            box.end = at + size32;
        }
        if (!top && box.end > limit)
            return std::nullopt;
        // An unknown type at the top level must at least fit the file.
        if (top && !isTopLevel(box.type) && box.end > size_)
            return std::nullopt;
        return box;
    }

    // The next top-level box of a known type after damage that begins
    // before `limit`, or the end.
    std::int64_t resync(std::int64_t from, std::int64_t limit = INT64_MAX) {
        unsigned char block[4096 + 8];
        for (std::int64_t at = from; at + 8 <= size_ && at < limit;) {
            const std::size_t got = r_.get(at, block, sizeof block);
            if (got < 8)
                break;
            for (std::size_t i = 0; i + 8 <= got; ++i) {
                if (!isTopLevel(block + i + 4))
                    continue;
                const std::int64_t q = at + static_cast<std::int64_t>(i);
                if (const auto box = boxAt(q, size_, true);
                    box && (box->end <= size_ || box->is("mdat") || box->is("moov")))
                    return q;
            }
            r_.tick();
            at += static_cast<std::int64_t>(got - 7);
        }
        return size_;
    }

    void noteTopLevel(const Box &b) {
        if (b.is("ftyp"))
            ftyp_ = true;
        else if (b.is("moov") && !moov_)
            moov_ = b;
        else if (b.is("mdat"))
            mdat_ = true;
        else if (b.is("moof"))
            ++moofs_;
        else if (b.is("meta") && !meta_)
            meta_ = b;
        if (b.is("moov") && b.end <= size_ && moov_ && moov_->start == b.start)
            noteTrackCodecs(b);
        if (b.is("moof") && b.end <= size_)
            fragment(b);
    }

    // The H.264 and HEVC tracks' NAL length sizes by track ID, for the
    // samples of fragments, which name their track by its ID.
    void noteTrackCodecs(const Box &moov) {
        children(moov, moov.body, [&](const Box &trak) {
            if (!trak.is("trak") || trackNal_.size() >= 64)
                return;
            std::uint32_t id = 0;
            std::optional<Box> stsd;
            const auto find = [&](const Box &parent, auto &&self) -> void {
                children(parent, parent.body, [&](const Box &b) {
                    unsigned char d[4];
                    if (b.is("mdia") || b.is("minf") || b.is("stbl"))
                        self(b, self);
                    else if (b.is("tkhd") &&
                             r_.get(b.body + (version(b) == 1 ? 20 : 12), d, 4) == 4)
                        id = be32(d);
                    else if (b.is("stsd"))
                        stsd = b;
                });
            };
            find(trak, find);
            if (id && stsd)
                if (const int length = nalLengthOf(*stsd))
                    trackNal_[id] = length;
        });
    }

    // The children of a box, in order, each passed to `visit`; a child that
    // does not fit is a damaged header, and the rest of the box is left.
    template <typename Visit> void children(const Box &parent, std::int64_t from, Visit visit) {
        const std::int64_t end = std::min(parent.end, size_);
        for (std::int64_t at = from; at + 8 <= end;) {
            r_.tick();
            const std::optional<Box> child = boxAt(at, end, false);
            if (!child) {
                // Zeros to the end of a box are padding some writers leave.
                if (r_.skipZeros(at, end) != end)
                    map_.add(damagedHeader(at, DamageUnit::Box, end));
                return;
            }
            visit(*child);
            at = child->end;
        }
    }

    // A full box's version (its first byte).
    int version(const Box &b) {
        unsigned char v = 0;
        r_.get(b.body, &v, 1);
        return v;
    }

    // The index: the movie's length, and every track's samples against the file.
    void index() {
        const Box &moov = *moov_;
        if (moov.end > size_)
            return; // cut inside the index: already told
        std::int64_t fragmentDuration = 0;
        bool fragmented = false;
        children(moov, moov.body, [&](const Box &b) {
            if (b.is("mvhd"))
                movieLength(b);
            else if (b.is("trak"))
                track(b);
            else if (b.is("mvex") && (fragmented = true))
                children(b, b.body, [&](const Box &m) {
                    if (m.is("mehd")) {
                        unsigned char d[12];
                        const int v = version(m);
                        if (r_.get(m.body + 4, d, 8) == 8)
                            fragmentDuration =
                                v == 1 ? static_cast<std::int64_t>(be64(d)) : be32(d);
                    }
                });
        });
        // A fragmented file's movie header counts the samples of its index
        // only: its length is the one mehd declares, or none.
        const std::int64_t length = fragmented           ? fragmentDuration
                                    : movieDuration_ > 0 ? movieDuration_
                                                         : fragmentDuration;
        if (movieScale_ > 0 && length > 0 && length < (std::int64_t(1) << 52))
            map_.declaredSeconds = static_cast<double>(length) / movieScale_;
        map_.fragmented = fragmented;
    }

    void movieLength(const Box &mvhd) {
        unsigned char d[20];
        if (version(mvhd) == 1) {
            if (r_.get(mvhd.body + 4 + 16, d, 12) == 12) {
                movieScale_ = be32(d);
                movieDuration_ = static_cast<std::int64_t>(be64(d + 4));
            }
        } else if (r_.get(mvhd.body + 4 + 8, d, 8) == 8) {
            movieScale_ = be32(d);
            const std::uint32_t duration = be32(d + 4);
            movieDuration_ = duration == 0xffffffff ? 0 : duration;
        }
    }

    void track(const Box &trak) {
        Track t;
        const auto find = [&](const Box &parent, auto &&self) -> void {
            children(parent, parent.body, [&](const Box &b) {
                if (b.is("mdia") || b.is("minf") || b.is("stbl"))
                    self(b, self);
                else if (b.is("mdhd")) {
                    unsigned char d[12];
                    if (version(b) == 1) {
                        if (r_.get(b.body + 4 + 16, d, 12) == 12) {
                            t.timescale = be32(d);
                            t.duration = static_cast<std::int64_t>(be64(d + 4));
                        }
                    } else if (r_.get(b.body + 4 + 8, d, 8) == 8) {
                        t.timescale = be32(d);
                        t.duration = be32(d + 4);
                    }
                } else if (b.is("stsz"))
                    t.stsz = b;
                else if (b.is("stz2"))
                    t.stz2 = b;
                else if (b.is("stco"))
                    t.stco = b;
                else if (b.is("co64"))
                    t.co64 = b;
                else if (b.is("stsc"))
                    t.stsc = b;
                else if (b.is("stts"))
                    t.stts = b;
                else if (b.is("stsd"))
                    t.stsd = b;
            });
        };
        find(trak, find);
        if (t.stsd)
            t.nalLength = nalLengthOf(*t.stsd);
        samples(t);
    }

    // The NAL units' length size of an H.264 or HEVC track, from its first
    // sample description's avcC or hvcC record; 0 for other codecs.
    int nalLengthOf(const Box &stsd) {
        // The first sample entry, after the version, flags and count.
        const std::optional<Box> entry = boxAt(stsd.body + 8, stsd.end, false);
        if (!entry)
            return 0;
        const bool avc = entry->is("avc1") || entry->is("avc3");
        const bool hevc = entry->is("hvc1") || entry->is("hev1");
        if (!avc && !hevc)
            return 0;
        // The visual sample entry's 78 bytes of fields, then its boxes.
        int length = 0;
        children(*entry, entry->body + 78, [&](const Box &b) {
            unsigned char h[22];
            if (avc && b.is("avcC") && r_.get(b.body, h, 5) == 5)
                length = (h[4] & 3) + 1;
            else if (hevc && b.is("hvcC") && r_.get(b.body, h, 22) == 22)
                length = (h[21] & 3) + 1;
        });
        return length == 3 ? 0 : length; // a 3-byte length is no real writer's
    }

    // Every sample of the track, chunk by chunk: all must lie within the
    // file and outside its index; the first that reaches past the end is
    // where the file is cut, told as a share of the track's length.
    void samples(const Track &t) {
        const std::optional<Box> &offsets = t.stco ? t.stco : t.co64;
        const std::optional<Box> &sizes = t.stsz ? t.stsz : t.stz2;
        if (!offsets || !sizes || !t.stsc)
            return; // a track without samples of its own (a fragmented one)
        const std::size_t offsetWidth = t.stco ? 4 : 8;
        unsigned char h[12];
        // The tables' counts, each within its box.
        if (r_.get(offsets->body + 4, h, 4) != 4)
            return;
        const std::uint64_t chunks = be32(h);
        if (chunks > static_cast<std::uint64_t>(offsets->end - offsets->body - 8) / offsetWidth)
            return header(*offsets);
        std::uint32_t fixedSize = 0, fieldBits = 32;
        std::uint64_t sampleCount = 0;
        std::int64_t sizeEntries = 0;
        if (t.stsz) {
            if (r_.get(sizes->body + 4, h, 8) != 8)
                return;
            fixedSize = be32(h);
            sampleCount = be32(h + 4);
            sizeEntries = sizes->body + 12;
            if (fixedSize == 0 &&
                sampleCount > static_cast<std::uint64_t>(sizes->end - sizeEntries) / 4)
                return header(*sizes);
        } else {
            if (r_.get(sizes->body + 4, h, 8) != 8)
                return;
            fieldBits = h[3];
            sampleCount = be32(h + 4);
            sizeEntries = sizes->body + 12;
            if ((fieldBits != 4 && fieldBits != 8 && fieldBits != 16) ||
                sampleCount > static_cast<std::uint64_t>(sizes->end - sizeEntries) * 8 / fieldBits)
                return header(*sizes);
        }
        if (r_.get(t.stsc->body + 4, h, 4) != 4)
            return;
        const std::uint64_t runs = be32(h);
        if (chunks == 0 && sampleCount == 0)
            return; // samples only in fragments
        if (runs == 0 || runs > static_cast<std::uint64_t>(t.stsc->end - t.stsc->body - 8) / 12)
            return header(*t.stsc);

        Cursor offsetsAt(r_, offsets->body + 8, offsets->end);
        Cursor sizesAt(r_, sizeEntries, sizes->end);
        Cursor runsAt(r_, t.stsc->body + 8, t.stsc->end);
        std::optional<Cursor> timesAt;
        std::uint64_t timeRuns = 0;
        if (t.stts && r_.get(t.stts->body + 4, h, 4) == 4) {
            timeRuns = be32(h);
            timesAt.emplace(r_, t.stts->body + 8, t.stts->end);
        }
        std::uint64_t timeLeft = 0, delta = 0;
        std::int64_t time = 0; // the sample's start in the track's timescale
        const auto nextTime = [&] {
            while (timeLeft == 0 && timeRuns > 0 && timesAt->more(8)) {
                timeLeft = timesAt->next(4);
                delta = timesAt->next(4);
                --timeRuns;
            }
            if (timeLeft > 0) {
                --timeLeft;
                time += static_cast<std::int64_t>(delta);
            }
        };
        std::uint8_t nibble = 0;
        bool haveNibble = false;
        const auto nextSize = [&]() -> std::uint64_t {
            if (t.stsz)
                return fixedSize ? fixedSize : sizesAt.next(4);
            if (fieldBits == 4) {
                if (!haveNibble) {
                    nibble = static_cast<std::uint8_t>(sizesAt.next(1));
                    haveNibble = true;
                    return nibble >> 4;
                }
                haveNibble = false;
                return nibble & 15;
            }
            return sizesAt.next(fieldBits / 8);
        };

        std::uint64_t runFirst = runsAt.next(4), runSamples = runsAt.next(4);
        runsAt.next(4);
        std::uint64_t nextFirst = runs > 1 ? runsAt.next(4) : 0;
        std::uint64_t runsLeft = runs - 1;
        if (runFirst != 1)
            return header(*t.stsc);
        std::uint64_t sample = 0;
        for (std::uint64_t chunk = 1; chunk <= chunks && sample < sampleCount; ++chunk) {
            r_.tick();
            if (runsLeft > 0 && chunk == nextFirst) {
                runSamples = runsAt.next(4);
                runsAt.next(4);
                --runsLeft;
                nextFirst = runsLeft > 0 ? runsAt.next(4) : 0;
                if (runsLeft > 0 && nextFirst <= chunk)
                    return header(*t.stsc);
            }
            std::uint64_t at = offsetsAt.next(offsetWidth);
            for (std::uint64_t i = 0; i < runSamples && sample < sampleCount; ++i, ++sample) {
                const std::uint64_t length = nextSize();
                const std::int64_t start = static_cast<std::int64_t>(
                    std::min<std::uint64_t>(at, static_cast<std::uint64_t>(bytes::kMaxOffset)));
                const std::int64_t end = bytes::addSize(start, length);
                if (collect_) {
                    if (++collectSteps_ > kMaxCollectSteps)
                        return;
                    // Samples of a fixed size are a sound's frames: nothing
                    // in them tells whether they stand where they should.
                    if (t.nalLength || fixedSize == 0)
                        place(start, end, collectTrack_, t.nalLength);
                    at += length;
                    nextTime();
                    continue;
                }
                // Data that the index places in itself, or before any box.
                if (length > 0 && (start < 8 || (start < moov_->end && end > moov_->start)))
                    return header(*offsets);
                if (end > size_) {
                    cutAt(std::max(start, std::min(start, size_)), time, t);
                    return;
                }
                if (nalBroken(start, end, t.nalLength))
                    sampleDamage_.push_back(damagedData(start, end, DamageUnit::Frame));
                at += length;
                nextTime();
            }
        }
    }

    // The samples from one that reaches past the end: the file is cut
    // there, at that share of the track's length.
    // The cut the box walk found (the mdat box that runs past the end) is
    // given the earliest time of all tracks whose samples it takes.
    void cutAt(std::int64_t start, std::int64_t time, const Track &t) {
        std::optional<Span> when;
        if (t.timescale > 0 && time >= 0 && time < (std::int64_t(1) << 43)) {
            const std::int64_t micros = time * 1'000'000 / t.timescale;
            when = Span{micros, micros};
        }
        if (cut_) {
            if (map_.empty() || !when)
                return;
            Damage &last = map_.stretches.back();
            if (last.kind == DamageKind::Cut && (!last.time || when->begin < last.time->begin))
                last.time = when;
            return;
        }
        cut_ = true;
        Damage d = cutShort(std::min(start, size_), size_, std::max(start + 1, size_ + 1),
                            DamageUnit::Box);
        d.time = when;
        map_.add(d);
    }

    void header(const Box &b) { map_.add(damagedHeader(b.start, DamageUnit::Box, b.end)); }

    // Whether the sample at [from, to) is looked into for its NAL units:
    // the samples of a real file hold its bytes once, so what tables that
    // point at the same bytes again and again ask for beyond twice the
    // file is not read.
    bool nalBroken(std::int64_t from, std::int64_t to, int nalLength) {
        if (!nalLength || to > size_ || to <= from || sampleDamage_.size() >= kMaxStretches ||
            nalBudget_ < to - from)
            return false;
        nalBudget_ -= to - from;
        return !nalUnitsFill(r_, from, to - from, nalLength, sample_);
    }

    // The damaged samples, found track by track, into the map in file order.
    void joinSampleDamage() {
        if (sampleDamage_.empty())
            return;
        std::vector<Damage> all = map_.stretches;
        all.insert(all.end(), sampleDamage_.begin(), sampleDamage_.end());
        std::stable_sort(all.begin(), all.end(), [](const Damage &a, const Damage &b) {
            return a.bytes.begin < b.bytes.begin;
        });
        map_.stretches.clear();
        for (const Damage &d : all)
            map_.add(d);
    }

    // A fragment: each track run's data must lie within the file.
    void fragment(const Box &moof) {
        children(moof, moof.body, [&](const Box &traf) {
            if (!traf.is("traf"))
                return;
            std::int64_t base = moof.start;
            std::uint32_t defaultSize = 0, trackId = 0;
            int nalLength = 0;
            children(traf, traf.body, [&](const Box &b) {
                unsigned char h[16];
                if (b.is("tfhd") && r_.get(b.body, h, 16) >= 8) {
                    const std::uint32_t flags = be32(h) & 0xffffff;
                    trackId = be32(h + 4);
                    if (const auto found = trackNal_.find(be32(h + 4)); found != trackNal_.end())
                        nalLength = found->second;
                    std::int64_t at = b.body + 8;
                    if (flags & 0x1) {
                        unsigned char o[8];
                        if (r_.get(at, o, 8) == 8)
                            base = static_cast<std::int64_t>(std::min<std::uint64_t>(
                                be64(o), static_cast<std::uint64_t>(bytes::kMaxOffset)));
                        at += 8;
                    }
                    at += (flags & 0x2) ? 4 : 0;
                    at += (flags & 0x8) ? 4 : 0;
                    if ((flags & 0x10) && r_.get(at, h, 4) == 4)
                        defaultSize = be32(h);
                } else if (b.is("trun") && r_.get(b.body, h, 8) == 8) {
                    const std::uint32_t flags = be32(h) & 0xffffff;
                    const std::uint32_t count = be32(h + 4);
                    std::int64_t at = b.body + 8;
                    std::int64_t offset = 0;
                    if (flags & 0x1) {
                        if (r_.get(at, h, 4) != 4)
                            return;
                        offset = static_cast<std::int32_t>(be32(h));
                        at += 4;
                    }
                    at += (flags & 0x4) ? 4 : 0;
                    const std::size_t entry = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) +
                                                   ((flags & 0x400) != 0) + ((flags & 0x800) != 0));
                    if (entry > 0 && count > static_cast<std::uint64_t>(b.end - at) / entry)
                        return header(b);
                    const std::int64_t start =
                        offset >= 0 ? bytes::addSize(base, std::uint64_t(offset)) : base + offset;
                    if (start < 0)
                        return header(b);
                    std::uint64_t length = 0;
                    Cursor entries(r_, at, b.end);
                    // Without a table every sample has the default size: the
                    // run's length is their product, and only the samples
                    // that lie in the file are looked into.
                    const std::uint32_t walked =
                        entry > 0 ? count
                        : defaultSize == 0
                            ? 0
                            : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                  count, static_cast<std::uint64_t>(size_) / defaultSize + 1));
                    if (entry == 0)
                        length = std::uint64_t(count) * defaultSize;
                    for (std::uint32_t i = 0; i < walked; ++i) {
                        if (flags & 0x100)
                            entries.next(4);
                        const std::uint64_t sample =
                            (flags & 0x200) ? entries.next(4) : defaultSize;
                        // Each H.264 or HEVC sample inside the file filled by
                        // its NAL units.
                        const std::uint64_t before =
                            entry > 0 ? length : std::uint64_t(i) * defaultSize;
                        const std::int64_t from = bytes::addSize(start, before);
                        const std::int64_t to = bytes::addSize(from, sample);
                        if (collect_)
                            place(from, to, 0x80000000u | trackId, nalLength);
                        else if (nalBroken(from, to, nalLength))
                            sampleDamage_.push_back(damagedData(from, to, DamageUnit::Frame));
                        if (entry > 0)
                            length += sample;
                        if (flags & 0x400)
                            entries.next(4);
                        if (flags & 0x800)
                            entries.next(4);
                    }
                    // Samples past the end: the cut tears the one it falls
                    // in, not those before it.
                    if (bytes::addSize(start, length) > size_ && !cut_) {
                        cut_ = true;
                        map_.add(
                            cutShort(size_, size_, bytes::addSize(start, length), DamageUnit::Box));
                    }
                }
            });
        });
    }

    // A HEIF picture's items: every extent of every item within the file.
    void items(const Box &meta) {
        children(meta, meta.body + 4, [&](const Box &b) {
            if (!b.is("iloc"))
                return;
            unsigned char h[8];
            if (r_.get(b.body, h, 8) != 8)
                return header(b);
            const int v = h[0];
            const int offsetSize = h[4] >> 4, lengthSize = h[4] & 15, baseSize = h[5] >> 4;
            const int indexSize = (v == 1 || v == 2) ? (h[5] & 15) : 0;
            const auto valid = [](int n) { return n == 0 || n == 4 || n == 8; };
            if (v > 2 || !valid(offsetSize) || !valid(lengthSize) || !valid(baseSize) ||
                !valid(indexSize))
                return header(b);
            Cursor c(r_, b.body + 6, b.end);
            const std::uint64_t count = v < 2 ? c.next(2) : c.next(4);
            std::int64_t furthest = 0;
            for (std::uint64_t i = 0; i < count && c.more(2); ++i) {
                r_.tick();
                c.next(v < 2 ? 2 : 4); // item id
                std::uint64_t method = 0;
                if (v == 1 || v == 2)
                    method = c.next(2) & 15;
                c.next(2); // data reference
                const std::uint64_t base =
                    baseSize ? c.next(static_cast<std::size_t>(baseSize)) : 0;
                const std::uint64_t extents = c.next(2);
                for (std::uint64_t e = 0; e < extents && c.more(1); ++e) {
                    if (indexSize)
                        c.next(static_cast<std::size_t>(indexSize));
                    const std::uint64_t offset =
                        offsetSize ? c.next(static_cast<std::size_t>(offsetSize)) : 0;
                    const std::uint64_t length =
                        lengthSize ? c.next(static_cast<std::size_t>(lengthSize)) : 0;
                    if (method != 0)
                        continue; // within the meta box (idat) or another item
                    const std::int64_t start =
                        bytes::addSize(static_cast<std::int64_t>(
                                           std::min<std::uint64_t>(base, bytes::kMaxOffset / 2)),
                                       offset);
                    furthest = std::max(furthest, bytes::addSize(start, length));
                }
            }
            if (furthest > size_ && !cut_) {
                cut_ = true;
                map_.add(cutShort(map_.unitsEnd >= 0 ? std::min(map_.unitsEnd, size_) : size_,
                                  size_, furthest, DamageUnit::Box));
            }
        });
    }

    Reader &r_;
    const std::int64_t size_;
    DamageMap map_;
    bool sawBox_ = false, ftyp_ = false, mdat_ = false, cut_ = false;
    int moofs_ = 0;
    std::optional<Box> moov_, meta_;
    std::vector<Damage> sampleDamage_;
    std::int64_t nalBudget_ = 2 * size_ + (1 << 20);
    std::map<std::uint32_t, int> trackNal_; // track ID: NAL length size
    std::vector<unsigned char> sample_;
    std::int64_t movieScale_ = 0, movieDuration_ = 0;
    bool collect_ = false; // samples are placed, not judged
    std::int64_t collectFrom_ = 0, collectTo_ = 0;
    std::uint32_t collectTrack_ = 0;
    std::size_t collectSteps_ = 0;
    std::vector<Placed> placed_;
};

// The brands of HEIF and AVIF pictures.
bool heifBrand(const unsigned char *b) {
    static const char *const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
    for (const char *brand : kBrands)
        if (same(b, brand, 4))
            return true;
    return false;
}

// The ftyp box at the start: its major brand and the compatible ones.
std::optional<std::vector<std::array<unsigned char, 4>>> brands(Reader &r) {
    unsigned char h[64];
    const std::size_t got = r.get(0, h, sizeof h);
    if (got < 16 || !same(h + 4, "ftyp", 4))
        return std::nullopt;
    const std::uint32_t size = be32(h);
    if (size < 16 || size > got)
        return std::nullopt;
    std::vector<std::array<unsigned char, 4>> list;
    for (std::uint32_t at = 8; at + 4 <= size; at += 4)
        if (at != 12)
            list.push_back({h[at], h[at + 1], h[at + 2], h[at + 3]});
    return list;
}

} // namespace

DamageMap isoMedia(Reader &r, ByteSource &source) {
    DamageMap map = IsoWalk(r).walk();
    if (map.empty())
        return map;
    const std::optional<IsoWalk::Shifted> found = IsoWalk(r).findShift();
    if (!found)
        return map;
    // The walk again, of the bytes as they were before the shift.
    DamageMap shifted;
    shifted.shift = found->shift;
    const std::unique_ptr<ByteSource> undone = readAcrossDamage(source, shifted);
    Reader across(*undone, r);
    const DamageMap walked = IsoWalk(across).walk();
    // The stretches found there, where they lie in the file; and the bytes
    // that were added, or the place where bytes went missing.
    const DamageMap::Shift &shift = found->shift;
    std::vector<Damage> all = walked.stretches;
    if (found->lost.end > found->lost.begin)
        all.push_back(damagedData(found->lost.begin, found->lost.end, DamageUnit::Box));
    for (Damage &d : all) {
        d.bytes = shift.inFile(d.bytes, r.size());
        if (d.kind == DamageKind::Cut)
            d.declared =
                std::max(d.bytes.end, shift.inFile({d.declared, d.declared}, r.size()).end);
    }
    const std::int64_t resume = shift.bytes <= 0 ? shift.at : shift.at + shift.bytes;
    // (A lost head is the lost stretch.)
    const bool headLost = shift.bridge.begin == 0 && shift.bridge.end > 0;
    if (!headLost && shift.bridge.end > shift.bridge.begin && resume > shift.bridge.begin)
        all.push_back(damagedData(shift.bridge.begin, resume, DamageUnit::Box));
    else if (!headLost)
        all.push_back(damagedData(
            shift.at, std::min(shift.at + std::max<std::int64_t>(shift.bytes, 1), r.size()),
            DamageUnit::Box));
    std::stable_sort(all.begin(), all.end(), [](const Damage &a, const Damage &b) {
        return a.bytes.begin < b.bytes.begin;
    });
    map = walked;
    map.stretches.clear();
    map.joined = walked.joined;
    for (const Damage &d : all)
        map.add(d);
    if (map.unitsEnd >= 0)
        map.unitsEnd = shift.inFile({map.unitsEnd, map.unitsEnd}, r.size()).begin;
    map.shift = shift;
    return map;
}

std::vector<PatchedSource::Patch> freeBoxPatch(Span span) {
    const std::int64_t length = span.end - span.begin;
    if (length < 8)
        return {};
    std::string header = length <= 0xffffffff ? std::string(8, '\0') : std::string(16, '\0');
    if (header.size() > static_cast<std::size_t>(length))
        return {};
    const std::uint64_t size = header.size() == 8 ? std::uint64_t(length) : 1;
    for (int i = 0; i < 4; ++i)
        header[std::size_t(i)] = char(size >> (8 * (3 - i)) & 0xFF);
    header.replace(4, 4, "free");
    if (header.size() == 16)
        for (int i = 0; i < 8; ++i)
            header[std::size_t(8 + i)] = char(std::uint64_t(length) >> (8 * (7 - i)) & 0xFF);
    return {{span.begin, std::move(header)}};
}

bool heifStart(Reader &r) {
    const auto list = brands(r);
    // The major brand decides: an MP4 may list HEIF brands among others.
    return list && !list->empty() && heifBrand(list->front().data());
}

bool isoMediaStart(Reader &r) {
    if (const auto list = brands(r))
        return !heifStart(r);
    // Its head lost to zeros, its index at the end whole.
    if (r.skipZeros(0, 16) == 16)
        return IsoWalk(r).headLost().has_value();
    // A file that begins with another top-level box of a plausible size
    // (QuickTime writes no ftyp; a fragment may begin with styp).
    unsigned char h[8];
    if (r.get(0, h, 8) != 8)
        return false;
    static const char *const kFirst[] = {"moov", "mdat", "free", "wide", "skip", "styp", "pnot"};
    const std::uint32_t size = be32(h);
    for (const char *type : kFirst)
        if (same(h + 4, type, 4))
            return size == 0 || size == 1 || size >= 8;
    return false;
}

} // namespace mendora::mediacheck::walk
