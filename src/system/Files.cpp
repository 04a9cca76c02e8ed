/*
 * Finds files a name filter accepts: directly in a folder (filesIn), at any depth (filesBelow), or
 * on a worker thread (FolderSearch). FolderSearch runs filesBelow and shares its cancel flag and
 * found counter with the caller through atomics. The file also builds the temporary names NewFile
 * writes under, removes such files whose writing process no longer runs, and provides
 * MediaFileSize, which turns a size failure into an IoError. Paths are joined with the platform
 * separator, and each returned list is sorted.
 */
#include "system/Files.h"

#include "system/Errors.h"
#include "system/FileErrors.h"
#include "system/FolderEntries.h"
#include "system/Processes.h"

#include <algorithm>
#include <charconv>

namespace mendora::files {

namespace {

bool isSeparator(char c) {
    return c == kSeparator || c == '/';
}

// True when `path` lies below `folder` (both resolved).
bool liesIn(const std::string &path, const std::string &folder) {
    // The separator check keeps a sibling with a longer name from matching: for folder "/a/b",
    // "/a/b/x" lies in it but "/a/bc/x" does not. A root such as "/" already ends in a separator.
    return !folder.empty() && path.size() > folder.size() &&
           path.compare(0, folder.size(), folder) == 0 &&
           (isSeparator(folder.back()) || isSeparator(path[folder.size()]));
}

} // namespace

FolderFiles filesBelow(const std::string &folder,
                       const std::function<bool(std::string_view name)> &wanted,
                       const std::atomic<bool> *cancel, std::atomic<std::size_t> *found) {
    FolderFiles result;
    // Trailing separators go, but not the one of a root ("/", "C:\").
    std::string root = folder;
    // Example: "/a/b//" becomes "/a/b"; "/" stays because its size is 1, and "C:\" stays because
    // the character before its separator is the colon.
    while (root.size() > 1 && isSeparator(root.back()) && root[root.size() - 2] != ':')
        root.pop_back();
    const std::string finalRoot = entries::finalPath(root);
    // pending is a stack, so folders are visited depth first; the final sort makes the visiting
    // order irrelevant to the result.
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        // Cancellation is checked only between folders, so a folder being listed is finished
        // first; the partial result is still sorted and returned.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            break;
        }
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const std::string prefix = isSeparator(current.back()) ? current : current + kSeparator;
        const bool listed = entries::list(current, [&](const std::string &name,
                                                       entries::Kind kind) {
            // Folders are queued whatever their name; wanted filters files only.
            if (kind == entries::Kind::Folder) {
                pending.push_back(prefix + name);
                return;
            }
            if (kind == entries::Kind::Other || !wanted(name))
                return;
            std::string path = prefix + name;
            // A link to a file is resolved and kept only when its target lies below the resolved
            // root, so no file outside the folder is pulled in.
            if (kind == entries::Kind::LinkToFile && !liesIn(entries::finalPath(path), finalRoot))
                return;
            result.paths.push_back(std::move(path));
            if (found)
                found->fetch_add(1, std::memory_order_relaxed);
        });
        // A folder that cannot be listed is recorded and skipped, and the walk goes on with the
        // rest.
        if (!listed)
            result.unreadableFolders.push_back(current);
    }
    std::sort(result.paths.begin(), result.paths.end());
    std::sort(result.unreadableFolders.begin(), result.unreadableFolders.end());
    return result;
}

std::vector<std::string> filesIn(const std::string &folder,
                                 const std::function<bool(std::string_view name)> &wanted) {
    std::vector<std::string> paths;
    const std::string prefix =
        folder.empty() || isSeparator(folder.back()) ? folder : folder + kSeparator;
    // An empty folder lists the current folder with an empty prefix, so the results are bare
    // names; a folder that cannot be listed yields an empty list.
    entries::list(folder.empty() ? "." : folder, [&](const std::string &name, entries::Kind kind) {
        if ((kind == entries::Kind::File || kind == entries::Kind::LinkToFile) && wanted(name))
            paths.push_back(prefix + name);
    });
    std::sort(paths.begin(), paths.end());
    return paths;
}

