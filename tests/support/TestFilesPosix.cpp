/*
 * Test helpers for POSIX systems: a temporary folder that deletes itself, raw byte reads and
 * writes, and permission changes. They also make media with ffmpeg, cached by a hash of its
 * arguments, and run shell commands. A callback can run in a forked child with root rights
 * dropped. Some helpers throw std::runtime_error, makeMedia and runCommand return an empty string
 * on success or the failing text, and runUnprivileged returns whatever text its child sends
 * through a pipe.
 */
#include "support/TestFiles.h"

#include <filesystem>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mendora::test {

namespace {

// Depth first. lstat means a symlink is unlinked and never followed, and a path that no longer
// exists simply returns.
void removeTree(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        // Given owner rights first, so a folder a test locked down can still be listed and
        // emptied.
        if (DIR *dir = ::opendir(path.c_str())) {
            while (dirent *entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    removeTree(path + "/" + name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

} // namespace

// Uses TMPDIR when it is set and not empty, otherwise /tmp. mkdtemp replaces the XXXXXX in place,
// so it needs a writable, NUL-terminated buffer.
TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mendora-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp creates the folder with mode 0700. It is opened to all users so a child running
    // under another user id can create files in it.
    path_ = buffer.data();
    ::chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
    removeTree(path_);
}

// A missing or unreadable file reads as an empty string rather than throwing.
std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Binary mode, so CRLF bytes land unchanged; any old content is truncated.
void writeBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat, so a dangling symlink still counts as existing.
bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void makeReadOnly(const std::string &path) {
    if (::chmod(path.c_str(), 0444) != 0)
        throw std::runtime_error("cannot make " + path + " read-only");
}

void makeFolder(const std::string &path) {
    if (::mkdir(path.c_str(), 0777) != 0)
        throw std::runtime_error("cannot make " + path);
}

std::string makeMedia(const std::string &path, const std::string &arguments) {
    // Returns empty when ffmpeg exits with status 0, otherwise the command itself for the failure
    // message.
    const auto ffmpeg = [&](const std::string &to) {
        const std::string command = "ffmpeg -v error -y " + arguments + " '" + to + "' </dev/null";
        return std::system(command.c_str()) == 0 ? std::string() : command;
    };
    // The same media for the same arguments, made once per build: kept in
    // the build's folder (or the one $MENDORA_TEST_MEDIA names), under a hash
    // of the arguments and the extension that picks the format.
    const char *cache = std::getenv("MENDORA_TEST_MEDIA");
    if (!cache || !*cache)
        cache = MENDORA_TEST_MEDIA_DIR;
    const std::size_t dot = path.find_last_of('.');
    const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    // The extension is hashed with the arguments, so the same arguments for .mp4 and .wav are
    // cached separately.
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const char c : arguments + "|" + extension)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    std::filesystem::create_directories(cache);
    const std::string kept = std::string(cache) + "/" + std::to_string(hash) + extension;
    std::error_code error;
    if (!std::filesystem::exists(kept)) {
        // Made under a name of its own and renamed, so that no test takes a
        // half-written file.
        const std::string making = kept + "." + std::to_string(::getpid()) + extension;
        if (std::string failed = ffmpeg(making); !failed.empty())
            return failed;
        // If the rename fails, the copy below fails too, and its error is what gets returned.
        std::filesystem::rename(making, kept, error);
    }
    std::filesystem::copy_file(kept, path, std::filesystem::copy_options::overwrite_existing,
                               error);
    // An empty string means the copy is in place.
    return error ? "cannot copy " + kept + ": " + error.message() : std::string();
}

std::string runCommand(const std::string &command) {
    // All output is discarded; only the exit status decides success.
    const std::string quiet = "( " + command + " ) </dev/null >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0 ? std::string() : command;
}

// ftruncate extends the file without writing data, so even a large size takes little disk space
// where the filesystem keeps holes. Returns the path for use in calls.
std::string makeSparseFile(const std::string &path, std::int64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        throw std::runtime_error("cannot make " + path);
    ::close(fd);
    return path;
}

// Sorted and joined by single spaces, e.g. "a.mp4 b.txt". A missing or empty folder gives "".
std::string listFolder(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto &name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

std::string runUnprivileged(const std::function<std::string()> &body, long fileSizeLimit) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        // setgroups and setgid must come before setuid, since after setuid the process may no
        // longer change its groups. This runs only when the effective user is root.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            result = "could not drop privileges";
        } else {
            if (fileSizeLimit > 0) {
                // Exceeding RLIMIT_FSIZE sends SIGXFSZ. With the signal ignored, the write fails
                // with an error instead of killing the child.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                             static_cast<rlim_t>(fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            try {
                result = body();
            } catch (const std::exception &e) {
                result = e.what();
            } catch (...) {
                result = "unknown exception";
            }
        }
        const char *p = result.data();
        size_t left = result.size();
        // Loops because a pipe write may accept only part of the text.
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    // Reads until end of file, which comes once the child exits. The parent closed its own write
    // end first, or end of file would never arrive.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // The child is reaped; its exit status is not used, only the text it sent.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

} // namespace mendora::test
