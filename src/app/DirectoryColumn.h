// The list's "Directory" column: the folder part of each path and, while the
// "Result" column lies out of sight (at the designed window size the three
// columns before it take the list's whole width), the row's result in the
// room the folder's text leaves, right-aligned, so that what a pass found and
// did can be read without scrolling sideways. A wider window shows the
// Result column, and the Directory column shows folders alone again.
#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace mendora {

class DirectoryColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    DirectoryColumnDelegate(QTreeView &view, int resultColumn);

    // Whether the Result column is too far out of sight to be read (less
    // than kReadableWidth of it in the viewport).
    bool resultOutOfSight() const;
    static constexpr int kReadableWidth = 120;

    // How a cell `cellWidth` wide shares its room between a folder text and a
    // result text of natural widths `folder` and `result`: the widths each
    // gets (the result is given most, the folder at least a third, each cut
    // with an ellipsis when it gets less than it needs).
    struct Split {
        int folder, result;
    };
    static Split split(int cellWidth, int folder, int result);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QTreeView &view_;
    int resultColumn_;
};

} // namespace mendora
