/*
 * Merges clicks, Return and Enter, and direct calls into one signal. Each of them passes through
 * the same check, and the object is a child of its view, which is how it can be found again from
 * the view alone.
 */
#include "widgets/RowActivation.h"

#include "widgets/ItemViewAccessible.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace qel {

RowActivation::RowActivation(QAbstractItemView &view) : QObject(&view), m_view(view)
{
    ItemViewAccessible::install();
    // Setting up the view may already have made Qt's answer for it; the next question gets ours.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(&view);
    // Deleting the cached interface makes Qt build a new one at the next query.
    if (existing && !dynamic_cast<ItemViewAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    view.installEventFilter(this);
    connect(&view, &QAbstractItemView::clicked, this, &RowActivation::activate);
}

RowActivation *RowActivation::of(const QAbstractItemView &view)
{
    return view.findChild<RowActivation *>(QString(), Qt::FindDirectChildrenOnly);
}

void RowActivation::activate(const QModelIndex &index)
{
    // Drops an index that belongs to another model, such as one kept from before the view's model
    // was replaced.
    if (index.isValid() && index.model() == m_view.model())
        Q_EMIT activated(index);
}

bool RowActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_view.currentIndex().isValid()) {
            activate(m_view.currentIndex());
            // Consumes the key so that the view does not handle it too; without a current row the
            // key goes on to the view.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qel
