/*
 * Parses the check command's options, then checks the named files on a pool of worker threads,
 * while the calling thread prints each result in argument order as soon as it is available.
 * Duplicate files are mapped to their first occurrence, so each one is checked, and repaired,
 * once. Workers store each Outcome under a mutex and signal a condition variable. The printer
 * waits for the entry it needs next and can redraw a progress line on the error stream in the
 * meantime. With --json, rows are gathered and printed as one array only after every worker has
 * been joined.
 */
#include "checkcommand/CheckCommand.h"

#include "mediacheck/Report.h"
#include "system/Files.h"
#include "system/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace mendora::mediacheck {

namespace {

const char kUsage[] =
    "Usage: mendora-check [OPTION]... [--] FILE...\n"
    "Check media files (video, music, pictures) and print one line per file, in\n"
    "the order given:  verdict<TAB>details<TAB>path, with the verdict intact,\n"
    "damaged, unsupported or unreadable. A backslash, tab or line break in a name\n"
    "is written \\\\, \\t, \\n, \\r. With --repair, a damaged file is repaired into a\n"
    "verified copy beside it, \"<stem> (repaired).<ext>\", and prints\n"
    "repaired<TAB>details<TAB>path<TAB>copy; the original is only ever read.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N            check N files at once (default: as many as there are\n"
    "                          cores)\n"
    "      --json              print one JSON array of {number, path, size, verdict,\n"
    "                          details}, as a saved report holds them\n"
    "      --repair            repair each damaged file into a verified copy; --json\n"
    "                          adds action, copy and kept\n"
    "      --video-mode M      how video is repaired: auto (the default) or a mode:\n"
    "                          1 Rebuild, 2 Skip damaged, 3 Cut, 4 Conceal, 5 to 13\n"
    "                          Re-encode; auto tries 1, 2, 4 and 5 in turn\n"
    "      --music-mode M      the same for music: auto, or 1 to 9\n"
    "      --picture-mode M    the same for pictures: auto (Fill), 1 Fill, 2 Crop\n"
    "      --fill RRGGBB       the colour of what cannot be kept (default 000000)\n"
    "      --out DIR           put the copies in DIR, not beside the originals\n"
    "      --reference FILE    for a recording whose index was never written (MP4,\n"
    "                          MOV, M4A): a file of the same camera or program to\n"
    "                          take its tracks' setup from (else one is looked for\n"
    "                          among the other files and those beside it)\n"
    "  -h, --help              print this help and exit\n"
    "      --version           print the version and exit\n"
    "\n"
    "When standard error is a terminal, one line there tells the files done, the\n"
    "speed and the file being checked.\n"
    "\n"
    "Exit status:\n"
    "  0  every file intact (with --repair: intact or repaired)\n"
    "  1  a damaged or unreadable file is left\n"
    "  2  the arguments are wrong\n"
    "  3  the other files are intact, but some file could not be judged here\n"
    "     (unsupported)\n";

const char kVersionText[] = "mendora-check (Mendora Pro) " MENDORA_VERSION "\n"
                            "Copyright (C) 2026 the Mendora Pro developers.\n"
                            "License GPLv3+: GNU GPL version 3 or later "
                            "<https://gnu.org/licenses/gpl.html>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

// Limiting the length keeps the later std::stoul and std::stoi calls within range, so they cannot
// throw.
bool allDigits(const std::string &text, std::size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parseJobs(const std::string &text, unsigned &jobs) {
    if (!allDigits(text, 4))
        return false;
    // At most four digits, so 9999 is the largest count; "0" parses but is refused.
    jobs = static_cast<unsigned>(std::stoul(text));
    return jobs > 0;
}

// "auto", or a number of the kind's mode list (video 13, music 9, pictures 2).
bool parseMode(const std::string &text, int most, int &mode) {
    if (text == "auto") {
        mode = repair::kAuto;
        return true;
    }
    if (!allDigits(text, 2))
        return false;
    mode = std::stoi(text);
    // "00" passes the digit test but reads as 0 and fails the range check; "013" is refused for
    // its length.
    return mode >= 1 && mode <= most;
}

bool parseColour(const std::string &text, std::uint32_t &colour) {
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return false;
    // Read as one hexadecimal number, so "FF8000" gives 0xFF8000, with red in the high byte.
    colour = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// Collects the repair options; each Request is filled from it. References gather in the order
// their options are given.
struct RepairSettings {
    bool on = false;
    int videoMode = repair::kAuto, musicMode = repair::kAuto, pictureMode = repair::kAuto;
    std::uint32_t fill = 0;
    std::string folder;
    std::vector<std::string> references;
};

// A file's check, and its repair when asked for and damaged.
struct Outcome {
    Finding finding;
    std::optional<repair::Result> repaired;
};

} // namespace

int runCheckCommand(const std::vector<std::string> &arguments, std::FILE *out, std::FILE *err,
                    CheckCommandOptions options) {
    std::vector<std::string> files;
    bool optionsEnd = false;
    bool json = false;
    RepairSettings repairing;
    // Arguments are handled left to right, so "--help" after a wrong argument never prints help. A
    // value option whose value is missing or fails to parse falls through to the error branch with
    // status 2.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        const std::string value = hasValue ? arguments[i + 1] : std::string();
        // Anything not starting with a dash is a file name, as are an empty argument, a lone "-"
        // and everything after "--".
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, out);
            return 0;
        } else if (a == "--version") {
            std::fputs(kVersionText, out);
            return 0;
        } else if ((a == "-j" || a == "--jobs") && hasValue && parseJobs(value, options.jobs)) {
            ++i;
        } else if (a == "--repair") {
            repairing.on = true;
        } else if (a == "--video-mode" && hasValue && parseMode(value, 13, repairing.videoMode)) {
            ++i;
        } else if (a == "--music-mode" && hasValue && parseMode(value, 9, repairing.musicMode)) {
            ++i;
        } else if (a == "--picture-mode" && hasValue &&
                   parseMode(value, 2, repairing.pictureMode)) {
            ++i;
        } else if (a == "--fill" && hasValue && parseColour(value, repairing.fill)) {
            ++i;
        } else if (a == "--out" && hasValue && !value.empty()) {
            repairing.folder = value;
            ++i;
        } else if (a == "--reference" && hasValue && !value.empty()) {
            repairing.references.push_back(value);
            ++i;
        } else {
            std::fprintf(err, "mendora-check: wrong argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (files.empty()) {
        std::fputs(kUsage, err);
        return 2;
    }
    // Defaults are filled only for hooks the caller left empty, so a caller's own checker and
    // repairer are kept.
    if (!options.repairer)
        options.repairer = repair::repairFile;
    // hardware_concurrency may report 0, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned jobs = options.jobs ? options.jobs : cores;
    // No more workers than files: with 8 cores and 3 files, 3 threads run.
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, files.size()));
    // Each file's decoders take the cores the other checks leave.
    if (!options.checker)
        options.checker = [threads = decoderThreadsFor(cores, jobs)](const std::string &path) {
            CheckControl control;
            control.decoderThreads = threads;
            return checkFile(path, control);
        };

    // A file named twice (or under two names) is checked and repaired once;
    // its later lines say what its first one says.
    std::vector<std::size_t> firstOf(files.size());
    // The files named, where a recording without its index may find a
    // file of the same camera.
    const auto listed = std::make_shared<const std::vector<std::string>>(files);
    {
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string identity = files::fileIdentity(files[i]);
            // emplace leaves an existing entry in place, so a later duplicate maps to the index
            // where its identity was first seen. An empty identity makes the file its own first.
            firstOf[i] = identity.empty() ? i : seen.emplace(identity, i).first->second;
        }
    }

    // Workers take the next file in turn; this thread prints the findings
    // in argument order as soon as each is there.
    std::vector<std::optional<Outcome>> outcomes(files.size());
    // outcomes and done are written by the workers and read by the printing thread, both only
    // while mutex is held.
    std::vector<char> done(files.size(), 0);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        // fetch_add hands out each index exactly once across all workers; a worker ends once the
        // counter passes the last file.
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            // Duplicates are skipped here and never get a done flag of their own; the printer
            // reads their first occurrence's outcome instead.
            if (firstOf[i] != i)
                continue;
            std::optional<Finding> checked;
            try {
                checked = options.checker(files[i]);
            } catch (const std::exception &e) {
                // A std::exception from the checker, or a checker returning no finding, still
                // yields an unreadable finding, so the printer does not wait forever for this
                // index.
                checked = unreadableFinding(e.what());
            }
            if (!checked)
                checked = unreadableFinding("not checked to the end");
            Outcome outcome{std::move(*checked), std::nullopt};
            if (repairing.on && outcome.finding.verdict == Verdict::Damaged) {
                repair::Request request;
                request.path = files[i];
                request.kind = repair::repairKindOf(files[i], outcome.finding);
                // Anything that is neither a picture nor music takes the video mode.
                request.mode = request.kind == MediaKind::Picture ? repairing.pictureMode
                               : request.kind == MediaKind::Music ? repairing.musicMode
                                                                  : repairing.videoMode;
                request.fill = repairing.fill;
                request.folder = repairing.folder;
                request.references = repairing.references;
                request.others = listed;
                try {
                    // A repair that throws a std::exception becomes a Result whose details start
                    // with "not repaired: ", and the run goes on.
                    outcome.repaired = options.repairer(request, outcome.finding);
                } catch (const std::exception &e) {
                    repair::Result failed;
                    failed.details = std::string("not repaired: ") + e.what();
                    outcome.repaired = failed;
                }
            }
            const std::lock_guard lock(mutex);
            outcomes[i] = std::move(outcome);
            done[i] = 1;
            // notify_one suffices because only the printing thread waits on ready.
            ready.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back(work);

    // Whether a damaged or unreadable file is left, and whether a file
    // could not be judged here.
    bool left = false, notJudged = false;
    std::vector<ReportRow> report;
    // The progress line: bytes of the files done, against the time since the start.
    const auto started = std::chrono::steady_clock::now();
    std::int64_t bytesDone = 0;
    bool lineShown = false;
    const auto clearLine = [&] {
        if (lineShown) {
            // A carriage return plus the ANSI erase-to-end-of-line sequence blanks the progress
            // line, so the next output starts clean.
            std::fputs("\r\x1b[K", err);
            std::fflush(err);
            lineShown = false;
        }
    };
    const auto drawLine = [&](std::size_t index) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The rate is bytes done in decimal megabytes per second since the start. For example,
        // 50,000,000 bytes after 2 seconds shows 25.0 MB/s. Bytes are counted only once a file's
        // result has been taken.
        const double rate = seconds > 0 ? static_cast<double>(bytesDone) / 1e6 / seconds : 0;
        std::fprintf(err, "\r\x1b[K%zu of %zu done, %.1f MB/s, %s", index, files.size(), rate,
                     escapedForLine(files[index]).c_str());
        std::fflush(err);
        lineShown = true;
    };
    // Results are consumed strictly in argument order, so a slow file holds back the printing of
    // later ones even if they have finished.
    for (std::size_t i = 0; i < files.size(); ++i) {
        Outcome outcome;
        {
            const std::size_t first = firstOf[i];
            std::unique_lock lock(mutex);
            if (options.progressLine) {
                // Redrawn while the file in turn is checked.
                while (!ready.wait_for(lock, options.progressEvery,
                                       [&] { return done[first] != 0; })) {
                    lock.unlock();
                    drawLine(i);
                    lock.lock();
                }
            } else {
                ready.wait(lock, [&] { return done[first] != 0; });
            }
            // Copied, not moved, because a duplicate later in the list reads the same entry.
            outcome = *outcomes[first];
        }
        if (options.progressLine) {
            std::int64_t size = 0;
            // A file whose size cannot be read adds nothing to the rate.
            if (files::fileSize(files[i], size) == 0)
                bytesDone += size;
            clearLine();
        }
        const Finding &finding = outcome.finding;
        // What was done, in the words a saved report gives it.
        const Disposition disposition =
            outcome.repaired ? repair::repairDisposition(finding, *outcome.repaired, files[i])
                             : noDisposition(finding);
        // Only a disposition of kind Repaired counts as repaired; a failed repair still prints the
        // damaged verdict with the disposition's details.
        const bool repaired = disposition.kind == Disposition::Kind::Repaired;
        // JSON rows carry the 1-based argument position, and the disposition is included only with
        // --repair.
        if (json) {
            report.push_back(
                repairing.on
                    ? reportRowOf(static_cast<int>(i + 1), files[i], &finding, &disposition)
                    : reportRowOf(static_cast<int>(i + 1), files[i], &finding));
        } else if (repaired) {
            std::fprintf(out, "repaired\t%s\t%s\t%s\n", escapedForLine(disposition.details).c_str(),
                         escapedForLine(files[i]).c_str(),
                         escapedForLine(disposition.copy).c_str());
            // Each line is flushed at once, so a pipe sees results as they are judged.
            std::fflush(out);
        } else {
            std::fprintf(out, "%s\t%s\t%s\n", verdictName(finding.verdict),
                         escapedForLine(disposition.details).c_str(),
                         escapedForLine(files[i]).c_str());
            std::fflush(out);
        }
        // An unsupported file only sets notJudged, which the return ranks below left: one damaged
        // and one unsupported file give status 1.
        if (finding.verdict == Verdict::Unreadable ||
            (finding.verdict == Verdict::Damaged && !repaired))
            left = true;
        else if (finding.verdict == Verdict::Unsupported)
            notJudged = true;
    }
    // Every entry has been waited for by now, so the join only waits for workers skipping
    // duplicate indices or reaching the counter's end.
    clearLine();
    for (std::thread &w : workers)
        w.join();
    if (json) {
        std::fputs(reportText(report, ReportFormat::Json).c_str(), out);
        std::fflush(out);
    }
    return left ? 1 : notJudged ? 3 : 0;
}

} // namespace mendora::mediacheck
