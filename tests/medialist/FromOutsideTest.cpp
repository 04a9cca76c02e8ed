// Files from outside the open dialog: folders through the chooser, drops
// from a file manager, command-line paths; and the report of the list.
#include "app/UnitBasic.h"
#include "medialist/MediaList.h"
#include "support/MainWindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

using namespace mendora::test;

namespace {

class FromOutside : public MainWindowFixture, public testing::Test {
protected:
    void SetUp() override {
        start();
        media.reset(new TempDir);
        // Folders are made first, since the files below are written into them; cd2 sits inside
        // album so that adding album has to descend into it.
        for (const char *folder : {"/album", "/album/cd2", "/phone"})
            makeFolder(media->path() + folder);
        // Every file holds the single byte "x", which is why the report expects size 1. Mixed-case
        // extensions and the non-media notes.txt and notes.pdf let the folder tests check what is
        // matched and what is left out.
        for (const char *file :
             {"/album/02.mp3", "/album/01.MP3", "/album/cover.JPG", "/album/notes.txt",
              "/album/cd2/01.wav", "/loose.avi", "/phone/VID_0001.mp4", "/phone/IMG_0002.HEIC",
              "/phone/voice.m4a", "/phone/clip.webm", "/phone/song.flac", "/phone/talk.opus",
              "/phone/shot.png", "/phone/notes.pdf"})
            writeBytes(media->path() + file, "x");
    }
    // Collects each row's full path in row order, so a test can compare the whole list in one
    // expectation.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (int r = 0; r < window().MediaList().rowCount(); ++r)
            out.emplace_back(window().MediaList().fullPath(r));
        return out;
    }
    // Prefixes a name with the temporary tree's root, so m("/loose.avi") is the root followed by
    // /loose.avi.
    std::string m(const std::string &name) { return media->path() + name; }
    // Simulates a drop from a file manager: a drag-enter event first, then the drop, each sent
    // synchronously to the same widget with the same mime data; both are expected to be accepted,
    // because a refused enter means a real drag never reaches the drop.
    void drop(const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        // Drag and drop events go to a scroll area's viewport rather than to the scroll area
        // itself, so both events are sent there.
        QWidget *target = window().Lv->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        // The drop event takes a QPointF where the enter event took a QPoint; both sit at (10,
        // 10), inside the viewport.
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        EXPECT_TRUE(event.isAccepted());
    }

    // Owned by the fixture and made fresh in SetUp, after start(), so each test sees the same
    // untouched tree.
    std::unique_ptr<TempDir> media;
};

// The folder's files follow the file added earlier, in path order: "01.MP3" before "02.mp3", then
// "cd2/01.wav" before "cover.JPG" because 'd' sorts before 'o'; notes.txt is not added.
TEST_F(FromOutside, AddFolderAddsItsMediaFilesInPathOrder) {
    // Each trigger takes one queued answer; with nothing queued, the chooser counts as cancelled.
    fakes.dialogs.fileAnswers.push_back(std::vector<std::string>{m("/loose.avi")});
    window().AddFile1->trigger();
    fakes.dialogs.folderAnswers.push_back(m("/album"));
    window().AddFolder1->trigger();
    EXPECT_EQ(paths(),
              (std::vector<std::string>{m("/loose.avi"), m("/album/01.MP3"), m("/album/02.mp3"),
                                        m("/album/cd2/01.wav"), m("/album/cover.JPG")}));
    // Column 0 of the fifth row shows "5": numbers start at 1 and continue across separate
    // additions.
    EXPECT_EQ(window().MediaList().index(4, 0).data().toString(), "5");
    // Cancelling the chooser adds nothing.
    window().AddFolder1->trigger();
    // A cancelled chooser leaves the five rows as they were and raises no message.
    EXPECT_EQ(paths().size(), 5u);
    EXPECT_TRUE(fakes.dialogs.messages.empty());
    // Today's files are taken too: a phone's folder.
    fakes.dialogs.folderAnswers.push_back(m("/phone"));
    window().AddFolder1->trigger();
    const std::vector<std::string> all = paths();
    // Only the rows after the first five belong to the phone folder. Capitals sort first ("IMG_",
    // "VID_" before "clip"), and notes.pdf is the one file left out.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 5, all.end()),
              (std::vector<std::string>{m("/phone/IMG_0002.HEIC"), m("/phone/VID_0001.mp4"),
                                        m("/phone/clip.webm"), m("/phone/shot.png"),
                                        m("/phone/song.flac"), m("/phone/talk.opus"),
                                        m("/phone/voice.m4a")}));
}

