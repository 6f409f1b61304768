#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>

#include <optional>

class QAbstractItemView;

namespace qel {

class RowActivation;

// What assistive tools see of a list or tree whose rows are activated through a RowActivation:
// one child per row shown (folded rows of a tree are left out), each named after its text and
// answering a press that does what a click does, then the widgets shown among the rows (a card
// that follows them, an open editor). Qt's own item views offer only a selection toggle on their
// cells.
class ItemViewAccessible final : public QAccessibleWidget
{
public:
    // Lets every item view with a RowActivation answer through this class; safe to call again.
    static void install();

    ItemViewAccessible(QAbstractItemView &view, RowActivation &activation);
    ~ItemViewAccessible() override;

    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    QAbstractItemView &view() const;
    const QList<QPersistentModelIndex> &rows() const;
    QList<QWidget *> shownWidgets() const;
    void appendRowsBelow(const QModelIndex &parent, QList<QPersistentModelIndex> &rows) const;
    void forgetRows();

    RowActivation &m_activation;
    QObject m_modelWatch;
    mutable std::optional<QList<QPersistentModelIndex>> m_rows;
    mutable QList<QAccessible::Id> m_rowIds;
};

} // namespace qel
