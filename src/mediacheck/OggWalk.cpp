// Ogg files (Vorbis, Opus, FLAC and Theora in Ogg): pages, each beginning
// "OggS", with a checksum over the whole page, the logical stream's serial
// number and its page sequence number, and the granule position its last
// finished packet reaches. Every stream begins with a page marked first
// (BOS) and ends with one marked last (EOS); a chained file has one stream
// after another.
#include "mediacheck/Bytes.h"
#include "mediacheck/WalkReader.h"

#include <map>
#include <memory>

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace mendora::mediacheck::walk {

namespace {

using bytes::le32;
using bytes::le64;
using bytes::same;

constexpr std::int64_t kHeader = 27;
constexpr std::int64_t kLargestPage = kHeader + 255 + 255 * 255;

struct Page {
    std::int64_t start = 0, end = 0; // end may lie past the file
    unsigned flags = 0;
    std::int64_t granule = -1;
    std::uint32_t serial = 0, sequence = 0, checksum = 0;
};

struct Stream {
    std::uint32_t nextSequence = 0;
    std::int64_t granule = -1;
    bool ended = false;
};

class OggWalk {
public:
    explicit OggWalk(Reader &r)
        : r_(r), size_(r.size()), table_(av_crc_get_table(AV_CRC_32_IEEE)) {}

    DamageMap walk() {
        std::int64_t pos = 0;
        while (pos < size_) {
            r_.tick();
            const std::optional<Page> page = pageAt(pos);
            if (!page) {
                if (r_.skipZeros(pos, size_) == size_ && pos > 0) {
                    map_.add(bytesAfterUnits(pos, size_, DamageUnit::Page));
                    pos = size_;
                    break;
                }
                const std::int64_t next = resync(pos + 1);
                map_.add(damagedData(pos, next, DamageUnit::Page));
                pos = next;
                continue;
            }
            if (page->end > size_) {
                map_.add(cutShort(page->start, size_, page->end, DamageUnit::Page));
                cut_ = true;
                pos = size_;
                break;
            }
            if (!checksumHolds(*page))
                map_.add(damagedData(page->start, page->end, DamageUnit::Page));
            else
                follow(*page);
            pos = page->end;
            unitsEnd_ = pos;
        }
        map_.unitsEnd = unitsEnd_;
        // A stream that never reached its last page: the file stops early.
        if (!cut_)
            for (const auto &[serial, stream] : streams_)
                if (!stream.ended) {
                    map_.endMissing = true;
                    map_.add(cutShort(unitsEnd_, size_, size_, DamageUnit::Page));
                    break;
                }
        return map_;
    }

private:
    std::optional<Page> pageAt(std::int64_t at) {
        unsigned char h[kHeader];
        if (r_.get(at, h, kHeader) != kHeader || !same(h, "OggS", 4) || h[4] != 0 ||
            (h[5] & ~7u) != 0)
            return std::nullopt;
        Page p;
        p.start = at;
        p.flags = h[5];
        p.granule = static_cast<std::int64_t>(le64(h + 6));
        p.serial = le32(h + 14);
        p.sequence = le32(h + 18);
        p.checksum = le32(h + 22);
        const unsigned segments = h[26];
        unsigned char lacing[255];
        const std::size_t got = r_.get(at + kHeader, lacing, segments);
        std::int64_t body = 0;
        for (std::size_t i = 0; i < got; ++i)
            body += lacing[i];
        // A segment table cut off counts its missing entries as full ones.
        body += static_cast<std::int64_t>(segments - got) * 255;
        p.end = at + kHeader + segments + body;
        return p;
    }

    bool checksumHolds(const Page &p) {
        const std::size_t length = static_cast<std::size_t>(p.end - p.start);
        if (r_.get(p.start, page_, length) != length)
            return false;
        page_[22] = page_[23] = page_[24] = page_[25] = 0;
        // FFmpeg's table for this polynomial gives the sum byte-swapped.
        return av_bswap32(av_crc(table_, 0, page_, length)) == p.checksum;
    }

    // The page's place in its stream: sequence numbers in order, granule
    // positions that do not go back, nothing after the last page.
    void follow(const Page &p) {
        const bool first = (p.flags & 2) != 0;
        auto found = streams_.find(p.serial);
        if (found == streams_.end() || (first && found->second.ended)) {
            // A stream that begins without its first page lost its beginning
            // (unless the file is a stream joined in its middle: a capture).
            if (!first && !streams_.empty())
                map_.add(damagedData(p.start, p.end, DamageUnit::Page));
            if (streams_.size() >= 4096)
                return; // bounded, whatever the file declares
            found = streams_.insert_or_assign(p.serial, Stream{}).first;
            found->second.nextSequence = p.sequence;
        }
        Stream &s = found->second;
        if (s.ended || p.sequence != s.nextSequence)
            map_.add(damagedData(p.start, p.end, DamageUnit::Page));
        else if (p.granule != -1 && s.granule != -1 && p.granule < s.granule)
            map_.add(damagedData(p.start, p.end, DamageUnit::Page));
        s.nextSequence = p.sequence + 1;
        if (p.granule != -1)
            s.granule = p.granule;
        if (p.flags & 4)
            s.ended = true;
    }

    // The next page whose checksum holds, or the end.
    std::int64_t resync(std::int64_t from) {
        for (std::int64_t at = r_.find(from, size_, "OggS"); at < size_;
             at = r_.find(at + 1, size_, "OggS")) {
            const std::optional<Page> page = pageAt(at);
            if (page && (page->end > size_ || checksumHolds(*page)))
                return at;
        }
        return size_;
    }

    Reader &r_;
    const std::int64_t size_;
    const AVCRC *table_;
    DamageMap map_;
    std::map<std::uint32_t, Stream> streams_;
    std::int64_t unitsEnd_ = 0;
    bool cut_ = false;
    unsigned char page_[kLargestPage];
};

} // namespace

DamageMap ogg(Reader &r) {
    auto walk = std::make_unique<OggWalk>(r);
    return walk->walk();
}

bool oggStart(Reader &r) {
    unsigned char h[6];
    return r.get(0, h, 6) == 6 && same(h, "OggS", 4) && h[4] == 0 && (h[5] & 2);
}

} // namespace mendora::mediacheck::walk
