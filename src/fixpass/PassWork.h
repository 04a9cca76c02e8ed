// The work of a pass done ahead of each file's turn: as many files as there
// are cores are checked, and the damaged ones repaired as their kind's
// choice asks, at once and in list order, on worker threads. The file whose
// turn runs waits for its own work only. Nothing here touches the list or
// the window; a repair's copy stays under its temporary name until the
// file's turn keeps it, so that work a Stop makes useless leaves nothing.
#pragma once

#include "fixoptions/FixOptions.h"
#include "mediacheck/MediaCheck.h"
#include "repair/Repair.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mendora {

// Judges one file; the pass's default is mediacheck::checkFile.
using FileChecker = std::function<std::optional<mediacheck::Finding>(
    const std::string &path, const mediacheck::CheckControl &control)>;
// Makes a damaged file's copy without naming it; the default is
// repair::prepareRepair.
using FileRepairer = std::function<repair::PreparedRepair(const repair::Request &request,
                                                          const mediacheck::Finding &finding)>;

// Asked on a worker thread, once a pass, for a folder where copies may go
// when a file's own folder takes none (`why` says what refused it); blocks
// until answered, or returns nothing at once when `cancel` is set.
using CopyFolderAsker = std::function<std::optional<std::string>(
    mediacheck::MediaKind kind, const std::string &why, const std::atomic<bool> &cancel)>;

// One file's work. The pass fills in the path; the worker the rest, which
// the pass reads once `finished` is set (the finding once `checked` is).
struct FileWork {
    std::string path;
    // Bytes of the file judged, and the repair's thousandths (-1: none runs).
    std::atomic<std::int64_t> judged{0};
    std::atomic<int> repairing{-1};
    std::atomic<bool> checked{false};
    std::atomic<bool> finished{false};
    // Set from the user-interface thread: the work is of no more use.
    std::atomic<bool> cancel{false};

    // The check's verdict and, for a damaged file, what its kind's choice
    // does with it: there once `checked` is set, also when the work is
    // cancelled afterwards; nothing when the check itself was cancelled.
    std::optional<mediacheck::Finding> finding;
    fixoptions::Disposal disposal;
    repair::Request request; // the repair's, for keeping its copy
    // Repaired when damaged, whatever its kind's choice (the user asked).
    bool repairAnyway = false;
    std::optional<repair::PreparedRepair> repaired;
};

class PassWork {
public:
    // Starts `threads` workers over `work`, in order: as many files at once
    // as there are workers, none more than kAhead times as many ahead of the
    // turn (so that results and copies not yet kept stay few). `finished`
    // is called on a worker thread whenever a file's work has ended.
    // A file whose folder takes no copy is repaired into `copyFolder` when
    // one was chosen before, else into the folder `askFolder` answers (asked
    // once for the whole pass).
    PassWork(std::vector<std::unique_ptr<FileWork>> &work, FileChecker checker,
             FileRepairer repairer, fixoptions::FixOptions options, unsigned threads,
             std::function<void()> finished, std::optional<std::string> copyFolder = {},
             CopyFolderAsker askFolder = {});
    // Cancels what still runs and waits for the workers.
    ~PassWork();
    PassWork(const PassWork &) = delete;
    PassWork &operator=(const PassWork &) = delete;

    static constexpr std::size_t kAhead = 4;

    // The file at `index` has its turn now: work further past it may start.
    void turnAt(std::size_t index);
    // Cancels every file's work (Stop, the window closing).
    void cancelAll();

    // As many workers as the machine has cores.
    static unsigned defaultThreads();

    // The folder chosen for copies, when one was.
    std::optional<std::string> copyFolder();

private:
    void run();
    void doWork(FileWork &work);
    // Where copies go when a file's folder takes none: the folder chosen, or
    // nothing when none was (the question is asked once, by the first worker
    // that needs it; the others wait for its answer).
    std::optional<std::string> folderForCopies(mediacheck::MediaKind kind, const std::string &why,
                                               const std::atomic<bool> &cancel);

    std::vector<std::unique_ptr<FileWork>> &work_;
    FileChecker checker_;
    FileRepairer repairer_;
    fixoptions::FixOptions options_;
    unsigned threads_;
    unsigned decoderThreads_ = 1; // for each file's decoders
    std::function<void()> finished_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t next_ = 0; // the next file to start
    std::size_t turn_ = 0;
    bool stopping_ = false;
    // The folder for copies: chosen, being asked for, or declined this pass.
    std::optional<std::string> copyFolder_;
    CopyFolderAsker askFolder_;
    enum class Question { NotAsked, Asking, Answered } question_ = Question::NotAsked;
    std::vector<std::thread> workers_;
};

} // namespace mendora
