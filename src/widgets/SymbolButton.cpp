#include "widgets/SymbolButton.h"

#include "widgets/SymbolIcon.h"

#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel::SymbolButton {

QToolButton *make(const QString &symbol, int size, const QColor &color, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(SymbolIcon::icon(symbol, color, size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; }"_s);
    return button;
}

} // namespace qel::SymbolButton
