// mendora-check's arguments, output lines and exit status, over a checker of
// the test's own; and the real program over a real file.
#include "checkcommand/CheckCommand.h"
#include "support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mendora::mediacheck;
namespace repair = mendora::repair;
using mendora::test::makeMedia;
using mendora::test::readBytes;
using mendora::test::TempDir;
using mendora::test::writeBytes;

namespace {

// This holds the command's exit status and the whole text it wrote to standard output and standard
// error.
struct CommandRun {
    int status;
    std::string out, err;
};

// runCheckCommand writes to FILE pointers, so output goes to real files in a temporary folder.
// Without options it gets a default CheckCommandOptions, as the usage, help and version cases use.
CommandRun run(const std::vector<std::string> &arguments, CheckCommandOptions options = {}) {
    TempDir folder;
    std::FILE *out = std::fopen(folder.file("out").c_str(), "w+");
    std::FILE *err = std::fopen(folder.file("err").c_str(), "w+");
    const int status = runCheckCommand(arguments, out, err, std::move(options));
    // Both files are closed before they are read back, so any buffered output has reached them.
    std::fclose(out);
    std::fclose(err);
    return {status, readBytes(folder.file("out")), readBytes(folder.file("err"))};
}

// Findings by file name; later names take longer, so that with several at
// once the first ones finish last.
Checker fakeChecker() {
    // The map is ordered a, b, c, d. The sleep is 40 - 10 * index, so a.avi takes 40 ms, b.mp3 30,
    // c.asx 20 and d.wav 10. With several jobs, a.avi therefore finishes last.
    return [](const std::string &path) -> std::optional<Finding> {
        static const std::map<std::string, Finding> findings = {
            {"a.avi", intactFinding("fine")},
            {"b.mp3", damagedFinding("ends at 70 %", "ends at 70 % of its declared length")},
            {"c.asx", unsupportedFinding("not a media file", "not a media file")},
            {"d.wav", unreadableFinding("Input/output error")},
        };
        const auto it = findings.find(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(
            it == findings.end() ? 0 : 40 - 10 * std::distance(findings.begin(), it)));
        // An unknown name throws, and the command turns the exception's text into an unreadable
        // line, as the "--" case shows.
        if (it == findings.end())
            throw std::runtime_error("no such case");
        return it->second;
    };
}

TEST(CheckCommand, LinesInArgumentOrderAndTheExitStatus) {
    // Each case's status follows from the mix of verdicts. All intact gives 0. Unsupported with
    // nothing damaged or unreadable gives 3. Any damaged or unreadable file gives 1, even beside
    // an unsupported one.
    const struct {
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {{"a.avi"}, 0},          {{"a.avi", "c.asx"}, 3}, {{"a.avi", "b.mp3", "c.asx"}, 1},
        {{"b.mp3", "d.wav"}, 1}, {{"c.asx", "d.wav"}, 1},
    };
    // Each line is the verdict, a tab, the detail, a tab and the path. A damaged line uses
    // damagedFinding's second, longer text.
    const std::map<std::string, std::string> lines = {
        {"a.avi", "intact\tfine\ta.avi\n"},
        {"b.mp3", "damaged\tends at 70 % of its declared length\tb.mp3\n"},
        {"c.asx", "unsupported\tnot a media file\tc.asx\n"},
        {"d.wav", "unreadable\tInput/output error\td.wav\n"},
    };
    // With 4 jobs, a.avi's 40 ms makes it finish after the others, yet its line must still come
    // first.
    for (const unsigned jobs : {1u, 4u}) {
        for (const auto &c : cases) {
            std::string expected;
            for (const std::string &f : c.files)
                expected += lines.at(f);
            // The options are given as jobs, checker and repairer. Without progressLine, standard
            // error stays empty.
            const CommandRun r = run(c.files, {jobs, fakeChecker(), {}});
            EXPECT_EQ(r.out, expected) << jobs;
            EXPECT_EQ(r.status, c.status) << expected;
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(CheckCommand, WrongArgumentsAndOptions) {
    const CommandRun none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Usage: mendora-check"), std::string::npos);
    EXPECT_EQ(none.out, "");
    // The unknown option is rejected before any file is checked, so nothing is written to standard
    // output.
    const CommandRun unknown = run({"--fast", "a.avi"}, {0, fakeChecker(), {}});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("wrong argument '--fast'"), std::string::npos);
    EXPECT_EQ(unknown.out, "") << "nothing is checked";
    // Zero jobs, a value that is not a number and 99999 each give status 2.
    for (const char *jobs : {"0", "x", "99999"})
        EXPECT_EQ(run({"--jobs", jobs, "a.avi"}, {0, fakeChecker(), {}}).status, 2) << jobs;
    const CommandRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: mendora-check"), std::string::npos);
    const CommandRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the first line of the version text is compared.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
              std::string("mendora-check (Mendora Pro) ") + MENDORA_VERSION);
    // After "--" a name that looks like an option is a file; "-j 2" is taken.
    const CommandRun dashed = run({"-j", "2", "--", "--help"}, {0, fakeChecker(), {}});
    EXPECT_EQ(dashed.out, "unreadable\tno such case\t--help\n");
    EXPECT_EQ(dashed.status, 1);
}

// At a terminal, one line on standard error says how far the run has come,
// redrawn in place and cleared before each result; the results' lines stay
// as they are. Without a terminal, nothing.
TEST(CheckCommand, ProgressLineAtATerminal) {
    CheckCommandOptions options{1, fakeChecker(), {}};
    const std::vector<std::string> files = {"a.avi", "b.mp3", "c.asx", "d.wav"};
    const CommandRun quiet = run(files, options);
    // progressLine is forced on rather than taken from a terminal. With redraws every 5 ms against
    // checks of 10 to 40 ms, the line is drawn several times during the run.
    options.progressLine = true;
    options.progressEvery = std::chrono::milliseconds(5);
    const CommandRun shown = run(files, options);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(shown.out, quiet.out);
    EXPECT_EQ(shown.status, quiet.status);
    // "\r" returns to the start of the line and "\x1b[K" erases to its end. The first drawing
    // shows 0 done, before any result.
    EXPECT_NE(shown.err.find("\r\x1b[K0 of 4 done, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" MB/s, a.avi"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("of 4 done, "), std::string::npos);
    EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << "the line is cleared at the end";
    EXPECT_EQ(shown.err.find('\n'), std::string::npos) << "one line, redrawn in place";
}

TEST(CheckCommand, TheProgramOverARealFile) {
    TempDir folder;
    const std::string wav = folder.file("tone.wav");
    // makeMedia returns an empty string on success. Here it makes a one-second 8 kHz sine tone.
    ASSERT_EQ(makeMedia(wav, "-f lavfi -i sine=sample_rate=8000 -t 1"), "");
    const std::string command = std::string(MENDORA_CHECK_PROGRAM) + " " + wav + " " +
                                folder.file("missing.wav") + " >" + folder.file("out") + " 2>" +
                                folder.file("err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // The missing file is unreadable, so the whole run exits with 1.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readBytes(folder.file("out")), "intact\tdecoded to the end without errors\t" + wav +
                                                 "\nunreadable\tFile not found\t" +
                                                 folder.file("missing.wav") + "\n");
    EXPECT_EQ(readBytes(folder.file("err")), "") << "no progress line into a file";
}

// With --repair: a repaired file's line names its copy; the strategy of
// the file's kind is asked for; the exit status is 0 when every damaged
// file was repaired.
TEST(CheckCommand, RepairLinesAndStatus) {
    // The list is filled under the mutex because the repairer may be called from several threads.
    std::vector<repair::Request> asked;
    std::mutex mutex;
    const Repairer repairer = [&](const repair::Request &request, const Finding &) {
        const std::lock_guard lock(mutex);
        asked.push_back(request);
        repair::Result r;
        if (request.path == "b.mp3") {
            r.outcome = repair::Result::Outcome::Repaired;
            r.copy = "b (repaired).mp3";
            r.details = "rebuilt: kept 90 of 100 packets (90 %)";
            r.keptPercent = 90;
        } else {
            r.details = "not repaired: Skip damaged: the copy is still damaged";
        }
        return r;
    };
    // Music mode 2, fill "FF8000" and output folder "/o" should all reach the request for b.mp3.
    CommandRun r = run({"--repair", "--music-mode", "2", "--fill", "FF8000", "--out", "/o", "a.avi",
                        "b.mp3", "c.asx"},
                       {1, fakeChecker(), repairer});
    // A repaired line joins "damaged: ", the finding's short text, "; " and the repair details,
    // then adds the path and the copy.
    EXPECT_EQ(r.out,
              "intact\tfine\ta.avi\n"
              "repaired\tdamaged: ends at 70 %; rebuilt: kept 90 of 100 packets (90 %)\tb.mp3\t"
              "b (repaired).mp3\n"
              "unsupported\tnot a media file\tc.asx\n");
    // b.mp3 was repaired, so c.asx's unsupported verdict alone decides the status.
    EXPECT_EQ(r.status, 3) << "a file not judged";
    EXPECT_EQ(run({"--repair", "a.avi", "b.mp3"}, {1, fakeChecker(), repairer}).status, 0);
    // asked collects requests across both runs. Both are for b.mp3, so asked[0] carries the first
    // run's options.
    ASSERT_EQ(asked.size(), 2u) << "only the damaged file is repaired";
    EXPECT_EQ(asked[0].mode, 2);
    EXPECT_EQ(asked[0].kind, MediaKind::Music);
    // The fill text is read as hexadecimal.
    EXPECT_EQ(asked[0].fill, 0xFF8000u);
    EXPECT_EQ(asked[0].folder, "/o");

    // A damaged file left so keeps the status 1 and says why.
    const Checker damagedVideo = [](const std::string &) -> std::optional<Finding> {
        return damagedFinding("data near 40 %", "damaged data near 40 %");
    };
    // In JSON, a file that is not repaired has null copy and kept. Its detail joins the finding's
    // long text with the repairer's details.
    r = run({"--repair", "--json", "x.avi"}, {1, damagedVideo, repairer});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"action\": \"not repaired\", \"copy\": null, \"kept\": null"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("damaged data near 40 %; not repaired: Skip damaged"), std::string::npos)
        << r.out;

    // Each of these gives status 2: video mode 14, music mode 0, picture mode 3, a fill that is
    // not six hex digits or has letters that are not hex, and "--out" with no value.
    for (const std::vector<std::string> &wrong :
         std::vector<std::vector<std::string>>{{"--video-mode", "14", "a.avi"},
                                               {"--music-mode", "0", "a.avi"},
                                               {"--picture-mode", "3", "a.avi"},
                                               {"--fill", "12345", "a.avi"},
                                               {"--fill", "GG0000", "a.avi"},
                                               {"--out"}})
        EXPECT_EQ(run(wrong, {1, fakeChecker(), repairer}).status, 2) << wrong[0];
}

// A file named twice, or under another name, is checked and repaired once;
// every line of it says the same.
TEST(CheckCommand, AFileNamedTwiceIsDoneOnce) {
    TempDir folder;
    // The file is created so that both spellings name one existing file.
    writeBytes(folder.file("b.mp3"), "ID3");
    const std::string other = folder.path() + "/./b.mp3";
    std::mutex mutex;
    int checks = 0, repairs = 0;
    CheckCommandOptions options;
    // Three jobs could check all three names at once, yet the counts must stay at one.
    options.jobs = 3;
    options.checker = [&](const std::string &) -> std::optional<Finding> {
        const std::lock_guard lock(mutex);
        ++checks;
        return damagedFinding("ends at 70 %", "ends at 70 % of its declared length");
    };
    // The copy is named from the request's path. All three lines below show the first spelling's
    // copy, so the request used that spelling.
    options.repairer = [&](const repair::Request &request, const Finding &) {
        const std::lock_guard lock(mutex);
        ++repairs;
        repair::Result r;
        r.outcome = repair::Result::Outcome::Repaired;
        r.copy = request.path + ".copy";
        r.details = "rebuilt";
        return r;
    };
    const CommandRun r =
        run({"--repair", folder.file("b.mp3"), other, folder.file("b.mp3")}, std::move(options));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(repairs, 1);
    const std::string line = "damaged: ends at 70 %; rebuilt\t";
    const std::string copy = "\t" + folder.file("b.mp3") + ".copy\n";
    EXPECT_EQ(r.out, "repaired\t" + line + folder.file("b.mp3") + copy + "repaired\t" + line +
                         other + copy + "repaired\t" + line + folder.file("b.mp3") + copy);
    EXPECT_EQ(r.status, 0);
}

// A repair killed while it writes its copy leaves the temporary file; a
// check in that folder leaves it too; the next repair into that folder
// removes it. The originals stay as they were.
TEST(CheckCommand, AKilledRepairsLeftoverGoesWithTheNextCopy) {
    TempDir folder;
    const std::string avi = folder.file("long.avi"), mp3 = folder.file("tone.mp3");
    // A 30-second 640 x 480 video is large enough that its re-encode is still writing when it is
    // killed.
    ASSERT_EQ(makeMedia(avi, "-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i "
                             "sine=sample_rate=44100 -t 30 -c:v mpeg4 -q:v 2 -c:a mp2"),
              "");
    ASSERT_EQ(makeMedia(mp3, "-f lavfi -i sine=sample_rate=22050 -t 3 -c:a libmp3lame"), "");
    // Cutting each file to two thirds, for example 300000 bytes to 200000, leaves both damaged.
    for (const std::string &path : {avi, mp3}) {
        std::string bytes = readBytes(path);
        bytes.resize(bytes.size() * 2 / 3);
        writeBytes(path, bytes);
    }
    const std::string aviBytes = readBytes(avi), mp3Bytes = readBytes(mp3);
    // Part files are those whose names start with the repair's temporary prefix and contain
    // ".part".
    const auto partFiles = [&] {
        std::vector<std::string> parts;
        for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind(".mendora-", 0) == 0 &&
                entry.path().filename().string().find(".part") != std::string::npos)
                parts.push_back(entry.path().filename().string());
        return parts;
    };
    // Re-encode, the slowest: killed once its copy has begun to grow.
    const pid_t child = ::fork();
    // The child sends its output to /dev/null and replaces itself with the program. _exit(127)
    // ends it without running the parent's exit handlers if exec fails.
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(MENDORA_CHECK_PROGRAM, MENDORA_CHECK_PROGRAM, "--repair", "--video-mode", "5",
                avi.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    bool begun = false;
    // The loop polls every 5 ms, up to 6000 times (30 s), until a part file passes 100000 bytes.
    // The error_code overload keeps file_size from throwing.
    for (int i = 0; i < 6000 && !begun; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const std::string &part : partFiles()) {
            std::error_code error;
            if (std::filesystem::file_size(folder.file(part), error) > 100000)
                begun = true;
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(begun) << "the repair wrote no copy to be killed in";
    const std::vector<std::string> left = partFiles();
    ASSERT_EQ(left.size(), 1u);

    // A check writes no copy: the leftover stays.
    CommandRun r = run({avi, mp3});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(partFiles(), left);
    // A repair into that folder removes it.
    r = run({"--repair", mp3});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(partFiles().empty());
    EXPECT_TRUE(std::filesystem::exists(folder.file("tone (repaired).mp3")));
    // Only the mp3 was repaired, so no copy of the video exists. The originals below must match
    // their bytes from before the kill.
    EXPECT_FALSE(std::filesystem::exists(folder.file("long (repaired).avi")));
    EXPECT_EQ(readBytes(avi), aviBytes);
    EXPECT_EQ(readBytes(mp3), mp3Bytes);
}

// The program repairs a real file into a copy that it then calls intact.
TEST(CheckCommand, TheProgramRepairsARealFile) {
    TempDir folder;
    const std::string mp3 = folder.file("tone.mp3");
    ASSERT_EQ(makeMedia(mp3, "-f lavfi -i sine=sample_rate=22050 -t 3 -c:a libmp3lame"), "");
    const std::string bytes = readBytes(mp3);
    writeBytes(mp3, bytes.substr(0, bytes.size() * 2 / 3));
    const std::string copy = folder.file("tone (repaired).mp3");
    // The lambda returns the exit code, or -1 when the program did not exit normally.
    const auto runProgram = [&](const std::string &arguments) {
        const std::string command =
            std::string(MENDORA_CHECK_PROGRAM) + " " + arguments + " >" + folder.file("out");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Paths are single-quoted for the shell. The output line must end with the original path and
    // then its copy.
    EXPECT_EQ(runProgram("--repair '" + mp3 + "'"), 0);
    const std::string line = readBytes(folder.file("out"));
    EXPECT_TRUE(line.starts_with("repaired\t")) << line;
    EXPECT_TRUE(line.ends_with("\t" + mp3 + "\t" + copy + "\n")) << line;
    // Checking the copy alone must give status 0 and an intact line.
    EXPECT_EQ(runProgram("'" + copy + "'"), 0);
    EXPECT_TRUE(readBytes(folder.file("out")).starts_with("intact\t"));
}

} // namespace
