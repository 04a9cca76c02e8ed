/*
 * Names, describes and records the damaged stretches of a file. The factory functions at the end
 * build each kind of Damage; all of them except cutShort give at least one byte. DamageMap::add
 * folds stretches into a list that stays in file order, does not overlap and is bounded by
 * kMaxStretches. Shift maps spans between the file's bytes and the bytes a demuxer reads with the
 * shift undone. damageOf uses inFile to carry decoder positions back into the file, and
 * acrossShift uses across to carry the map's stretches forward.
 */
#include "mediacheck/Damage.h"

#include <algorithm>

namespace mendora::mediacheck {

// The switch lists every enumerator; the return after it only serves a value outside them.
const char *damageKindName(DamageKind kind) {
    switch (kind) {
    case DamageKind::Header:
        return "damaged header";
    case DamageKind::Data:
        return "damaged data";
    case DamageKind::Cut:
        return "cut short";
    case DamageKind::ReadError:
        return "read error";
    case DamageKind::TrailingGarbage:
        return "trailing garbage";
    }
    return "damaged data";
}

const char *damageUnitName(DamageUnit unit) {
    switch (unit) {
    case DamageUnit::File:
        return "file";
    case DamageUnit::Pack:
        return "pack";
    case DamageUnit::Frame:
        return "frame";
    case DamageUnit::Packet:
        return "packet";
    case DamageUnit::Object:
        return "object";
    case DamageUnit::Chunk:
        return "chunk";
    case DamageUnit::Sector:
        return "sector";
    case DamageUnit::Tag:
        return "tag";
    case DamageUnit::PictureRow:
        return "picture row";
    case DamageUnit::Box:
        return "box";
    case DamageUnit::Element:
        return "element";
    case DamageUnit::Page:
        return "page";
    case DamageUnit::Index:
        return "index entry";
    case DamageUnit::Strip:
        return "strip";
    }
    return "file";
}

// Example: a Cut over [100,200) declared 500 in a frame gives "cut short 100-200 declared 500,
// frame". Time and rows follow only when they are set.
std::string describe(const Damage &d) {
    std::string text = std::string(damageKindName(d.kind)) + " " + std::to_string(d.bytes.begin) +
                       "-" + std::to_string(d.bytes.end);
    if (d.kind == DamageKind::Cut)
        text += " declared " + std::to_string(d.declared);
    if (d.kind == DamageKind::ReadError)
        text += " error " + std::to_string(d.error);
    text += std::string(", ") + damageUnitName(d.unit);
    if (d.time)
        text += ", time " + std::to_string(d.time->begin) + "-" + std::to_string(d.time->end);
    if (d.rows)
        text += ", rows " + std::to_string(d.rows->begin) + "-" + std::to_string(d.rows->end);
    return text;
}

// Example with at 100 and bytes -10: across [105,108) lies in the zeros, so both ends place at
// 100, and the empty result becomes the one byte [100,101). With bytes +10, across [100,120) is
// file [110,130).
Span DamageMap::Shift::inFile(Span span, std::int64_t fileSize) const {
    const std::int64_t n = bytes < 0 ? -bytes : bytes;
    const auto place = [&](std::int64_t y, bool end) {
        // An end that falls exactly on the shift stays there, so a span ending at it takes in none
        // of the moved bytes.
        if (y < at || (end && y == at))
            return y;
        if (bytes > 0)
            return y + n;
        return y < at + n || (end && y == at + n) ? at : y - n;
    };
    Span file{place(span.begin, false), place(span.end, true)};
    // Bytes that went missing are a place in the file, not bytes of it.
    if (span.end > span.begin && file.end <= file.begin)
        file = {std::min(file.begin, std::max<std::int64_t>(fileSize - 1, 0)),
                std::min(file.begin, std::max<std::int64_t>(fileSize - 1, 0)) + 1};
    return file;
}

// With bytes -10 at 100, a file span beginning at 100 keeps its begin, so it covers the zeros, and
// later positions move 10 on. With bytes +10, positions inside the added bytes collapse to 100, so
// file [102,108) becomes empty.
Span DamageMap::Shift::across(Span file) const {
    const std::int64_t n = bytes < 0 ? -bytes : bytes;
    const auto place = [&](std::int64_t x, bool end) {
        if (x < at || (end && x == at))
            return x;
        if (bytes < 0)
            return !end && x == at ? at : x + n;
        return std::max(at, x - n);
    };
    return {place(file.begin, false), place(file.end, true)};
}

// Only the stretches move; unitGaps, shift and the other fields are copied as they are.
DamageMap DamageMap::acrossShift() const {
    if (!shift)
        return *this;
    DamageMap map = *this;
    map.stretches.clear();
    for (Damage d : stretches) {
        d.bytes = shift->across(d.bytes);
        if (d.bytes.end > d.bytes.begin)
            map.stretches.push_back(d);
    }
    return map;
}

// Stretches must come in order of begin, as damageOf sorts them. A same-kind stretch that begins
// earlier only pushes the last one's end.
void DamageMap::add(const Damage &given) {
    Damage damage = given;
    if (!stretches.empty()) {
        Damage &last = stretches.back();
        // Stretches keep file order and do not overlap: what the last one
        // holds already is not repeated.
        if (damage.kind != last.kind && damage.bytes.begin < last.bytes.end) {
            damage.bytes.begin = last.bytes.end;
            damage.bytes.end = std::max(damage.bytes.begin, damage.bytes.end);
            // Damaged data that the last stretch holds whole adds nothing; a
            // cut or read error still tells where the bytes end.
            if (damage.kind == DamageKind::Data && damage.bytes.begin == damage.bytes.end)
                return;
        }
        const bool touches = damage.bytes.begin <= last.bytes.end;
        // A cut or a read error ends a walk: it is always kept apart.
        const bool full = stretches.size() >= kMaxStretches && damage.kind != DamageKind::Cut &&
                          damage.kind != DamageKind::ReadError;
        if ((touches && damage.kind == last.kind) || full) {
            // Set only by merges that the bound forces, not by ordinary same-kind extensions.
            joined = joined || !touches || damage.kind != last.kind;
            last.bytes.end = std::max(last.bytes.end, damage.bytes.end);
            last.declared = std::max(last.declared, damage.declared);
            // The merged stretch keeps a time only when both stretches had one. Rows widen only
            // when both have them; otherwise the last stretch's rows stand.
            if (last.time && damage.time)
                last.time->end = std::max(last.time->end, damage.time->end);
            else
                last.time.reset();
            if (last.rows && damage.rows)
                last.rows->end = std::max(last.rows->end, damage.rows->end);
            return;
        }
    }
    stretches.push_back(damage);
}

const Damage *DamageMap::first(DamageKind kind) const {
    const auto it = std::find_if(stretches.begin(), stretches.end(),
                                 [kind](const Damage &d) { return d.kind == kind; });
    return it == stretches.end() ? nullptr : &*it;
}

Damage damagedHeader(std::int64_t at, DamageUnit unit, std::int64_t end) {
    Damage d;
    d.kind = DamageKind::Header;
    d.unit = unit;
    // Example: with end left at 0, a header breaking at 30 gives [30,31).
    d.bytes = {at, std::max(at + 1, end)};
    return d;
}

Damage damagedData(std::int64_t begin, std::int64_t end, DamageUnit unit) {
    Damage d;
    d.kind = DamageKind::Data;
    d.unit = unit;
    d.bytes = {begin, std::max(begin + 1, end)};
    return d;
}

Damage cutShort(std::int64_t unitStart, std::int64_t bytesEnd, std::int64_t declared,
                DamageUnit unit) {
    Damage d;
    d.kind = DamageKind::Cut;
    d.unit = unit;
    // Example: unitStart 500 and bytesEnd 400 give the empty [400,400), not a backward span.
    // Declared is never below the bytes' end.
    d.bytes = {std::min(unitStart, bytesEnd), bytesEnd};
    d.declared = std::max(declared, bytesEnd);
    return d;
}

Damage readError(std::int64_t at, int error) {
    Damage d;
    d.kind = DamageKind::ReadError;
    // One byte at the failing offset; the unit stays File.
    d.bytes = {at, at + 1};
    d.error = error;
    return d;
}

Damage trailingGarbage(std::int64_t begin, std::int64_t end, DamageUnit unit) {
    Damage d;
    d.kind = DamageKind::TrailingGarbage;
    d.unit = unit;
    d.bytes = {begin, std::max(begin + 1, end)};
    return d;
}

} // namespace mendora::mediacheck
