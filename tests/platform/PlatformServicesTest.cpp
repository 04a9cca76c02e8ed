#include "platform/Platform.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using mendora::test::readBytes;
using mendora::test::TempDir;

namespace {

TEST(Registry, StandInKeepsValuesInTheUserConfigFolder) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto registry = mendora::platform::makeNativeRegistry();
    EXPECT_TRUE(
        registry->writeString("\\Software\\Corvanta\\Mendora", "FilePath", "/opt/a/Mendora"));
    EXPECT_TRUE(
        registry->writeString("\\Software\\Corvanta\\Mendora", "FilePath", "/opt/b/Mendora"));
    EXPECT_EQ(readBytes(dir.file("Corvanta/registry.ini")),
              "\r\n[\\Software\\Corvanta\\Mendora]\r\nFilePath=/opt/b/Mendora\r\n");

    // A configuration folder that may not be written: the value is not set.
    const std::string locked = dir.file("locked");
    ::mkdir(locked.c_str(), 0555);
    ::setenv("XDG_CONFIG_HOME", locked.c_str(), 1);
    const std::string result = mendora::test::runUnprivileged([] {
        auto r = mendora::platform::makeNativeRegistry();
        return std::string(r->writeString("\\Software\\Corvanta\\Mendora", "FilePath", "x")
                               ? "written"
                               : "refused");
    });
    EXPECT_EQ(result, "refused");
    ::unsetenv("XDG_CONFIG_HOME");
}

// The freedesktop Trash in the user's data folder: the file is moved there
// with a note of where it was, never deleted; a file that cannot be moved
// stays and the answer says why.
TEST(Trash, MovesFilesToTheUsersTrash) {
    TempDir data, files;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::string path = files.file("clip one.avi");
    mendora::test::writeBytes(path, "RIFF the bytes");
    auto trash = mendora::platform::makeNativeTrash();
    EXPECT_EQ(trash->moveToTrash(path), "");
    EXPECT_EQ(mendora::test::listFolder(files.path()), "");
    EXPECT_EQ(readBytes(data.file("Trash/files/clip one.avi")), "RIFF the bytes");
    const std::string note = readBytes(data.file("Trash/info/clip one.avi.trashinfo"));
    EXPECT_NE(note.find("[Trash Info]"), std::string::npos) << note;
    EXPECT_NE(note.find("Path="), std::string::npos) << note;

    // Gone already: nothing to move, and it says so.
    EXPECT_NE(trash->moveToTrash(path), "");

    // A folder the user may not change: the file stays where it is.
    TempDir lockedFolder;
    const std::string kept = lockedFolder.file("song.mp3");
    mendora::test::writeBytes(kept, "ID3");
    ::chmod(lockedFolder.path().c_str(), 0555);
    const std::string why = mendora::test::runUnprivileged(
        [&] { return mendora::platform::makeNativeTrash()->moveToTrash(kept); });
    ::chmod(lockedFolder.path().c_str(), 0755);
    EXPECT_EQ(why.rfind("no trash can take it", 0), 0u) << why;
    EXPECT_EQ(readBytes(kept), "ID3");
    ::unsetenv("XDG_DATA_HOME");
}

// A user whose data folder does not exist yet, in a program started from
// another folder: the home trash is made where the freedesktop Trash puts
// it, the file goes there with its note, and nothing is made anywhere else.
// A file listed twice is moved once; the second time it says why not.
TEST(Trash, MakesTheHomeTrashWhereTheDataFolderIsMissing) {
    TempDir home, elsewhere, files;
    const std::string path = files.file("clip one.avi");
    mendora::test::writeBytes(path, "RIFF the bytes");
    const std::string command = "cd '" + elsewhere.path() + "' && env -u XDG_DATA_HOME HOME='" +
                                home.path() + "' '" MENDORA_TRASH_PROBE "' '" + path + "' '" +
                                path + "'";
    std::string answer;
    if (FILE *out = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out))
            answer += buffer;
        ::pclose(out);
    }
    EXPECT_EQ(answer.substr(0, answer.find('\n')), "moved") << answer;
    EXPECT_EQ(answer.rfind("no trash can take it", answer.find('\n') + 1), answer.find('\n') + 1)
        << answer;
    EXPECT_EQ(mendora::test::listFolder(files.path()), "");
    EXPECT_EQ(readBytes(home.file(".local/share/Trash/files/clip one.avi")), "RIFF the bytes");
    const std::string note = readBytes(home.file(".local/share/Trash/info/clip one.avi.trashinfo"));
    EXPECT_NE(note.find("Path=" + files.path() + "/clip%20one.avi"), std::string::npos) << note;
    EXPECT_EQ(mendora::test::listFolder(elsewhere.path()), "");
    EXPECT_EQ(mendora::test::listFolder(home.path()), ".local");
}

} // namespace
