// The check-and-fix pass over real files, shown on a recording view, with a
// checker of the test's own. The running pass is observed through the
// messages it serves: a zero-interval timer fires once in every message
// processing of a file's turn.
#include "fixpass/FixPass.h"
#include "fixpass/PassView.h"
#include "medialist/MediaList.h"
#include "support/PassProbe.h"
#include "support/TestFiles.h"
#include "system/Errors.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace mendora;
using namespace mendora::test;
using mendora::mediacheck::CheckControl;
using mendora::mediacheck::damagedFinding;
using mendora::mediacheck::Finding;
using mendora::mediacheck::intactFinding;
using mendora::mediacheck::unreadableFinding;
using mendora::mediacheck::unsupportedFinding;
using mendora::mediacheck::Verdict;

namespace {

class RecordingView : public PassView {
public:
    void showPanel() override {
        visible = true;
        log.push_back("show");
    }
    void hidePanel() override {
        visible = false;
        log.push_back("hide");
    }
    void setFileLabel(const std::string &path) override {
        label = path;
        log.push_back("label " + path);
    }
    void setBarMaximum(Bar bar, int maximum) override {
        (bar == Bar::File ? fileMax : overallMax) = maximum;
        log.push_back(std::string(bar == Bar::File ? "file" : "overall") + " max " +
                      std::to_string(maximum));
    }
    void setBarPosition(Bar bar, int position) override {
        (bar == Bar::File ? file : overall) = position;
        if (bar == Bar::File)
            filePositions.push_back(position);
        else
            log.push_back("overall " + std::to_string(position));
    }

    bool visible = false;
    std::string label = "old";
    int file = -1, fileMax = -1, overall = -1, overallMax = -1;
    std::vector<int> filePositions;
    std::vector<std::string> log; // every call but the file bar's positions
};

struct Snapshot {
    int file, fileMax, overall, overallMax;
    std::string label;
};

// A check that takes its time and reports its progress, as a real one does,
// until it is cancelled or has judged the whole file.
std::optional<Finding> slowCheck(const std::string &path, const CheckControl &c,
                                 std::chrono::microseconds perStep, bool untilCancelled = false) {
    std::int64_t size = 0;
    mendora::files::fileSize(path, size);
    for (std::int64_t bytes = 0; untilCancelled || bytes <= size; bytes += 25) {
        if (c.cancel && c.cancel->load())
            return std::nullopt;
        std::this_thread::sleep_for(perStep);
        c.progress(std::min(bytes, size));
    }
    return intactFinding("fine");
}

class PassEngineTest : public testing::Test {
protected:
    void TearDown() override { FixRunning = false; }

    std::string makeFile(const std::string &name, std::int64_t size) {
        return makeSparseFile(folder.file(name), size);
    }
    void relist(const std::vector<std::string> &paths) {
        std::vector<int> all;
        for (int r = 0; r < list.rowCount(); ++r)
            all.push_back(r);
        list.removeRowsAt(all);
        list.appendFiles(paths);
    }
    std::vector<int> pictures() const {
        std::vector<int> out;
        for (int r = 0; r < list.rowCount(); ++r)
            out.push_back(list.picture(r));
        return out;
    }
    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (int r = 0; r < list.rowCount(); ++r)
            out.emplace_back(list.result(r));
        return out;
    }

    // Runs the pass, calling `onStep` in every message processing with the
    // number of that processing and what the view shows then.
    void runPass(const std::function<void(int, const Snapshot &)> &onStep = {}) {
        snapshots.clear();
        view = RecordingView();
        const PassProbe probe([&](int n) {
            const Snapshot shot{view.file, view.fileMax, view.overall, view.overallMax, view.label};
            snapshots.push_back(shot);
            if (onStep)
                onStep(n, shot);
        });
        pass.RunCheckPass();
    }
    std::vector<int> overallDuring(const std::string &file) const {
        std::vector<int> values;
        for (const auto &s : snapshots)
            if (s.label == file)
                values.push_back(s.overall);
        return values;
    }

