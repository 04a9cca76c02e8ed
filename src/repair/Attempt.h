// One try at a repaired copy, by one strategy, written into a new file;
// the strategies' files share it. Inside the library only.
#pragma once

#include "mediacheck/ByteSource.h"
#include "mediacheck/Damage.h"
#include "mediacheck/Walk.h"
#include "system/Files.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendora::repair::detail {

// The original as the strategies read it: its bytes (only ever read, through
// the one source that tells the repair's progress), its path (whose name
// tells the format) and the flag that cancels the repair.
struct Original {
    mediacheck::ByteSource &bytes;
    std::string path;
    const std::atomic<bool> *cancel = nullptr;
    // Another way of writing the container, tried when a copy reads back with
    // its timestamps out of order (a program stream's packs cut otherwise).
    int variant = 0;
    // Its head was lost and comes from another file of the same writer:
    // nothing that head carries (tags, chapters, cover art) is this file's.
    bool borrowedHead = false;
};

struct Attempt {
    bool written = false; // the copy is complete in the new file
    // It was written as an MPEG program stream (which other variants of
    // writing may cut into packs otherwise).
    bool programStream = false;
    bool cancelled = false;
    std::string failure; // why there is no copy, when not written
    std::string action;  // "rebuilt", "damage skipped", ...
    // What the strategy did, beyond what was kept and lost (audio and video:
    // notes such as the gaps' stand-ins; pictures: what was kept and lost).
    std::string details;
    int keptPercent = 0;
    // The share of what the damage left (units it did not touch) that the
    // copy holds in place, kept or stood in for; -1: as keptPercent.
    int heldPercent = -1;
    // What was lost, without the word: "0.4 s", "48 rows"; empty: nothing.
    // Pictures only: audio and video are measured from the copy itself.
    std::string lost;
    // What the copy holds in the original's place that is not the
    // original's: stand-ins of the fill colour and silence, frames whose
    // errors the decoders concealed (frozen or smeared), frames kept silent.
    // In seconds of the stream that has most of it, and video frames.
    double replacedSeconds = 0;
    std::int64_t replacedFrames = 0;
    // Units kept as they decode though the damage touched their bytes
    // (Rebuild keeps them): seconds of the stream with most, video frames.
    double damagedSeconds = 0;
    std::int64_t damagedFrames = 0;
    // Video frames left out between frames kept (Skip damaged), which the
    // copy's length does not show, of all the video frames read.
    std::int64_t leftOutFrames = 0;
    std::int64_t videoFrames = 0;
    int held() const { return heldPercent >= 0 ? heldPercent : keptPercent; }
};

// A picture's copy that keeps `kept` of its `rows` rows (Fill: untouched;
// Crop: those it was cut to): the share kept, the rows lost, and the words
// "kept 300 of 480 rows (62 %), the rest in the fill colour" (or "the
// picture cut to them"), `after` put in after the figures.
void tellRowsKept(Attempt &attempt, int strategy, std::int64_t kept, std::int64_t rows,
                  const std::string &after = "");

// What a strategy that copies by stream did, in the details' words:
// "rebuilt", "damage skipped", "cut before the damage", "damage concealed".
const char *actionWords(int strategy);

// Audio and video: the packets the strategy keeps, stream-copied by
// libavformat into the container of the original's kind, which rebuilds
// its index and header fields from what it writes.
// Conceal fills the gaps that Skip damaged leaves with stand-ins of the fill
// colour and silence, encoded with the stream's own codec.
Attempt remux(const Original &original, files::NewFile &out, int strategy, std::uint32_t fill,
              const mediacheck::DamageMap &damage);

// Re-encode: every stream decoded with the decoders' error concealment and
// encoded anew, the fill colour and silence where nothing decodes.
Attempt reencode(const Original &original, files::NewFile &out, std::uint32_t fill,
                 const mediacheck::DamageMap &damage);

