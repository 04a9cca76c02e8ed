/*
 * Tests that turn system error numbers into numbered I/O codes and their wording, and that check
 * the file helpers that size, find, replace and read files. The error code chosen depends on the
 * path as well as the error number: a missing file inside an existing folder is reported
 * differently from one whose folder is missing. Some checks run through runUnprivileged, because
 * permission bits only stop a process that has no override privileges.
 */
#include "system/FileErrors.h"
#include "support/TestFiles.h"
#include "system/Errors.h"
#include "system/Files.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mendora;
using mendora::test::runUnprivileged;
using mendora::test::TempDir;

namespace {

// For each pair, ioErrorText and IoError::what must give the same words. Codes the table has no
// words for, such as 32 and 0, fall back to "I/O error N". code() returns the number it was given.
TEST(FileErrors, Wording) {
    const std::pair<int, const char *> table[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {0, "I/O error 0"},
    };
    for (const auto &[code, text] : table) {
        EXPECT_EQ(ioErrorText(code), text);
        EXPECT_STREQ(IoError(code).what(), text);
        EXPECT_EQ(IoError(code).code(), code);
    }
}

TEST(FileErrors, ErrnoMapping) {
    TempDir dir;
    const std::pair<int, int> table[] = {
        {ENOTDIR, 3},  {EACCES, 5},      {EPERM, 5},      {EROFS, 5},
        {EMFILE, 4},   {ENFILE, 4},      {ENOSPC, 101},   {ELOOP, 3},
        {EIO, 23},     {EBUSY, 32},      {ETXTBSY, 32},   {kNotRegularFile, 5},
        {ESRCH, 1003}, {ENETDOWN, 1100}, {EISCONN, 1106}, {EXDEV, EXDEV},
    };
    // EXDEV maps to itself, so an error number with no mapping passes through as its own code.
    for (const auto &[err, code] : table)
        EXPECT_EQ(ioCodeFromSystemError(err, dir.file("x")), code) << "errno " << err;
    // No errno the table does not name reads as one of its codes.
    for (int err = 1; err < 140; ++err) {
        const int code = ioCodeFromSystemError(err, dir.file("x"));
        // Only these error numbers may land on a worded code (2 to 5, 100, 101 or 106). Any other
        // number from 1 to 139 must not borrow that wording.
        const bool named = err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG ||
                           err == EACCES || err == EPERM || err == EROFS || err == EISDIR ||
                           err == EMFILE || err == ENFILE || err == ENOSPC || err == ELOOP;
        if (!named) {
            EXPECT_TRUE(code != 2 && code != 3 && code != 4 && code != 5 && code != 100 &&
                        code != 101 && code != 106)
                << "errno " << err << " gives " << code << ", " << ioErrorText(code);
        }
    }
    // kNotRegularFile is not a system error number, yet it has its own text.
    EXPECT_EQ(systemErrorText(kNotRegularFile), "not a regular file");
}

// The codes that real failing opens give.
TEST(FileErrors, RealFiles) {
    TempDir dir;
    // The size starts at -1, and fileSize returns the error number instead of throwing.
    std::int64_t size = -1;
    const std::string missing = dir.file("missing.avi");
    int err = files::fileSize(missing, size);
    EXPECT_EQ(ioCodeFromSystemError(err, missing), IoFileNotFound);

    const std::string noFolder = dir.file("no-folder/clip.avi");
    err = files::fileSize(noFolder, size);
    // ENOENT with a missing parent folder reads as an invalid filename, not as a missing file.
    EXPECT_EQ(ioCodeFromSystemError(err, noFolder), IoInvalidFilename);

    mendora::test::writeBytes(dir.file("plain"), "x");
    const std::string underFile = dir.file("plain/clip.avi");
    err = files::fileSize(underFile, size);
    // A path that runs through a plain file fails with ENOTDIR, which also maps to 3.
    EXPECT_EQ(ioCodeFromSystemError(err, underFile), IoInvalidFilename);

    const std::string readOnly = dir.file("ro.avi");
    mendora::test::writeBytes(readOnly, "12345");
    ::chmod(readOnly.c_str(), 0444);
    // chmod 0444 only blocks writers without override privileges, so the replace runs
    // unprivileged.
    const std::string outcome = runUnprivileged([&] {
        const files::WriteOutcome w = files::replaceFile(readOnly, "new");
        return ioErrorText(ioCodeFromSystemError(w.error, readOnly));
    });
    EXPECT_EQ(outcome, "File access denied");
    // The failed replace leaves the old contents in place.
    EXPECT_EQ(mendora::test::readBytes(readOnly), "12345");

    const std::string unreadable = dir.file("secret.avi");
    mendora::test::writeBytes(unreadable, "12345");
    ::chmod(unreadable.c_str(), 0);
    const std::string denied = runUnprivileged([&] {
        std::int64_t s = 0;
        return ioErrorText(ioCodeFromSystemError(files::fileSize(unreadable, s), unreadable));
    });
    EXPECT_EQ(denied, "File access denied");
}

TEST(Files, SizeAndExistence) {
    TempDir dir;
    mendora::test::writeBytes(dir.file("a"), std::string(25, 'x'));
    std::int64_t size = -1;
    EXPECT_EQ(files::fileSize(dir.file("a"), size), 0);
    EXPECT_EQ(size, 25);
    EXPECT_TRUE(files::fileExists(dir.file("a")));
    // A doubled separator still reaches the file.
    EXPECT_TRUE(files::fileExists(dir.path() + "//a")) << "a doubled separator reaches the file";
    // A directory does not count as an existing file.
    EXPECT_FALSE(files::fileExists(dir.path()));
    EXPECT_FALSE(files::fileExists(dir.file("b")));
}

TEST(Files, ReplaceCreatesWithUsualPermissions) {
    TempDir dir;
    // The umask is fixed at 022 so that the expected 0644 does not depend on the caller. It is
    // restored before any ASSERT can return early.
    const mode_t old = ::umask(022);
    const files::WriteOutcome w = files::replaceFile(dir.file("new"), "abc");
    ::umask(old);
    ASSERT_TRUE(w.ok());
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(mendora::test::readBytes(dir.file("new")), "abc");
}

} // namespace

namespace {

TEST(Files, NamedPipeDoesNotBlockReading) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    std::string content = "old";
    // A FIFO with no writer reads as empty with result 0; the read does not block.
    EXPECT_EQ(files::readWholeFile(dir.file("pipe"), content), 0);
    EXPECT_EQ(content, "");
}

} // namespace

namespace {

// How a file that cannot be opened is told in the list, a report and the
// command: the table's words where it names the error, the system's else.
TEST(FileErrors, WordsForAFileThatCannotBeOpened) {
    TempDir dir;
    const std::string here = dir.file("gone.avi"), nowhere = dir.file("no-folder/gone.avi");
    const struct {
        int error;
        // The reference binds to here or nowhere, which outlive the cases array.
        const std::string &path;
        const char *words;
    } cases[] = {
        {ENOENT, here, "File not found"},
        {ENOENT, nowhere, "Invalid filename"},
        {EACCES, here, "File access denied"},
        {EMFILE, here, "Too many open files"},
        {EIO, here, "Input/output error"},
        {EISDIR, here, "Is a directory"},
        {kNotRegularFile, here, "not a regular file"},
    };
    // Errors the table names get its words; the others, such as EIO and EISDIR, get the system's
    // own text.
    for (const auto &c : cases)
        EXPECT_EQ(fileErrorWords(c.error, c.path), c.words) << c.error;
}

} // namespace
