#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace qel::MiniButton {

// A push button of the smallest control size with a text label, which is also its accessible
// name: the tool buttons of the bottom pane, its panels, the editor pane and the issues strip.
QPushButton *make(const QString &text, QWidget *parent, const QString &objectName = {});

} // namespace qel::MiniButton
