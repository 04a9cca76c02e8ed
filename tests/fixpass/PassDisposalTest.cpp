// What the pass does with damaged files, as the option file chooses: real
// media made at test time, damaged, checked and repaired by the real
// checker and repair, or moved to a trash of the test's own
// ($XDG_DATA_HOME); the originals' bytes and times, the rows and the report.
#include "checkcommand/CheckCommand.h"
#include "fixpass/FixPass.h"
#include "fixpass/PassView.h"
#include "medialist/MediaList.h"
#include "platform/Platform.h"
#include "repair/Repair.h"
#include "support/FakePlatform.h"
#include "support/Fingerprint.h"
#include "support/TestFiles.h"
#include "system/Files.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace mendora;
using namespace mendora::test;

namespace {

class QuietView : public PassView {
public:
    void showPanel() override {}
    void hidePanel() override {}
    void setFileLabel(const std::string &) override {}
    void setBarMaximum(Bar, int) override {}
    void setBarPosition(Bar, int) override {}
};

class PassDisposal : public testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        const std::string &video = kTestVideo, &audio = kTestAudio;
        ASSERT_EQ(makeMedia(media->file("good.mp3"), audio + "-t 2 -c:a libmp3lame"), "");
        ASSERT_EQ(
            makeMedia(media->file("clip.avi"), video + audio + "-t 4 -c:v mpeg4 -g 25 -c:a mp2"),
            "");
        ASSERT_EQ(makeMedia(media->file("tone.mp3"), audio + "-t 4 -c:a libmp3lame"), "");
        ASSERT_EQ(makeMedia(media->file("pic.jpg"), kTestPicture), "");
        // Damaged: a zeroed block in the video, the song cut short, the
        // picture's last third zeroed.
        std::string avi = readBytes(media->file("clip.avi"));
        std::fill_n(avi.begin() + static_cast<std::ptrdiff_t>(avi.size() / 2), 4096, '\0');
        writeBytes(media->file("clip.avi"), avi);
        std::string mp3 = readBytes(media->file("tone.mp3"));
        mp3.resize(mp3.size() * 6 / 10);
        writeBytes(media->file("tone.mp3"), mp3);
        std::string jpg = readBytes(media->file("pic.jpg"));
        std::fill(jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() * 2 / 3), jpg.end(), '\0');
        writeBytes(media->file("pic.jpg"), jpg);
    }
    static void TearDownTestSuite() { delete media; }

    void SetUp() override {
        // The desktop's trash reads the data folder once a process: every
        // test of the program shares one, emptied for each.
        static TempDir shared;
        data = &shared;
        ::setenv("XDG_DATA_HOME", data->path().c_str(), 1);
        std::filesystem::remove_all(data->file("Trash"));
        for (const char *name : kNames) {
            writeBytes(work.file(name), readBytes(media->file(name)));
            before[name] = fingerprintOf(work.file(name));
        }
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        FixRunning = false;
    }

    // Runs a pass over the four files with `option` as the option file's
    // text (nothing: no option file).
    void runWith(const std::optional<std::string> &option) {
        const std::string optionFile = settings.file("option.ini");
        if (option)
            writeBytes(optionFile, *option);
        PassEngine engine;
        engine.options = CheckPass::optionsFrom(optionFile);
        CheckPass pass(list, view, engine);
        std::vector<std::string> paths;
        for (const char *name : kNames)
            paths.push_back(work.file(name));
        list.appendFiles(paths);
        pass.RunCheckPass();
    }

    std::string trashed(const std::string &name) const { return data->file("Trash/files/" + name); }

    static constexpr const char *kNames[] = {"good.mp3", "clip.avi", "tone.mp3", "pic.jpg"};
    static TempDir *media;
    TempDir work, settings;
    const TempDir *data = nullptr;
    std::map<std::string, Fingerprint> before;
    MediaListModel list;
    QuietView view;
};

TempDir *PassDisposal::media = nullptr;

std::string optionText(const std::string &video, const std::string &music,
                       const std::string &image) {
    return "\r\n[option]\r\n" + video + music + image;
}

