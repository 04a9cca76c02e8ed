#include "fixpass/FixPass.h"

#include "fixpass/PassView.h"
#include "medialist/MediaList.h"
#include "platform/Platform.h"
#include "system/Errors.h"
#include "system/FileErrors.h"
#include "system/Random.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

bool FixRunning = false;
std::int64_t DoneBytes = 0;

namespace mendora {

using Bar = PassView::Bar;
using Action = fixoptions::Disposal::Action;

BarScale BarScale::forMaximum(std::int64_t maximum) {
    BarScale scale;
    while ((maximum >> scale.shift) > std::numeric_limits<int>::max())
        ++scale.shift;
    return scale;
}

void randomDigits(QString &text, int count) {
    text.resize(count);
    for (QChar &c : text)
        c = QChar(u'0' + randomBelow(10));
}

CheckPass::CheckPass(MediaListModel &list, PassView &view, PassEngine engine, QObject *parent)
    : QObject(parent), List(list), View(view), Engine(std::move(engine)) {
    if (!Engine.checker)
        Engine.checker = [](const std::string &path, const mediacheck::CheckControl &control) {
            return mediacheck::checkFile(path, control);
        };
    if (!Engine.repairer)
        Engine.repairer = repair::prepareRepair;
    if (!Engine.options)
        Engine.options = [] { return fixoptions::FixOptions{}; };
    // Rows deleted while the pass serves messages: looked at in the turn's
    // next round, at once when it waits.
    const auto removed = [this] {
        RowsRemoved = true;
        if (Loop)
            Loop->quit();
    };
    connect(&List, &QAbstractItemModel::rowsRemoved, this, removed);
    connect(&List, &QAbstractItemModel::modelReset, this, removed);
    Tick.setInterval(10);
    connect(&Tick, &QTimer::timeout, this, [this] {
        if (Loop)
            Loop->quit();
    });
}

CheckPass::~CheckPass() {
    Workers.reset();
}

std::function<fixoptions::FixOptions()> CheckPass::optionsFrom(std::string path) {
    return [path] {
        try {
            return fixoptions::loadFixOptions(path);
        } catch (const std::exception &) {
            // Choices that cannot be read are taken as the defaults, which
            // make copies and change no file.
            return fixoptions::FixOptions{};
        }
    };
}

void CheckPass::Stop() {
    FixRunning = false;
    if (Workers)
        Workers->cancelAll();
    if (Loop)
        Loop->quit();
}

std::string CheckPass::PathOf(int row) const {
    // The "Directory" and "File" texts of the row together.
    return std::string(List.fullPath(row));
}

std::optional<std::string> CheckPass::AskCopyFolder(mediacheck::MediaKind kind,
                                                    const std::string &why,
                                                    const std::atomic<bool> &cancel) {
    // Asked on this thread, where the view lives; the worker waits for the
    // answer, or until its work is cancelled (then the question, if it has
    // not been shown yet, is not shown at all).
    struct Question {
        std::mutex mutex;
        std::condition_variable answered;
        bool wanted = true, done = false;
        std::optional<std::string> folder;
    };
    const auto question = std::make_shared<Question>();
    QMetaObject::invokeMethod(
        &Waker,
        [this, question, kind, why] {
            {
                const std::lock_guard lock(question->mutex);
                if (!question->wanted)
                    return;
            }
            std::optional<std::string> folder = View.chooseCopyFolder(kind, why);
            {
                const std::lock_guard lock(question->mutex);
                question->folder = std::move(folder);
                question->done = true;
            }
            question->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(question->mutex);
    while (!question->done && !cancel.load())
        question->answered.wait_for(lock, std::chrono::milliseconds(50));
    question->wanted = false;
    return question->done ? question->folder : std::nullopt;
}

void CheckPass::KeepVerdicts(std::size_t from) {
    for (std::size_t i = from; i < PassRows.size() && i < Work.size(); ++i) {
        const int row = List.rowOfId(PassRows[i]);
        if (row < 0 || Outcomes[i])
            continue;
        if (FirstOf[i] != i) {
            if (const auto &outcome = Outcomes[FirstOf[i]]) {
                List.setFinding(row, outcome->first);
                if (outcome->second)
                    List.setDisposition(row, *outcome->second);
            }
            continue;
        }
        FileWork &work = *Work[i];
        if (!work.checked.load())
            continue;
        Outcomes[i].emplace(*work.finding, std::nullopt);
        List.setFinding(row, *work.finding);
        // The turn that was cut short: its repair was stopped.
        if (i == from && work.finding->verdict == mediacheck::Verdict::Damaged &&
            work.disposal.action == Action::Repair) {
            repair::Result stopped;
            stopped.details = "not repaired: stopped";
            Outcomes[i]->second = repair::repairDisposition(*work.finding, stopped, work.path);
            List.setDisposition(row, *Outcomes[i]->second);
        }
    }
}

void CheckPass::Finish() {
    FixRunning = false;
    Tick.stop();
    if (Workers)
        CopyFolder = Workers->copyFolder();
    View.hidePanel();
    // The work still running is of no more use: cancelled, and its threads
    // waited for once the panel is gone. Copies not kept go with it.
    Workers.reset();
    Work.clear();
    Running = false;
}

void CheckPass::RunCheckPass() {
    RunPass(std::nullopt, {});
}

void CheckPass::RunCheckPass(quint64 rowId, std::vector<std::string> references) {
    RunPass(rowId, std::move(references));
}

void CheckPass::RunPass(std::optional<quint64> onlyRow, std::vector<std::string> references) {
    if (Running)
        return;
    Running = true;
    View.setFileLabel(std::string());
    FixRunning = true;
    // The rows of this pass: those listed now, by id, so that rows deleted or
    // added while it runs do not disturb it.
    PassRows.clear();
    PassRows.reserve(static_cast<std::size_t>(List.rowCount()));
    // Every listed file, where a recording without its index may find a
    // file of the same camera.
    auto listedPaths = std::make_shared<std::vector<std::string>>();
    for (int row = 0; row < List.rowCount(); ++row) {
        listedPaths->push_back(PathOf(row));
        if (!onlyRow || List.rowId(row) == *onlyRow)
            PassRows.push_back(List.rowId(row));
    }
    View.showPanel();
    try {
        View.setBarPosition(Bar::File, 0);
        View.setBarPosition(Bar::Overall, 0);
        // Measuring serves no messages, so every row is still there. A file
        // that cannot be measured counts as 0 bytes; its turn says why.
        std::int64_t overall = 0;
        Sizes.assign(PassRows.size(), 0);
        SizeErrors.assign(PassRows.size(), std::string());
        FirstOf.assign(PassRows.size(), 0);
        Outcomes.assign(PassRows.size(), std::nullopt);
        std::map<std::string, std::size_t> listed;
        Work.clear();
        for (std::size_t i = 0; i < PassRows.size(); ++i) {
            auto work = std::make_unique<FileWork>();
            work->path = PathOf(List.rowOfId(PassRows[i]));
            work->request.others = listedPaths;
            work->request.references = references;
            work->repairAnyway = onlyRow.has_value();
            FirstOf[i] = i;
            if (const int error = files::fileSize(work->path, Sizes[i])) {
                // Worded as the checker words a file it cannot open.
                Sizes[i] = 0;
                SizeErrors[i] = fileErrorWords(error, work->path);
                work->cancel.store(true);
            } else if (const std::string identity = files::fileIdentity(work->path);
                       !identity.empty()) {
                // A file listed again (under the same name or another) is
                // done at its first row only.
                FirstOf[i] = listed.emplace(identity, i).first->second;
                if (FirstOf[i] != i)
                    work->cancel.store(true);
            }
            overall += Sizes[i];
            Work.push_back(std::move(work));
        }
        OverallScale = BarScale::forMaximum(overall);
        View.setBarMaximum(Bar::Overall, OverallScale(overall));
        Workers = std::make_unique<PassWork>(
            Work, Engine.checker, Engine.repairer, Engine.options(),
            Engine.threads ? Engine.threads : PassWork::defaultThreads(),
            [this] {
                // Queued to this thread; dropped if the waker is gone by then.
                QMetaObject::invokeMethod(
                    &Waker,
                    [this] {
                        if (Loop)
                            Loop->quit();
                    },
                    Qt::QueuedConnection);
            },
            CopyFolder,
            [this](mediacheck::MediaKind kind, const std::string &why,
                   const std::atomic<bool> &cancel) { return AskCopyFolder(kind, why, cancel); });
        for (std::size_t i = 0; i < PassRows.size(); ++i) {
            if (List.rowOfId(PassRows[i]) < 0) {
                Work[i]->cancel.store(true);
                continue;
            }
            Workers->turnAt(i);
            View.setBarPosition(Bar::File, 0);
            CheckOneFile(i);
            if (!FixRunning) {
                KeepVerdicts(i);
                break;
            }
        }
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
}

bool CheckPass::CurrentRowGone() {
    if (!RowsRemoved)
        return false;
    RowsRemoved = false;
    // The work of deleted rows is of no more use.
    for (std::size_t i = 0; i < PassRows.size() && i < Work.size(); ++i)
        if (!Work[i]->finished.load() && List.rowOfId(PassRows[i]) < 0)
            Work[i]->cancel.store(true);
    return List.rowOfId(CurrentRow) < 0;
}

void CheckPass::WaitForWork() {
    QEventLoop loop;
    QEventLoop *const outer = Loop;
    Loop = &loop;
    loop.exec();
    Loop = outer;
}

void CheckPass::CheckOneFile(std::size_t index) {
    CurrentRow = PassRows[index];
    const std::string path = PathOf(List.rowOfId(CurrentRow));
    View.setFileLabel(path);
    if (index == 0)
        DoneBytes = 0;
    const std::int64_t size = Sizes[index];
    const BarScale fileScale = BarScale::forMaximum(size);
    View.setBarMaximum(Bar::File, fileScale(size));
    FileWork &work = *Work[index];
    if (!SizeErrors[index].empty()) {
        List.setFinding(List.rowOfId(CurrentRow), mediacheck::unreadableFinding(SizeErrors[index]));
        return;
    }
    if (FirstOf[index] != index) {
        // The same file as an earlier row: what was found and done there.
        View.setBarPosition(Bar::File, fileScale(size / 10 * 10));
        View.setBarPosition(Bar::Overall, OverallScale(DoneBytes + size / 10 * 10));
        if (const auto &outcome = Outcomes[FirstOf[index]]) {
            const int row = List.rowOfId(CurrentRow);
            List.setFinding(row, outcome->first);
            if (outcome->second)
                List.setDisposition(row, *outcome->second);
        }
        DoneBytes += size;
        return;
    }
    // The bars move in whole 10-byte steps, up to 10 x (size div 10), as far
    // as the file's work has come: at once to where the check is, then
    // again from 0 as its repair goes on.
    const std::int64_t last = size / 10 * 10;
    std::int64_t shown = -1;
    bool repairShown = false, done = false;
    Tick.start();
    for (;;) {
        const bool finished = work.finished.load();
        const int repairing = work.repairing.load();
        std::int64_t at = std::min(work.judged.load(), size);
        if (repairing >= 0) {
            if (!repairShown)
                shown = -1;
            repairShown = true;
            at = size * repairing / 1000;
        }
        const std::int64_t step = finished ? last : std::min(at / 10 * 10, last);
        if (step != shown) {
            shown = step;
            View.setBarPosition(Bar::File, fileScale(step));
            View.setBarPosition(Bar::Overall, OverallScale(DoneBytes + step));
        }
        QCoreApplication::processEvents();
        if (!FixRunning || CurrentRowGone())
            break;
        if (finished) {
            done = true;
            break;
        }
        WaitForWork();
    }
    Tick.stop();
    if (done)
        Dispose(index, work);
    DoneBytes += size;
}

void CheckPass::Dispose(std::size_t index, FileWork &work) {
    // Cancelled work has no verdict: the row keeps its picture.
    if (!work.finding)
        return;
    const int row = List.rowOfId(PassRows[index]);
    const mediacheck::Finding finding = *work.finding;
    List.setFinding(row, finding);
    Outcomes[index].emplace(finding, std::nullopt);
    if (finding.verdict != mediacheck::Verdict::Damaged)
        return;
    Disposition d;
    switch (work.disposal.action) {
    case Action::Repair: {
        repair::Result r;
        if (work.repaired)
            r = repair::keepRepair(std::move(*work.repaired), work.request);
        else
            r.details = "not repaired: stopped";
        d = repair::repairDisposition(finding, r, work.path);
        break;
    }
    case Action::Trash:
        if (const std::string why = platform::trash().moveToTrash(work.path); why.empty())
            d = mediacheck::trashedDisposition(finding, work.path);
        else
            d = mediacheck::notTrashedDisposition(finding, why);
        break;
    case Action::Ignore:
        d = mediacheck::ignoredDisposition(finding);
        break;
    }
    Outcomes[index]->second = d;
    List.setDisposition(row, std::move(d));
}

} // namespace mendora
