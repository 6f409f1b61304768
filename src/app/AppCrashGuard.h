#pragma once

#include <QString>
#include <QStringList>

namespace qel {

class AlertPresenter;

// Prepares the process for failures nothing else catches: an exception that escapes an event
// handler (routed here by the application's notify) or reaches std::terminate is reported to
// standard error and to the crash note "qel-last-crash.txt"; an event handler's exception then
// offers the user to continue or quit. From install on, a write into a closed pipe or socket
// fails with EPIPE instead of ending the process.
namespace AppCrashGuard {

// The first call installs; later calls do nothing. alerts must live as long as the process.
void install(AlertPresenter &alerts);

// For a catch block: reports the exception being handled, then offers the alert on the main
// thread without waiting for it. Returns false, reporting nothing, while the guard is not
// installed.
bool reportCurrentException();

// "<name>: <reason>\n\n" followed by the first 12 stack entries, one per line; an empty reason
// reads "Unknown".
QString composeReport(const QString &name, const QString &reason, const QStringList &stack);

// The crash note inside the user's private runtime folder (or Qt's private per-user fallback
// under the temporary folder); empty when there is no such folder.
QString crashNotePath();

} // namespace AppCrashGuard
} // namespace qel
