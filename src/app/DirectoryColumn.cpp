#include "app/DirectoryColumn.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <algorithm>

namespace mendora {

namespace {

constexpr int kPadding = 3; // at both ends of the cell, as the style's text margin
constexpr int kGap = 12;    // between the folder and the result

} // namespace

DirectoryColumnDelegate::DirectoryColumnDelegate(QTreeView &view, int resultColumn)
    : QStyledItemDelegate(&view), view_(view), resultColumn_(resultColumn) {}

bool DirectoryColumnDelegate::resultOutOfSight() const {
    const QHeaderView &header = *view_.header();
    const int left = header.sectionViewportPosition(resultColumn_);
    const int seen = std::min(view_.viewport()->width(), left + header.sectionSize(resultColumn_)) -
                     std::max(left, 0);
    return seen < kReadableWidth;
}

DirectoryColumnDelegate::Split DirectoryColumnDelegate::split(int cellWidth, int folder,
                                                              int result) {
    const int room = std::max(cellWidth - 2 * kPadding - kGap, 0);
    if (folder + result <= room)
        return {folder, result};
    // The folder keeps at least a third of the room, the result the rest.
    const int folderShare = std::min(folder, std::max(room - result, room / 3));
    return {folderShare, std::min(result, room - folderShare)};
}

void DirectoryColumnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    const QString result = index.siblingAtColumn(resultColumn_).data(Qt::DisplayRole).toString();
    if (result.isEmpty() || !resultOutOfSight()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as the style draws them, without text.
    const QString folder = opt.text;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QFont resultFont = opt.font;
    resultFont.setItalic(true);
    // Measured as the painter draws them; a pixel more each for the slant
    // of italics and rounding.
    const QFontMetrics folderMetrics(opt.font, painter->device()),
        resultMetrics(resultFont, painter->device());
    const QRect cell = opt.rect.adjusted(kPadding, 0, -kPadding, 0);
    const Split widths = split(opt.rect.width(), folderMetrics.horizontalAdvance(folder) + 1,
                               resultMetrics.horizontalAdvance(result) + 2);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(QRect(cell.left(), cell.top(), widths.folder, cell.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      folderMetrics.elidedText(folder, Qt::ElideMiddle, widths.folder));
    painter->setFont(resultFont);
    painter->drawText(
        QRect(cell.right() + 1 - widths.result, cell.top(), widths.result, cell.height()),
        Qt::AlignRight | Qt::AlignVCenter,
        resultMetrics.elidedText(result, Qt::ElideRight, widths.result));
    painter->restore();
}

} // namespace mendora
