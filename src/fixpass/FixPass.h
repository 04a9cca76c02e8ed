// The check-and-fix pass: goes through the listed files in order, runs the
// per-file and overall bars in 10-byte steps of each file's size as far as
// its work has come, and ends each file's turn by doing what the
// Preferences choose for a damaged file of its kind (a repaired copy, the
// trash, or nothing) and marking its row. The files are checked and
// repaired ahead of their turns on every core (PassWork).
#pragma once

#include "fixoptions/FixOptions.h"
#include "fixpass/PassWork.h"
#include "mediacheck/Report.h"
#include "system/Files.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;

// True while a pass runs; clearing it stops the pass at its next step.
extern bool FixRunning;
// Total size of the files whose turn has ended in the current pass.
extern std::int64_t DoneBytes;

namespace mendora {

class MediaListModel;
class PassView;
using mediacheck::Disposition;

// A bar range and positions that fit 32 bits: values are divided by the
// smallest power of two that brings the maximum within range.
struct BarScale {
    int shift = 0;
    static BarScale forMaximum(std::int64_t maximum);
    int operator()(std::int64_t value) const { return static_cast<int>(value >> shift); }
};

// Makes `text` `count` random decimal digits, drawn from the program's generator.
void randomDigits(QString &text, int count);

// What the pass runs; each part may be replaced (tests, benchmarks).
struct PassEngine {
    FileChecker checker;   // default: mediacheck::checkFile
    FileRepairer repairer; // default: repair::prepareRepair
    // The Preferences' choices, read at the start of each pass (default:
    // their defaults, Auto for every kind).
    std::function<fixoptions::FixOptions()> options;
    unsigned threads = 0; // 0: as many as there are cores
};

class CheckPass : public QObject {
    Q_OBJECT
public:
    CheckPass(MediaListModel &list, PassView &view, PassEngine engine = {},
              QObject *parent = nullptr);
    ~CheckPass() override;

    // Reads the choices from the option file at `path` (a missing file gives
    // the defaults; one that cannot be read, too).
    static std::function<fixoptions::FixOptions()> optionsFrom(std::string path);

    // Runs the pass over every row listed now; returns when it has ended.
    // Does nothing while a pass is under way. A file that cannot be measured
    // or read is marked so, and the pass goes on.
    void RunCheckPass();
    // The same over the one row `rowId`, whose file, when damaged, is
    // repaired whatever the Preferences choose, a recording without its
    // index with its tracks' setup from `references` first.
    void RunCheckPass(quint64 rowId, std::vector<std::string> references);
    // Ends a running pass at its next step, also while it waits for a file's
    // work (the Stop button, closing the window), and cancels the work ahead.
    void Stop();

private:
    void RunPass(std::optional<quint64> onlyRow, std::vector<std::string> references);
    // The turn of the file at `index` of this pass's rows.
    void CheckOneFile(std::size_t index);
    std::string PathOf(int row) const;
    void Finish();
    // Serves messages until the current file's work has moved on, it has
    // ended, or 10 ms have passed.
    void WaitForWork();
    // Whether a deletion since the last look took the current row; cancels
    // the work of rows that are gone.
    bool CurrentRowGone();
    // Ends the turn of the file at `index`: what its kind's choice says,
    // done, and its row marked.
    void Dispose(std::size_t index, FileWork &work);

    MediaListModel &List;
    PassView &View;
    PassEngine Engine;
    bool Running = false; // also during the unwinding after a Stop
    std::vector<quint64> PassRows;
    std::vector<std::int64_t> Sizes;
    std::vector<std::string> SizeErrors; // why a file could not be measured
    // For a file listed more than once, the index of its first row in this
    // pass (else its own): it is checked and disposed of once, and its
    // later rows show what its first one shows.
    std::vector<std::size_t> FirstOf;
    std::vector<std::optional<std::pair<mediacheck::Finding, std::optional<Disposition>>>> Outcomes;
    std::vector<std::unique_ptr<FileWork>> Work;
    std::unique_ptr<PassWork> Workers;
    // Where copies go when a file's folder takes none: chosen once, then
    // kept for the program's run.
    std::optional<std::string> CopyFolder;
    // Ends the pass after a Stop: every verdict made so far stays on its row,
    // the turn cut short says its repair was stopped.
    void KeepVerdicts(std::size_t from);
    // The question for a folder for copies, from a worker thread.
    std::optional<std::string> AskCopyFolder(mediacheck::MediaKind kind, const std::string &why,
                                             const std::atomic<bool> &cancel);
    quint64 CurrentRow = 0;
    bool RowsRemoved = false;
    BarScale OverallScale;
    QObject Waker; // lives on this thread; workers post their wakes to it
    QTimer Tick;   // 10 ms while a file's work runs
    QEventLoop *Loop = nullptr;
};

} // namespace mendora
