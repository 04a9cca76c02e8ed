// Temporary files that a writing process left behind when it was killed:
// removed when asked, while those of a process at work, of another machine
// sharing the folder, and the user's own files stay.
#include "support/TestFiles.h"
#include "system/Files.h"
#include "system/Processes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mendora;
using namespace mendora::test;

namespace {

TEST(NewFile, LeftoversOfProcessesGoneAreRemovedOthersStay) {
    TempDir dir;
    // A process that ends while it writes a copy: its NewFile never goes.
    const pid_t child = ::fork();
    if (child == 0) {
        int error = 0;
        auto file = files::NewFile::create(dir.path(), error, ".avi");
        if (file)
            file->writeAt(0, "RIFF", 4);
        ::_exit(file ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string left = listFolder(dir.path());
    ASSERT_EQ(
        left.rfind(".mendora-" + files::process::machineTag() + "-" + std::to_string(child) + "-",
                   0),
        0u)
        << left;
    const std::string dead = std::to_string(child);
    // An earlier version's name, by the same process that is gone.
    writeBytes(dir.file(".mendora-" + dead + "-3.part.mp3"), "ID3");
    // Our id, but a start of another process: the id went to us since.
    const std::string reused = ".mendora-" + files::process::machineTag() + "-" +
                               std::to_string(::getpid()) + "-1-0.part.wav";
    writeBytes(dir.file(reused), "RIFF");

    // What stays: a copy at work in this process, one of another machine,
    // and the user's files that only look alike.
    int error = 0;
    auto mine = files::NewFile::create(dir.path(), error, ".avi");
    ASSERT_TRUE(mine);
    const std::string other = files::process::machineTag() == "0badf00d" ? "0badf00e" : "0badf00d";
    writeBytes(dir.file(".mendora-" + other + "-" + dead + "-1-0.part.avi"), "RIFF");
    writeBytes(dir.file("clip.mendora-1-2.part.avi"), "RIFF");
    writeBytes(dir.file(".mendora-notes.part"), "text");

    std::vector<std::string> removed = files::removeLeftoverNewFiles(dir.path());
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected{left, ".mendora-" + dead + "-3.part.mp3", reused};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    const std::string remaining = listFolder(dir.path());
    for (const std::string &name : expected)
        EXPECT_EQ(remaining.find(name), std::string::npos) << name;
    const std::string mineName(files::splitPath(mine->path()).second);
    for (const std::string &name :
         {mineName, ".mendora-" + other + "-" + dead + "-1-0.part.avi",
          std::string("clip.mendora-1-2.part.avi"), std::string(".mendora-notes.part")})
        EXPECT_NE(remaining.find(name), std::string::npos) << name << " in " << remaining;
    // Our own file at work is whole and can still be kept.
    EXPECT_EQ(mine->writeAt(0, "RIFF", 4), 0);
    EXPECT_EQ(mine->keep(dir.file("clip (repaired).avi")), 0);
}

// One file under two names is known as one.
TEST(FileIdentity, SameForEveryNameOfAFile) {
    TempDir dir;
    writeBytes(dir.file("a.mp3"), "ID3");
    writeBytes(dir.file("b.mp3"), "ID3");
    ASSERT_EQ(::symlink(dir.file("a.mp3").c_str(), dir.file("link.mp3").c_str()), 0);
    const std::string a = files::fileIdentity(dir.file("a.mp3"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(files::fileIdentity(dir.path() + "/./a.mp3"), a);
    EXPECT_EQ(files::fileIdentity(dir.file("link.mp3")), a);
    EXPECT_NE(files::fileIdentity(dir.file("b.mp3")), a);
    EXPECT_EQ(files::fileIdentity(dir.file("missing.mp3")), "");
}

} // namespace
