/*
 * Implements the same file, folder-listing and process helpers for Windows with wide-character
 * Win32 calls, converting UTF-8 paths with wideText and system text back with utf8Text. Failures
 * are reported as GetLastError codes, which ioCodeFromSystemError maps to the program's Io codes.
 * Files opened only for reading share read, write and delete access with others, so files the
 * program merely looks at stay usable elsewhere. replaceFile writes a temporary file beside the
 * target and moves it over the target; NewFile creates a temporary that keep moves to a free final
 * name, and the destructor deletes it otherwise. ReadOnlyFile and NewFile store their handle as an
 * integer and cast it back for each call.
 */
#include "system/FileErrors.h"
#include "system/Files.h"
#include "system/FolderEntries.h"
#include "system/Processes.h"
#include "system/TextWin.h"

#include <algorithm>
#include <atomic>
#include <windows.h>

namespace mendora {

// The path is not needed here, because the system codes already tell a missing file from a missing
// folder; codes with no match pass through unchanged.
int ioCodeFromSystemError(int systemError, const std::string &) {
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
        return IoFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return IoInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
        return IoTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case kNotRegularFile:
        return IoAccessDenied;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return IoDiskFull;
    default:
        return systemError;
    }
}

// FormatMessageW returns 0 on failure, which gives an empty string. Any trailing carriage returns,
// line feeds and spaces in the message are trimmed.
std::string systemErrorText(int systemError) {
    if (systemError == kNotRegularFile)
        return "not a regular file";
    wchar_t buffer[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(systemError), 0, buffer,
                                   sizeof buffer / sizeof buffer[0], nullptr);
    std::string text = utf8Text(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

namespace files {

namespace {

// What we only read, others may go on writing, rename or delete.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// OPEN_EXISTING fails rather than creating a file; the caller must close the returned handle.
HANDLE openForReading(const std::string &path) {
    return CreateFileW(wideText(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

int lastError() {
    return static_cast<int>(GetLastError());
}

} // namespace

// Attributes are read without opening the file; any attributes without the folder flag count as a
// file.
bool fileExists(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(wideText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFolder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(wideText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderIsWritable(const std::string &path) {
    // Access rights on Windows come from the folder's ACL: try it.
    std::wstring probe = wideText(path);
    if (!probe.empty() && probe.back() != L'\\' && probe.back() != L'/')
        probe += L'\\';
    // The probe name carries the process id, so separate processes do not collide. CREATE_NEW
    // never reuses an existing file, and FILE_FLAG_DELETE_ON_CLOSE removes the probe at
    // CloseHandle, which leaves the folder as it was.
    probe += L"~mendora-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Tries to create every prefix that ends at a separator or at the end of the path, e.g. "C:\a" and
// then "C:\a\b". A prefix ending in ':' names a drive, not a folder, so it is skipped. Errors are
// ignored because prefixes that already exist simply fail; only the final attribute check decides
// the result.
bool makeFolders(const std::string &path) {
    const std::wstring wide = wideText(path);
    for (std::size_t pos = 1; pos <= wide.size(); ++pos) {
        if (pos == wide.size() || wide[pos] == L'\\' || wide[pos] == L'/') {
            const std::wstring part = wide.substr(0, pos);
            if (!part.empty() && part.back() != L':')
                CreateDirectoryW(part.c_str(), nullptr);
        }
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The buffer holds 2 * MAX_PATH characters. A result of n at or above that means the value did not
// fit, which, like an unset APPDATA, gives an empty string.
std::string userConfigFolder() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH * 2);
    return (n == 0 || n >= MAX_PATH * 2) ? std::string() : utf8Text(std::wstring_view(buffer, n));
}

// The first call, with no buffer, returns the length needed including the terminator; the second
// fills the buffer and returns the length without the terminator, hence resize(n). Any failure, or
// a result that does not fit, returns the input unchanged.
std::string absolutePath(const std::string &path) {
    const std::wstring wide = wideText(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed)
        return path;
    full.resize(n);
    return utf8Text(full);
}

// Reads until ReadFile reports 0 bytes, which marks the end. content keeps whatever was read even
// when an error ends the loop, and the return is 0 or the GetLastError code.
int readWholeFile(const std::string &path, std::string &content) {
    HANDLE h = openForReading(path);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    content.clear();
    char buffer[64 * 1024];
    DWORD n = 0;
    int err = 0;
    for (;;) {
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            err = lastError();
            break;
        }
        if (n == 0)
            break;
        content.append(buffer, n);
    }
    CloseHandle(h);
    return err;
}

// Probing the existing target with write access first means the call refuses exactly what writing
// in place would refuse. The temporary is written, flushed and closed before MoveFileExW replaces
// the target. MOVEFILE_WRITE_THROUGH makes the move return only once it is on disk. On any failure
// the temporary is deleted and the target is left alone.
WriteOutcome replaceFile(const std::string &path, std::string_view content) {
    const std::wstring target = wideText(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Refuse exactly what writing in place would refuse.
        HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return {WriteStage::Create, lastError()};
        CloseHandle(probe);
    }

    // A name of our own: the process id and a serial number, created only
    // when no such file exists yet.
    static std::atomic<unsigned> serial{0};
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses existing names, so a clash moves on to the next serial; any other error,
    // or more than a hundred clashes, ends the call. Share mode 0 keeps others out while the
    // temporary is written.
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(serial++);
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const int err = lastError();
            if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt > 100)
                return {WriteStage::Create, err};
        }
    }
    WriteOutcome outcome;
    DWORD written = 0;
    // written must equal the whole size; a short write counts as a failure and takes the last
    // error code.
    if (!WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size())
        outcome = {WriteStage::Write, lastError()};
    else if (!FlushFileBuffers(h))
        outcome = {WriteStage::Write, lastError()};
    CloseHandle(h);
    if (outcome.ok() && !MoveFileExW(temp.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        outcome = {WriteStage::Create, lastError()};
    if (!outcome.ok())
        DeleteFileW(temp.c_str());
    return outcome;
}

// Opened with full sharing, so a file being written elsewhere can still be measured; size is set
// only on success.
int fileSize(const std::string &path, std::int64_t &size) {
    HANDLE h = openForReading(path);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    LARGE_INTEGER value{};
    const int err = GetFileSizeEx(h, &value) ? 0 : lastError();
    CloseHandle(h);
    if (err == 0)
        size = value.QuadPart;
    return err;
}

namespace entries {

// Searches "folder\*" with FindFirstFileExW: FindExInfoBasic skips short names, and
// FIND_FIRST_EX_LARGE_FETCH asks for larger batches. Reparse points are taken as links, so a
// linked folder becomes Other and a linked file becomes LinkToFile without a look at where it
// leads. Returns false when the search cannot start.
bool list(const std::string &folder,
          const std::function<void(const std::string &name, Kind kind)> &visit) {
    std::wstring pattern = wideText(folder);
    if (pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const bool link = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        const bool isFolder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Where a linked file leads is looked at only for the files wanted.
        const Kind kind = isFolder ? (link ? Kind::Other : Kind::Folder)
                          : link   ? Kind::LinkToFile
                                   : Kind::File;
        visit(utf8Text(name), kind);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

// FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as well, and access 0 asks only for a handle
// to query. The normalized final path has links resolved and may begin with the "\\?\" prefix; it
// is empty on any failure or when it exceeds the buffer.
std::string finalPath(const std::string &path) {
    HANDLE h = CreateFileW(wideText(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(h, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    return (n == 0 || n >= MAX_PATH * 4) ? std::string() : utf8Text(std::wstring_view(buffer, n));
}

// Deletes files only; any failure gives false.
bool remove(const std::string &path) {
    return DeleteFileW(wideText(path).c_str()) != 0;
}

} // namespace entries

namespace process {

// Hashes the UTF-8 bytes of the computer name into 8 lowercase hex digits, the same form as the
// POSIX tag. Digits are taken from the lowest nibble upward and fill the string from the right, so
// a hash of 0x1a2b3c4d gives "1a2b3c4d". After the call, length holds the name's length.
std::string machineTag() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &length);
    std::uint32_t hash = 2166136261u; // FNV-1a over the name's UTF-8
    for (const char c : utf8Text(std::wstring_view(name, length)))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char digits[] = "0123456789abcdef";
    std::string tag(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4)
        tag[static_cast<std::size_t>(i)] = digits[hash & 15];
    return tag;
}

std::uint64_t currentId() {
    return GetCurrentProcessId();
}

namespace {

// When the process was created, in 100 ns since 1601; 0 when unknown.
std::uint64_t creationOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    // Joins the two 32-bit halves into one 64-bit count.
    return std::uint64_t(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

} // namespace

std::uint64_t currentStart() {
    return creationOf(GetCurrentProcess());
}

// Ids that cannot be a DWORD are rejected, and a start of 0 on either side matches any start time.
// A process that cannot be opened counts as running only when access was denied. STILL_ACTIVE from
// GetExitCodeProcess means the process has not exited.
bool runs(std::uint64_t id, std::uint64_t start) {
    if (id == 0 || id > 0xFFFFFFFFu)
        return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!h)
        // A process this user may not look at still runs.
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool active = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    const std::uint64_t created = creationOf(h);
    CloseHandle(h);
    return active && (start == 0 || created == 0 || created == start);
}

} // namespace process

// On success the object keeps the handle as an integer and its destructor closes it; the size is
// read once, at open time.
std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::string &path, int &error) {
    HANDLE h = openForReading(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastError();
        return nullptr;
    }
    // A pipe, a console or a device has no size and no offsets to read at.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        error = kNotRegularFile;
        CloseHandle(h);
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        error = lastError();
        CloseHandle(h);
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<ReadOnlyFile>(
        new ReadOnlyFile(reinterpret_cast<std::intptr_t>(h), size.QuadPart));
}

ReadOnlyFile::~ReadOnlyFile() {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Reads in chunks of at most 1 GiB (1 << 30), since ReadFile takes a DWORD count. Reaching the end
// gives ERROR_HANDLE_EOF or 0 bytes, and both end the loop with the count read so far. For
// example, offset 0x100000005 splits into Offset 5 and OffsetHigh 1.
std::int64_t ReadOnlyFile::readAt(std::int64_t offset, void *out, std::size_t n, int &error) {
    auto *target = static_cast<unsigned char *>(out);
    std::size_t done = 0;
    while (done < n) {
        // The offset goes with each read, so no file position is shared.
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), target + done, chunk, &got, &where)) {
            const int err = lastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            error = err;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

// Uses the same naming and retries as on POSIX, with '\' added as the separator. The file is
// opened for reading and writing and shared only for reading and deletion, so others cannot write
// it meanwhile. error holds 0 or the last CreateFileW error.
std::unique_ptr<NewFile> NewFile::create(const std::string &folder, int &error,
                                         const std::string &suffix) {
    static std::atomic<unsigned> serial{0};
    const bool ends = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    const std::string prefix = folder.empty() || ends ? folder : folder + "\\";
    for (int attempt = 0;; ++attempt) {
        std::string path = prefix + newFileName(serial++, suffix);
        HANDLE h = CreateFileW(wideText(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            error = 0;
            return std::unique_ptr<NewFile>(
                new NewFile(reinterpret_cast<std::intptr_t>(h), std::move(path)));
        }
        error = lastError();
        if (!isNameTaken(error) || attempt > 100)
            return nullptr;
    }
}

// Deletes the temporary file unless keep has moved it.
NewFile::~NewFile() {
    close();
    if (!kept_)
        DeleteFileW(wideText(path_).c_str());
}

void NewFile::close() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

// Writes at offset through OVERLAPPED in pieces of at most 1 GiB, advancing by what each call
// wrote; returns 0 or the error code.
int NewFile::writeAt(std::int64_t offset, const void *data, std::size_t n) {
    const auto *bytes = static_cast<const char *>(data);
    while (n > 0) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
        where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes, chunk, &done, &where))
            return lastError();
        bytes += done;
        offset += done;
        n -= done;
    }
    return 0;
}

int NewFile::flush() {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) ? 0 : lastError();
}

int NewFile::keep(const std::string &finalPath) {
    // Closed first: a file open here cannot be renamed. Without
    // MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    close();
    if (!MoveFileExW(wideText(path_).c_str(), wideText(finalPath).c_str(), MOVEFILE_WRITE_THROUGH))
        return lastError();
    // From here on the object names the final file, so the destructor leaves it in place.
    kept_ = true;
    path_ = finalPath;
    return 0;
}

// The volume serial number and the 64-bit file index, joined as "volume:index", identify one file
// across paths. Backup semantics let folders be opened too, and an empty string comes back when
// the file cannot be opened or queried.
std::string fileIdentity(const std::string &path) {
    HANDLE h = CreateFileW(wideText(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!got)
        return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string(std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
}

// Create and move calls report a name that already exists with either of these codes, so both
// count.
bool isNameTaken(int error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

namespace {

// FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
constexpr std::int64_t kEpochDifference = 11'644'473'600LL * 10'000'000;

} // namespace

// Converts FILETIME ticks (100 ns since 1601) to nanoseconds since the Unix epoch:
// kEpochDifference is subtracted, then the result is scaled by 100. Ticks equal to
// kEpochDifference + 10 give 1000 ns.
int modificationTime(const std::string &path, std::int64_t &nanoseconds) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wideText(path).c_str(), GetFileExInfoStandard, &data))
        return lastError();
    const std::int64_t ticks = std::int64_t(data.ftLastWriteTime.dwHighDateTime) << 32 |
                               data.ftLastWriteTime.dwLowDateTime;
    nanoseconds = (ticks - kEpochDifference) * 100;
    return 0;
}

// Reverses modificationTime: the nanoseconds are divided by 100 and the epoch offset is added, so
// precision below 100 ns is dropped (1050 ns becomes 10 ticks past the epoch). Only the write time
// is set, since null leaves the creation and access times untouched; FILE_WRITE_ATTRIBUTES is the
// only access needed.
int setModificationTime(const std::string &path, std::int64_t nanoseconds) {
    HANDLE h = CreateFileW(wideText(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    const std::uint64_t ticks = static_cast<std::uint64_t>(nanoseconds / 100 + kEpochDifference);
    FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const int error = SetFileTime(h, nullptr, nullptr, &written) ? 0 : lastError();
    CloseHandle(h);
    return error;
}

} // namespace files
} // namespace mendora