FolderSearch::FolderSearch(std::string folder, std::function<bool(std::string_view name)> wanted,
                           std::function<void()> done)
    : worker_(
          [this, folder = std::move(folder), wanted = std::move(wanted), done = std::move(done)] {
              // The thread starts inside the initializer list; worker_ is declared after the
              // atomics and result_, so they exist before it runs. finished_ is set only after
              // result_ is written.
              result_ = filesBelow(folder, wanted, &cancel_, &found_);
              finished_.store(true);
              if (done)
                  done();
          }) {}

FolderSearch::~FolderSearch() {
    // Cancelling first lets a running walk stop at its next folder instead of finishing the whole
    // tree before the join.
    cancel();
    if (worker_.joinable())
        worker_.join();
}

std::string newFileName(unsigned serial, const std::string &suffix) {
    // Made anew each time: a child process gets an id of its own.
    return ".mendora-" + process::machineTag() + "-" + std::to_string(process::currentId()) + "-" +
           std::to_string(process::currentStart()) + "-" + std::to_string(serial) + ".part" +
           suffix;
}

namespace {

bool parseNumber(std::string_view text, std::uint64_t &value) {
    // Rejects empty text, trailing characters and values beyond the range of uint64.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Whether `name` is a temporary name of NewFile whose process is gone. Names
// of earlier versions (".mendora-<process>-<serial>.part...") tell neither
// machine nor start: they are taken as this machine's.
bool leftByAProcessGone(std::string_view name) {
    constexpr std::string_view kStart = ".mendora-";
    if (name.substr(0, kStart.size()) != kStart)
        return false;
    const std::size_t part = name.find(".part", kStart.size());
    if (part == std::string_view::npos)
        return false;
    std::vector<std::string_view> fields;
    // Splits the text between the prefix and ".part" on dashes. Example:
    // ".mendora-m1-12-345-6.part.mkv" gives m1, 12, 345 and 6.
    for (std::string_view rest = name.substr(kStart.size(), part - kStart.size());;) {
        const std::size_t dash = rest.find('-');
        fields.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos)
            break;
        rest.remove_prefix(dash + 1);
    }
    std::uint64_t id = 0, start = 0, serial = 0;
    // Four fields are the current format and must carry this machine's tag; two fields are the
    // older process-serial format, whose start stays 0. Any other count, or a number that fails to
    // parse, keeps the file.
    if (fields.size() == 4) {
        if (fields[0] != process::machineTag() || !parseNumber(fields[1], id) ||
            !parseNumber(fields[2], start) || !parseNumber(fields[3], serial))
            return false;
    } else if (fields.size() != 2 || !parseNumber(fields[0], id) ||
               !parseNumber(fields[1], serial)) {
        return false;
    }
    return !process::runs(id, start);
}

} // namespace

std::vector<std::string> removeLeftoverNewFiles(const std::string &folder) {
    std::vector<std::string> gone;
    const std::string prefix = folder.empty()               ? std::string()
                               : isSeparator(folder.back()) ? folder
                                                            : folder + kSeparator;
    std::vector<std::string> names;
    // Names are collected first and removed only after the listing ends, so nothing is deleted
    // while the folder is being read; only plain files are considered.
    entries::list(folder.empty() ? std::string(".") : folder,
                  [&](const std::string &name, entries::Kind kind) {
                      if (kind == entries::Kind::File && leftByAProcessGone(name))
                          names.push_back(name);
                  });
    // Only names whose removal succeeded are reported.
    for (const std::string &name : names)
        if (entries::remove(prefix + name))
            gone.push_back(name);
    return gone;
}

FolderFiles FolderSearch::take() {
    // Joining first makes result_ complete before it is moved out.
    if (worker_.joinable())
        worker_.join();
    return std::move(result_);
}

} // namespace mendora::files

std::int64_t MediaFileSize(const std::string &path) {
    std::int64_t size = 0;
    // A nonzero system error is mapped to a file-error code, so callers see codes such as
    // IoFileNotFound rather than raw errno or GetLastError values.
    if (const int error = mendora::files::fileSize(path, size))
        throw mendora::IoError(mendora::ioCodeFromSystemError(error, path));
    return size;
}
