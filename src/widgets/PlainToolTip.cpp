#include "widgets/PlainToolTip.h"

#include "common/PlainText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>

namespace qel::PlainToolTip {

bool show(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    const QString tip = index.data(Qt::ToolTipRole).toString();
    QToolTip::showText(event->globalPos(), PlainText::toolTip(tip), view->viewport(), option.rect);
    return true;
}

} // namespace qel::PlainToolTip
