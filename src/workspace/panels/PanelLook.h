#pragma once

#include "workspace/panels/PanelTone.h"

#include <QColor>

class QFrame;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The looks the bottom pane's panels share.
namespace qel::PanelLook {

QColor color(PanelTone tone);
// A raised box: bgElevated, a 1-point border line, corners of radius 8, 10 points inside.
QFrame *card(const QString &objectName, QWidget *parent);
// A vertically scrolling area whose content stacks its children from the top, 14 points inside.
QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout *&column, int spacing);

// Takes every row out of the layout at once; the widgets go when control returns to the event loop,
// as one of them may be the button whose press asked for new rows.
void clearRows(QLayout &layout);

} // namespace qel::PanelLook
