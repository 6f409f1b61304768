#pragma once

#include <QString>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <compare>

namespace qel {

class AlertPresenter;
class UrlOpener;

// Tells the user when the service offers a newer release than the one running. Remembers
// nothing: every check may announce the same release again.
namespace UpdateChecker {

// Runs of ASCII digits compare by their value, other characters by their code, and a string
// that is a prefix of the other orders first: "0.4.100" > "0.4.29", "0.4.29.1" > "0.4.29".
std::strong_ordering compareVersions(QStringView left, QStringView right);

// Starts the check and returns at once. Both objects must outlive the check; the application
// keeps them for its whole life.
void checkInBackground(AlertPresenter &alerts, UrlOpener &urls);

// The check itself: asks the service for the latest release and, only when it is newer than
// this build, offers the alert; "Open Downloads" opens the downloads page. Every failure ends
// it silently.
QCoro::Task<> check(AlertPresenter &alerts, UrlOpener &urls);

} // namespace UpdateChecker
} // namespace qel
