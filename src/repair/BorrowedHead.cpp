// The head of an Ogg or Matroska file that the damage took, from a file of
// the same writer: its codec headers (Ogg's header pages; Matroska's EBML
// header, segment info and tracks) are what every file of that writer and
// those settings begins with. The damaged file's own data follow them from
// its first whole unit (an Ogg page of sound, a Matroska cluster) on.
#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
#include "mediacheck/Formats.h"
#include "mediacheck/Walk.h"
#include "repair/Attempt.h"
#include "system/Files.h"

#include <cstring>

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace mendora::repair::detail {
namespace {

using mediacheck::ByteSource;
using mediacheck::bytes::le32;
using mediacheck::bytes::le64;

constexpr std::int64_t kLookedAt = std::int64_t(16) << 20; // of a file, for its first unit

// An Ogg page whose checksum holds at `at`: its bytes, else nothing.
std::optional<std::string> oggPageAt(ByteSource &src, std::int64_t at) {
    unsigned char h[27 + 255];
    if (src.read(at, h, 27) != 27 || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 ||
        (h[5] & ~7u) != 0 || src.read(at + 27, h + 27, h[26]) != h[26])
        return std::nullopt;
    std::int64_t length = 27 + h[26];
    for (int i = 0; i < h[26]; ++i)
        length += h[27 + i];
    std::string page(std::size_t(length), '\0');
    if (src.read(at, page.data(), page.size()) != length)
        return std::nullopt;
    const std::uint32_t stored = le32(h + 22);
    std::memset(page.data() + 22, 0, 4);
    const AVCRC *table = av_crc_get_table(AV_CRC_32_IEEE);
    // FFmpeg's table for this polynomial gives the sum byte-swapped.
    if (av_bswap32(av_crc(table, 0, reinterpret_cast<const std::uint8_t *>(page.data()),
                          page.size())) != stored)
        return std::nullopt;
    std::memcpy(page.data() + 22, h + 22, 4);
    return page;
}

std::int64_t granuleOf(const std::string &page) {
    return static_cast<std::int64_t>(
        le64(reinterpret_cast<const unsigned char *>(page.data()) + 6));
}

// The first page of sound (a granule position of its own) of the damaged
// file, where its data take over from the borrowed head; its serial number.
std::optional<std::pair<std::int64_t, std::uint32_t>> firstSoundPage(ByteSource &src) {
    const std::int64_t reach = std::min(src.size(), kLookedAt);
    std::vector<char> b(1 << 16);
    for (std::int64_t from = 0; from < reach; from += std::int64_t(b.size()) - 4) {
        const std::int64_t got = src.read(from, b.data(), b.size());
        if (got < 4)
            break;
        for (std::int64_t i = 0; i + 4 <= got; ++i) {
            if (std::memcmp(&b[std::size_t(i)], "OggS", 4) != 0)
                continue;
            const auto page = oggPageAt(src, from + i);
            if (!page)
                continue;
            const std::int64_t g = granuleOf(*page);
            if (g > 0)
                return std::pair{from + i,
                                 le32(reinterpret_cast<const unsigned char *>(page->data() + 14))};
        }
    }
    return std::nullopt;
}

// An Ogg reference's header pages (before its first page of sound), given
// the damaged stream's serial number; Vorbis and Opus only (a FLAC stream's
// first header tells the length and checksum of its own sound).
std::optional<std::string> oggHead(ByteSource &ref, std::uint32_t serial) {
    std::string head;
    const AVCRC *table = av_crc_get_table(AV_CRC_32_IEEE);
    for (std::int64_t at = 0; at < std::min(ref.size(), kLookedAt);) {
        std::optional<std::string> page = oggPageAt(ref, at);
        if (!page)
            return std::nullopt;
        if (at == 0) {
            const std::size_t body = 27 + static_cast<unsigned char>((*page)[26]);
            const bool opus = page->compare(body, 8, "OpusHead") == 0;
            const bool vorbis = page->compare(body, 7, "\x01vorbis") == 0;
            if (!((*page)[5] & 2) || (!opus && !vorbis))
                return std::nullopt;
        }
        if (granuleOf(*page) != 0)
            return head.empty() ? std::nullopt : std::optional<std::string>(head);
        at += std::int64_t(page->size());
        for (int i = 0; i < 4; ++i)
            (*page)[std::size_t(14 + i)] = char((serial >> (8 * i)) & 0xff);
        std::memset(page->data() + 22, 0, 4);
        const std::uint32_t sum = av_bswap32(
            av_crc(table, 0, reinterpret_cast<const std::uint8_t *>(page->data()), page->size()));
        for (int i = 0; i < 4; ++i)
            (*page)[std::size_t(22 + i)] = char((sum >> (8 * i)) & 0xff);
        head += *page;
    }
    return std::nullopt;
}

// Where the first Matroska cluster begins at or after `from`: its ID, a
// size, and a cluster's first element (its time code, or a checksum).
std::int64_t firstCluster(ByteSource &src, std::int64_t from) {
    const std::int64_t reach = std::min(src.size(), from + kLookedAt);
    std::vector<unsigned char> b(1 << 16);
    for (std::int64_t at = from; at < reach; at += std::int64_t(b.size()) - 16) {
        const std::int64_t got = src.read(at, b.data(), b.size());
        if (got < 16)
            break;
        for (std::int64_t i = 0; i + 16 <= got; ++i) {
            if (b[std::size_t(i)] != 0x1f || b[std::size_t(i + 1)] != 0x43 ||
                b[std::size_t(i + 2)] != 0xb6 || b[std::size_t(i + 3)] != 0x75)
                continue;
            const unsigned first = b[std::size_t(i + 4)];
            if (first == 0)
                continue;
            int width = 1;
            while (!(first & (0x80 >> (width - 1))))
                ++width;
            const unsigned child = b[std::size_t(i + 4 + width)];
            if (child == 0xe7 || child == 0xbf)
                return at + i;
        }
    }
    return -1;
}

} // namespace

std::optional<BorrowedHead> borrowHead(ByteSource &damaged, const std::string &path,
                                       const std::vector<std::string> &references) {
    const mediacheck::Format *format = mediacheck::formatOfName(path);
    if (!format || (format->container != mediacheck::Container::Ogg &&
                    format->container != mediacheck::Container::Matroska))
        return std::nullopt;
    const bool ogg = format->container == mediacheck::Container::Ogg;
    std::int64_t tail = -1;
    std::uint32_t serial = 0;
    if (ogg) {
        if (const auto page = firstSoundPage(damaged)) {
            tail = page->first;
            serial = page->second;
        }
    } else {
        tail = firstCluster(damaged, 0);
    }
    if (tail < 0)
        return std::nullopt;
    for (const std::string &reference : references) {
        int error = 0;
        const auto file = mediacheck::FileSource::open(reference, error);
        if (!file || mediacheck::sniffContainer(*file) != format->container)
            continue;
        BorrowedHead borrowed;
        borrowed.tailAt = tail;
        borrowed.from = std::string(files::splitPath(reference).second);
        if (ogg) {
            auto head = oggHead(*file, serial);
            if (!head)
                continue;
            borrowed.head = std::move(*head);
        } else {
            const std::int64_t cluster = firstCluster(*file, 0);
            if (cluster <= 0)
                continue;
            borrowed.head.resize(std::size_t(cluster));
            if (file->read(0, borrowed.head.data(), borrowed.head.size()) != cluster)
                continue;
        }
        return borrowed;
    }
    return std::nullopt;
}

} // namespace mendora::repair::detail