// Each choice of the Preferences, for all three kinds at once.
TEST_F(PassDisposal, WhatEachChoiceDoes) {
    struct Case {
        const char *what;
        std::optional<std::string> option;
        // The rows' pictures: good.mp3, clip.avi, tone.mp3, pic.jpg.
        std::vector<int> pictures;
        // The names the work folder holds afterwards, and the trash's.
        std::string folder, trash;
        // What the damaged rows' Result begins with.
        std::string result;
    } cases[] = {
        {"no option file: Auto for every kind",
         std::nullopt,
         {PictureDone, PictureRepaired, PictureRepaired, PictureRepaired},
         ".mendora-repairs clip (repaired).avi clip.avi good.mp3 pic (repaired).jpg pic.jpg "
         "tone (repaired).mp3 tone.mp3",
         "",
         "repaired: "},
        {"Auto dispose for every kind",
         optionText("video1=0\r\nvideo2=1\r\nvideo4=255\r\n", "music1=0\r\n", "image1=0\r\n"),
         {PictureDone, PictureRepaired, PictureRepaired, PictureRepaired},
         ".mendora-repairs clip (repaired).avi clip.avi good.mp3 pic (repaired).jpg pic.jpg "
         "tone (repaired).mp3 tone.mp3",
         "",
         "repaired: "},
        {"Custom, Fix: Cut, Rebuild, Crop",
         optionText("video1=1\r\nvideo2=0\r\nvideo3=2\r\n", "music1=1\r\nmusic2=0\r\nmusic3=0\r\n",
                    "image1=1\r\nimage2=0\r\nimage3=1\r\n"),
         {PictureDone, PictureRepaired, PictureRepaired, PictureRepaired},
         ".mendora-repairs clip (repaired).avi clip.avi good.mp3 pic (repaired).jpg pic.jpg "
         "tone (repaired).mp3 tone.mp3",
         "",
         "repaired: "},
        {"Custom, Remove and Delete",
         optionText("video1=1\r\nvideo2=1\r\n", "music1=1\r\nmusic2=1\r\n",
                    "image1=1\r\nimage2=1\r\n"),
         {PictureDone, PictureTrashed, PictureTrashed, PictureTrashed},
         "good.mp3",
         "clip.avi pic.jpg tone.mp3",
         "moved to the trash"},
        {"Custom, Ignore",
         optionText("video1=1\r\nvideo2=2\r\n", "music1=1\r\nmusic2=2\r\n",
                    "image1=1\r\nimage2=2\r\n"),
         {PictureDone, PictureDamaged, PictureDamaged, PictureDamaged},
         "clip.avi good.mp3 pic.jpg tone.mp3",
         "",
         "damaged: "},
        {"an action the dialog does not know",
         optionText("video1=1\r\nvideo2=7\r\n", "music1=1\r\nmusic2=-3\r\n",
                    "image1=1\r\nimage2=99\r\n"),
         {PictureDone, PictureDamaged, PictureDamaged, PictureDamaged},
         "clip.avi good.mp3 pic.jpg tone.mp3",
         "",
         "damaged: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh work folder, trash and list for each case.
        std::filesystem::remove_all(data->file("Trash"));
        for (const auto &entry : std::filesystem::directory_iterator(work.path()))
            std::filesystem::remove(entry.path());
        SetUp();
        std::vector<int> all;
        for (int r = 0; r < list.rowCount(); ++r)
            all.push_back(r);
        list.removeRowsAt(all);
        runWith(c.option);
        std::vector<int> pictures;
        for (int r = 0; r < list.rowCount(); ++r)
            pictures.push_back(list.picture(r));
        EXPECT_EQ(pictures, c.pictures);
        EXPECT_EQ(listFolder(work.path()), c.folder);
        EXPECT_EQ(c.trash.empty() ? "" : listFolder(data->file("Trash/files")), c.trash);
        EXPECT_EQ(list.result(0), "intact");
        for (int r = 1; r < 4; ++r) {
            const std::string name = kNames[r];
            const std::string result(list.result(r));
            EXPECT_EQ(result.rfind(c.result, 0), 0u) << name << ": " << result;
            // The original: untouched where it is, or whole in the trash.
            if (c.trash.empty())
                EXPECT_EQ(fingerprintOf(work.file(name)), before[name]) << name;
            else
                EXPECT_EQ(readBytes(trashed(name)), before[name].bytes) << name;
            const mediacheck::ReportRow row = list.reportRow(r);
            ASSERT_TRUE(row.repair);
            if (pictures[static_cast<std::size_t>(r)] == PictureRepaired) {
                // The copy: named beside the original, judged intact, with
                // the original's time; the report names it.
                const std::string copy = work.file(repair::repairedName(name, 1));
                EXPECT_EQ(row.repair->action, "repaired");
                EXPECT_EQ(row.repair->copy, copy);
                EXPECT_EQ(result.rfind("repaired: ", 0), 0u) << result;
                EXPECT_TRUE(result.ends_with("; the copy: " + repair::repairedName(name, 1)))
                    << result;
                const auto check = mediacheck::checkFile(copy);
                ASSERT_TRUE(check);
                EXPECT_EQ(check->verdict, mediacheck::Verdict::Intact) << name;
                EXPECT_EQ(fingerprintOf(copy).time, before[name].time) << name;
            } else if (pictures[static_cast<std::size_t>(r)] == PictureTrashed) {
                EXPECT_EQ(row.repair->action, "moved to the trash");
                EXPECT_EQ(row.repair->copy, "");
            } else {
                EXPECT_EQ(row.repair->action, "ignored");
                EXPECT_EQ(row.verdict, "damaged");
            }
        }
        EXPECT_EQ(fingerprintOf(work.file("good.mp3")), before["good.mp3"]);
        EXPECT_EQ(list.reportRow(0).repair->action, "none");
    }
}

// Where no trash can take a file, it stays, and its row says why.
// A recording whose index was never written, with no file of its camera
// beside it or in the list: its row says so. Repaired again with a
// reference the user picks, it comes back, even where the Preferences
// ignore damaged video; nothing else in the list is touched.
TEST_F(PassDisposal, ARecordingWithoutItsIndexIsRepairedWithTheReferencePicked) {
    TempDir made, camera;
    const std::string encoding = "-c:v libx264 -pix_fmt yuv420p -c:a aac -t 2";
    ASSERT_EQ(makeMedia(made.file("clip.mp4"), kTestVideo + kTestAudio + encoding), "");
    ASSERT_EQ(makeMedia(camera.file("other.mp4"),
                        "-f lavfi -i testsrc2=size=176x144:rate=25 " + kTestAudio + encoding),
              "");
    const std::string bytes = readBytes(made.file("clip.mp4"));
    const std::string path = work.file("unfinished.mp4");
    writeBytes(path, bytes.substr(0, bytes.rfind("moov") - 4));
    const Fingerprint original = fingerprintOf(path);

    const std::string optionFile = settings.file("option.ini");
    writeBytes(optionFile, optionText("video1=1\r\nvideo2=2\r\n", "", ""));
    PassEngine engine;
    engine.options = CheckPass::optionsFrom(optionFile);
    CheckPass pass(list, view, engine);
    list.appendFiles({path, work.file("good.mp3")});
    pass.RunCheckPass();
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_NE(list.details(0).find("its index is missing"), std::string_view::npos)
        << list.details(0);
    EXPECT_EQ(list.result(0).find("repaired: "), std::string_view::npos) << list.result(0);

    pass.RunCheckPass(list.rowId(0), {camera.file("other.mp4")});
    EXPECT_EQ(list.result(0).rfind("repaired: ", 0), 0u) << list.result(0);
    EXPECT_NE(list.details(0).find("taken from other.mp4"), std::string_view::npos)
        << list.details(0);
    EXPECT_TRUE(files::fileExists(work.file("unfinished (repaired).mp4")));
    EXPECT_EQ(fingerprintOf(path), original);
    EXPECT_EQ(fingerprintOf(work.file("good.mp3")), before["good.mp3"]);
}

TEST_F(PassDisposal, AFileNoTrashTakesStays) {
    FakeTrash refusing;
    refusing.refusal = "no trash can take it: the volume has none";
    platform::Services &s = platform::services();
    auto saved = std::move(s.trash);
    s.trash.reset(&refusing);
    runWith(optionText("video1=1\r\nvideo2=1\r\n", "music1=1\r\nmusic2=2\r\n",
                       "image1=1\r\nimage2=2\r\n"));
    s.trash.release();
    s.trash = std::move(saved);
    EXPECT_EQ(refusing.given, std::vector<std::string>{work.file("clip.avi")});
    EXPECT_EQ(list.picture(1), PictureDamaged);
    EXPECT_EQ(list.result(1), "damaged; not moved to the trash: no trash can take it: the volume "
                              "has none");
    EXPECT_EQ(list.reportRow(1).repair->action, "not moved to the trash");
    EXPECT_EQ(fingerprintOf(work.file("clip.avi")), before["clip.avi"]);
}

// Stop while a file is repaired: the repair is cancelled where it is and
// leaves no copy and no temporary file; nothing is moved or changed.
TEST_F(PassDisposal, StopDuringARepairLeavesNoPartialFile) {
    std::atomic<bool> repairing = false;
    PassEngine engine;
    // Re-encode, the slowest strategy, for the video.
    engine.options = [] {
        fixoptions::FixOptions o;
        o.video = {1, 0, 4, 0};
        return o;
    };
    // The real repair, watched: once it has come some way, the pass is stopped.
    engine.repairer = [&](const repair::Request &request, const mediacheck::Finding &finding) {
        repair::Request watched = request;
        watched.progress = [&, report = request.progress](int permille) {
            if (permille > 30)
                repairing = true;
            if (report)
                report(permille);
        };
        return repair::prepareRepair(watched, finding);
    };
    engine.threads = 1;
    CheckPass pass(list, view, engine);
    list.appendFiles({work.file("good.mp3"), work.file("clip.avi"), work.file("tone.mp3")});
    QTimer stopper;
    stopper.setInterval(1);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (repairing)
            pass.Stop();
    });
    stopper.start();
    pass.RunCheckPass();
    EXPECT_TRUE(repairing);
    EXPECT_FALSE(FixRunning);
    EXPECT_EQ(listFolder(work.path()), "clip.avi good.mp3 pic.jpg tone.mp3");
    EXPECT_EQ(fingerprintOf(work.file("clip.avi")), before["clip.avi"]);
    // The verdicts made stay: the intact file's, and the damaged one's whose
    // repair was stopped. The file not yet judged keeps its pending disc.
    EXPECT_EQ(list.picture(0), PictureDone);
    EXPECT_EQ(list.picture(1), PictureDamaged);
    EXPECT_EQ(list.result(1).rfind("damaged; not repaired: stopped", 0), 0u) << list.result(1);
    EXPECT_EQ(list.reportRow(1).verdict, "damaged");
    EXPECT_EQ(list.reportRow(1).repair->action, "not repaired");
    EXPECT_EQ(list.picture(2), PicturePending);
    EXPECT_EQ(list.result(2), "");
}

