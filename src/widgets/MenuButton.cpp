/*
 * Gives a tool button a menu opened through its clicked signal, and the style rules that collapse
 * the arrow part.
 */
#include "widgets/MenuButton.h"

#include <QMenu>
#include <QToolButton>

namespace qel::MenuButton {

QString noArrowStyle()
{
    return QStringLiteral("QToolButton::menu-button { width: 0; border: none; }"
                          "QToolButton::menu-arrow { image: none; }"
                          "QToolButton::menu-indicator { image: none; width: 0; }");
}

void attach(QToolButton &button, QMenu *menu)
{
    button.setMenu(menu);
    button.setPopupMode(QToolButton::MenuButtonPopup);
    // In this popup mode a click beside the arrow does not open the menu by itself.
    QObject::connect(&button, &QToolButton::clicked, &button, &QToolButton::showMenu);
}

} // namespace qel::MenuButton