    TempDir folder;
    MediaListModel list;
    RecordingView view;
    // The check the pass runs; by default every file is intact at once.
    FileChecker check = [](const std::string &, const CheckControl &) {
        return intactFinding("fine");
    };
    // Damaged files are left as they are unless a test chooses otherwise.
    fixoptions::FixOptions options{{1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}};
    CheckPass pass{list, view, [this] {
                       PassEngine e;
                       e.checker = [this](const std::string &path, const CheckControl &c) {
                           return check(path, c);
                       };
                       e.options = [this] { return options; };
                       // Two workers, whatever the machine: one checks ahead.
                       e.threads = 2;
                       return e;
                   }()};
    std::vector<Snapshot> snapshots;
};

TEST_F(PassEngineTest, EmptyList) {
    runPass();
    EXPECT_EQ(view.log,
              (std::vector<std::string>{"label ", "show", "overall 0", "overall max 0", "hide"}));
    EXPECT_EQ(view.filePositions, std::vector<int>{0});
    EXPECT_FALSE(FixRunning);
    EXPECT_TRUE(snapshots.empty());
}

// The bars move in whole 10-byte steps up to 10 x (size div 10); a check
// that is done at once takes them there at once.
TEST_F(PassEngineTest, SmallFilesEndAtTheirLastStep) {
    for (const std::int64_t size : {0, 9, 25, 10, 41}) {
        const std::string path = makeFile("f" + std::to_string(size), size);
        relist({path});
        runPass();
        const int last = static_cast<int>(size / 10 * 10);
        ASSERT_GE(view.filePositions.size(), 3u) << size;
        EXPECT_EQ(view.filePositions[0], 0) << "set to 0 at the start";
        EXPECT_EQ(view.filePositions[1], 0) << "and at the file's turn";
        EXPECT_EQ(view.filePositions.back(), last) << size;
        EXPECT_TRUE(std::is_sorted(view.filePositions.begin(), view.filePositions.end()));
        EXPECT_TRUE(std::all_of(view.filePositions.begin(), view.filePositions.end(),
                                [](int p) { return p % 10 == 0; }));
        EXPECT_GE(snapshots.size(), 1u) << "messages were served in the file's turn";
        EXPECT_EQ(view.fileMax, size);
        EXPECT_EQ(view.overall, last) << size;
        EXPECT_EQ(view.overallMax, size);
        EXPECT_EQ(view.label, path);
        EXPECT_EQ(pictures(), std::vector<int>{PictureDone}) << size;
        EXPECT_EQ(DoneBytes, size);
        EXPECT_FALSE(view.visible);
    }
}

TEST_F(PassEngineTest, OverallBarAcrossThreeFiles) {
    const std::string a = makeFile("a", 100), b = makeFile("b", 50), c = makeFile("c", 30);
    list.appendFiles({a, b, c});
    check = [](const std::string &path, const CheckControl &control) {
        return slowCheck(path, control, std::chrono::microseconds(200));
    };
    runPass();
    for (const auto &s : snapshots)
        EXPECT_EQ(s.overallMax, 180);
    const auto within = [](const std::vector<int> &values, int low, int high) {
        return !values.empty() && std::all_of(values.begin(), values.end(),
                                              [&](int v) { return v >= low && v <= high; });
    };
    EXPECT_TRUE(within(overallDuring(a), 0, 100));
    EXPECT_TRUE(within(overallDuring(b), 100, 150));
    EXPECT_TRUE(within(overallDuring(c), 150, 180));
    EXPECT_EQ(view.overall, 180);
    EXPECT_EQ(view.fileMax, 30);
    EXPECT_EQ(pictures(), (std::vector<int>{6, 6, 6}));
    EXPECT_EQ(DoneBytes, 180);
}

// Stop in the second file's turn, while its check runs: the first row keeps
// its mark, the second its disc (the check is cancelled: no verdict yet),
// and the third the verdict its check ahead has made.
TEST_F(PassEngineTest, StopDuringTheSecondFile) {
    const std::string a = makeFile("a", 100), b = makeFile("b", 500), c = makeFile("c", 30);
    list.appendFiles({a, b, c});
    std::atomic<bool> cancelled = false, thirdJudged = false;
    check = [&](const std::string &path, const CheckControl &control) -> std::optional<Finding> {
        if (path == c)
            thirdJudged = true;
        if (path != b)
            return intactFinding("fine");
        auto found = slowCheck(path, control, std::chrono::microseconds(500), true);
        cancelled = !found;
        return found;
    };
    runPass([&](int, const Snapshot &s) {
        if (s.label == b && s.overall > 100 && thirdJudged)
            pass.Stop();
    });
    EXPECT_EQ(pictures(), (std::vector<int>{6, 5, 6}));
    EXPECT_EQ(results(), (std::vector<std::string>{"intact", "", "intact"}));
    EXPECT_FALSE(view.visible);
    EXPECT_FALSE(FixRunning);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(DoneBytes, 600) << "the stopped file counts";
    EXPECT_TRUE(overallDuring(c).empty()) << "later files are not visited";
}