// Pictures: JPEG (its coefficients copied, as a lossless transcoder does)
// and BMP (the rows that are there), with what is lost in the fill colour
// (Fill) or cut off (Crop).
Attempt repairPicture(const Original &original, files::NewFile &out, int strategy,
                      std::uint32_t fill, const mediacheck::DamageMap &damage);

// PNG: the rows that inflate, written anew, the rest filled or cropped; an
// interlaced picture's complete passes, the pixels between from their
// neighbours. Its other chunks kept where their checksums hold.
bool beginsAsPng(const std::string &bytes);
Attempt repairPng(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill);

// WebP: the rows that decode from the data before the damage, written anew
// (lossless as it was, or lossy again), the rest filled or cropped; its
// colour profile, EXIF and XMP kept.
bool beginsAsWebp(const std::string &bytes);
Attempt repairWebp(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill);

// GIF: the frames that decode whole, with their extensions (timing,
// transparency, loop, comments); the torn frame's rows, the rest filled or
// cropped.
bool beginsAsGif(const std::string &bytes);
Attempt repairGif(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill);

// TIFF: every page's strips or tiles that decode, written as 8-bit RGB(A),
// the rest filled or cropped; resolution, profile and text tags kept.
bool beginsAsTiff(const std::string &bytes);
Attempt repairTiff(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill);

// HEIF (HEIC, AVIF): the primary picture's rows that decode before the
// damage of each image or grid tile, encoded again with its codec, the rest
// filled or cropped; its colour profile, EXIF and XMP kept.
bool beginsAsHeif(const std::string &bytes);
Attempt repairHeif(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill,
                   const mediacheck::DamageMap &damage);

// BMP: the rows that are there, the rest filled or cropped; a lost header
// written anew from what is left of it or from how the rows line up.
Attempt repairBmp(std::string bytes, files::NewFile &out, int strategy, std::uint32_t fill);

// FLAC written by hand: the frames whose checksums hold, renumbered, lost
// ones left out (Skip damaged, Cut) or standing as silence (Rebuild,
// Conceal); STREAMINFO and the seek table written anew, the other metadata
// kept.
Attempt repairFlac(const Original &original, files::NewFile &out, int strategy);

// AVI whose headers are lost: new ones from what the frame chunks tell.
bool aviWithoutHeader(mediacheck::ByteSource &source);
Attempt rebuildAvi(const Original &original, files::NewFile &out);

// MP4, MOV, 3GP and M4A whose index was never written: the samples found
// again in the media data by what the first of `references` that the data
// fit tells of its tracks, and written with a new index.
inline constexpr const char *kIndexRebuilt = "index rebuilt"; // its action
Attempt rebuildIsoIndex(const Original &original, files::NewFile &out,
                        const std::vector<std::string> &references);
// The files that may tell how the file at `path` was written: `named`
// first, then those of `others` and of the files beside it whose names say
// `family`, the nearest in time first.
std::vector<std::string> referenceCandidates(const std::string &path,
                                             const std::vector<std::string> &named,
                                             const std::vector<std::string> &others,
                                             mediacheck::Container family);

// An Ogg (Vorbis, Opus) or Matroska file whose head the damage took: the
// head of the first of `references` of the same family that has one whole
// (Ogg's header pages, given the damaged stream's serial number; Matroska's
// elements before its first cluster), to be read in place of the damaged
// file's bytes before `tailAt`, its first whole page of sound or cluster.
struct BorrowedHead {
    std::string head;
    std::int64_t tailAt = 0;
    std::string from; // the reference's name
};
std::optional<BorrowedHead> borrowHead(mediacheck::ByteSource &damaged, const std::string &path,
                                       const std::vector<std::string> &references);

// WAVE whose RIFF header is lost: a new header from what is left of the old
// one, else from how the samples read; the samples and tags copied as they are.
bool waveWithoutHeader(mediacheck::ByteSource &source);
Attempt rebuildWave(const Original &original, files::NewFile &out);

} // namespace mendora::repair::detail
