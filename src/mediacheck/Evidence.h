// What a check gathers about one file, and the pure decision that turns it
// into the verdict. Gathering reads the file (the container's walk, libjpeg,
// FFmpeg's demuxers and decoders); deciding reads nothing, so that which
// finding wins is written in one place and tested as a table.
#pragma once

#include "mediacheck/Damage.h"
#include "mediacheck/MediaKinds.h"
#include "mediacheck/Verdict.h"
#include "mediacheck/Walk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendora::mediacheck {

// What libjpeg made of a JPEG picture.
struct JpegEvidence {
    enum class Outcome {
        Intact,
        NoHeader,    // the header cannot be read
        Unsupported, // a JPEG this libjpeg does not decode (precision, coding)
        TooLarge,    // more pixels than the check decodes
        CutShort,    // the data end before the last row
        EndMissing,  // every row decoded, but no end marker
        Corrupt,     // corrupt data from `breakRow` on
    } outcome = Outcome::Intact;
    std::int64_t height = 0;
    std::int64_t breakRow = 0;  // the first row that is spoilt
    std::int64_t breakByte = 0; // where in the file the spoilt data begin
    bool arithmetic = false;    // arithmetic coding, which FFmpeg does not decode
    // Scans that each hold every row (progressive): libjpeg reads them all
    // before it gives a row, so `breakRow` tells nothing; `breakByte` does.
    bool progressive = false;
};

// What a picture format's reference library (libheif, libwebp, libtiff,
// giflib) made of a picture where FFmpeg has no reader or tells less: every
// frame, page or image item decoded to its last row.
struct PictureEvidence {
    enum class Outcome {
        Intact,
        NoHeader,    // the header cannot be read
        Unsupported, // a kind of the format that no decoder here decodes
        TooLarge,    // more pixels than the check decodes
        CutShort,    // the data end before the last row
        Corrupt,     // the library reports damaged data
    } outcome = Outcome::Intact;
    const char *library = "";
    std::string message; // the library's own words on what failed
    // The first bytes are the format's mark (its signature or magic).
    bool marked = false;
    // Of the image that broke: its height and the first row spoilt (-1:
    // the library does not tell); where in the file its data broke.
    std::int64_t height = 0;
    std::int64_t breakRow = -1;
    std::int64_t breakByte = 0;
    // Frames, pages or image items: how many there are (as far as read),
    // and which one broke (1 for the first).
    int images = 0;
    int brokenImage = 0;
};

// What FFmpeg's demuxers and decoders made of the file.
struct DecoderEvidence {
    bool opened = false;     // a demuxer took the file
    bool streamInfo = false; // and read its streams' parameters
    int mediaStreams = 0;    // audio and video streams
    int videoStreams = 0;    // of them, video (a song's cover picture is none)
    int decodableStreams = 0;
    std::int64_t frames = 0; // frames decoded
    // Where decoders reported errors, in bytes judged by then (-1: none):
    // the first of all; the first after its stream's first frame; the first
    // of those before the file's last stretch (the parts of a DVD title
    // begin and end inside frames, which their errors there only show).
    std::int64_t firstError = -1;
    std::int64_t firstAfterHead = -1;
    std::int64_t firstInBody = -1;
    // The packets whose decoding reported errors, joined where they touch.
    std::vector<Span> errorBytes;
    // Judging as a repaired copy is judged: where (bytes judged by then) a
    // stream's timestamps first went out of order: decoding times that do
    // not grow, a packet shown before it is decoded, a video frame shown no
    // later than the one before. -1: none.
    std::int64_t timesDisordered = -1;
    // The demuxer stopped on an error rather than at the end; it reported
    // errors in the bytes it read (checksums, sizes, an early end).
    bool demuxFailed = false;
    bool demuxerErrors = false;
    // A stream that decodes to less than its headers declare: the percent
    // decoded (0 to 100) of the first such stream.
    std::optional<std::int64_t> decodedPercent;
    // How long the sound and pictures last, in seconds, of the longest
    // stream: as the stream headers declare (nothing when they declare none:
    // a length estimated from timestamps or the bit rate declares nothing),
    // and as decoded.
    std::optional<double> declaredSeconds;
    double decodedSeconds = 0;
    // How long the pictures last as decoded, where there is video.
    double videoSeconds = 0;
    // Of that (the longest stream's), the time its sound skips between frames that keep their
    // times: what a copy left out on the way.
    double skippedSeconds = 0;
    // The demuxer that took the file ("mpeg", "asf", ...).
    std::string formatName;
};

struct Evidence {
    std::int64_t size = 0;
    // What the name promises, and for program streams whether it is a DVD's
    // title part (".vob").
    std::optional<MediaKind> kind;
    bool vobName = false;
    bool playlist = false;
    // A read that failed, with the system's error number (0: none).
    int readError = 0;
    // The container as the first bytes tell it; or, when they do not, as
    // FFmpeg found it further in (`sniffed` false).
    std::optional<Container> container;
    bool sniffed = false;
    // A file that no demuxer takes still holds its format's structures.
    bool remains = false;
    // The name promises a container with headers of its own (AVI, ASF,
    // RealMedia, WAVE), the bytes do not begin as one, and FFmpeg reads bare
    // frames from them: what a lost header leaves.
    bool bareFrames = false;
    // A program stream that ends with its end code.
    bool endCode = false;
    DamageMap walk;
    bool looksLikeJpeg = false;
    std::optional<JpegEvidence> jpeg;
    std::optional<PictureEvidence> picture;
    // A BMP of uncompressed rows: its walk sees all that can go wrong with
    // it, and FFmpeg's decoder only repeats the header's sizes.
    bool plainBmp = false;
    std::optional<DecoderEvidence> decoders;
};

// The verdict on the evidence. Which finding wins, in this order:
//  1. an empty file; a read error (the system's words);
//  2. for JPEG pictures, libjpeg's outcome; of a picture it decodes whole,
//     FFmpeg's decoder's errors (it notices flipped bits libjpeg passes);
//     for pictures that a format's reference library decodes, its outcome,
//     then the walk's damage;
//  3. a playlist (unsupported);
//  4. media data whose index was never written (an unfinished recording);
//     nothing that a demuxer takes: the format's structures behind a damaged
//     header; else, for a media kind's name, "no <kind> data found"; else
//     unsupported; a file whose streams cannot be read or hold nothing,
//     likewise; streams without a decoder here are unsupported;
//  5. a damaged header, from the walk, or bare frames where the name
//     promises a container;
//  6. the first damage in file order, from the decoders or the walk, unless
//     the file is cut short and it lies in the stretch before the end that
//     a cut spoils (demuxers and decoders buffer);
//  7. a cut: the share of the declared length for containers that declare
//     it, of the declared duration, or the bytes the torn unit lacks;
//  8. intact (trailing bytes after the container's end spoil nothing).
Finding decide(const Evidence &evidence);

// The damage map of the evidence: the walk's stretches, the decoders' error
// positions and a JPEG's spoilt rows, in file order.
DamageMap damageOf(const Evidence &evidence);

} // namespace mendora::mediacheck
