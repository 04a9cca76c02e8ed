// What the pass does with damaged files, as the option file chooses: real
// media made at test time, damaged, checked and repaired by the real
// checker and repair, or moved to a trash of the test's own
// ($XDG_DATA_HOME); the originals' bytes and times, the rows and the report.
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
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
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

    std::string trashed(const std::string &name) const { return data.file("Trash/files/" + name); }

    static constexpr const char *kNames[] = {"good.mp3", "clip.avi", "tone.mp3", "pic.jpg"};
    static TempDir *media;
    TempDir work, data, settings;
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
         "clip (repaired).avi clip.avi good.mp3 pic (repaired).jpg pic.jpg tone (repaired).mp3 "
         "tone.mp3",
         "",
         "repaired: "},
        {"Auto dispose for every kind",
         optionText("video1=0\r\nvideo2=1\r\nvideo4=255\r\n", "music1=0\r\n", "image1=0\r\n"),
         {PictureDone, PictureRepaired, PictureRepaired, PictureRepaired},
         "clip (repaired).avi clip.avi good.mp3 pic (repaired).jpg pic.jpg tone (repaired).mp3 "
         "tone.mp3",
         "",
         "repaired: "},
        {"Custom, Fix: Cut, Rebuild, Crop",
         optionText("video1=1\r\nvideo2=0\r\nvideo3=2\r\n", "music1=1\r\nmusic2=0\r\nmusic3=0\r\n",
                    "image1=1\r\nimage2=0\r\nimage3=1\r\n"),
         {PictureDone, PictureRepaired, PictureRepaired, PictureRepaired},
         "clip (repaired).avi clip.avi good.mp3 pic (repaired).jpg pic.jpg tone (repaired).mp3 "
         "tone.mp3",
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
        std::filesystem::remove_all(data.file("Trash"));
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
        EXPECT_EQ(c.trash.empty() ? "" : listFolder(data.file("Trash/files")), c.trash);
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
                EXPECT_EQ(result.rfind("repaired: " + repair::repairedName(name, 1) + ", ", 0), 0u)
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
    CheckPass pass(list, view, engine);
    list.appendFiles({work.file("clip.avi")});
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
    EXPECT_EQ(list.picture(0), PicturePending);
    EXPECT_EQ(listFolder(work.path()), "clip.avi good.mp3 pic.jpg tone.mp3");
    EXPECT_EQ(fingerprintOf(work.file("clip.avi")), before["clip.avi"]);
}

} // namespace
