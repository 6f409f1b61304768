#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace qel {

class AlertPresenter;
class UrlOpener;

// Tells the user when the service offers a newer release than the one running. Remembers
// nothing: every check may announce the same release again.
namespace UpdateChecker {

// Starts the check and returns at once. Both objects must outlive the check; the application
// keeps them for its whole life.
void checkInBackground(AlertPresenter &alerts, UrlOpener &urls);

// The check itself: asks the service for the latest release and, only when it is newer than
// this build, offers the alert; "Open Downloads" opens the downloads page. Every failure ends
// it silently.
QCoro::Task<> check(AlertPresenter &alerts, UrlOpener &urls);

} // namespace UpdateChecker
} // namespace qel
