/*
 * Makes a small push button whose text is also its accessible name. Auto default is off so that
 * Enter in a dialog does not press it.
 */
#include "workspace/window/MiniButton.h"

#include "widgets/QELTheme.h"

#include <QPushButton>

namespace qel::MiniButton {

QPushButton *make(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(QELTheme::font(10));
    return button;
}

} // namespace qel::MiniButton