// A file that cannot be measured no longer ends the pass: its row says why
// in the error table's words (a folder: the system's, as mendora-check says
// it), it counts as 0 bytes, and the rest is checked.
TEST_F(PassEngineTest, FilesThatCannotBeMeasuredAreMarked) {
    const std::string ok = makeFile("ok.avi", 20), last = makeFile("last.avi", 30);
    relist({ok, folder.file("gone.avi"), folder.file("no-folder/clip.avi"), folder.path() + "/",
            last});
    EXPECT_NO_THROW(runPass());
    EXPECT_EQ(pictures(), (std::vector<int>{PictureDone, PictureDamaged, PictureDamaged,
                                            PictureDamaged, PictureDone}));
    EXPECT_EQ(results(), (std::vector<std::string>{"intact", "unreadable: File not found",
                                                   "unreadable: Invalid filename",
                                                   "unreadable: Is a directory", "intact"}));
    EXPECT_EQ(view.overallMax, 50);
    EXPECT_EQ(DoneBytes, 50);
    EXPECT_EQ(view.log.back(), "hide");
    EXPECT_FALSE(FixRunning);
}

TEST_F(PassEngineTest, ReadOnlyFileIsMeasured) {
    const std::string path = makeFile("ro.vob", 33);
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(runUnprivileged([&] { return std::to_string(MediaFileSize(path)); }), "33");
    list.appendFiles({path});
    runPass();
    EXPECT_EQ(pictures(), std::vector<int>{PictureDone});
}

// A file the user may not read, among others, in a pass run as that user.
TEST_F(PassEngineTest, UnreadableFileAmongOthers) {
    const std::string a = makeFile("a.avi", 40), secret = makeFile("secret.avi", 33),
                      c = makeFile("c.avi", 20);
    ::chmod(secret.c_str(), 0);
    list.appendFiles({a, secret, c});
    const std::string shown = runUnprivileged([&] {
        runPass();
        std::string out;
        for (const std::string &r : results())
            out += r + "|";
        return out;
    });
    EXPECT_EQ(shown, "intact|unreadable: File access denied|intact|");
}

TEST_F(PassEngineTest, LargeFilesAreMeasuredAndScaled) {
    const std::int64_t big = 3LL << 30; // 3 GiB, sparse
    const std::string a = makeFile("a", 100), b = makeFile("b", big), c = makeFile("c", big);
    EXPECT_EQ(MediaFileSize(b), big);
    list.appendFiles({a, b, c});
    runPass();
    const std::int64_t total = 100 + 2 * big; // past 4 GiB: divided by 4
    EXPECT_EQ(view.overallMax, static_cast<int>(total >> 2));
    EXPECT_EQ(view.fileMax, static_cast<int>(big >> 1));
    EXPECT_EQ(view.file, static_cast<int>((big / 10 * 10) >> 1));
    EXPECT_EQ(view.overall, static_cast<int>((100 + big + big / 10 * 10) >> 2));
    EXPECT_EQ(DoneBytes, 100 + 2 * big);
    EXPECT_EQ(BarScale::forMaximum(2147483647).shift, 0);
    EXPECT_EQ(BarScale::forMaximum(2147483648LL).shift, 1);
    EXPECT_EQ(BarScale::forMaximum(0).shift, 0);
}

TEST_F(PassEngineTest, SecondPassDuringAPassDoesNothing) {
    list.appendFiles({makeFile("a", 100), makeFile("b", 100)});
    check = [](const std::string &path, const CheckControl &control) {
        return slowCheck(path, control, std::chrono::microseconds(300));
    };
    int nested = -1;
    runPass([&](int n, const Snapshot &) {
        if (n == 1) {
            pass.RunCheckPass();
            nested = static_cast<int>(snapshots.size());
        }
    });
    EXPECT_EQ(nested, 2) << "no nested pass ran inside the first";
    EXPECT_EQ(pictures(), (std::vector<int>{6, 6}));
}