// Fix twice over the same list makes one copy: the second pass finds the
// copy the first made from these same bytes, and its rows point at it.
// A file listed twice is done once; its second row says what its first does.
TEST_F(PassDisposal, OneCopyPerFileAndOneTurnPerFile) {
    list.appendFiles({work.file("clip.avi"), work.file("good.mp3"), work.path() + "/./clip.avi"});
    PassEngine engine;
    std::atomic<int> repairs = 0;
    engine.repairer = [&](const repair::Request &request, const mediacheck::Finding &finding) {
        ++repairs;
        return repair::prepareRepair(request, finding);
    };
    {
        CheckPass pass(list, view, engine);
        pass.RunCheckPass();
        EXPECT_EQ(repairs, 1) << "the same file listed twice is repaired once";
        EXPECT_EQ(list.picture(0), PictureRepaired);
        EXPECT_EQ(list.picture(2), PictureRepaired);
        EXPECT_EQ(list.result(2), list.result(0));
        EXPECT_EQ(list.reportRow(2).repair->copy, list.reportRow(0).repair->copy);
        pass.RunCheckPass();
    }
    // A new pass over the same list, and one of a later run of the program.
    CheckPass later(list, view, engine);
    later.RunCheckPass();
    EXPECT_EQ(listFolder(work.path()), ".mendora-repairs clip (repaired).avi clip.avi good.mp3 "
                                       "pic.jpg tone.mp3");
    const std::string copy = work.file("clip (repaired).avi");
    for (const int row : {0, 2}) {
        EXPECT_EQ(list.picture(row), PictureRepaired);
        EXPECT_TRUE(list.result(row).ends_with("; the copy: clip (repaired).avi"))
            << list.result(row);
        EXPECT_NE(list.details(row).find("made earlier from these same bytes"), std::string::npos)
            << list.details(row);
        EXPECT_EQ(list.reportRow(row).repair->copy, copy);
    }
    EXPECT_EQ(fingerprintOf(work.file("clip.avi")), before["clip.avi"]);
    EXPECT_EQ(fingerprintOf(copy).time, before["clip.avi"].time);
}

