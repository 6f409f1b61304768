#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;

// A checkable button that shows a state its owner keeps (the layout's panes, a selection). A click,
// the keyboard and an assistive tool's Toggle action all toggle it, and each of them runs the
// action; only the Toggle does so without a click, so the action follows the toggle, not the
// click. The owner shows its state through show(), which runs nothing.
namespace qel::ToggleAction {

// action is given the button's new checked state.
void connect(QAbstractButton &button, const QObject *context, std::function<void(bool checked)> action);
void show(QAbstractButton &button, bool checked);

} // namespace qel::ToggleAction
