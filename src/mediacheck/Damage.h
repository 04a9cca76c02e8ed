// The damage map: every damaged stretch of a file, in file order, as the
// walk of its container and the decoders found them. A repair reads it to
// know what to keep, drop or rebuild; the verdict is decided from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendora::mediacheck {

enum class DamageKind {
    Header,          // the file's or a unit's header does not hold together
    Data,            // units that do not hold together, inside the file's structure
    Cut,             // the bytes end inside a unit, or before what the container declares
    ReadError,       // the bytes could not be read
    TrailingGarbage, // bytes after the last unit that are no unit, up to the end
};

// What a damaged stretch breaks.
enum class DamageUnit {
    File,
    Pack,
    Frame,
    Packet,
    Object,
    Chunk,
    Sector,
    Tag,
    PictureRow,
    Box,     // ISO base media
    Element, // Matroska
    Page,    // Ogg
    Strip,   // TIFF strips and tiles
    Index,   // an index's entries that point amiss (Matroska's SeekHead and Cues)
};

// "damaged header", "damaged data", "cut short", "read error", "trailing garbage".
const char *damageKindName(DamageKind kind);
// "file", "pack", "frame", "packet", "object", "chunk", "sector", "tag", "picture row", "box",
// "element", "page", "strip", "index entry".
const char *damageUnitName(DamageUnit unit);

// A half-open range [begin, end).
struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool operator==(const Span &) const = default;
};

struct Damage {
    DamageKind kind = DamageKind::Data;
    DamageUnit unit = DamageUnit::File;
    // The damaged bytes. For Cut: from the start of the torn unit to the end
    // of the bytes.
    Span bytes;
    // For Cut: where the container says the bytes should end (the torn unit's
    // end, or the whole file's declared size when it declares one).
    std::int64_t declared = 0;
    // The stream time the stretch covers, in microseconds from the stream's
    // start, where the container tells it.
    std::optional<Span> time;
    // For pictures: the rows, counted from the top, that the stretch spoils.
    std::optional<Span> rows;
    // For ReadError: the system's error number.
    int error = 0;

    bool operator==(const Damage &) const = default;
};

// "cut short at 1234 (declared 5678), frame" and the like: for tests and logs.
std::string describe(const Damage &damage);

// At most this many stretches are kept apart; past that, each new stretch
// is joined to the last one (a final cut or read error excepted), so that a
// file of nothing but small faults costs bounded memory. The map then
// over-states the damage, never hides it.
inline constexpr std::size_t kMaxStretches = 4096;

struct DamageMap {
    std::vector<Damage> stretches; // in file order, not overlapping
    bool joined = false;           // kMaxStretches was reached
    // Matroska: stretches inside a Cluster from an element that breaks (or
    // a block that damage took) to the next whole element, that a demuxer
    // reading them as nothing goes on from (where it would otherwise look
    // for the next Cluster).
    std::vector<Span> unitGaps;
    // Where the container's last sound unit ends, when the walk tells: what
    // decoders complain of after it lies in bytes that are no part of it.
    std::int64_t unitsEnd = -1;
    // How long the file's sound and pictures last as its headers declare,
    // in seconds, where the walk reads them (an AVI's stream headers, a
    // WAVE's data size): what a copy's losses are counted against.
    std::optional<double> declaredSeconds;
    // An ISO media file (MP4, MOV) whose index (its moov box) was never
    // written: a recording that was not finished.
    bool indexMissing = false;
    // A stream (an Ogg's logical stream) that stops before its last page,
    // with no page torn: the cut at the end says so.
    bool endMissing = false;
    // A fragmented ISO media file: its index counts its first samples only,
    // and a torn fragment's size tells that fragment's end, not the file's;
    // only a mehd box declares its whole length (declaredSeconds).
    bool fragmented = false;
    // Bytes that went missing from an ISO media file's data, or were added
    // to them, at one place: every sample after it lies that many bytes
    // early or late against the index. A demuxer reads the bytes with the
    // shift undone (readAcrossDamage): zeros where bytes went missing, the
    // added ones left out; the stretches are the file's, as ever.
    struct Shift {
        std::int64_t at = 0;    // where in the file
        std::int64_t bytes = 0; // more than 0: added there; less than 0: missing there
        bool repeated = false;  // the added bytes are a copy of the bytes before them
        // A fragmented file whose damage took a fragment's moof: a free
        // box over what is left of the torn fragment leads to the fragments
        // after it (with the shift undone; empty where none is needed).
        Span bridge;
        // Where the bytes `across` of those a demuxer reads lie in the file
        // (a byte at least, where they are zeros for bytes that went
        // missing), and where a demuxer finds the file's bytes `file`.
        Span inFile(Span across, std::int64_t fileSize) const;
        Span across(Span file) const;
        bool operator==(const Shift &) const = default;
    };
    std::optional<Shift> shift;

    bool empty() const { return stretches.empty(); }
    // The stretches where a demuxer that reads the file with its shift
    // undone finds them (those that stay empty left out); the map itself
    // where nothing is shifted.
    DamageMap acrossShift() const;
    // Adds a stretch after the last one; a stretch of the same kind that
    // touches the last one extends it, one of another kind begins where the
    // last one ends.
    void add(const Damage &damage);
    // The first stretch of `kind`, or nothing.
    const Damage *first(DamageKind kind) const;
};

// The stretches, made the one way each kind is made.
// A header that breaks at `at`; `end` is where units resume after it, when
// the walk knows (else the stretch is the one byte).
Damage damagedHeader(std::int64_t at, DamageUnit unit = DamageUnit::File, std::int64_t end = 0);
Damage damagedData(std::int64_t begin, std::int64_t end, DamageUnit unit);
Damage cutShort(std::int64_t unitStart, std::int64_t bytesEnd, std::int64_t declared,
                DamageUnit unit);
Damage readError(std::int64_t at, int error);
Damage trailingGarbage(std::int64_t begin, std::int64_t end, DamageUnit unit);

} // namespace mendora::mediacheck
