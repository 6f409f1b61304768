#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace qel::SymbolButton {

// A plain button that is only a symbol (see SymbolIcon) at a size in a colour, with a tooltip:
// no bezel, no background.
QToolButton *make(const QString &symbol, int size, const QColor &color, const QString &toolTip, QWidget *parent);

} // namespace qel::SymbolButton
