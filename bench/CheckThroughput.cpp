// Speed of the media check. Generates a mixed set of files with the ffmpeg
// command (every kind the checker knows, a few MB each, and two of tens of
// MB), then in the same run times:
//   - mendora-check over the set (as many files at once as there are cores)
//     against `ffmpeg -v error -i F -f null -`, one process per file, one
//     after the other, as users run it: MB/s, files/s and the ratio, for the
//     mixed set and for the large files alone;
//   - a set of today's formats (H.264 and HEVC at 1080p, VP9, FLAC, PNG,
//     HEIC) against the same ffmpeg command run on all cores at once
//     (`xargs -P N`), as a machine's best use of ffmpeg;
//   - one 1080p H.264 file of over 200 MB alone, against `ffmpeg -threads 0`
//     (fewer files than cores: the decoders take the free cores);
//   - the peak resident memory while checking an MP4 of over 4 GiB (made by
//     stream-copying that file over and over), which the index bounds.
// The pass in the window against mendora-check is build/bench/pass_throughput.
//   build/bench/check_throughput [folder for the files, default a new temporary one]
#include "BenchTools.h"
#include "mediacheck/MediaCheck.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using mendora::bench::seconds;

namespace fs = std::filesystem;
using mendora::mediacheck::CheckControl;
using mendora::mediacheck::Finding;
using mendora::mediacheck::Verdict;

struct Sample {
    std::string name, arguments;
};

void make(const fs::path &folder, const Sample &s) {
    const fs::path path = folder / s.name;
    if (fs::exists(path))
        return;
    const std::string command =
        "ffmpeg -v error -y " + s.arguments + " '" + path.string() + "' </dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", s.name.c_str());
        std::exit(1);
    }
}

std::int64_t bytesOf(const std::vector<std::string> &files) {
    std::int64_t total = 0;
    for (const std::string &f : files)
        total += static_cast<std::int64_t>(fs::file_size(f));
    return total;
}

std::string quoted(const std::vector<std::string> &files) {
    std::string text;
    for (const std::string &f : files)
        text += " '" + f + "'";
    return text;
}

// Runs a command whose exit status tells verdicts, not whether it ran.
void runCommand(const std::string &command) {
    if (std::system(command.c_str()) == -1)
        std::perror(command.c_str());
}

void compareWithFfmpeg(const char *what, const std::vector<std::string> &files,
                       const std::string &checker) {
    const double mb = static_cast<double>(bytesOf(files)) / 1e6;
    const double ours = seconds([&] {
        const std::string command = checker + quoted(files) + " >/dev/null";
        runCommand(command);
    });
    const double theirs = seconds([&] {
        for (const std::string &f : files) {
            const std::string command = "ffmpeg -v error -i '" + f + "' -f null - 2>/dev/null";
            runCommand(command);
        }
    });
    const double n = static_cast<double>(files.size());
    std::printf("%-12s %3zu files %7.1f MB | mendora-check %6.2f s %7.1f MB/s %6.1f files/s | "
                "ffmpeg %6.2f s %7.1f MB/s %6.1f files/s | ratio %.2f\n",
                what, files.size(), mb, ours, mb / ours, n / ours, theirs, mb / theirs, n / theirs,
                theirs / ours);
}

// The ratio of ffmpeg's time to ours, ffmpeg run on `cores` files at once
// (or on one file with all its threads).
void compareWithParallelFfmpeg(const char *what, const std::vector<std::string> &files,
                               const std::string &checker, unsigned cores) {
    const double mb = static_cast<double>(bytesOf(files)) / 1e6;
    const double ours = seconds([&] { runCommand(checker + quoted(files) + " >/dev/null"); });
    const double theirs = seconds([&] {
        if (files.size() == 1) {
            runCommand("ffmpeg -threads 0 -v error -i '" + files[0] + "' -f null - 2>/dev/null");
            return;
        }
        std::string list;
        for (const std::string &f : files)
            list += f + '\n';
        const fs::path listFile = fs::temp_directory_path() / "mendora-bench-files";
        FILE *out = std::fopen(listFile.c_str(), "w");
        std::fputs(list.c_str(), out);
        std::fclose(out);
        runCommand("xargs -d '\\n' -P " + std::to_string(cores) +
                   " -I{} ffmpeg -v error -i {} -f null - <'" + listFile.string() +
                   "' >/dev/null 2>&1");
    });
    std::printf("%-12s %3zu files %7.1f MB | mendora-check %6.2f s %7.1f MB/s | ffmpeg %s "
                "%6.2f s %7.1f MB/s | ratio %.2f\n",
                what, files.size(), mb, ours, mb / ours,
                files.size() == 1 ? "-threads 0" : "xargs -P", theirs, mb / theirs, theirs / ours);
}

