// Speed of the check-and-fix pass in the real main window (offscreen), in one
// run against mendora-check on the same files with as many jobs as the pass
// has workers (the cores):
//   1. a mixed set of media made with the ffmpeg command (intact): the pass
//      against `mendora-check --jobs N` (target: at most 1.15 times as long);
//   2. the same set with a 4 KiB block zeroed in each file, repaired by Auto:
//      the pass against `mendora-check --repair --jobs N` (at most 1.15);
//   3. Stop clicked while every worker re-encodes: the time until the panel
//      is hidden (under 20 ms);
//   4. idle after the pass: the wake-ups of the user-interface thread in a
//      second (none).
// Each comparison runs three times, alternating; the medians are printed.
//   build/bench/pass_throughput [folder for the files, default a new temporary one]
#include "BenchTools.h"
#include "app/Application.h"
#include "fixpass/FixPass.h"
#include "fixpass/PassWork.h"
#include "medialist/MediaList.h"
#include "support/FakePlatform.h"
#include "support/MainWindowFixture.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace mendora::test;
namespace fs = std::filesystem;

namespace {

using mendora::bench::run;
using mendora::bench::seconds;

// Clips of a few MB each: video at its bit rate (noise keeps the encoders
// there), sound, pictures.
const char *const kSamples[][2] = {
    {"a.avi", "-f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine -t 20 -c:v mpeg4 "
              "-q:v 3 -g 25 -c:a mp2"},
    {"b.mpg", "-f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine -t 20 -c:v mpeg2video "
              "-q:v 3 -g 12 -c:a mp2"},
    {"c.wmv", "-f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine -t 20 -c:v msmpeg4 "
              "-q:v 3 -c:a wmav2"},
    {"d.mp3", "-f lavfi -i sine=frequency=300 -t 240 -ac 2 -c:a libmp3lame -b:a 192k"},
    {"e.wav", "-f lavfi -i sine=frequency=500 -t 40 -ac 2 -c:a pcm_s16le"},
    {"f.jpg", "-f lavfi -i mandelbrot=size=2000x1500 -frames:v 1 -q:v 2"},
    {"g.avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 30 -c:v mpeg4 "
              "-q:v 2 -g 50 -c:a mp2"},
    {"h.mp3", "-f lavfi -i sine=frequency=700 -t 120 -c:a libmp3lame -b:a 128k"},
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string quoted(const std::vector<std::string> &files) {
    std::string out;
    for (const std::string &f : files)
        out += " '" + f + "'";
    return out;
}

void listOnly(MainWindowFixture &fixture, const std::vector<std::string> &files) {
    TMainForm &w = fixture.window();
    w.SelectAll1->trigger();
    w.DeleteFile1->trigger();
    fixture.fakes.dialogs.fileAnswers.push_back(files);
    w.AddFile1->trigger();
}

void removeCopies(const fs::path &folder) {
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("(repaired") != std::string::npos)
            fs::remove(entry.path());
}

void writeOptions(MainWindowFixture &fixture, const std::string &text) {
    std::ofstream(fixture.folder.file("option.ini"), std::ios::binary) << text;
}

} // namespace

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    mendora::Application app(argc, argv);
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mendora-pass-bench";
    const fs::path clean = folder / "clean", damaged = folder / "damaged", out = folder / "out";
    fs::create_directories(clean);
    fs::create_directories(damaged);
    std::vector<std::string> cleanFiles, damagedFiles;
    for (const auto &[name, arguments] : kSamples) {
        const fs::path path = clean / name;
        if (!fs::exists(path) &&
            run("ffmpeg -v error -y " + std::string(arguments) + " '" + path.string() + "'") != 0) {
            std::fprintf(stderr, "cannot make %s\n", name);
            return 1;
        }
        cleanFiles.push_back(path.string());
        // The same file with 4 KiB zeroed at 40 %.
        const fs::path broken = damaged / name;
        fs::copy_file(path, broken, fs::copy_options::overwrite_existing);
        std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(path) * 4 / 10));
        const std::string zeros(4096, '\0');
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        damagedFiles.push_back(broken.string());
    }
    std::uintmax_t bytes = 0;
    for (const std::string &f : cleanFiles)
        bytes += fs::file_size(f);
    const unsigned jobs = mendora::PassWork::defaultThreads();
    const std::string checker =
        (fs::path(argv[0]).parent_path().parent_path() / "bin" / "mendora-check").string();
    std::printf("%zu files, %.1f MB; %u workers and jobs\n", cleanFiles.size(), bytes / 1e6, jobs);

    MainWindowFixture fixture;
    TMainForm &w = fixture.start();
    w.show();
    // Read once, so that every run finds the files in the page cache.
    run(checker + quoted(cleanFiles) + quoted(damagedFiles));

    // 1. Checks.
    writeOptions(fixture, "\r\n[option]\r\nvideo1=1\r\nvideo2=2\r\nmusic1=1\r\nmusic2=2\r\n"
                          "image1=1\r\nimage2=2\r\n");
    std::vector<double> pass, command;
    for (int i = 0; i < 3; ++i) {
        listOnly(fixture, cleanFiles);
        pass.push_back(seconds([&] { w.menuFix->trigger(); }));
        command.push_back(seconds(
            [&] { run(checker + " --jobs " + std::to_string(jobs) + quoted(cleanFiles)); }));
    }
    std::printf("checks:  pass %.2f s | mendora-check --jobs %u %.2f s | ratio %.3f (target at "
                "most 1.15)\n",
                median(pass), jobs, median(command), median(pass) / median(command));

    // 2. Repairs by Auto (no option file).
    fs::remove(fixture.folder.file("option.ini"));
    pass.clear();
    command.clear();
    int repaired = 0;
    for (int i = 0; i < 3; ++i) {
        removeCopies(damaged);
        listOnly(fixture, damagedFiles);
        pass.push_back(seconds([&] { w.menuFix->trigger(); }));
        repaired = 0;
        for (int r = 0; r < w.MediaList().rowCount(); ++r)
            repaired += w.MediaList().picture(r) == mendora::PictureRepaired;
        removeCopies(damaged);
        fs::remove_all(out);
        fs::create_directories(out);
        command.push_back(seconds([&] {
            run(checker + " --repair --jobs " + std::to_string(jobs) + " --out '" + out.string() +
                "'" + quoted(damagedFiles));
        }));
    }
    removeCopies(damaged);
    std::printf("repairs: pass %.2f s (%d of %zu repaired) | mendora-check --repair --jobs %u "
                "%.2f s | ratio %.3f (target at most 1.15)\n",
                median(pass), repaired, damagedFiles.size(), jobs, median(command),
                median(pass) / median(command));

    // 3. Stop while every worker re-encodes.
    writeOptions(fixture, "\r\n[option]\r\nvideo1=1\r\nvideo2=0\r\nvideo3=4\r\nmusic1=1\r\n"
                          "music2=0\r\nmusic3=4\r\nimage1=1\r\nimage2=2\r\n");
    std::vector<double> latencies;
    for (int i = 0; i < 5; ++i) {
        listOnly(fixture, damagedFiles);
        QElapsedTimer clock;
        double latency = -1;
        struct HideWatch : QObject {
            QElapsedTimer &clock;
            double &latency;
            HideWatch(QElapsedTimer &c, double &l) : clock(c), latency(l) {}
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Hide && clock.isValid())
                    latency = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                return false;
            }
        } watch(clock, latency);
        w.Panel1->installEventFilter(&watch);
        QTimer::singleShot(400, [&] {
            clock.start();
            w.StopButton->click();
        });
        w.menuFix->trigger();
        w.Panel1->removeEventFilter(&watch);
        latencies.push_back(latency);
        removeCopies(damaged);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("stop -> hidden panel, every worker re-encoding: median %.2f ms, max %.2f ms "
                "(target under 20)\n",
                latencies[latencies.size() / 2], latencies.back());

    // 4. Idle.
    int wakes = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [&] { ++wakes; });
    QTimer::singleShot(1000, [&] { QCoreApplication::exit(); });
    wakes = 0;
    QCoreApplication::exec();
    std::printf("idle for a second after the passes: %d wake-ups of the window's thread (the "
                "one that ends the second among them)\n",
                wakes);
    fs::remove(fixture.folder.file("option.ini"));
    return 0;
}
