/*
 * Implements the POSIX side of the file, folder-listing and process helpers on top of open, stat,
 * read, pwrite and related calls. Failures are reported as raw errno values, which
 * ioCodeFromSystemError and systemErrorText turn into the program's Io codes and messages.
 * replaceFile writes whole contents to a uniquely named temporary file beside the target, syncs
 * it, and renames it over the target, so readers see either the old or the complete new file.
 * NewFile follows a similar create-then-keep path, but keep refuses to take a final name that
 * already exists. ReadOnlyFile reads by offset, so one object holds no shared file position. The
 * process helpers pair a process id with its start time, so a reused id is not taken for the same
 * process.
 */
#include "system/FileErrors.h"
#include "system/Files.h"
#include "system/FolderEntries.h"
#include "system/Processes.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora {

namespace {

// The folder that holds `path`, for looking at it with stat.
std::string folderPart(const std::string &path) {
    // A start of 0 means the path has no folder part, which is read as the current folder ".";
    // otherwise the prefix up to that start is kept.
    const std::size_t start = files::fileNameStart(path);
    return start == 0 ? std::string(".") : path.substr(0, start);
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure reads as
// not a folder.
bool isFolder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Maps errno values to the program's Io codes, using a few Windows error numbers where no Io code
// fits, so both platforms report alike. ENOENT is split by looking at the parent folder: if it
// exists, only the file is missing (IoFileNotFound); otherwise the path itself is unusable
// (IoInvalidFilename). For example, "/tmp/x" with /tmp present gives IoFileNotFound, and "/nope/x"
// gives IoInvalidFilename.
int ioCodeFromSystemError(int systemError, const std::string &path) {
    switch (systemError) {
    case ENOENT:
        return isFolder(folderPart(path)) ? IoFileNotFound : IoInvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG:
        return IoInvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return IoAccessDenied;
    case EMFILE:
    case ENFILE:
        return IoTooManyOpenFiles;
    case ENOSPC:
        return IoDiskFull;
    case ELOOP:
        return IoInvalidFilename;
    case EIO:
        return 23; // Windows' "data error": a medium that cannot be read
    case EBUSY:
    case ETXTBSY:
        return 32; // Windows' sharing violation
    case kNotRegularFile:
        return IoAccessDenied;
    default:
        break;
    }
    // Any value not mapped above passes through unchanged, except one that happens to equal one of
    // these Io codes. That value is moved up by 1000 so it cannot be read as the Io code: if errno
    // equals IoDiskFull, the result is 1000 + IoDiskFull.
    switch (systemError) {
    case IoInvalidFilename:
    case IoTooManyOpenFiles:
    case IoAccessDenied:
    case IoReadBeyondEnd:
    case IoDiskFull:
    case IoInvalidNumericInput:
        return 1000 + systemError;
    default:
        return systemError;
    }
}

// kNotRegularFile is the program's own code, not an errno, so it is given its own text before
// strerror is consulted.
std::string systemErrorText(int systemError) {
    if (systemError == kNotRegularFile)
        return "not a regular file";
    return std::strerror(systemError);
}

namespace files {

// True for anything stat reaches that is not a folder, with links followed, so a device or a pipe
// also counts.
bool fileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isFolder(const std::string &path) {
    return mendora::isFolder(path);
}

// Adding an entry to a folder needs both write and search (execute) permission on it, hence W_OK |
// X_OK; access checks these for the real user.
bool folderIsWritable(const std::string &path) {
    return isFolder(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Creates each missing ancestor, from the shortest prefix up, cutting at every '/' and finally at
// the full path. pos starts at 1, so a leading '/' never yields an empty prefix: "a/b/c" tries
// "a", "a/b", then "a/b/c". EEXIST is tolerated because another process may create the same folder
// in the meantime. Only the final isFolder check decides the result, so a file standing in the way
// yields false.
bool makeFolders(const std::string &path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (!isFolder(part) && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return isFolder(path);
}

// XDG_CONFIG_HOME is used only when it holds an absolute path; otherwise the result is
// $HOME/.config, which becomes "/.config" when HOME is unset.
std::string userConfigFolder() {
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

// A relative path is joined to the current folder as plain text, with "." and ".." parts and links
// left as they are. If getcwd fails, the path comes back unchanged.
std::string absolutePath(const std::string &path) {
    if (!path.empty() && path.front() == '/')
        return path;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return path;
    std::string folder = buffer;
    if (folder.back() != '/')
        folder += '/';
    return folder + path;
}

// Returns 0 with the bytes in content, or the errno of the failing open or read. content is
// cleared only after open succeeds, so a failed open leaves it untouched, while a failed read
// leaves the partial data in it. A read interrupted by EINTR is retried.
int readWholeFile(const std::string &path, std::string &content) {
    // Non-blocking, so that a named pipe in place of a file cannot hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    content.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

namespace {

// A symbolic link stays a link: the file it points at is the one replaced.
std::string resolvedTarget(const std::string &path) {
    // Only a path that is itself a link is resolved; if realpath fails, for example on a dangling
    // link, the path is used as given.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
    }
    return path;
}

// Loops because write may take fewer bytes than asked. A zero-byte write is reported as ENOSPC, so
// the loop cannot spin without progress.
int writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? ENOSPC : errno;
        content.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// Syncs the folder so that the entry changed by a rename or link reaches the disk; failures are
// ignored because the file data itself was already synced.
void syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Writes content to a fresh temporary file beside the target, syncs it, then renames it over the
// target, so the target holds either the old or the complete new content. The stage in the result
// tells whether creating or renaming failed (Create) or writing, syncing or closing failed
// (Write). On any failure the temporary is unlinked and the target is left as it was.
WriteOutcome replaceFile(const std::string &path, std::string_view content) {
    const std::string target = resolvedTarget(path);
    struct stat old {};
    // exists decides later whether the old permissions and owner are copied to the new file.
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            return {WriteStage::Create, EISDIR};
        // The file must be writable in place; opening it without truncating
        // tells exactly that and changes nothing.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            return {WriteStage::Create, errno};
        ::close(probe);
    }

    // Each name combines the process id with a serial shared by all calls in this process, so
    // parallel calls and separate processes get distinct names, e.g. "notes.txt.~4242-0" for pid
    // 4242. O_EXCL refuses a name that already exists; after more than a hundred such clashes, the
    // EEXIST is returned.
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            return {WriteStage::Create, errno};
    }
    // Both results are ignored, so a user who may not change the owner still gets the file
    // replaced; the '!' only silences the unused-result warning on fchown.
    if (exists) {
        // Keep the old file's permissions and, where allowed, its owner.
        (void)::fchmod(fd, old.st_mode & 07777);
        (void)!::fchown(fd, old.st_uid, old.st_gid);
    }

    WriteOutcome outcome;
    if (int err = writeAll(fd, content))
        outcome = {WriteStage::Write, err};
    else if (::fsync(fd) != 0)
        outcome = {WriteStage::Write, errno};
    // close can report a deferred write error, so it counts as well, but only when nothing failed
    // before, which keeps the first error.
    if (::close(fd) != 0 && outcome.ok())
        outcome = {WriteStage::Write, errno};
    // rename replaces the target in one step only within one file system, which is why the
    // temporary is created in the target's own folder.
    if (outcome.ok() && ::rename(temp.c_str(), target.c_str()) != 0)
        outcome = {WriteStage::Create, errno};
    if (!outcome.ok()) {
        ::unlink(temp.c_str());
        return outcome;
    }
    // The folder holding the target is synced so the renamed entry itself reaches the disk.
    syncFolder(folderPart(target));
    return outcome;
}

// Opens the file rather than only calling stat, so the same errors as for reading apply;
// O_NONBLOCK keeps a pipe from blocking the open. size is written only on success.
int fileSize(const std::string &path, std::int64_t &size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int err = ::fstat(fd, &st) == 0 ? 0 : errno;
    // A folder is no file to measure (opening one fails on Windows too).
    if (err == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    ::close(fd);
    if (err == 0)
        size = static_cast<std::int64_t>(st.st_size);
    return err;
}

namespace entries {

// Calls visit once per entry, skipping "." and "..", and returns false only when the folder cannot
// be opened. Some file systems give DT_UNKNOWN for d_type, so lstat fills in the type in that
// case. A link becomes LinkToFile only when stat through it finds a regular file; links to
// folders, dangling links and everything else become Other.
bool list(const std::string &folder,
          const std::function<void(const std::string &name, Kind kind)> &visit) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::lstat((prefix + name).c_str(), &st) == 0)
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        Kind kind = Kind::Other;
        if (type == DT_DIR)
            kind = Kind::Folder;
        else if (type == DT_REG)
            kind = Kind::File;
        else if (type == DT_LNK && ::stat((prefix + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            kind = Kind::LinkToFile;
        visit(name, kind);
    }
    ::closedir(dir);
    return true;
}

// Returns the absolute path with links and "." or ".." resolved, or an empty string when realpath
// fails, e.g. for a missing file.
std::string finalPath(const std::string &path) {
    std::string resolved;
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    return resolved;
}

// unlink removes files and links but not folders; any failure gives false.
bool remove(const std::string &path) {
    return ::unlink(path.c_str()) == 0;
}

} // namespace entries

namespace process {

// Hashes the host name into 8 lowercase hex digits. The buffer is zeroed and gethostname is given
// one byte less, so the name stays terminated even if it is truncated; a failed call hashes the
// empty name.
std::string machineTag() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char *c = name; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    char tag[9];
    std::snprintf(tag, sizeof tag, "%08x", hash);
    return tag;
}

std::uint64_t currentId() {
    return static_cast<std::uint64_t>(::getpid());
}

namespace {

// When the process started, in clock ticks after the machine's start (the
// 22nd field of /proc/<id>/stat); 0 when that cannot be read.
std::uint64_t startOf(std::uint64_t id) {
    std::ifstream in("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The name in parentheses may hold spaces; the fields after it do not.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // The text after ')' begins with field 3, so counting starts at 3 and the twentieth token read
    // is field 22; a line that is too short yields 0.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

} // namespace

std::uint64_t currentStart() {
    return startOf(currentId());
}

// Reports whether the process with this id still runs and, when both start times are known,
// whether it is the one that began at start. kill with signal 0 only checks the process: EPERM
// means it exists but belongs to another user, so only ESRCH counts as gone. An unknown start time
// on either side (0) is accepted as a match, and ids above INT_MAX cannot be a pid_t, so they are
// rejected.
bool runs(std::uint64_t id, std::uint64_t start) {
    if (id == 0 || id > static_cast<std::uint64_t>(INT_MAX))
        return false;
    if (::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH)
        return false;
    // The id may have gone to a process that started later.
    const std::uint64_t now = startOf(id);
    return start == 0 || now == 0 || now == start;
}

} // namespace process

// On success error is 0 and the object owns the descriptor, which the destructor closes; the size
// is taken once, at open time. A folder gives EISDIR, and a pipe, device or other non-regular file
// gives kNotRegularFile, so readers only get files that have a size and offsets. open is retried
// on EINTR.
std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::string &path, int &error) {
    // Non-blocking, so that a named pipe in place of a file cannot hang the
    // reader; reading one then fails.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    error = ::fstat(fd, &st) != 0  ? errno
            : S_ISDIR(st.st_mode)  ? EISDIR
            : !S_ISREG(st.st_mode) ? kNotRegularFile
                                   : 0;
    if (error != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ReadOnlyFile>(
        new ReadOnlyFile(fd, static_cast<std::int64_t>(st.st_size)));
}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(static_cast<int>(handle_));
}

// Returns the number of bytes read, fewer than n only at the end of the file, or -1 with error
// set. pread takes the offset on each call, so reads on one object do not disturb each other:
// offset 100 and n 50 on a 120-byte file return 20.
std::int64_t ReadOnlyFile::readAt(std::int64_t offset, void *out, std::size_t n, int &error) {
    auto *target = static_cast<unsigned char *>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(static_cast<int>(handle_), target + done, n - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Creates a file named by newFileName in folder (the current folder when folder is empty) and
// opens it for reading and writing. O_EXCL refuses an existing name, and EEXIST retries with the
// next serial, up to just over a hundred times. The destructor deletes the file unless keep
// succeeds.
std::unique_ptr<NewFile> NewFile::create(const std::string &folder, int &error,
                                         const std::string &suffix) {
    static std::atomic<unsigned> serial{0};
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (int attempt = 0;; ++attempt) {
        std::string path = prefix + newFileName(serial++, suffix);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            error = 0;
            return std::unique_ptr<NewFile>(new NewFile(fd, std::move(path)));
        }
        if (errno != EEXIST || attempt > 100) {
            error = errno;
            return nullptr;
        }
    }
}

// Unlinks the temporary file unless keep has moved it to its final name.
NewFile::~NewFile() {
    close();
    if (!kept_)
        ::unlink(path_.c_str());
}

// Setting the handle to -1 means a second call, for example from the destructor after keep, does
// nothing.
void NewFile::close() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

// Writes all n bytes at offset, looping over partial pwrite calls and EINTR; returns 0 or the
// errno.
int NewFile::writeAt(std::int64_t offset, const void *data, std::size_t n) {
    const auto *bytes = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t done =
            ::pwrite(static_cast<int>(handle_), bytes, n, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += done;
        offset += done;
        n -= static_cast<std::size_t>(done);
    }
    return 0;
}

// fsync pushes the written data to the device; returns 0 or the errno.
int NewFile::flush() {
    return ::fsync(static_cast<int>(handle_)) == 0 ? 0 : errno;
}

// Gives the file the name finalPath only when no entry of that name exists, returning EEXIST (see
// isNameTaken) when the name is taken, or another errno.
int NewFile::keep(const std::string &finalPath) {
    // A hard link gives the final name only when it is free (rename would
    // replace a file of that name); then the temporary name goes.
    if (::link(path_.c_str(), finalPath.c_str()) == 0) {
        ::unlink(path_.c_str());
    } else {
        // File systems without hard links (FAT, exFAT, some shares): a
        // rename that refuses to replace, where the system has one, else a
        // rename after a look that the name is free.
        const int linkError = errno;
        // Only errors meaning that the file system has no hard links lead to the fallbacks; any
        // other error, such as EEXIST for a taken name, is returned as it is.
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS &&
            linkError != EMLINK)
            return linkError;
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) !=
            0) {
            // EINVAL, ENOSYS or EOPNOTSUPP mean the no-replace rename is not available here, so
            // lstat checks that the name is free before a plain rename moves the file.
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return errno;
            struct stat st {};
            if (::lstat(finalPath.c_str(), &st) == 0)
                return EEXIST;
            if (::rename(path_.c_str(), finalPath.c_str()) != 0)
                return errno;
        }
    }
    // From here on the object names the final file, so the destructor keeps it. The handle is
    // closed and the folder is synced so the new entry persists.
    kept_ = true;
    path_ = finalPath;
    close();
    syncFolder(folderPart(finalPath));
    return 0;
}

// EEXIST is what O_EXCL opens and keep report for a name that already exists.
bool isNameTaken(int error) {
    return error == EEXIST;
}

// Device and inode numbers, joined as "dev:ino", identify one file across different paths and hard
// links. Links are followed, and an empty string comes back when stat fails.
std::string fileIdentity(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Gives nanoseconds since the Unix epoch: 1 s and 5 ns become 1000000005.
int modificationTime(const std::string &path, std::int64_t &nanoseconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    nanoseconds = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return 0;
}

// UTIME_OMIT leaves the access time untouched, so only the modification time is set, following
// links. For example, 1500000000 ns becomes 1 s and 500000000 ns.
int setModificationTime(const std::string &path, std::int64_t nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    times[1].tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

} // namespace files
} // namespace mendora
