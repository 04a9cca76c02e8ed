// One try at a repaired copy, by one strategy, written into a new file;
// the strategies' files share it. Inside the library only.
#pragma once

#include "mediacheck/Damage.h"
#include "system/Files.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace mendora::repair::detail {

struct Attempt {
    bool written = false; // the copy is complete in the new file
    bool cancelled = false;
    std::string failure; // why there is no copy, when not written
    std::string action;  // "rebuilt", "damage skipped", ...
    std::string details; // what was kept and what was lost
    int keptPercent = 0;
    // The share of what the damage left (units it did not touch) that the
    // copy holds in place, kept or stood in for; -1: as keptPercent.
    int heldPercent = -1;
    int held() const { return heldPercent >= 0 ? heldPercent : keptPercent; }
};

// Audio and video: the packets the strategy keeps, stream-copied by
// libavformat into the container of the original's kind, which rebuilds
// its index and header fields from what it writes.
// Conceal fills the gaps that Skip damaged leaves with stand-ins of the fill
// colour and silence, encoded with the stream's own codec.
Attempt remux(const std::string &original, files::NewFile &out, int strategy, std::uint32_t fill,
              const mediacheck::DamageMap &damage, const std::atomic<bool> *cancel);

// Re-encode: every stream decoded with the decoders' error concealment and
// encoded anew, the fill colour and silence where nothing decodes.
Attempt reencode(const std::string &original, files::NewFile &out, std::uint32_t fill,
                 const mediacheck::DamageMap &damage, const std::atomic<bool> *cancel);

// Pictures: JPEG (its coefficients copied, as a lossless transcoder does)
// and BMP (the rows that are there), with what is lost in the fill colour
// (Fill) or cut off (Crop).
Attempt repairPicture(const std::string &original, files::NewFile &out, int strategy,
                      std::uint32_t fill, const mediacheck::DamageMap &damage,
                      const std::atomic<bool> *cancel);

// BMP: the rows that are there, the rest filled or cropped; a lost header
// written anew from what is left of it or from how the rows line up.
Attempt repairBmp(std::string bytes, files::NewFile &out, int strategy, std::uint32_t fill);

// AVI whose headers are lost: new ones from what the frame chunks tell.
bool aviWithoutHeader(const std::string &path);
Attempt rebuildAvi(const std::string &original, files::NewFile &out,
                   const std::atomic<bool> *cancel);

// WAVE whose RIFF header is lost: a new header from what is left of the old
// one, else from how the samples read; the samples and tags copied as they are.
bool waveWithoutHeader(const std::string &path);
Attempt rebuildWave(const std::string &original, files::NewFile &out,
                    const std::atomic<bool> *cancel);

} // namespace mendora::repair::detail