// Rows deleted while the pass runs: their work is dropped and the rest's
// results land on their own rows, although files are checked ahead.
TEST_F(PassEngineTest, RowsDeletedDuringThePass) {
    std::vector<std::string> files;
    for (const char *name : {"a", "b", "c", "d", "e", "f"})
        files.push_back(makeFile(name, 40));
    list.appendFiles(files);
    check = [](const std::string &path, const CheckControl &control) -> std::optional<Finding> {
        if (!slowCheck(path, control, std::chrono::microseconds(400)))
            return std::nullopt;
        // Each file's own words, to see where they land.
        return intactFinding("checked " + path);
    };
    runPass([&](int, const Snapshot &s) {
        if (s.label == files[0] && list.rowCount() == 6)
            list.removeRowsAt({2}); // c, not yet visited, maybe checked ahead
        if (s.label == files[1] && list.rowCount() == 5) {
            list.removeRowsAt({1}); // b, the current row
            list.appendFiles({makeFile("added", 40)});
        }
    });
    std::vector<std::string> visited;
    for (const auto &s : snapshots)
        if (visited.empty() || visited.back() != s.label)
            visited.push_back(s.label);
    EXPECT_EQ(visited,
              (std::vector<std::string>{files[0], files[1], files[3], files[4], files[5]}));
    // a, d, e, f remain marked, each with its own file's words; the row
    // added during the pass was not visited.
    EXPECT_EQ(pictures(), (std::vector<int>{6, 6, 6, 6, 5}));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(list.details(r), "checked " + std::string(list.fullPath(r)));
    EXPECT_EQ(MediaEntries[1].FullPath, files[3]);
}

TEST_F(PassEngineTest, ManyRowsDeletedAtOnceDuringThePass) {
    const std::string shared = makeFile("shared", 20);
    list.appendFiles(std::vector<std::string>(300, shared));
    bool deleted = false;
    runPass([&](int, const Snapshot &) {
        if (deleted)
            return;
        deleted = true;
        std::vector<int> odd;
        for (int r = 1; r < 300; r += 2)
            odd.push_back(r);
        list.removeRowsAt(odd); // past 64 runs: compacted in one sweep
    });
    ASSERT_EQ(list.rowCount(), 150);
    EXPECT_EQ(pictures(), std::vector<int>(150, PictureDone));
}

TEST_F(PassEngineTest, VerdictsMarkTheRowsAndFillTheResultColumn) {
    const struct {
        const char *name;
        Finding finding;
        int picture;
    } cases[] = {
        {"good.avi", intactFinding("decoded to the end"), PictureDone},
        {"cut.mp3", damagedFinding("ends at 73 %", "ends at 73 % of its length"), PictureDamaged},
        {"list.asx", unsupportedFinding("a playlist", "not media"), PictureNotChecked},
        {"bad.vob", unreadableFinding("Input/output error"), PictureDamaged},
        {"last.wav", intactFinding("decoded to the end"), PictureDone},
    };
    std::map<std::string, Finding> findings;
    std::vector<std::string> paths;
    for (const auto &c : cases) {
        paths.push_back(makeFile(c.name, 30));
        findings[paths.back()] = c.finding;
    }
    check = [&](const std::string &path, const CheckControl &) { return findings.at(path); };
    list.appendFiles(paths);
    runPass();
    for (int r = 0; r < list.rowCount(); ++r) {
        const Finding &f = cases[r].finding;
        EXPECT_EQ(list.picture(r), cases[r].picture) << cases[r].name;
        EXPECT_EQ(list.result(r), f.summary) << cases[r].name;
        EXPECT_EQ(std::string(list.details(r)).rfind(f.details, 0), 0u) << cases[r].name;
        const QModelIndex cell = list.index(r, MediaListModel::ColumnResult);
        EXPECT_EQ(cell.data().toString().toStdString(), f.summary);
        EXPECT_EQ(list.index(r, MediaListModel::ColumnFile).data(Qt::ToolTipRole).toString(),
                  QString::fromStdString(std::string(list.details(r))));
    }
    // Left as it is, as the Preferences chose here, and the tooltip says so.
    ASSERT_TRUE(list.disposition(1));
    EXPECT_EQ(list.disposition(1)->kind, Disposition::Kind::Ignored);
    EXPECT_NE(std::string(list.details(1)).find("left as it is"), std::string::npos);
    EXPECT_EQ(list.headerData(MediaListModel::ColumnResult, Qt::Horizontal, Qt::DisplayRole),
              "Result");
}

