/*
 * Checks each listed file on worker threads ahead of the pass's turn and, when it is damaged,
 * repairs it as its kind's choice says. Workers take files in list order from the shared `next_`
 * counter under `mutex_`, held back by the window that `turnAt` moves. Each worker fills the
 * file's FileWork, then sets `finished` and calls the `finished` callback. A repair refused by its
 * own folder goes through `folderForCopies`, where `question_` lets one worker ask while the
 * others wait for its answer. The destructor cancels all work, sets `stopping_` and joins the
 * workers.
 */
#include "fixpass/PassWork.h"

#include <algorithm>
#include <exception>

namespace mendora {

using mediacheck::MediaKind;

namespace {

// The page of the Preferences that a kind's choice is on, and the length of
// its mode list.
fixoptions::Disposal disposalFor(const fixoptions::FixOptions &options, MediaKind kind) {
    // Any kind other than Music or Picture takes the video page's choice.
    switch (kind) {
    case MediaKind::Music:
        return fixoptions::disposalOf(options.music, fixoptions::kMusicModes);
    case MediaKind::Picture:
        return fixoptions::disposalOf(options.image, fixoptions::kImageModes);
    default:
        return fixoptions::disposalOf(options.video, fixoptions::kVideoModes);
    }
}

} // namespace

PassWork::PassWork(std::vector<std::unique_ptr<FileWork>> &work, FileChecker checker,
                   FileRepairer repairer, fixoptions::FixOptions options, unsigned threads,
                   std::function<void()> finished, std::optional<std::string> copyFolder,
                   CopyFolderAsker askFolder)
    : work_(work), checker_(std::move(checker)), repairer_(std::move(repairer)), options_(options),
      threads_(std::max(threads, 1u)), finished_(std::move(finished)),
      copyFolder_(std::move(copyFolder)), askFolder_(std::move(askFolder)) {
    // A folder chosen before this pass counts as the answer, so no worker asks again.
    if (copyFolder_)
        question_ = Question::Answered;
    // Never more workers than files: 8 threads over 3 files start 3 workers, and an empty list
    // starts none.
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads_, work_.size()));
    // Each file's decoders take the threads the other checks leave.
    decoderThreads_ = mediacheck::decoderThreadsFor(threads_, n);
    for (unsigned i = 0; i < n; ++i)
        workers_.emplace_back([this] { run(); });
}

PassWork::~PassWork() {
    cancelAll();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

unsigned PassWork::defaultThreads() {
    return std::max(std::thread::hardware_concurrency(), 1u);
}

void PassWork::turnAt(std::size_t index) {
    {
        const std::lock_guard lock(mutex_);
        // std::max keeps the turn from moving back when an earlier index comes in.
        turn_ = std::max(turn_, index);
    }
    wake_.notify_all();
}

void PassWork::cancelAll() {
    // Only flags are set; running checks and repairs see them through their cancel pointers, and
    // the notify wakes a worker waiting for the folder question.
    for (const auto &work : work_)
        work->cancel.store(true);
    wake_.notify_all();
}

std::optional<std::string> PassWork::copyFolder() {
    const std::lock_guard lock(mutex_);
    return copyFolder_;
}

std::optional<std::string> PassWork::folderForCopies(MediaKind kind, const std::string &why,
                                                     const std::atomic<bool> &cancel) {
    std::unique_lock lock(mutex_);
    // Another worker asks already: its answer is this one's too.
    wake_.wait(lock, [&] { return question_ != Question::Asking || cancel.load(); });
    // Waiting ends on an answer, on this file's cancel, or when the asker gave up; only an
    // Answered question hands out a folder.
    if (question_ == Question::Answered || cancel.load() || !askFolder_)
        return question_ == Question::Answered ? copyFolder_ : std::nullopt;
    question_ = Question::Asking;
    lock.unlock();
    std::optional<std::string> folder = askFolder_(kind, why, cancel);
    lock.lock();
    // A question cut short by a Stop is no answer.
    if (cancel.load() && !folder) {
        question_ = Question::NotAsked;
    } else {
        question_ = Question::Answered;
        copyFolder_ = std::move(folder);
    }
    lock.unlock();
    wake_.notify_all();
    return copyFolder_;
}

void PassWork::run() {
    for (;;) {
        FileWork *work = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] {
                // The start window: with 4 workers and turn 0, files 0 to 15 may start, and file
                // 16 waits for turnAt(1).
                return stopping_ || (next_ < work_.size() && next_ < turn_ + kAhead * threads_);
            });
            if (stopping_)
                return;
            work = work_[next_++].get();
        }
        doWork(*work);
        // This is set after cancelled or empty work too, so a turn that waits for this file always
        // sees it end.
        work->finished.store(true);
        if (finished_)
            finished_();
    }
}

void PassWork::doWork(FileWork &work) {
    // Work cancelled before it starts leaves `finding` empty.
    if (work.cancel.load())
        return;
    mediacheck::CheckControl control;
    control.cancel = &work.cancel;
    control.progress = [&work](std::int64_t bytes) { work.judged.store(bytes); };
    control.decoderThreads = decoderThreads_;
    std::optional<mediacheck::Finding> finding;
    try {
        finding = checker_(work.path, control);
    } catch (const std::exception &e) {
        // A throwing checker gives an unreadable finding, so the pass goes on.
        finding = mediacheck::unreadableFinding(e.what());
    }
    if (work.cancel.load() || !finding)
        return;
    // The verdict is made, and what its kind's choice does with it: they
    // stay, whatever happens to the rest (nothing writes them after this).
    const bool damaged = finding->verdict == mediacheck::Verdict::Damaged;
    const MediaKind kind = repair::repairKindOf(work.path, *finding);
    if (damaged) {
        work.disposal = disposalFor(options_, kind);
        // A forced repair replaces a Trash or Nothing choice and runs in Auto mode. A Repair
        // choice keeps its own mode.
        if (work.repairAnyway && work.disposal.action != fixoptions::Disposal::Action::Repair) {
            work.disposal.action = fixoptions::Disposal::Action::Repair;
            work.disposal.mode = repair::kAuto;
        }
    }
    work.finding = std::move(finding);
    // `checked` is set only after `finding` is written, so a reader that sees the flag also sees
    // the finding.
    work.checked.store(true);
    if (!damaged || work.disposal.action != fixoptions::Disposal::Action::Repair)
        return;
    repair::Request &r = work.request;
    r.path = work.path;
    r.kind = kind;
    r.mode = work.disposal.mode;
    r.fill = work.disposal.fill;
    r.cancel = &work.cancel;
    r.progress = [&work](int permille) { work.repairing.store(permille); };
    const auto attempt = [&] {
        work.repairing.store(0);
        try {
            work.repaired = repairer_(r, *work.finding);
        } catch (const std::exception &e) {
            // A throwing repairer gives a failed result whose details carry the message.
            repair::PreparedRepair failed;
            failed.result.details = std::string("not repaired: ") + e.what();
            work.repaired = std::move(failed);
        }
    };
    attempt();
    // The file's own folder takes no copy (a disc, a read-only share): the
    // folder chosen for copies, asked for once a pass.
    if (work.repaired->result.folderRefused && !work.cancel.load()) {
        // Retried once, into the chosen folder.
        if (auto folder = folderForCopies(kind, work.repaired->result.details, work.cancel)) {
            r.folder = *folder;
            attempt();
        } else if (!work.cancel.load()) {
            work.repaired->result.details += "; no other folder was chosen for the copies";
        }
    }
    // The kept request no longer holds a callback that writes into `work`.
    r.progress = nullptr;
}

} // namespace mendora
