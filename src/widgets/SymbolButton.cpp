/*
 * Builds a flat tool button around a tinted symbol, with its own style sheet for the plain and the
 * focused look. The parent owns the button; with a null parent the caller has to delete it.
 */
#include "widgets/SymbolButton.h"

#include "widgets/QELTheme.h"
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
    // The button has no text, so the tooltip also serves as the name that assistive tools read
    // out.
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The keyboard's place shows as a tint; the face has no other.
    button->setStyleSheet(
        u"QToolButton { border: none; background: transparent; padding: 0; }"
        u"QToolButton:focus { background: %1; border-radius: 4px; }"_s.arg(QELTheme::css(QELTheme::accentDim())));
    return button;
}

} // namespace qel::SymbolButton
