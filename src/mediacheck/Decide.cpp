#include "mediacheck/Evidence.h"
#include "mediacheck/Formats.h"

#include "system/FileErrors.h"

#include <algorithm>

namespace mendora::mediacheck {

namespace {

using Outcome = JpegEvidence::Outcome;

Finding noDataFound(MediaKind kind) {
    const std::string what = std::string("no ") + mediaKindName(kind) + " data found";
    return damagedFinding(what, what + ": nothing in it is a format of its kind that this "
                                       "program knows");
}

Finding headerFinding() {
    return damagedFinding("header", "damaged header: the file does not begin as its format "
                                    "must, or its header does not hold together");
}

// Nothing a demuxer can use: a damaged header when the format's structures
// follow it, no data of its kind for a media file's name, else unsupported.
Finding unrecognised(const Evidence &e) {
    if (e.remains)
        return damagedFinding("header", "damaged header: the format's structures follow it, "
                                        "but it cannot be read");
    if (e.kind && *e.kind != MediaKind::Playlist)
        return noDataFound(*e.kind);
    return unsupportedFinding("not a media file", "not a media file this program can decode");
}

// A finding of a file that ends before it should.
Finding cutFinding(Finding finding) {
    finding.endsEarly = true;
    return finding;
}

Finding decideJpeg(const Evidence &e, const JpegEvidence &j) {
    const std::string at = percentOf(j.breakRow, j.height);
    switch (j.outcome) {
    case Outcome::TooLarge:
        return unsupportedFinding("picture too large",
                                  "a picture larger than this program decodes");
    case Outcome::Unsupported:
        // FFmpeg's decoder decodes some kinds that libjpeg does not.
        if (e.decoders && e.decoders->frames > 0) {
            if (e.decoders->firstError >= 0)
                return damagedFinding("picture data", "damaged picture data: FFmpeg's JPEG "
                                                      "decoder reports errors in it");
            return intactFinding("decoded to the end without errors (by FFmpeg's decoder: "
                                 "libjpeg does not decode this kind of JPEG)");
        }
        return unsupportedFinding("no decoder here",
                                  "a JPEG picture of a kind that no decoder here decodes");
    case Outcome::NoHeader:
        if (!e.looksLikeJpeg && !e.remains)
            return unrecognised(e);
        return damagedFinding("header", "damaged header: the picture cannot be read");
    case Outcome::CutShort:
        if (j.progressive)
            return cutFinding(damagedFinding(
                "cut short", "cut short: the file ends inside the scans of its progressive "
                             "picture, at byte " +
                                 std::to_string(j.breakByte)));
        return cutFinding(
            damagedFinding("ends at " + at + " of its declared length",
                           "ends at " + at + " of its declared height: the file is cut short"));
    case Outcome::EndMissing:
        return damagedFinding("data near 100 %",
                              "damaged data near 100 %: the picture's end marker is missing");
    case Outcome::Corrupt:
        if (j.progressive) {
            const std::string near = percentOf(j.breakByte, e.size);
            return damagedFinding("data near " + near,
                                  "damaged data near " + near +
                                      ": the picture's progressive scans are corrupt at byte " +
                                      std::to_string(j.breakByte));
        }
        return damagedFinding("data near " + at, "damaged data near " + at +
                                                     ": the picture's data is corrupt from " + at +
                                                     " of its height");
    case Outcome::Intact:
        break;
    }
    // FFmpeg's decoder notices flipped bits in the entropy-coded data that
    // libjpeg takes for valid codes; it cannot decode arithmetic coding.
    if (e.decoders && e.decoders->firstError >= 0 && !j.arithmetic && e.looksLikeJpeg)
        return damagedFinding("picture data",
                              "damaged picture data: FFmpeg's JPEG decoder reports errors in it");
    return intactFinding();
}

const Damage *lastCut(const DamageMap &map) {
    return !map.empty() && map.stretches.back().kind == DamageKind::Cut ? &map.stretches.back()
                                                                        : nullptr;
}

// A cut told by the sizes the file's headers declare.
Finding declaredCut(std::int64_t size, const Damage &cut) {
    const std::string what = "ends at " + percentOf(size, cut.declared) + " of its declared length";
    return cutFinding(damagedFinding(what, what + ": the file has " + std::to_string(size) +
                                               " of " + std::to_string(cut.declared) + " bytes"));
}

// The library's own words on what failed, for the details.
std::string libraryWords(const PictureEvidence &p) {
    if (p.message.empty())
        return "";
    return std::string(" (") + p.library + ": " + p.message + ")";
}

// Which of a file's images (frames, pages, items) broke, when it has more
// than one.
std::string inImage(const PictureEvidence &p) {
    return p.images > 1 ? " in its image " + std::to_string(p.brokenImage) : "";
}

Finding decidePicture(const Evidence &e, const PictureEvidence &p) {
    using P = PictureEvidence::Outcome;
    const bool rows = p.breakRow >= 0 && p.height > 0;
    // A walk that finds the file cut short tells the share it holds.
    const Damage *cut = lastCut(e.walk);
    if (p.outcome != P::Intact && p.outcome != P::TooLarge && p.outcome != P::Unsupported && cut &&
        cut->declared > e.size && cut->declared / 100 <= e.size)
        return declaredCut(e.size, *cut);
    switch (p.outcome) {
    case P::TooLarge:
        return unsupportedFinding("picture too large",
                                  "a picture larger than this program decodes");
    case P::Unsupported:
        return unsupportedFinding("no decoder here", "a picture of a kind that no decoder here "
                                                     "decodes" +
                                                         libraryWords(p));
    case P::NoHeader:
        if (!p.marked && !e.remains)
            return unrecognised(e);
        return damagedFinding("header",
                              "damaged header: the picture cannot be read" + libraryWords(p));
    case P::CutShort:
        if (rows && p.images <= 1) {
            const std::string at = percentOf(p.breakRow, p.height);
            return cutFinding(damagedFinding("ends at " + at + " of its declared length",
                                             "ends at " + at +
                                                 " of its declared height: the file is cut "
                                                 "short" +
                                                 libraryWords(p)));
        }
        return cutFinding(damagedFinding(
            "cut short",
            "cut short: the file ends before its picture data do" + inImage(p) +
                (rows ? ", at " + percentOf(p.breakRow, p.height) + " of its height" : "") +
                libraryWords(p)));
    case P::Corrupt: {
        // A library that tells neither the row nor the bytes (libheif's
        // items) leaves where unknown.
        if (!rows && p.breakByte <= 0)
            return damagedFinding("picture data", "damaged picture data: the picture's data do "
                                                  "not hold together" +
                                                      inImage(p) + libraryWords(p));
        const std::string near = rows && p.images <= 1 ? percentOf(p.breakRow, p.height)
                                                       : percentOf(p.breakByte, e.size);
        return damagedFinding("data near " + near, "damaged data near " + near +
                                                       ": the picture's data do not decode" +
                                                       inImage(p) + libraryWords(p));
    }
    case P::Intact:
        break;
    }
    // What the library passes, the walk may not (an item's data past the
    // end, boxes that do not hold together).
    if (e.walk.first(DamageKind::Header))
        return headerFinding();
    if (const Damage *data = e.walk.first(DamageKind::Data)) {
        const std::string near = percentOf(data->bytes.begin, e.size);
        return damagedFinding("data near " + near, "damaged data near " + near +
                                                       ": the file's structure breaks at byte " +
                                                       std::to_string(data->bytes.begin));
    }
    if (cut)
        return cutFinding(damagedFinding("cut short", "cut short: the file ends before its "
                                                      "structure does"));
    return intactFinding(p.images > 1 ? "decoded to the end without errors, all its " +
                                            std::to_string(p.images) + " images"
                                      : "decoded to the end without errors");
}

} // namespace

Finding decide(const Evidence &e) {
    if (e.size == 0 && e.kind == MediaKind::Playlist)
        return unsupportedFinding("a playlist", "an empty playlist, which names no media files");
    if (e.size == 0)
        return damagedFinding("empty file", "empty file: it holds no bytes");
    if (e.readError)
        return unreadableFinding(systemErrorText(e.readError));
    if (const Damage *d = e.walk.first(DamageKind::ReadError))
        return unreadableFinding(systemErrorText(d->error));
    if (e.jpeg)
        return decideJpeg(e, *e.jpeg);
    if (e.picture)
        return decidePicture(e, *e.picture);
    if (e.playlist)
        return unsupportedFinding("a playlist",
                                  "a playlist, which names media files but holds none");

    // Sound and pictures whose index was never written: no demuxer plays
    // them, the data are there.
    if (e.walk.indexMissing)
        return damagedFinding("the recording was not finished: its index is missing",
                              "the recording was not finished: its index is missing (the file "
                              "holds media data but no moov box saying where its samples lie)");
    // Data that lie early or late against their index from one place on.
    if (const std::optional<DamageMap::Shift> &shift = e.walk.shift) {
        const std::string near = percentOf(shift->at, e.size);
        const std::int64_t count = shift->bytes < 0 ? -shift->bytes : shift->bytes;
        const std::string bytes = std::to_string(count) + (count == 1 ? " byte" : " bytes");
        const std::string at = " at byte " + std::to_string(shift->at);
        if (shift->bridge.begin == 0 && shift->bridge.end > 0) {
            return damagedFinding("header", "damaged header: its first bytes are lost to "
                                            "zeros; its index at byte " +
                                                std::to_string(shift->bridge.end) +
                                                " still says where its samples lie");
        }
        if (shift->bridge.end > shift->bridge.begin) {
            const std::int64_t resume = shift->bytes <= 0 ? shift->at : shift->at + shift->bytes;
            const std::string breaks = percentOf(shift->bridge.begin, e.size);
            return damagedFinding("data near " + breaks,
                                  "damaged data near " + breaks + ": a fragment breaks at byte " +
                                      std::to_string(shift->bridge.begin) +
                                      " and the fragments after it go on at byte " +
                                      std::to_string(resume));
        }
        const std::string what =
            shift->bytes < 0  ? bytes + " are missing from its media data" + at
            : shift->repeated ? "the " + bytes + at + " stand twice in its media data"
                              : bytes + " that belong to no sample stand in its media data" + at;
        return damagedFinding("data near " + near, "damaged data near " + near + ": " + what +
                                                       ": the samples after them lie " + bytes +
                                                       (shift->bytes < 0 ? " early" : " late") +
                                                       " against its index");
    }
    // A file of ours that no demuxer reads (or reads no stream of), whose
    // structure holds up to a cut the sizes it declares tell (an MP4 whose
    // index, kept last, is torn): the cut is what is wrong with it.
    const Format *family = e.container ? formatOf(*e.container) : nullptr;
    if (e.sniffed && family && family->declaresSize && !e.walk.fragmented &&
        (!e.decoders || !e.decoders->streamInfo || e.decoders->mediaStreams == 0))
        if (const Damage *cut = lastCut(e.walk); cut && e.walk.stretches.size() == 1 &&
                                                 cut->declared > e.size &&
                                                 cut->declared / 100 <= e.size)
            return declaredCut(e.size, *cut);
    if (!e.decoders || !e.decoders->opened)
        return unrecognised(e);
    const DecoderEvidence &dec = *e.decoders;
    // What FFmpeg found in bytes whose beginning tells no format of ours
    // holds nothing when it yields nothing.
    const bool recognised = e.sniffed || e.remains;
    if (!dec.streamInfo)
        return recognised || !e.kind ? headerFinding() : unrecognised(e);
    if (dec.mediaStreams == 0)
        return recognised ? unsupportedFinding("no sound or picture",
                                               "no sound or picture: it holds no audio or video "
                                               "stream")
                          : unrecognised(e);
    if (dec.decodableStreams == 0)
        return unsupportedFinding("no decoder here", "no decoder here for its streams");
    // Bytes that a demuxer took on the name's word alone: nothing decodes,
    // or the walk finds hardly a unit that holds together.
    std::int64_t spoilt = 0;
    for (const Damage &d : e.walk.stretches)
        spoilt += d.bytes.end - d.bytes.begin;
    if (!recognised && e.kind && (dec.frames == 0 || spoilt >= e.size / 10 * 9))
        return unrecognised(e);
    // Streams of a codec that this FFmpeg lists but decodes nothing of (free
    // format MPEG audio, for one), in a container that holds together.
    // (What a lost beginning left of the format is a damaged header.)
    if (dec.frames == 0 && e.walk.empty() && !e.plainBmp && !e.sniffed && e.remains)
        return headerFinding();
    if (dec.frames == 0 && e.walk.empty() && !e.plainBmp)
        return unsupportedFinding("no decoder here",
                                  "nothing of its streams decodes here, though its structure "
                                  "holds together");

    const DamageMap &walk = e.walk;
    const Damage *first = walk.empty() ? nullptr : &walk.stretches.front();
    // FFmpeg found the format further in, where it should have begun.
    if (walk.first(DamageKind::Header) || (!e.sniffed && first && first->bytes.begin == 0) ||
        e.bareFrames)
        return headerFinding();

    // A DVD's program stream whose packs hold together may be one part of a
    // title: errors before a stream's first frame are the part's beginning,
    // and without the program's end code, errors in the last stretch its end.
    const bool packsHold = e.container == Container::MpegProgram && walk.empty() && e.vobName;
    std::int64_t firstDamageAt =
        !packsHold ? dec.firstError : (e.endCode ? dec.firstAfterHead : dec.firstInBody);
    // Errors only in bytes after the container's last unit (tags a demuxer
    // does not know, bytes appended) spoil nothing that plays; nor do the
    // decoder's complaints of the sizes of a BMP whose rows are all there.
    const bool afterUnits = walk.unitsEnd >= 0 && !dec.errorBytes.empty() &&
                            dec.errorBytes.front().begin >= walk.unitsEnd;
    if (afterUnits || (e.plainBmp && walk.empty()))
        firstDamageAt = -1;

    // An index's entries that point amiss are told where the data are
    // damaged, when they are: the index comes first in the file, the damage
    // that moved what it points at may lie far after it.
    const Damage *data = nullptr;
    for (const Damage &d : walk.stretches)
        if (d.kind == DamageKind::Data && d.unit != DamageUnit::Index) {
            data = &d;
            break;
        }
    if (!data && firstDamageAt < 0)
        data = walk.first(DamageKind::Data);
    const Damage *cut = lastCut(walk);
    // Demuxers and decoders buffer: the errors a cut causes may show up to a
    // fifth of a small file, or 256 KiB of a large one, before its end.
    const std::int64_t size = e.size;
    const std::int64_t tail = std::max(std::min<std::int64_t>(256 * 1024, size / 5), size / 50);
    // Containers that declare their sizes tell a cut by them: a duration
    // that their headers declare, with nothing of the structure missing, is
    // a writer's that could not go back to fill it in (a pipe).
    const Format *format = e.container ? formatOf(*e.container) : nullptr;
    const bool declaresSize = format && format->declaresSize;
    // The percent decoded of the declared duration; -1 when it says nothing.
    const std::int64_t decodedPercent =
        (declaresSize && !cut) || !dec.decodedPercent || walk.fragmented ? -1 : *dec.decodedPercent;
    const bool cutShort = cut || decodedPercent >= 0;
    // A copy whose timestamps go out of order: what players stutter at and
    // other tools refuse.
    if (dec.timesDisordered >= 0 && (firstDamageAt < 0 || dec.timesDisordered <= firstDamageAt) &&
        (!data || dec.timesDisordered <= data->bytes.begin)) {
        const std::string near = percentOf(dec.timesDisordered, size);
        return damagedFinding("timestamps out of order near " + near,
                              "timestamps out of order near " + near +
                                  ": a stream's decoding times do not grow there, or a picture "
                                  "is shown before it is decoded or no later than the one before");
    }
    const bool decodeFirst = firstDamageAt >= 0 && (!data || firstDamageAt <= data->bytes.begin);
    if (decodeFirst && !(cutShort && firstDamageAt >= size - tail)) {
        const std::string near = percentOf(firstDamageAt, size);
        return damagedFinding("data near " + near,
                              "damaged data near " + near + ": the decoders report errors there");
    }
    if (data && !(cutShort && data->bytes.begin >= size - tail)) {
        const std::string near = percentOf(data->bytes.begin, size);
        return damagedFinding("data near " + near, "damaged data near " + near +
                                                       ": the file's structure breaks at byte " +
                                                       std::to_string(data->bytes.begin));
    }
    // A cut whose time the index tells (an MP4's samples past the end): the
    // share of the declared length that plays.
    if (cut && cut->time && walk.declaredSeconds && *walk.declaredSeconds > 0) {
        const auto tenths = [](double seconds) {
            const std::int64_t t = static_cast<std::int64_t>(seconds * 10 + 0.5);
            return std::to_string(t / 10) + "." + std::to_string(t % 10) + " s";
        };
        const double plays = static_cast<double>(cut->time->begin) / 1e6;
        const std::int64_t percent = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(plays * 100 / *walk.declaredSeconds), 0, 100);
        const std::string what = "ends at " + std::to_string(percent) + " % of its declared length";
        return cutFinding(damagedFinding(what, what + ": its samples stop at " + tenths(plays) +
                                                   " of the " + tenths(*walk.declaredSeconds) +
                                                   " its index declares"));
    }
    // Containers that declare their whole size say how much is missing (when
    // what they declare is a size this file could have); packet streams only
    // that their last packet or frame is cut.
    if (cut && declaresSize && !walk.fragmented && cut->declared / 100 <= size)
        return declaredCut(size, *cut);
    if (decodedPercent >= 0) {
        const std::string at = std::to_string(decodedPercent) + " %";
        const std::string what = "ends at " + at + " of its declared length";
        return cutFinding(damagedFinding(what, what + ": it plays to " + at +
                                                   " of the duration its headers declare"));
    }
    if (cut && walk.endMissing && cut->declared <= cut->bytes.end)
        return cutFinding(damagedFinding(
            "cut short", "cut short: a stream in it stops before its last page, the one "
                         "marked as its end"));
    if (cut) {
        const std::int64_t missing = cut->declared - cut->bytes.end;
        return cutFinding(damagedFinding(
            "cut short", missing / 100 <= size
                             ? "cut short: its last packet or frame needs " +
                                   std::to_string(missing) + " bytes more than the file has"
                             : "cut short: it ends inside its last packet or frame"));
    }
    std::string details = "decoded to the end without errors";
    if (const Damage *junk = walk.first(DamageKind::TrailingGarbage))
        details += "; the " + std::to_string(junk->bytes.end - junk->bytes.begin) +
                   " bytes after its end are no part of it";
    if (const int unjudged = dec.mediaStreams - dec.decodableStreams; unjudged > 0)
        details += "; " + std::to_string(unjudged) +
                   (unjudged == 1 ? " stream has" : " streams have") +
                   " no decoder here and was not judged";
    return intactFinding(details);
}

