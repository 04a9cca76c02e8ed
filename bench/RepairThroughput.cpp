// Speed of the repair. Generates files of tens of MB with the ffmpeg
// command (AVI, MPEG program stream, WMV, MP3, WAV; and today's: MP4, MKV,
// WebM, M4A, FLAC, Ogg), damages each in two ways (4 KiB zeroed in the
// middle, cut at 90 %), then in the same run times:
//   - Rebuild, Skip damaged and Cut (each repair written and verified by
//     our check) against copying the same file with `cp`: MB/s and the ratio;
//     for today's formats also against `ffmpeg -c copy` of the file plus one
//     check of that copy (what a structural repair does at the least): the
//     ratio of times;
//   - an unfinished recording's index rebuilt (less the check of its copy)
//     against copying it with `cp`;
//   - Re-encode against `ffmpeg -i F -c:v <same codec> -c:a <same codec>`;
//   - Auto and the peers on the same damaged files: ffmpeg's remux that
//     ignores errors, and where installed mencoder -forceidx (AVI),
//     mp3val -f (MP3), sox --ignore-length (WAV): MB/s and how many copies
//     come out good (ffmpeg decodes them without a word and our check calls
//     them intact).
//   build/bench/repair_throughput [folder for the files, default a new temporary one]
#include "BenchTools.h"
#include "mediacheck/MediaCheck.h"
#include "repair/Repair.h"
#include "system/Files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using mendora::bench::run;
using mendora::bench::seconds;

namespace fs = std::filesystem;
using mendora::mediacheck::checkFile;
using mendora::mediacheck::Verdict;

struct Sample {
    std::string name, arguments, videoCodec, audioCodec;
    bool today = false;
};

const Sample kSamples[] = {
    {"big.avi",
     "-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
     "-c:v mpeg4 -q:v 2 -g 25 -c:a mp2",
     "mpeg4", "mp2"},
    {"big.mpg",
     "-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
     "-c:v mpeg2video -q:v 2 -g 12 -c:a mp2",
     "mpeg2video", "mp2"},
    {"big.wmv",
     "-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
     "-c:v msmpeg4 -q:v 2 -g 25 -c:a wmav2",
     "msmpeg4", "wmav2"},
    {"big.mp3", "-f lavfi -i sine=frequency=440 -t 1200 -ac 2 -c:a libmp3lame -b:a 192k", "",
     "libmp3lame"},
    {"big.wav", "-f lavfi -i sine=frequency=440 -t 240 -ac 2 -c:a pcm_s16le", "", "pcm_s16le"},
    {"big.mp4",
     "-f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440 -t 40 "
     "-c:v libx264 -preset ultrafast -crf 16 -g 50 -c:a aac -b:a 192k",
     "libx264", "aac", true},
    {"big.mkv",
     "-f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440 -t 40 "
     "-c:v libx264 -preset ultrafast -crf 16 -g 50 -c:a aac -b:a 192k",
     "libx264", "aac", true},
    {"big.webm",
     "-f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=frequency=440 -t 60 "
     "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 4M -g 50 -c:a libvorbis",
     "libvpx", "libvorbis", true},
    {"big.m4a", "-f lavfi -i sine=frequency=440 -t 1200 -ac 2 -c:a aac -b:a 256k", "", "aac", true},
    {"big.flac", "-f lavfi -i anoisesrc=d=240:c=pink:a=0.3 -ac 2 -c:a flac", "", "flac", true},
    {"big.ogg", "-f lavfi -i sine=frequency=440 -t 1200 -ac 2 -c:a libvorbis -q:a 8", "",
     "libvorbis", true},
};

bool installed(const char *tool) {
    return run(std::string("command -v ") + tool) == 0;
}

// Good: ffmpeg decodes it to the end without a word, and our check calls it intact.
bool good(const std::string &path) {
    if (!fs::exists(path) || fs::file_size(path) == 0)
        return false;
    const std::string command =
        "test -z \"$(ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1)\"";
    if (std::system(command.c_str()) != 0)
        return false;
    const auto finding = checkFile(path);
    return finding && finding->verdict == Verdict::Intact;
}

struct Tally {
    double bytes = 0, time = 0;
    int files = 0, good = 0;
    void add(double b, double t, bool g) {
        bytes += b;
        time += t;
        ++files;
        good += g;
    }
    double rate() const { return time > 0 ? bytes / 1e6 / time : 0; }
};

} // namespace

