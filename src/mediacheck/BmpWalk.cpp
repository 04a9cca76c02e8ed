// BMP pictures: a file header ("BM", the offset of the pixels), an info
// header (size, height, bits per pixel, compression) and rows of pixels,
// the last row first unless the height is negative. What the header
// declares tells how long the pixels must be; rows that are missing are
// the picture's rows that a viewer cannot show.
#include "mediacheck/BmpLayout.h"
#include "mediacheck/Bytes.h"
#include "mediacheck/WalkReader.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace mendora::mediacheck {

namespace {

using bytes::le16;
using bytes::le32;

bool knownInfoSize(std::uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

} // namespace

std::optional<BmpLayout> readBmpLayout(ByteSource &source, BmpHeaderFault &fault) {
    unsigned char h[54] = {};
    const std::int64_t got = std::max<std::int64_t>(0, source.read(0, h, sizeof h));
    const std::int64_t size = source.size();
    fault = {};
    if (got < 26 || h[0] != 'B' || h[1] != 'M') {
        fault.cut = got < 26 && got == size && got >= 2 && h[0] == 'B' && h[1] == 'M';
        fault.at = fault.cut ? 26 : 0;
        return std::nullopt;
    }
    BmpLayout l;
    l.infoSize = le32(h + 14);
    if (!knownInfoSize(l.infoSize)) {
        fault.at = 14;
        return std::nullopt;
    }
    if (l.infoSize >= 40 && got < 54) {
        fault = {14 + l.infoSize, true};
        return std::nullopt;
    }
    if (l.infoSize == 12) {
        l.width = le16(h + 18);
        l.height = le16(h + 20);
        l.bits = le16(h + 24);
    } else {
        l.width = static_cast<std::int32_t>(le32(h + 18));
        l.height = static_cast<std::int32_t>(le32(h + 22));
        l.bits = le16(h + 28);
        l.compression = le32(h + 30);
        l.imageSize = le32(h + 34);
    }
    l.offset = le32(h + 10);
    const std::uint32_t b = l.bits;
    if (l.width <= 0 || l.rows() == 0 || l.width > (1 << 24) || l.rows() > (1 << 24) ||
        (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)) {
        fault.at = 18;
        return std::nullopt;
    }
    if (l.offset < 14 + l.infoSize ||
        l.offset > std::max<std::int64_t>(size, 14 + l.infoSize + 1024)) {
        fault.at = 10;
        return std::nullopt;
    }
    return l;
}

std::optional<BmpShift> findBmpShift(ByteSource &source, const BmpLayout &l) {
    // Pixels read whole: pictures of more bytes than this are not realigned.
    constexpr std::int64_t kLargest = 512LL << 20;
    const std::int64_t size = source.size();
    if (!l.plain() || l.bits < 8 || l.bits % 8 != 0 || l.offset >= size ||
        size - l.offset > kLargest)
        return std::nullopt;
    std::int64_t declaredEnd = l.offset + l.pixelBytes();
    // A version 5 header may keep its colour profile after the pixels.
    if (l.infoSize >= 124) {
        unsigned char v[8] = {};
        if (source.read(14 + 112, v, 8) == 8)
            declaredEnd = std::max<std::int64_t>(
                declaredEnd,
                14 + static_cast<std::int64_t>(bytes::le32(v) + std::int64_t(bytes::le32(v + 4))));
    }
    const std::int64_t excess = size - declaredEnd;
    const std::int64_t stride = l.stride();
    const std::int64_t end =
        std::min(size, l.offset + l.pixelBytes() + std::max<std::int64_t>(excess, 0));
    // A few bytes more or less are a writer's padding; a shift shows over rows.
    if (excess == 0 || (excess > -8 && excess < 8) || end - l.offset < 4 * stride)
        return std::nullopt;
    std::string b(static_cast<std::size_t>(end - l.offset), '\0');
    if (source.read(l.offset, b.data(), static_cast<std::int64_t>(b.size())) !=
        static_cast<std::int64_t>(b.size()))
        return std::nullopt;
    const auto n = static_cast<std::int64_t>(b.size());
    // What a byte shows: itself, or for palette indices their colour's
    // brightness, so that neighbouring pixels compare as they look.
    std::array<int, 256> shown{};
    for (int i = 0; i < 256; ++i)
        shown[static_cast<std::size_t>(i)] = i;
    if (l.bits == 8) {
        const std::int64_t palette = 14 + l.infoSize;
        std::array<unsigned char, 1024> colours{};
        const std::int64_t got = std::max<std::int64_t>(
            0,
            source.read(palette, colours.data(), std::min<std::int64_t>(1024, l.offset - palette)));
        for (std::int64_t i = 0; i < got / 4; ++i) {
            const unsigned char *c = colours.data() + 4 * i;
            shown[static_cast<std::size_t>(i)] = (c[0] + 2 * c[1] + c[2]) / 4;
        }
    }
    const auto at = [&](std::int64_t i) {
        return shown[static_cast<unsigned char>(b[static_cast<std::size_t>(i)])];
    };
    const std::int64_t pixel = l.bits / 8;
    // Bytes that came in as a copy of those before them: the longest stretch
    // that the bytes `excess` further on repeat, of more than one value (a
    // plain area repeats itself anywhere), ends where the copy begins.
    if (excess > 0) {
        std::int64_t runFrom = 0, bestFrom = -1, bestLength = 0;
        bool varied = false;
        for (std::int64_t i = 0; i + excess <= n; ++i) {
            const bool same = i + excess < n && b[static_cast<std::size_t>(i)] ==
                                                    b[static_cast<std::size_t>(i + excess)];
            if (same) {
                if (i == runFrom)
                    varied = false;
                else if (b[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(runFrom)])
                    varied = true;
                continue;
            }
            if (i - runFrom >= excess && varied && i - runFrom > bestLength) {
                bestLength = i - runFrom;
                bestFrom = runFrom;
            }
            runFrom = i + 1;
        }
        if (bestFrom >= 0)
            return BmpShift{l.offset + (bestFrom + excess) / pixel * pixel, excess, true};
    }
    // How far each byte is from the one a row above it, summed.
    std::vector<std::int64_t> sums(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t i = 0; i < n; ++i)
        sums[static_cast<std::size_t>(i) + 1] =
            sums[static_cast<std::size_t>(i)] +
            (i >= stride ? std::abs(at(i) - at(i - stride)) : 0);
    const auto rowMean = [&](std::int64_t from) {
        return static_cast<double>(sums[static_cast<std::size_t>(from + stride)] -
                                   sums[static_cast<std::size_t>(from)]) /
               static_cast<double>(stride);
    };
    std::vector<double> typical;
    for (std::int64_t i = stride; i + stride <= n; i += std::max<std::int64_t>(1, stride / 4))
        typical.push_back(rowMean(i));
    if (typical.empty())
        return std::nullopt;
    std::nth_element(typical.begin(),
                     typical.begin() + static_cast<std::ptrdiff_t>(typical.size() / 2),
                     typical.end());
    const double usual = typical[typical.size() / 2], broken = 2 * usual + 2;
    const auto partMean = [&](std::int64_t begin, std::int64_t end_) {
        return static_cast<double>(sums[static_cast<std::size_t>(end_)] -
                                   sums[static_cast<std::size_t>(begin)]) /
               static_cast<double>(end_ - begin);
    };
    // Read where they belong, the pixels from `from` on continue the rows
    // above them: the mean difference then.
    const std::int64_t missing = excess < 0 ? -excess : 0,
                       added = std::max<std::int64_t>(excess, 0);
    const auto placedMean = [&](std::int64_t from) {
        double placed = 0;
        std::int64_t counted = 0;
        for (std::int64_t i = from; i < from + stride && i + added < n; ++i) {
            // Byte i of the file is the picture's i + missing (bytes went
            // missing), or the file's i + added is the picture's i (bytes
            // came in); the byte a row above it, in a row the damage left.
            const std::int64_t picture = i + missing;
            std::int64_t above = picture - stride;
            while (above >= from && above < from + missing)
                above -= stride;
            const std::int64_t inFile = above < from ? above : above - missing + added;
            const std::int64_t here = missing > 0 ? i : i + added;
            if (above < 0 || inFile >= n || here >= n)
                continue;
            placed += std::abs(at(here) - at(inFile));
            ++counted;
        }
        return counted >= stride / 2 ? placed / static_cast<double>(counted) : -1.0;
    };
    // Where the pixels break from those above for a row's length: not along
    // one row, as an edge across the picture does, but over the rest of a
    // row and the next row's start alike. Of such places, the one whose
    // pixels read where they belong continue the rows above best.
    std::vector<std::pair<double, std::int64_t>> candidates;
    const std::int64_t step = std::max<std::int64_t>(1, stride / 16);
    for (std::int64_t i = stride; i + 2 * stride <= n; ++i) {
        const std::int64_t rowEnd = (i / stride + 1) * stride;
        if (rowEnd == i + stride)
            continue;
        const double weaker = std::min(partMean(i, rowEnd), partMean(rowEnd, i + stride));
        if (weaker <= broken)
            continue;
        // One candidate, the most broken, for each sixteenth of a row.
        if (!candidates.empty() && candidates.back().second / step == i / step) {
            if (weaker > candidates.back().first)
                candidates.back() = {weaker, i};
        } else {
            candidates.emplace_back(weaker, i);
        }
    }
    // Each costs a row to judge: those whose both parts break most are.
    constexpr std::size_t kJudged = 2048;
    if (candidates.size() > kJudged) {
        std::nth_element(candidates.begin(), candidates.begin() + kJudged, candidates.end(),
                         std::greater<>());
        candidates.resize(kJudged);
    }
    std::int64_t from = -1;
    // Whole rows that went missing leave the others in their columns: read
    // where they belong, the pixels still meet the same row above. Where
    // they were shows only as a break twice as strong as the rows around it.
    if (excess < 0 && -excess % stride == 0) {
        double strongest = 2;
        for (const auto &candidate : candidates) {
            const std::int64_t i = candidate.second;
            if (i < 2 * stride || i + 2 * stride > n)
                continue;
            const double around = std::max(rowMean(i - stride), rowMean(i + stride));
            if (rowMean(i) > strongest * around) {
                strongest = rowMean(i) / std::max(around, 1e-9);
                from = i;
            }
        }
        if (from < 0)
            return std::nullopt;
        return BmpShift{l.offset + from / pixel * pixel, excess, false};
    }
    double best = 0.5; // at most half the break left
    for (const auto &candidate : candidates) {
        const std::int64_t i = candidate.second;
        const double identity = rowMean(i), placed = placedMean(i);
        if (placed >= 0 && placed / identity < best) {
            best = placed / identity;
            from = i;
        }
    }
    if (from < 0)
        return std::nullopt;
    return BmpShift{l.offset + from / pixel * pixel, excess, false};
}

namespace walk {

DamageMap bmp(Reader &r, ByteSource &source) {
    DamageMap map;
    const std::int64_t size = r.size();
    BmpHeaderFault fault;
    const std::optional<BmpLayout> l = readBmpLayout(source, fault);
    if (!l) {
        map.add(fault.cut ? cutShort(0, size, fault.at, DamageUnit::File)
                          : damagedHeader(fault.at));
        return map;
    }
    const std::int64_t pixels = l->pixelBytes();
    const std::int64_t end = l->offset + pixels;
    if (pixels > 0 && end > size) {
        Damage cut;
        if (l->plain()) {
            const std::int64_t stride = l->stride();
            const std::int64_t whole = std::max<std::int64_t>(0, size - l->offset) / stride;
            cut = cutShort(l->offset + whole * stride, size, end, DamageUnit::PictureRow);
            // Rows are counted from the top of the picture.
            cut.rows = l->height > 0 ? Span{0, l->rows() - whole} : Span{whole, l->rows()};
        } else {
            cut = cutShort(l->offset, size, end, DamageUnit::File);
        }
        map.add(cut);
    } else if (pixels > 0 && end < size && l->plain()) {
        // A stretch of the rows written twice: the rows after it lie late.
        // (Other bytes after the rows may be a writer's own.)
        if (const std::optional<BmpShift> shift = findBmpShift(source, *l);
            shift && shift->repeated) {
            Damage added;
            added.kind = DamageKind::Data;
            added.unit = DamageUnit::PictureRow;
            added.bytes = {shift->at, shift->at + shift->bytes};
            const std::int64_t row = (shift->at - l->offset) / l->stride();
            added.rows = l->height > 0 ? Span{0, l->rows() - row} : Span{row, l->rows()};
            map.add(added);
        }
    }
    return map;
}

} // namespace walk

} // namespace mendora::mediacheck
