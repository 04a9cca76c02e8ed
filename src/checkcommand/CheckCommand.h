// mendora-check: the media checker and repair from the command line. One
// line per file, in argument order, "verdict<TAB>details<TAB>path" (and
// "<TAB>copy" for a repaired file); several files are checked at once.
#pragma once

#include "mediacheck/MediaCheck.h"
#include "repair/Repair.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mendora::mediacheck {

using Checker = std::function<std::optional<Finding>(const std::string &path)>;
using Repairer =
    std::function<repair::Result(const repair::Request &request, const Finding &finding)>;

struct CheckCommandOptions {
    // Files checked at once; 0 takes the number of cores.
    unsigned jobs = 0;
    // The check of one file; checkFile by default.
    Checker checker;
    // The repair of a damaged file; repair::repairFile by default.
    Repairer repairer;
    // Show one line of progress on `err`, redrawn in place (when it is a
    // terminal): the files done of all, the speed and the file being waited
    // for. The lines on `out` stay as they are.
    bool progressLine = false;
    // How often the progress line is redrawn.
    std::chrono::milliseconds progressEvery{200};
};

// Runs the command on its arguments (without the program name), writing to
// `out` and `err`. Returns the exit status: 0 when every file is intact
// (with --repair: intact or repaired), 1 when a damaged or unreadable file
// is left, 3 when the others are intact but some file could not be judged
// (unsupported), 2 when the arguments are wrong.
int runCheckCommand(const std::vector<std::string> &arguments, std::FILE *out, std::FILE *err,
                    CheckCommandOptions options = {});

} // namespace mendora::mediacheck
