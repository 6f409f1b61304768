#pragma once

#include <QString>

class QMenu;
class QToolButton;

// A tool button that opens its menu below itself on a click anywhere on it, by the keyboard, and by
// an assistive tool's Press or ShowMenu alike: a button whose menu opens as it goes down answers
// neither of those actions. The button draws no arrow of its own.
namespace qel::MenuButton {

void attach(QToolButton &button, QMenu *menu);
// The style sheet rules that leave out the arrow part; the button's own rules go before them.
QString noArrowStyle();

} // namespace qel::MenuButton