// The peak resident memory, in MB, of a command run alone.
double peakMegabytes(const std::string &command) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Makes a file with a command other than ffmpeg (heif-enc).
void makeWith(const fs::path &path, const std::string &command) {
    if (fs::exists(path))
        return;
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mendora-check-throughput";
    fs::create_directories(folder);
    const std::string video = "-f lavfi -i testsrc=size=640x360:rate=25 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
    const std::vector<Sample> mixed = {
        {"clip.avi", video + audio + "-t 20 -c:v mpeg4 -b:v 1500k -c:a mp2"},
        {"clip.mpg", video + audio + "-t 20 -c:v mpeg1video -b:v 1500k -c:a mp2"},
        {"clip.wmv", video + audio + "-t 20 -c:v wmv2 -b:v 1500k -c:a wmav2"},
        {"clip.rm", video + audio + "-t 20 -s 320x240 -c:v rv10 -b:v 1000k -c:a ac3"},
        {"dvd.vob", video + audio + "-t 10 -target pal-dvd"},
        {"tone.mp3", audio + "-t 180 -c:a libmp3lame -b:a 192k"},
        {"tone.mp2", audio + "-t 120 -c:a mp2 -b:a 256k"},
        {"tone.wma", audio + "-t 180 -c:a wmav2 -b:a 160k"},
        {"tone.wav", audio + "-t 30 -c:a pcm_s16le"},
        {"pic.jpg", "-f lavfi -i testsrc2=size=3000x2000 -frames:v 1 -q:v 2"},
        {"pic.bmp", "-f lavfi -i testsrc2=size=1600x1200 -frames:v 1"},
    };
    // Noise keeps the encoders from staying below the bit rate asked for.
    const std::string noisy =
        "-f lavfi -i testsrc2=size=1280x720:rate=25 " + audio + "-vf noise=alls=30:allf=t -t 30 ";
    const std::vector<Sample> large = {
        {"large.mpg", noisy + "-c:v mpeg2video -b:v 9000k -maxrate 9000k -bufsize 4M -c:a mp2"},
        {"large.avi", noisy + "-c:v mpeg4 -b:v 8000k -c:a mp2"},
    };
    std::vector<std::string> all, big;
    for (const Sample &s : mixed) {
        make(folder, s);
        all.push_back((folder / s.name).string());
    }
    for (const Sample &s : large) {
        make(folder, s);
        all.push_back((folder / s.name).string());
        big.push_back((folder / s.name).string());
    }
    const std::string checker =
        (fs::path(argv[0]).parent_path().parent_path() / "bin" / "mendora-check").string();
    // Read once, so that both sides find the files in the page cache.
    runCommand(checker + quoted(all) + " >/dev/null");
    compareWithFfmpeg("mixed set", all, checker);
    compareWithFfmpeg("large files", big, checker);

    // Today's formats.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string hd =
        "-f lavfi -i testsrc2=size=1920x1080:rate=30 " + audio + "-vf noise=alls=12:allf=t ";
    const std::vector<Sample> today = {
        {"h264-1080.mp4", hd + "-t 20 -c:v libx264 -preset veryfast -b:v 12M -c:a aac"},
        {"hevc-1080.mp4",
         hd + "-t 8 -c:v libx265 -preset ultrafast -x265-params log-level=error -b:v 8M -c:a aac"},
        {"vp9-720.webm", "-f lavfi -i testsrc2=size=1280x720:rate=30 " + audio +
                             "-t 15 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 4M "
                             "-c:a libopus"},
        {"music.flac", audio + "-t 240 -ac 2 -c:a flac"},
        {"photo.png", "-f lavfi -i testsrc2=size=4000x3000,noise=alls=8:allf=t -frames:v 1"},
    };
    std::vector<std::string> todays;
    for (const Sample &s : today) {
        make(folder, s);
        todays.push_back((folder / s.name).string());
    }
    const fs::path heic = folder / "photo.heic";
    makeWith(heic, "heif-enc -q 80 -o '" + heic.string() + "' '" + (folder / "photo.png").string() +
                       "' >/dev/null");
    todays.push_back(heic.string());
    runCommand(checker + quoted(todays) + " >/dev/null");
    compareWithParallelFfmpeg("today's set", todays, checker, cores);

    // One large file: the decoders take every core.
    const Sample large1080 = {"large-1080.mp4",
                              "-f lavfi -i testsrc2=size=1920x1080:rate=30 " + audio +
                                  "-vf noise=alls=20:allf=t -t 40 -c:v libx264 -preset ultrafast "
                                  "-b:v 45M -maxrate 45M -bufsize 20M -c:a aac"};
    make(folder, large1080);
    const std::string one = (folder / large1080.name).string();
    runCommand(checker + " '" + one + "' >/dev/null");
    compareWithParallelFfmpeg("one 1080p", {one}, checker, cores);

    // An MP4 of over 4 GiB: the memory its check takes.
    const fs::path huge = folder / "huge.mp4";
    if (!fs::exists(huge))
        runCommand("ffmpeg -v error -y -stream_loop 19 -i '" + one + "' -c copy '" + huge.string() +
                   "' </dev/null");
    const double peak = peakMegabytes(checker + " '" + huge.string() + "' >/dev/null");
    std::printf("%-12s %7.1f MB file | peak resident memory of mendora-check %.0f MB\n",
                "4 GiB MP4", static_cast<double>(fs::file_size(huge)) / 1e6, peak);

    return 0;
}
