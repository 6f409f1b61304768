#pragma once

#include <functional>

class QAbstractItemView;
class QEvent;
class QHelpEvent;
class QModelIndex;
class QString;
class QStyleOptionViewItem;
class QWidget;

namespace qel::PlainToolTip {

// For a delegate's helpEvent(): shows the row's Qt::ToolTipRole text as written, so a title or a
// name from the service or a file that looks like markup ("<b>x</b>") is not read as rich text.
// False for events that are no tooltip request, which the delegate handles as usual.
bool show(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index);

// For the event() of a widget that shortens its text: a tooltip request shows the whole text as
// written while shortened() holds (asked only then), unless the widget has a tooltip of its own.
// False for the events the widget handles as usual.
bool showWhole(QEvent *event, QWidget &widget, const QString &whole, const std::function<bool()> &shortened);

} // namespace qel::PlainToolTip