TEST_F(FromOutside, DroppedFilesAndFoldersAreAdded) {
    // A dropped file is added whatever its type, as a name typed in the dialog.
    drop({QUrl::fromLocalFile(QString::fromStdString(m("/album/notes.txt"))),
          QUrl::fromLocalFile(QString::fromStdString(m("/album/cd2")))});
    // The rows may arrive after sendEvent returns, so the test polls rather than checking at once.
    EXPECT_TRUE(waitUntil([&] { return window().MediaList().rowCount() == 2; }));
    // The text file is added despite its type, and the dropped folder is expanded to its one media
    // file, in drop order.
    EXPECT_EQ(paths(), (std::vector<std::string>{m("/album/notes.txt"), m("/album/cd2/01.wav")}));

    // Something that is not a local file is refused.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://www.example.com/a.mp3"))});
    // Only the enter event is sent: refusing it at enter is what keeps a drop from following.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window().Lv->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// The program name in the first argument and the empty argument are dropped; relative names are
// resolved against the current folder, and absolute ones are kept.
TEST_F(FromOutside, CommandLinePathsAreAbsolute) {
    const QString here = QDir::currentPath();
    // The ASSERT stops the test before anything depends on a folder change that did not happen.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(media->path())));
    const std::vector<std::string> list = mendora::commandLinePaths(
        {"Mendora", "loose.avi", "", "album", QString::fromStdString(m("/album/02.mp3"))});
    // Restored before any expectation, so a failed comparison cannot leave later tests in the
    // media folder.
    QDir::setCurrent(here);
    EXPECT_EQ(list, (std::vector<std::string>{m("/loose.avi"), m("/album"), m("/album/02.mp3")}));
    window().AddPaths(list);
    // 1 for loose.avi, 4 for album's media files, 1 for 02.mp3, which is added again even though
    // album already brought it in.
    EXPECT_EQ(paths().size(), 1u + 4u + 1u);
    EXPECT_EQ(paths().back(), m("/album/02.mp3"));
}

// The third path does not exist and holds a comma and quotes, so it exercises CSV quoting and a
// missing size.
TEST_F(FromOutside, ReportAsCsvAndAsJson) {
    window().AddPaths({m("/loose.avi"), m("/album/02.mp3"), m("/gone, \"really\".wav")});
    // Row index 1 is the second file, which the report numbers 2.
    window().MediaList().setFinding(
        1, mendora::mediacheck::damagedFinding("ends at 50 % of its declared length",
                                               "ends at 50 % of its declared length"));
    // What a pass did with it, which a report gives as mendora-check --repair --json does.
    mendora::Disposition repaired;
    repaired.kind = mendora::Disposition::Kind::Repaired;
    repaired.copy = m("/album/02 (repaired).mp3");
    repaired.kept = 50;
    repaired.result = "repaired: kept 2.0 s of 4.0 s; the copy: 02 (repaired).mp3";
    repaired.details = "cut before the damage: kept 50 %";
    window().MediaList().setDisposition(1, repaired);
    // The second field picks the filter: 0 is the CSV entry and 1 the JSON entry of the filter
    // checked below; the two answers are used by the two triggers in queue order.
    fakes.dialogs.saveAnswers.push_back(mendora::platform::SaveChoice{m("/report.csv"), 0});
    // The type chosen decides the format, whatever the name ends in.
    fakes.dialogs.saveAnswers.push_back(mendora::platform::SaveChoice{m("/report.txt"), 1});
    window().SaveReport1->trigger();
    window().SaveReport1->trigger();
    EXPECT_EQ(fakes.dialogs.filters.back(), "CSV File|*.csv|JSON File|*.json");
    // Lines end in CRLF. The details column carries the disposition's details rather than the
    // finding's, and rows without a disposition read "none" with copy and kept empty. The third
    // path is quoted and its inner quotes are doubled.
    EXPECT_EQ(readBytes(m("/report.csv")),
              "number,path,size,verdict,details,action,copy,kept\r\n1," + m("/loose.avi") +
                  ",1,,,none,,\r\n2," + m("/album/02.mp3") +
                  ",1,damaged,cut before the damage: kept 50 %,repaired," +
                  m("/album/02 (repaired).mp3") + ",50\r\n3,\"" + m("/gone, ") +
                  "\"\"really\"\".wav\",,,,none,,\r\n");

    QJsonParseError error;
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(m("/report.txt"))), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray rows = json.array();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toObject()["number"].toInt(), 2);
    EXPECT_EQ(rows[1].toObject()["path"].toString().toStdString(), m("/album/02.mp3"));
    EXPECT_EQ(rows[1].toObject()["size"].toInt(), 1);
    EXPECT_EQ(rows[1].toObject()["verdict"].toString(), "damaged");
    EXPECT_EQ(rows[1].toObject()["action"].toString(), "repaired");
    EXPECT_EQ(rows[1].toObject()["copy"].toString().toStdString(), m("/album/02 (repaired).mp3"));
    EXPECT_EQ(rows[1].toObject()["kept"].toInt(), 50);
    EXPECT_EQ(rows[0].toObject()["action"].toString(), "none");
    // An absent copy is JSON null, not an empty string; likewise the missing file's size below.
    EXPECT_TRUE(rows[0].toObject()["copy"].isNull());
    EXPECT_EQ(rows[2].toObject()["path"].toString().toStdString(), m("/gone, \"really\".wav"));
    EXPECT_TRUE(rows[2].toObject()["size"].isNull());
    // Only the two reports are new in the folder: the repaired copy's path is only recorded, never
    // written.
    EXPECT_EQ(listFolder(media->path()), "album loose.avi phone report.csv report.txt");
}

// The folder in the chosen path does not exist, so the save fails and the error names the file and
// the system's reason.
TEST_F(FromOutside, ReportThatCannotBeWrittenIsReported) {
    fakes.dialogs.saveAnswers.push_back(
        mendora::platform::SaveChoice{m("/no-folder/report.csv"), 0});
    window().SaveReport1->trigger();
    EXPECT_EQ(fakes.dialogs.errors(),
              (std::vector<std::string>{"Cannot create file \"" + m("/no-folder/report.csv") +
                                        "\". No such file or directory."}));
}

} // namespace
