/*
 * Keeps the program-wide entry array and a four-column Qt table model in step, and adds free
 * helpers for the notice about unreadable folders and for whole-row selection. Changes made
 * through the model are wrapped in begin/end calls or followed by dataChanged, so attached views
 * redraw the affected cells. The Num column shows row+1, so a removal also renumbers every row
 * after the first one removed. Each entry takes its id from a counter that only grows, which keeps
 * ids ascending in row order and lets rowOfId binary-search them. selectedRows produces the
 * sorted, repeat-free row lists that removeRowsAt expects.
 */
#include "medialist/MediaList.h"

#include "mediacheck/Formats.h"
#include "qttext/QtText.h"
#include "system/Files.h"
#include "system/Text.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <string>
#include <vector>

std::vector<tListType> MediaEntries;

void deldata(int index, int count) {
    // There is no range check, so index + count must not pass the end; the caller tells the views
    // about the removal.
    MediaEntries.erase(MediaEntries.begin() + index, MediaEntries.begin() + index + count);
}

namespace mendora {

const char *const kMediaFileFilter = mediacheck::mediaFileFilter().c_str();

bool isMediaFileName(std::string_view name) {
    return mediacheck::isMediaName(name);
}

MediaListModel::MediaListModel(QObject *parent) : QAbstractTableModel(parent) {
    // The list starts empty with every run of the program.
    MediaEntries.clear();
}

void MediaListModel::setPictures(std::vector<QIcon> icons) {
    icons_ = std::move(icons);
    // Only the Num column carries pictures, so only that column is redrawn; an empty list emits
    // nothing because index(-1, …) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, ColumnNum), index(rowCount() - 1, ColumnNum),
                         {Qt::DecorationRole});
}

int MediaListModel::rowCount(const QModelIndex &parent) const {
    // A flat table has no child rows, so any valid parent gets zero.
    return parent.isValid() ? 0 : static_cast<int>(MediaEntries.size());
}

int MediaListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

std::string_view MediaListModel::fileText(int row) const {
    // The view points into FullPath and stays valid only while the entry is neither removed nor
    // moved.
    return files::splitPath(entry(row).FullPath).second;
}

std::string_view MediaListModel::directoryText(int row) const {
    return files::splitPath(entry(row).FullPath).first;
}

QVariant MediaListModel::data(const QModelIndex &index, int role) const {
    // Indexes from a stale view can point past the end after a removal; they get an empty value
    // instead of reading outside the array.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColumnNum:
            // The number follows the position and not the id, so removing row 2 of 5 turns the old
            // "4" into "3".
            return QString::number(index.row() + 1);
        case ColumnFile:
            return qtText(fileText(index.row()));
        case ColumnDirectory:
            return qtText(directoryText(index.row()));
        case ColumnResult:
            return qtText(result(index.row()));
        }
    } else if (role == Qt::ToolTipRole) {
        // The tooltip shows on every column, and an empty text gives no tooltip at all.
        const std::string_view text = details(index.row());
        if (!text.empty())
            return qtText(text);
    } else if (role == Qt::DecorationRole && index.column() == ColumnNum) {
        const int picture = entry(index.row()).picture;
        // A negative index, one past the icon list, or a list not yet set by setPictures shows no
        // picture.
        if (picture >= 0 && static_cast<std::size_t>(picture) < icons_.size())
            return icons_[static_cast<std::size_t>(picture)];
    }
    return {};
}

QVariant MediaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const headers[ColumnCount] = {"Num", "File", "Directory", "Result"};
    // Sections outside 0..3 get a null variant.
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(headers[section])
                                                 : QVariant();
}

Qt::ItemFlags MediaListModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void MediaListModel::appendFiles(const std::vector<std::string> &paths) {
    if (paths.empty())
        return;
    const int n = rowCount();
    // With 3 rows and 2 paths, the views are told about rows 3..4 before the entries exist.
    beginInsertRows({}, n, n + static_cast<int>(paths.size()) - 1);
    MediaEntries.reserve(MediaEntries.size() + paths.size());
    for (const std::string &path : paths)
        MediaEntries.push_back({path, PicturePending, nextId_++, std::nullopt, std::nullopt});
    endInsertRows();
}

void MediaListModel::removeRowsAt(const std::vector<int> &rows) {
    if (rows.empty())
        return;
    // Contiguous runs, removed from the last so earlier indexes stay valid.
    std::vector<std::pair<int, int>> runs;
    // Consecutive rows merge into one run: {2,3,4,9} gives (2,4) and (9,9), and removal takes 9
    // first, then 2..4.
    for (int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    // Few runs: remove each, so the view keeps its place. Many runs: compact
    // the array in one sweep, which stays linear however scattered they are.
    if (runs.size() <= 64) {
        // Each removal goes from the back, so a run's indexes are still those of the original list
        // when it is removed.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            beginRemoveRows({}, it->first, it->second);
            deldata(it->first, it->second - it->first + 1);
            endRemoveRows();
        }
    } else {
        beginResetModel();
        std::size_t kept = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < MediaEntries.size(); ++i) {
            // This single sweep matches rows in step with i, so it skips the right entries only
            // when rows is ascending with no repeats.
            if (next < rows.size() && static_cast<std::size_t>(rows[next]) == i) {
                ++next;
                continue;
            }
            if (kept != i)
                MediaEntries[kept] = std::move(MediaEntries[i]);
            ++kept;
        }
        MediaEntries.resize(kept);
        endResetModel();
    }
    // Every later row has a new number.
    if (const int first = rows.front(); first < rowCount())
        emit dataChanged(index(first, ColumnNum), index(rowCount() - 1, ColumnNum),
                         {Qt::DisplayRole});
}

