/*
 * Asks the service for its releases, compares the first one listed with the running version and,
 * if that one is newer, shows an alert that can lead to the downloads page. check() is the
 * coroutine that takes these steps in turn; a missing body or version ends it before the alert.
 */
#include "app/UpdateChecker.h"

#include "common/JsonRead.h"
#include "common/UrlOpener.h"
#include "common/VersionOrder.h"
#include "service/APIClient.h"
#include "service/AppConfig.h"
#include "widgets/AlertPresenter.h"

#include <QJsonDocument>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::UpdateChecker {
namespace {

constexpr ReplyTimeouts kReleaseTimeouts{60s, 60s};

// The first release's version, when the body has the expected shape.
std::optional<QString> latestVersion(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    // Nothing is sorted here: the service's order decides which release counts as the latest. An
    // empty list has to stop here, since constFirst() needs an element.
    const auto releases = JsonRead::objectList(document.object().value("releases"_L1));
    if (!releases || releases->isEmpty())
        return std::nullopt;
    return JsonRead::string(releases->constFirst(), "version"_L1);
}

QCoro::Task<std::optional<QByteArray>> fetchReleases()
{
    const QUrl url(AppConfig::apiBase() + u"/api/desktop/releases?platform=macos_universal"_s, QUrl::StrictMode);
    if (!url.isValid())
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", AppConfig::userAgent().toUtf8());

    const DirectReply reply = co_await APIClient::shared().sendDirect(request, "GET", std::nullopt, kReleaseTimeouts);
    // The status is not looked at: any reply whose body has the right shape counts.
    if (reply.transportError)
        co_return std::nullopt;
    co_return reply.body;
}

Alert updateAlert(const QString &releaseVersion)
{
    return {.message = u"Qel "_s + releaseVersion + u" is available"_s,
            .informativeText =
                u"You have "_s + AppConfig::appVersion() + u". Download the latest version from the website."_s,
            .style = Alert::Style::Informational,
            .buttons = {u"Open Downloads"_s, u"Later"_s},
            // News that can wait: what the user goes on typing stays with the box it is typed into.
            .modal = false};
}

} // namespace

// A QCoro task starts at once and goes on after its Task object is dropped, so check() runs up to
// its first real wait before this returns.
void checkInBackground(AlertPresenter &alerts, UrlOpener &urls)
{
    check(alerts, urls);
}

QCoro::Task<> check(AlertPresenter &alerts, UrlOpener &urls)
{
    const auto body = co_await fetchReleases();
    if (!body)
        co_return;
    const auto version = latestVersion(*body);
    if (!version || compareVersions(*version, AppConfig::appVersion()) != std::strong_ordering::greater)
        co_return;

    // Choice 0 is "Open Downloads", the first of the buttons in updateAlert(); reordering them
    // there would change which one opens the page.
    const int choice = co_await alerts.present(updateAlert(*version));
    if (choice != 0)
        co_return;
    const QUrl downloads(AppConfig::apiBase() + u"/en/downloads"_s, QUrl::StrictMode);
    if (downloads.isValid())
        urls.open(downloads);
}

} // namespace qel::UpdateChecker