// A check slower than the steps: the bars never show more than it has
// judged, and catch up to it at once.
TEST_F(PassEngineTest, BarsNeverShowMoreThanTheCheckHasJudged) {
    const std::int64_t size = 400;
    std::atomic<std::int64_t> judged = 0;
    check = [&](const std::string &path, const CheckControl &c) -> std::optional<Finding> {
        if (!path.ends_with("slow.avi"))
            return intactFinding("fine");
        for (std::int64_t bytes = 0; bytes <= size; bytes += 25) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            judged = bytes;
            c.progress(bytes);
        }
        return intactFinding("fine");
    };
    list.appendFiles({makeFile("slow.avi", size), makeFile("next.avi", 20)});
    int ahead = 0;
    runPass([&](int, const Snapshot &s) {
        if (s.label == list.fullPath(0) && s.file > judged)
            ++ahead;
    });
    EXPECT_EQ(ahead, 0);
    EXPECT_EQ(pictures(), (std::vector<int>{PictureDone, PictureDone}));
    EXPECT_EQ(view.filePositions.back(), 20);
}

// A check that never finishes by itself: Stop, or deleting its row, ends the
// wait and cancels it; the row keeps its picture and gets no result. The
// verdict on the file after it, made ahead, stays.
TEST_F(PassEngineTest, StopOrDeletingTheRowCancelsItsWork) {
    for (const bool stop : {true, false}) {
        std::atomic<int> cancelled = 0;
        check = [&](const std::string &path, const CheckControl &c) -> std::optional<Finding> {
            if (path.ends_with("quick.avi"))
                return intactFinding("fine");
            while (!c.cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++cancelled;
            return intactFinding("too late");
        };
        relist({makeFile("stuck.avi", 100), makeFile("quick.avi", 20)});
        QTimer::singleShot(50, [&] {
            if (stop)
                pass.Stop();
            else
                list.removeRowsAt({0});
        });
        runPass();
        EXPECT_EQ(cancelled, 1) << stop;
        EXPECT_FALSE(FixRunning);
        if (stop) {
            EXPECT_EQ(pictures(), (std::vector<int>{PicturePending, PictureDone}));
            EXPECT_EQ(results(), (std::vector<std::string>{"", "intact"}));
        } else {
            EXPECT_EQ(pictures(), std::vector<int>{PictureDone}) << "the pass went on";
            EXPECT_EQ(results(), std::vector<std::string>{"intact"});
        }
    }
}

// A damaged file's turn covers its repair: the file bar runs again from 0
// with the repair's progress, and the row says what came of it.
TEST_F(PassEngineTest, TheFileBarFollowsTheRepair) {
    const std::string path = makeFile("clip.avi", 1000);
    list.appendFiles({path});
    check = [](const std::string &, const CheckControl &c) {
        c.progress(1000);
        return std::optional<Finding>(damagedFinding("data near 50 %", "damaged data near 50 %"));
    };
    options.video = {0, 0, 0, 0}; // Auto
    PassEngine engine;
    engine.checker = check;
    engine.options = [this] { return options; };
    engine.repairer = [](const repair::Request &request, const Finding &) {
        for (int p = 0; p <= 1000; p += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            request.progress(p);
        }
        repair::PreparedRepair none;
        none.result.details = "not repaired: no strategy made an intact copy";
        return none;
    };
    CheckPass repairing(list, view, engine);
    view = RecordingView();
    repairing.RunCheckPass();
    // From 0 (after the check's end, where that was shown) up with the
    // repair, through the steps between, to the last step.
    const std::vector<int> &p = view.filePositions;
    const auto from = std::find(p.rbegin(), p.rend(), 0).base();
    ASSERT_NE(from, p.begin());
    EXPECT_TRUE(std::is_sorted(from, p.end()));
    EXPECT_TRUE(std::any_of(from, p.end(), [](int v) { return v > 0 && v < 1000; }));
    EXPECT_EQ(p.back(), 1000);
    EXPECT_EQ(view.label, path);
    EXPECT_EQ(pictures(), std::vector<int>{PictureDamaged});
    EXPECT_EQ(results(),
              std::vector<std::string>{"damaged; not repaired: no strategy made an intact copy"});
}

} // namespace
