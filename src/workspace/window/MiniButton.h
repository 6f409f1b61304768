#pragma once

#include <QString>

class QPushButton;
class QWidget;

// The small bordered buttons of the editor pane and the issues strip (Scan, Fix with AI).
namespace qel::MiniButton {

QPushButton *make(const QString &text, const QString &name, QWidget *parent);

} // namespace qel::MiniButton