int main(int argc, char **argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mendora-repair-bench";
    fs::create_directories(folder);
    for (const Sample &s : kSamples)
        if (!fs::exists(folder / s.name) && run("ffmpeg -v error -y " + s.arguments + " '" +
                                                (folder / s.name).string() + "'") != 0) {
            std::fprintf(stderr, "cannot make %s\n", s.name.c_str());
            return 1;
        }
    const fs::path damaged = folder / "damaged";
    const fs::path out = folder / "out";
    fs::create_directories(damaged);

    std::map<std::string, Tally> tallies;
    for (const Sample &s : kSamples) {
        const fs::path clean = folder / s.name;
        const auto size = static_cast<std::int64_t>(fs::file_size(clean));
        for (const char *damage : {"zeroed", "cut"}) {
            const fs::path path = damaged / (std::string(damage) + "-" + s.name);
            fs::copy_file(clean, path, fs::copy_options::overwrite_existing);
            if (std::string(damage) == "cut") {
                fs::resize_file(path, static_cast<std::uintmax_t>(size * 9 / 10));
            } else {
                std::FILE *f = std::fopen(path.c_str(), "r+b");
                std::fseek(f, static_cast<long>(size / 2 + 333), SEEK_SET);
                const std::vector<char> zeros(4096, 0);
                std::fwrite(zeros.data(), 1, zeros.size(), f);
                std::fclose(f);
            }
            const double bytes = static_cast<double>(fs::file_size(path));
            const auto finding = checkFile(path.string());
            if (!finding || finding->verdict != Verdict::Damaged) {
                std::printf("%-18s not judged damaged (%s): left out\n", path.filename().c_str(),
                            finding ? finding->summary.c_str() : "stopped");
                continue;
            }
            const auto copyTime = seconds([&] {
                fs::remove_all(out);
                fs::create_directories(out);
                run("cp '" + path.string() + "' '" + (out / "copy").string() + "'");
            });
            tallies["cp"].add(bytes, copyTime, true);
            // A recording cut before its index is rebuilt from its data
            // whatever the mode: timed apart from the structural copies
            // (FFmpeg cannot copy it).
            const bool index = finding->damage.indexMissing;
            // Today's: FFmpeg's stream copy of the file, and one check of it.
            if (s.today && !index) {
                const std::string copied = (out / ("copy" + clean.extension().string())).string();
                const double t = seconds([&] {
                    run("ffmpeg -v quiet -y -i '" + path.string() + "' -map 0 -c copy '" + copied +
                        "'");
                    checkFile(copied);
                });
                tallies["today: ffmpeg copy + check"].add(bytes, t, good(copied));
            }

            const auto repairWith = [&](const char *label, int mode) {
                fs::remove_all(out);
                fs::create_directories(out);
                mendora::repair::Request request;
                request.path = path.string();
                request.kind = mendora::repair::repairKindOf(request.path, *finding);
                request.mode = mode;
                request.folder = out.string();
                mendora::repair::Result result;
                const double t =
                    seconds([&] { result = mendora::repair::repairFile(request, *finding); });
                const bool made = result.outcome == mendora::repair::Result::Outcome::Repaired;
                tallies[index ? "index rebuilt (cut before its index)" : label].add(
                    bytes, t, made && good(result.copy));
                if (s.today && !index)
                    tallies[std::string("today: ") + label].add(bytes, t,
                                                                made && good(result.copy));
                std::printf("%-18s %-13s %6.2f s  %s\n", path.filename().c_str(), label, t,
                            result.details.substr(0, 110).c_str());
            };
            repairWith("Rebuild", mendora::repair::Rebuild);
            repairWith("Skip damaged", mendora::repair::SkipDamaged);
            repairWith("Cut", mendora::repair::Cut);
            repairWith("Re-encode", mendora::repair::ReEncode);
            repairWith("Auto", mendora::repair::kAuto);

            const std::string ext = fs::path(s.name).extension().string();
            const std::string to = (out / ("peer" + ext)).string();
            // `also`: a second tally the same run counts in (today's set).
            const auto peer = [&](const char *label, const std::string &command,
                                  const std::string &result, const char *also = nullptr) {
                fs::remove_all(out);
                fs::create_directories(out);
                const double t = seconds([&] { run(command); });
                const bool isGood = good(result);
                tallies[label].add(bytes, t, isGood);
                if (also)
                    tallies[also].add(bytes, t, isGood);
            };
            std::string codecs = "-c:a " + s.audioCodec;
            if (!s.videoCodec.empty())
                codecs = "-c:v " + s.videoCodec + " " + codecs;
            peer("ffmpeg encode",
                 "ffmpeg -v quiet -y -i '" + path.string() + "' " + codecs + " '" + to + "'", to,
                 s.today && !index ? "today: ffmpeg encode" : nullptr);
            peer("ffmpeg remux",
                 "ffmpeg -v quiet -y -err_detect ignore_err -fflags +genpts+discardcorrupt -i '" +
                     path.string() + "' -c copy '" + to + "'",
                 to);
            if (ext == ".avi" && installed("mencoder"))
                peer("mencoder",
                     "mencoder -really-quiet -forceidx -oac copy -ovc copy -o '" + to + "' '" +
                         path.string() + "'",
                     to);
            if (ext == ".mp3" && installed("mp3val"))
                peer("mp3val",
                     "cp '" + path.string() + "' '" + to + "' && mp3val -f -nb '" + to + "'", to);
            if (ext == ".wav" && installed("sox"))
                peer("sox", "sox --ignore-length '" + path.string() + "' '" + to + "'", to);
        }
    }
    fs::remove_all(out);

    // A recording that stopped before its index: big.mp4 cut right before
    // its moov, a whole file of the same settings beside it. The index is
    // rebuilt from one read of the data; the repair's time less one check of
    // its copy (the verification) is weighed against copying the file.
    {
        const fs::path unfinished = folder / "unfinished";
        fs::create_directories(unfinished);
        const fs::path path = unfinished / "big.mp4";
        std::string bytes;
        mendora::files::readWholeFile((folder / "big.mp4").string(), bytes);
        bytes.resize(bytes.rfind("moov") - 4);
        mendora::files::replaceFile(path.string(), bytes);
        fs::copy_file(folder / "big.mp4", unfinished / "reference.mp4",
                      fs::copy_options::overwrite_existing);
        const auto finding = checkFile(path.string());
        if (finding && finding->verdict == Verdict::Damaged) {
            fs::remove_all(out);
            fs::create_directories(out);
            const double copyTime = seconds(
                [&] { run("cp '" + path.string() + "' '" + (out / "copy").string() + "'"); });
            fs::remove_all(out);
            fs::create_directories(out);
            mendora::repair::Request request;
            request.path = path.string();
            request.kind = mendora::repair::repairKindOf(request.path, *finding);
            request.folder = out.string();
            mendora::repair::Result result;
            const double t =
                seconds([&] { result = mendora::repair::repairFile(request, *finding); });
            const bool made = result.outcome == mendora::repair::Result::Outcome::Repaired;
            const double check = made ? seconds([&] { checkFile(result.copy); }) : 0;
            std::printf("%-18s %-13s %6.2f s (%.2f s of it the check)  %s\n", "unfinished big.mp4",
                        "Rebuild", t, check, result.details.substr(0, 110).c_str());
            tallies["index rebuilt, less its check"].add(static_cast<double>(bytes.size()),
                                                         t - check, made && good(result.copy));
            tallies["cp of the unfinished file"].add(static_cast<double>(bytes.size()), copyTime,
                                                     true);
        }
        fs::remove_all(out);
    }

    std::printf("\n%-34s %9s %6s  %s\n", "", "MB/s", "good", "ratio");
    const double cp = tallies["cp"].rate();
    const double encode = tallies["ffmpeg encode"].rate();
    const Tally &copyCheck = tallies["today: ffmpeg copy + check"];
    const double todayEncode = tallies["today: ffmpeg encode"].rate();
    for (const auto &[label, t] : tallies) {
        std::string ratio;
        if (label == "Rebuild" || label == "Skip damaged" || label == "Cut")
            ratio = "against cp " + std::to_string(t.rate() / cp).substr(0, 5) + " (goal 0.5)";
        else if (label == "Re-encode")
            ratio = "against ffmpeg encode " + std::to_string(t.rate() / encode).substr(0, 5) +
                    " (goal 0.9)";
        else if ((label == "today: Rebuild" || label == "today: Skip damaged" ||
                  label == "today: Cut") &&
                 copyCheck.time > 0)
            ratio = "time against ffmpeg copy + check " +
                    std::to_string(t.time / copyCheck.time).substr(0, 5) + " (goal at most 1.3)";
        else if (label == "index rebuilt, less its check" &&
                 tallies["cp of the unfinished file"].rate() > 0)
            ratio = "against cp " +
                    std::to_string(t.rate() / tallies["cp of the unfinished file"].rate())
                        .substr(0, 5) +
                    " (goal 0.5)";
        else if (label == "today: Re-encode" && todayEncode > 0)
            ratio = "against ffmpeg encode " + std::to_string(t.rate() / todayEncode).substr(0, 5) +
                    " (goal 0.9)";
        std::printf("%-34s %9.1f %3d/%-2d  %s\n", label.c_str(), t.rate(), t.good, t.files,
                    ratio.c_str());
    }
    std::printf("(the repairs' times include writing the copy and checking it)\n");
    return 0;
}