int MediaListModel::rowOfId(quint64 id) const {
    // The binary search relies on ids ascending in row order, which holds because appends take
    // nextId_++ and removals keep the order.
    const auto it =
        std::lower_bound(MediaEntries.begin(), MediaEntries.end(), id,
                         [](const tListType &entry, quint64 value) { return entry.id < value; });
    return (it != MediaEntries.end() && it->id == id) ? static_cast<int>(it - MediaEntries.begin())
                                                      : -1;
}

void MediaListModel::setPicture(int row, int picture) {
    MediaEntries[static_cast<std::size_t>(row)].picture = picture;
    const QModelIndex cell = index(row, ColumnNum);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

int MediaListModel::pictureOf(mediacheck::Verdict verdict) {
    switch (verdict) {
    case mediacheck::Verdict::Intact:
        return PictureDone;
    case mediacheck::Verdict::Damaged:
    case mediacheck::Verdict::Unreadable:
        return PictureDamaged;
    case mediacheck::Verdict::Unsupported:
        return PictureNotChecked;
    }
    return PictureNotChecked;
}

void MediaListModel::setFinding(int row, mediacheck::Finding finding) {
    tListType &e = MediaEntries[static_cast<std::size_t>(row)];
    // The picture is read from finding before it is moved away below.
    e.picture = pictureOf(finding.verdict);
    e.finding = std::move(finding);
    // A disposition from an earlier pass no longer matches the new finding, so it is cleared.
    e.disposition.reset();
    emit dataChanged(index(row, ColumnNum), index(row, ColumnResult),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void MediaListModel::setDisposition(int row, Disposition disposition) {
    tListType &e = MediaEntries[static_cast<std::size_t>(row)];
    // Any other kind keeps the picture the verdict set.
    if (disposition.kind == Disposition::Kind::Repaired)
        e.picture = PictureRepaired;
    else if (disposition.kind == Disposition::Kind::Trashed)
        e.picture = PictureTrashed;
    e.disposition = std::move(disposition);
    emit dataChanged(index(row, ColumnNum), index(row, ColumnResult),
                     {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

std::string_view MediaListModel::result(int row) const {
    const tListType &e = entry(row);
    // A disposition overrides the finding's text; with neither, the result is empty.
    if (e.disposition)
        return e.disposition->result;
    return e.finding ? std::string_view(e.finding->summary) : std::string_view();
}

std::string_view MediaListModel::details(int row) const {
    const tListType &e = entry(row);
    if (e.disposition)
        return e.disposition->details;
    return e.finding ? std::string_view(e.finding->details) : std::string_view();
}

mediacheck::ReportRow MediaListModel::reportRow(int row) const {
    // The report counts rows from 1, as the Num column does.
    return mediacheck::reportRowOf(row + 1, std::string(fullPath(row)), finding(row),
                                   disposition(row));
}

std::string unreadableFoldersNotice(const std::vector<std::string> &folders) {
    constexpr std::size_t kNamed = 5;
    const std::size_t n = folders.size();
    // For 7 folders this gives "7 folders …", five names, then "and 2 more"; an empty list still
    // gives "0 folders …" with no names.
    std::string text =
        n == 1 ? "1 folder could not be read; its files were not added:"
               : std::to_string(n) + " folders could not be read; their files were not added:";
    for (std::size_t i = 0; i < std::min(n, kNamed); ++i)
        text += "\n" + folders[i];
    if (n > kNamed)
        text += "\nand " + std::to_string(n - kNamed) + " more";
    return text;
}

namespace {

QItemSelection allRows(const QAbstractItemModel &model) {
    const int rows = model.rowCount();
    // An empty model gives an empty selection, because index(-1, …) would be invalid.
    if (rows == 0)
        return {};
    return QItemSelection(model.index(0, 0), model.index(rows - 1, model.columnCount() - 1));
}

} // namespace

void selectAllRows(QItemSelectionModel &selection) {
    selection.select(allRows(*selection.model()),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void invertRowSelection(QItemSelectionModel &selection) {
    // Toggle flips each row, so selected rows become unselected and the rest become selected.
    selection.select(allRows(*selection.model()),
                     QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

std::vector<int> selectedRows(const QItemSelectionModel &selection) {
    std::vector<int> rows;
    // Several ranges can cover the same row, for example one per column, so the rows are sorted
    // and made unique afterwards.
    for (const QItemSelectionRange &range : selection.selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace mendora
