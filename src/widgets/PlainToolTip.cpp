/*
 * Answers tooltip requests for item views and for widgets that shorten their text, passing the
 * text through PlainText::toolTip() before Qt shows it; the returned bool tells the caller whether
 * the event was handled.
 */
#include "widgets/PlainToolTip.h"

#include "common/PlainText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QWidget>

namespace qel::PlainToolTip {

bool show(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    const QString tip = index.data(Qt::ToolTipRole).toString();
    // The rectangle is in viewport coordinates, hence the viewport as the widget: the tip goes
    // away once the pointer leaves the row's cell.
    QToolTip::showText(event->globalPos(), PlainText::toolTip(tip), view->viewport(), option.rect);
    return true;
}

bool showWhole(QEvent *event, QWidget &widget, const QString &whole, const std::function<bool()> &shortened)
{
    if (event->type() != QEvent::ToolTip || !widget.toolTip().isEmpty() || !shortened())
        return false;
    // The cast relies on the type check above, since only a help event has globalPos().
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), PlainText::toolTip(whole), &widget);
    return true;
}

} // namespace qel::PlainToolTip
