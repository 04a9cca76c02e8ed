// How steadily a repair's progress moves, as the window's per-file bar
// shows it: a large AVI (its index at the end, which its reader looks at
// first) and an MPEG program stream, 4 KiB zeroed in the middle, repaired by
// Skip damaged, Re-encode and Auto; for each, the time taken and the
// longest stretch in which the progress did not move (the goal: at most a
// second while work goes on).
//   build/bench/repair_progress [folder for the files] [seconds of video, default 120]
#include "BenchTools.h"
#include "mediacheck/MediaCheck.h"
#include "repair/Repair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void zeroMiddle(const std::string &path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
    const std::string zeros(4096, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

} // namespace

int main(int argc, char **argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mendora-progress";
    const int length = argc > 2 ? std::max(10, std::atoi(argv[2])) : 120;
    fs::create_directories(folder);
    // Noise keeps the pictures from compressing: a file of hundreds of MB.
    const std::string sources =
        "-f lavfi -i testsrc2=size=1280x720:rate=25,noise=alls=30:allf=t -f lavfi -i "
        "sine=frequency=440 -t " +
        std::to_string(length) + " ";
    const std::pair<const char *, const char *> files[] = {
        {"big.avi", "-c:v mpeg4 -q:v 2 -g 25 -c:a mp2"},
        {"big.mpg", "-c:v mpeg2video -q:v 2 -g 12 -bf 2 -c:a mp2"},
    };
    std::printf("%-8s %-13s %9s %9s %12s %s\n", "file", "mode", "MB", "seconds", "longest still",
                "result");
    for (const auto &[name, codecs] : files) {
        const std::string path = (folder / name).string();
        if (!fs::exists(path)) {
            if (mendora::bench::run("ffmpeg -v error -y " + sources + codecs + " '" + path + "'") !=
                0) {
                std::fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
                return 1;
            }
            zeroMiddle(path);
        }
        const auto finding = mendora::mediacheck::checkFile(path);
        if (!finding || finding->verdict != mendora::mediacheck::Verdict::Damaged) {
            std::fprintf(stderr, "%s is not judged damaged\n", path.c_str());
            return 1;
        }
        for (const auto &[mode, modeName] :
             {std::pair{int(mendora::repair::SkipDamaged), "Skip damaged"},
              std::pair{int(mendora::repair::ReEncode), "Re-encode"},
              std::pair{mendora::repair::kAuto, "Auto"}}) {
            mendora::repair::Request request;
            request.path = path;
            request.kind = mendora::mediacheck::MediaKind::Video;
            request.mode = mode;
            request.folder = (folder / "copies").string();
            fs::remove_all(request.folder);
            fs::create_directories(request.folder);
            Clock::time_point last = Clock::now();
            const Clock::time_point start = last;
            double longest = 0;
            request.progress = [&](int) {
                const Clock::time_point now = Clock::now();
                longest = std::max(longest, std::chrono::duration<double>(now - last).count());
                last = now;
            };
            const auto prepared = mendora::repair::prepareRepair(request, *finding);
            const double total = std::chrono::duration<double>(Clock::now() - start).count();
            longest = std::max(longest, std::chrono::duration<double>(Clock::now() - last).count());
            std::printf("%-8s %-13s %9.1f %9.1f %11.2fs %s\n", name, modeName,
                        static_cast<double>(fs::file_size(path)) / 1e6, total, longest,
                        prepared.result.outcome == mendora::repair::Result::Outcome::Repaired
                            ? "copy made"
                            : prepared.result.details.c_str());
        }
    }
    return 0;
}
