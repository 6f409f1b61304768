#pragma once

#include <QStyledItemDelegate>

namespace qel {

// Draws a project row of the list: the initial tile, the title over the kind, and an arrow, on
// a rounded, outlined face. Rows are 8 points apart; the list has 20 points of margin at the
// sides and 24 below the last row.
class ProjectRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectRowDelegate)

public:
    static constexpr int faceHeight = 70;

    explicit ProjectRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The title from the service as its tooltip, shown as plain text.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the row's face lies within the row's rectangle.
    static QRect faceRect(const QRect &row);
};

} // namespace qel
