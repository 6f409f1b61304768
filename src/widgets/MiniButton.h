#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace qel::MiniButton {

// A push button of the smallest control size with a text label, which is also its accessible
// name: the tool buttons of the bottom pane and its panels.
QPushButton *make(const QString &text, QWidget *parent);

} // namespace qel::MiniButton