// Remove with a file listed twice: moved to the trash once, and both rows
// say it is there.
TEST_F(PassDisposal, AFileListedTwiceIsTrashedOnce) {
    list.appendFiles({work.file("tone.mp3"), work.file("tone.mp3")});
    runWith(optionText("video1=1\r\nvideo2=1\r\n", "music1=1\r\nmusic2=1\r\n",
                       "image1=1\r\nimage2=1\r\n"));
    // runWith adds the four files again: tone.mp3 is listed three times.
    EXPECT_EQ(listFolder(data->file("Trash/files")), "clip.avi pic.jpg tone.mp3");
    EXPECT_EQ(readBytes(trashed("tone.mp3")), before["tone.mp3"].bytes);
    for (const int row : {0, 1, 4}) {
        EXPECT_EQ(list.picture(row), PictureTrashed) << row;
        EXPECT_EQ(list.result(row), "moved to the trash") << row;
        EXPECT_EQ(list.reportRow(row).repair->action, "moved to the trash") << row;
    }
}

// A saved report and mendora-check --repair --json give the same rows, field
// by field, for the same files and the same choices (Auto): the window's
// pass over the files of one folder, the command over a copy of them in
// another, a playlist and a file that is gone among them.
TEST_F(PassDisposal, ReportAndCommandGiveTheSameRows) {
    TempDir other;
    std::vector<std::string> here, there;
    for (const std::string name :
         {"good.mp3", "clip.avi", "tone.mp3", "pic.jpg", "list.asx", "gone.mp3"}) {
        if (name == "list.asx") {
            writeBytes(work.file(name), "<asx version=\"3.0\"></asx>\n");
            writeBytes(other.file(name), "<asx version=\"3.0\"></asx>\n");
        } else if (name != "gone.mp3") {
            writeBytes(other.file(name), readBytes(work.file(name)));
        }
        here.push_back(work.file(name));
        there.push_back(other.file(name));
    }
    list.appendFiles(here);
    CheckPass pass(list, view);
    pass.RunCheckPass();
    std::vector<mediacheck::ReportRow> rows;
    for (int row = 0; row < list.rowCount(); ++row)
        rows.push_back(list.reportRow(row));

    std::vector<std::string> arguments{"--repair", "--json"};
    arguments.insert(arguments.end(), there.begin(), there.end());
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    const int status = mediacheck::runCheckCommand(arguments, out, err);
    std::rewind(out);
    std::string printed;
    for (int c; (c = std::fgetc(out)) != EOF;)
        printed += static_cast<char>(c);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(status, 1) << "a file that is gone is left";

    // The window's rows with the other folder's paths, object by object.
    std::string expected = mediacheck::reportText(rows, mediacheck::ReportFormat::Json);
    for (std::size_t at; (at = expected.find(work.path())) != std::string::npos;)
        expected.replace(at, work.path().size(), other.path());
    const auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = text.find('\n', from);
            out.push_back(text.substr(from, end - from));
            from = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    };
    const std::vector<std::string> want = lines(expected), got = lines(printed);
    ASSERT_EQ(got.size(), want.size()) << printed;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]);
    // What the rows say, so that agreement is not of empty rows.
    EXPECT_EQ(rows[0].repair->action, "none");
    EXPECT_EQ(rows[1].repair->action, "repaired");
    EXPECT_EQ(rows[4].verdict, "unsupported");
    EXPECT_EQ(rows[5].verdict, "unreadable");
    EXPECT_EQ(rows[5].details, "File not found");
}

