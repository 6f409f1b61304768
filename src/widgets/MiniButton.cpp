/*
 * Builds a small push button styled once, at creation, from the theme's colours; it connects no
 * click handler.
 */
#include "widgets/MiniButton.h"

#include "widgets/QELTheme.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel::MiniButton {

QPushButton *make(const QString &text, QWidget *parent, const QString &objectName)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button->setAutoDefault(false);
    button->setFont(QELTheme::font(10));
    button->setCursor(Qt::PointingHandCursor);
    // %3 serves both the border and the hover fill, so the outline merges into the button under
    // the pointer.
    button->setStyleSheet(u"QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 4px;"
                          " padding: 2px 7px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { color: %4; background: transparent; }"_s.arg(
                              QELTheme::css(QELTheme::text()), QELTheme::css(QELTheme::inputFill()),
                              QELTheme::css(QELTheme::borderStrong()), QELTheme::css(QELTheme::faint())));
    return button;
}

} // namespace qel::MiniButton
