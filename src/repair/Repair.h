// Repaired copies of damaged media files, made from the damage map of their
// check by one strategy, verified by the same check, and kept beside the
// original (or in a chosen folder) as "<stem> (repaired).<ext>" only when
// judged intact. The original is only ever read. No Qt.
#pragma once

#include "mediacheck/MediaKinds.h"
#include "mediacheck/Report.h"
#include "mediacheck/Verdict.h"
#include "system/Files.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mendora::repair {

// The strategies by their numbers in the Preferences' mode lists.
// Video and music: 1 Rebuild, 2 Skip damaged, 3 Cut, 4 Conceal, 5 and on
// Re-encode. Pictures: 1 Fill, 2 Crop. 0 is Auto.
inline constexpr int kAuto = 0;
enum Strategy { Rebuild = 1, SkipDamaged = 2, Cut = 3, Conceal = 4, ReEncode = 5 };
enum PictureStrategy { Fill = 1, Crop = 2 };

struct Request {
    std::string path;
    mediacheck::MediaKind kind = mediacheck::MediaKind::Video;
    int mode = kAuto;
    std::uint32_t fill = 0x000000; // 0xRRGGBB, for what cannot be kept
    std::string folder;            // where the copy goes; empty: the original's folder
    const std::atomic<bool> *cancel = nullptr;
    // How far the repair has come, in thousandths, growing; called on the
    // repairing thread. May be empty.
    std::function<void(int)> progress;
    // A recording whose index was never written takes its tracks' setup
    // from a file of the same camera or program: these named ones first,
    // then the other files of the list and those beside it.
    std::vector<std::string> references;
    std::shared_ptr<const std::vector<std::string>> others;
};

struct Result {
    enum class Outcome { Repaired, NotRepaired, Cancelled } outcome = Outcome::NotRepaired;
    std::string copy;    // the kept copy's path
    std::string action;  // "rebuilt", "damage skipped", "cut", "filled", "cropped"
    std::string details; // what was done and what was lost, or why not
    // The share kept of what the file held, as its headers declare it (the
    // length of its sound and pictures, a picture's rows), else of what of
    // it decoded; stand-ins and concealed frames count as lost.
    int keptPercent = 0;
    // What was kept and lost, in a few words: "kept 6.0 s of 10.0 s; 4.0 s
    // lost at the end (the file stops early)", "nothing lost".
    std::string lost;
    // The copy was made by an earlier repair from these same bytes, and is
    // kept as it is rather than made again.
    bool earlier = false;
    // No copy could be written in the folder it was to go to (a disc, a
    // read-only share, no rights there): another folder may take it.
    bool folderRefused = false;
};

// What a copy is made from: the original's file name, size, modification
// time (nanoseconds since 1970) and a hash of its bytes.
struct Source {
    std::string name;
    std::int64_t size = 0;
    std::int64_t time = 0;
    std::string hash;
};

// A repaired copy written and judged intact, still under its temporary name
// in the folder it goes to: keepRepair() names it, and dropping it deletes
// it, so that nothing is left of a repair whose file's turn never comes.
struct PreparedRepair {
    Result result; // Repaired, without the copy's name yet; or why not
    std::unique_ptr<files::NewFile> file;
    Source source; // what the copy is made from, recorded beside it when kept
};

// Repairs the file that `finding` judged damaged. Auto tries, for video and
// music, Rebuild, Skip damaged, Conceal and Re-encode in that order, and
// keeps the first copy judged intact that holds what the damage left, else
// the intact copy that holds most; for pictures Fill. A copy that an earlier
// repair made from these same bytes, still where copies go, is kept rather
// than made again (the result says `earlier`).
Result repairFile(const Request &request, const mediacheck::Finding &finding);

// The same in two steps: the copy made and judged (the slow part, on any
// thread), then named "<stem> (repaired).<ext>" with the original's time.
PreparedRepair prepareRepair(const Request &request, const mediacheck::Finding &finding);
Result keepRepair(PreparedRepair prepared, const Request &request);

// What the repair of `original` did, in the words of the row, the report
// and mendora-check: "repaired: <what was kept and lost>; the copy: <its
// name>" (its whole path when it went to another folder), or "damaged; not
// repaired: why".
mediacheck::Disposition repairDisposition(const mediacheck::Finding &finding, const Result &result,
                                          const std::string &original);

// "<stem> (repaired).<ext>" for n = 1, "<stem> (repaired n).<ext>" after.
std::string repairedName(const std::string &fileName, int n);

// The kind that a file is repaired as: what its check found it to hold
// (video with a video stream, music with sound alone, picture for JPEG and
// BMP), else what its name says as the open dialog's filter rows tell it.
mediacheck::MediaKind repairKindOf(const std::string &path);
mediacheck::MediaKind repairKindOf(const std::string &path, const mediacheck::Finding &finding);

} // namespace mendora::repair
