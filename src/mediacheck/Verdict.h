// What a check concludes about one file, in words for the list, a report
// and mendora-check, and the damage map behind it.
#pragma once

#include "mediacheck/Damage.h"
#include "mediacheck/MediaKinds.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mendora::mediacheck {

enum class Verdict { Intact, Damaged, Unsupported, Unreadable };

// The verdict's one word, the same in the list, a report and mendora-check:
// "intact", "damaged", "unsupported", "unreadable".
const char *verdictName(Verdict verdict);

struct Finding {
    Verdict verdict = Verdict::Intact;
    // The list's few words: the verdict's word, then what and where:
    // "intact", "damaged: data near 45 %", "unsupported: a playlist".
    std::string summary;
    // What was found, in a line, for a tooltip or a report: where and what
    // the damage is, why a file was not checked, the system's read error.
    std::string details;
    // Every damaged stretch that the walk and the decoders found.
    DamageMap damage;
    // What the file holds, where its contents tell: video when it has a
    // video stream, music when only sound, picture for JPEG and BMP.
    std::optional<MediaKind> holds;
    // How long its sound and pictures last, in seconds (its longest
    // stream): as its headers declare, when they do, and as decoded here.
    std::optional<double> declaredSeconds;
    double decodedSeconds = 0;
    // How long its pictures last as decoded, where it has video.
    double videoSeconds = 0;
    // Of the time between its first and last frames, what its sound skips
    // (not counted in decodedSeconds).
    double skippedSeconds = 0;
    // Damaged because it ends before it should (cut short).
    bool endsEarly = false;
};

// The findings, made the one way each verdict is worded: the summary is the
// verdict's word and `reason`, the short what and where ("data near 45 %");
// the details say it in full.
Finding intactFinding(std::string details = "decoded to the end without errors");
Finding damagedFinding(const std::string &reason, std::string details);
Finding unsupportedFinding(const std::string &reason, std::string details);
// The system's words for why the file cannot be read.
Finding unreadableFinding(const std::string &systemText);

// "45 %": `part` of `whole` in whole percent, within 0 to 100.
std::string percentOf(std::int64_t part, std::int64_t whole);

} // namespace mendora::mediacheck