DamageMap damageOf(const Evidence &e) {
    std::vector<Damage> all = e.walk.stretches;
    // (Decoders that read a shifted file with its shift undone tell where
    // they read, not where the bytes lie.)
    if (e.decoders)
        for (const Span &span : e.decoders->errorBytes) {
            const Span bytes = e.walk.shift ? e.walk.shift->inFile(span, e.size) : span;
            all.push_back(damagedData(bytes.begin, bytes.end, DamageUnit::Packet));
        }
    if (e.picture) {
        using P = PictureEvidence::Outcome;
        const PictureEvidence &p = *e.picture;
        // A strip or tile whose offset points past the end breaks there.
        const std::int64_t breakByte =
            std::clamp<std::int64_t>(p.breakByte, 0, std::max<std::int64_t>(e.size - 1, 0));
        std::optional<Damage> picture;
        if (p.outcome == P::Corrupt)
            picture = damagedData(breakByte, e.size, DamageUnit::PictureRow);
        else if (p.outcome == P::CutShort)
            picture = cutShort(breakByte, e.size, e.size + 1, DamageUnit::PictureRow);
        else if (p.outcome == P::NoHeader)
            picture = damagedHeader(0, DamageUnit::File, e.size);
        if (picture) {
            if (picture->unit == DamageUnit::PictureRow && p.breakRow >= 0 &&
                p.breakRow < p.height && p.images <= 1)
                picture->rows = Span{p.breakRow, p.height};
            all.push_back(*picture);
        }
    }
    if (e.jpeg) {
        const JpegEvidence &j = *e.jpeg;
        std::optional<Damage> picture;
        switch (j.outcome) {
        case Outcome::Corrupt:
            picture = damagedData(j.breakByte, e.size, DamageUnit::PictureRow);
            break;
        case Outcome::CutShort:
        case Outcome::EndMissing:
            // The rows that the data end before, and the end marker.
            picture = cutShort(j.breakByte, e.size, e.size + 2, DamageUnit::PictureRow);
            break;
        case Outcome::NoHeader:
            picture = damagedHeader(0, DamageUnit::File, e.size);
            break;
        default:
            break;
        }
        if (picture) {
            if (picture->unit == DamageUnit::PictureRow && j.breakRow < j.height)
                picture->rows = Span{j.breakRow, j.height};
            all.push_back(*picture);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Damage &a, const Damage &b) {
        return a.bytes.begin < b.bytes.begin;
    });
    DamageMap map;
    map.joined = e.walk.joined;
    map.unitGaps = e.walk.unitGaps;
    map.shift = e.walk.shift;
    map.indexMissing = e.walk.indexMissing;
    for (const Damage &d : all)
        map.add(d);
    return map;
}

} // namespace mendora::mediacheck
