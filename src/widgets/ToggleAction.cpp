/*
 * Runs an action on a button's toggles and lets the owner set the state silently.
 */
#include "widgets/ToggleAction.h"

#include <QAbstractButton>
#include <QSignalBlocker>

namespace qel::ToggleAction {

void connect(QAbstractButton &button, const QObject *context, std::function<void(bool checked)> action)
{
    QObject::connect(&button, &QAbstractButton::toggled, context, std::move(action));
}

void show(QAbstractButton &button, bool checked)
{
    // Holds back toggled until return, so setChecked runs no action.
    const QSignalBlocker quiet(button);
    button.setChecked(checked);
}

} // namespace qel::ToggleAction
