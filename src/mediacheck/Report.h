// The report of a list of checked files, as CSV (RFC 4180) or JSON, in
// UTF-8. The window's "Save Report..." saves it and mendora-check --json
// prints it, with rows made the same way.
#pragma once

#include "mediacheck/Verdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendora::mediacheck {

struct ReportRow {
    int number = 0; // the row's number, from 1
    std::string path;
    std::optional<std::int64_t> size; // nothing when the file could not be measured
    std::string verdict;              // "intact", "damaged", ...; empty when not checked yet
    std::string details;
    // What a repair did, for reports of a repair run: "repaired", "not
    // repaired", or "none" for a file that needed none; the copy and the
    // share of the file it keeps, when there is one.
    struct Repair {
        std::string action;
        std::string copy;
        std::optional<int> kept;
    };
    std::optional<Repair> repair;
};

// What was done with a file after its check, in the words that its row, its
// tooltip, a saved report and mendora-check all give: one vocabulary.
struct Disposition {
    enum class Kind { None, Repaired, NotRepaired, Trashed, NotTrashed, Ignored };
    Kind kind = Kind::None;
    std::string copy;        // the repaired copy's path
    std::string result;      // the few words of the list's Result column
    std::string details;     // the tooltip's, the report's and the command's
    std::optional<int> kept; // the share of the file the copy keeps
    // The word a report gives it: "none", "repaired", "not repaired", "moved
    // to the trash", "not moved to the trash", "ignored".
    const char *action() const;
};

// Nothing done: the finding's own words (an intact file, one not judged).
Disposition noDisposition(const Finding &finding);
// A damaged file moved to the trash, or left where it was with why.
Disposition trashedDisposition(const Finding &finding, const std::string &path);
Disposition notTrashedDisposition(const Finding &finding, const std::string &why);
// A damaged file left as it is, as the Preferences choose.
Disposition ignoredDisposition(const Finding &finding);

// number,path,size,verdict,details — a header line, then one record per row,
// CR LF after each; fields with a comma, a quote or a line break are quoted.
// When a row says what a repair did: action,copy,kept after them.
std::string csvReport(const std::vector<ReportRow> &rows);

// An array of objects {"number", "path", "size", "verdict", "details"}, and
// "action", "copy" and "kept" for a repair run; an unknown size, and no
// copy, are null.
std::string jsonReport(const std::vector<ReportRow> &rows);

enum class ReportFormat { Csv, Json };

// The row of a file: its size measured now (nothing when it cannot be),
// and the finding's verdict word and details (empty without a finding);
// with a disposition, its details, action, copy and share kept (a file
// checked but not damaged, or not checked: action "none").
ReportRow reportRowOf(int number, const std::string &path, const Finding *finding);
ReportRow reportRowOf(int number, const std::string &path, const Finding *finding,
                      const Disposition *disposition);

std::string reportText(const std::vector<ReportRow> &rows, ReportFormat format);

// Writes the report to `path`, atomically. Throws mendora::FileCreateError
// (the full path and the system's words) when it cannot be written.
void saveReport(const std::string &path, const std::vector<ReportRow> &rows, ReportFormat format);

// `text` as valid UTF-8: each byte that is not part of a valid character
// becomes U+FFFD (file names on Linux may be any bytes).
std::string validUtf8(const std::string &text);

} // namespace mendora::mediacheck
