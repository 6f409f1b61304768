#pragma once

class QAbstractItemView;
class QHelpEvent;
class QModelIndex;
class QStyleOptionViewItem;

namespace qel::PlainToolTip {

// For a delegate's helpEvent(): shows the row's Qt::ToolTipRole text as written, so a title or a
// name from the service or a file that looks like markup ("<b>x</b>") is not read as rich text.
// False for events that are no tooltip request, which the delegate handles as usual.
bool show(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index);

} // namespace qel::PlainToolTip
