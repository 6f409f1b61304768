#pragma once

#include "workspace/files/FileTreeNodeLook.h"

#include <QStyledItemDelegate>

namespace qel {

// Draws the rows of a FileTreeModel: indent, chevron, icon, name and health dot, and shows
// their tooltips as plain text.
class FileTreeNodeDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTreeNodeDelegate)

public:
    explicit FileTreeNodeDelegate(QObject *parent = nullptr);

    static FileTreeNodeLook::Entry entryOf(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

} // namespace qel