// A view that answers the question for a folder for copies as told.
class FolderView : public QuietView {
public:
    std::optional<std::string> chooseCopyFolder(mediacheck::MediaKind kind,
                                                const std::string &why) override {
        asked.push_back(why);
        kinds.push_back(kind);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<std::string> asked;
    std::vector<mediacheck::MediaKind> kinds;
};

// Where a file's folder takes no copy (a disc, a read-only share), the
// user is asked once a pass for a folder; the copies go there and the rows
// say where. Cancelled, the files stay damaged and say why. The folder's
// refusal is played by the repairer; the copies are real.
TEST_F(PassDisposal, AFolderForCopiesWhereTheFilesFolderTakesNone) {
    TempDir chosen;
    const std::string refusal =
        "not repaired: no copy can be written in " + work.path() + ": Read-only file system";
    PassEngine engine;
    engine.repairer = [&](const repair::Request &request, const mediacheck::Finding &finding) {
        if (request.folder.empty()) {
            repair::PreparedRepair refused;
            refused.result.details = refusal;
            refused.result.folderRefused = true;
            return refused;
        }
        return repair::prepareRepair(request, finding);
    };
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "a folder chosen");
        FolderView asking;
        if (!cancelled)
            asking.answer = chosen.path();
        if (list.rowCount() > 0)
            list.removeRowsAt({0, 1, 2, 3});
        list.appendFiles({work.file("clip.avi"), work.file("good.mp3"), work.file("tone.mp3"),
                          work.file("pic.jpg")});
        CheckPass pass(list, asking, engine);
        pass.RunCheckPass();
        ASSERT_EQ(asking.asked.size(), 1u) << "asked once for the pass";
        EXPECT_EQ(asking.asked[0], refusal);
        if (cancelled) {
            EXPECT_EQ(listFolder(chosen.path()), "");
            for (const int row : {0, 2, 3}) {
                EXPECT_EQ(list.picture(row), PictureDamaged);
                EXPECT_EQ(std::string(list.result(row)),
                          "damaged; " + refusal + "; no other folder was chosen for the copies");
            }
            // Asked again in the next pass.
            pass.RunCheckPass();
            EXPECT_EQ(asking.asked.size(), 2u);
            continue;
        }
        EXPECT_EQ(listFolder(chosen.path()),
                  ".mendora-repairs clip (repaired).avi pic (repaired).jpg "
                  "tone (repaired).mp3");
        for (const int row : {0, 2, 3}) {
            const std::string copy =
                chosen.file(repair::repairedName(std::string(list.fileText(row)), 1));
            EXPECT_EQ(list.picture(row), PictureRepaired);
            EXPECT_TRUE(list.result(row).ends_with("; the copy: " + copy)) << list.result(row);
            EXPECT_EQ(list.reportRow(row).repair->copy, copy);
        }
        // The choice holds for the rest of the run: the next pass asks
        // nothing, and finds the copies made.
        pass.RunCheckPass();
        EXPECT_EQ(asking.asked.size(), 1u);
        EXPECT_EQ(listFolder(chosen.path()),
                  ".mendora-repairs clip (repaired).avi pic (repaired).jpg "
                  "tone (repaired).mp3");
        EXPECT_NE(list.details(0).find("made earlier"), std::string::npos) << list.details(0);
    }
    for (const char *name : kNames)
        EXPECT_EQ(fingerprintOf(work.file(name)), before[name]) << name;
}

} // namespace
