#include "app/UpdateChecker.h"

#include "common/JsonRead.h"
#include "common/UrlOpener.h"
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

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Compares two runs of digits by value without converting them, so any length works.
std::strong_ordering compareDigitRuns(QStringView left, QStringView right)
{
    while (left.size() > 1 && left.front() == u'0')
        left = left.sliced(1);
    while (right.size() > 1 && right.front() == u'0')
        right = right.sliced(1);
    if (left.size() != right.size())
        return left.size() <=> right.size();
    return left.compare(right) <=> 0;
}

qsizetype digitRunEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

// The first release's version, when the body has the expected shape.
std::optional<QString> latestVersion(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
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
            .buttons = {u"Open Downloads"_s, u"Later"_s}};
}

} // namespace

std::strong_ordering compareVersions(QStringView left, QStringView right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            const qsizetype leftEnd = digitRunEnd(left, i);
            const qsizetype rightEnd = digitRunEnd(right, j);
            const auto order = compareDigitRuns(left.sliced(i, leftEnd - i), right.sliced(j, rightEnd - j));
            if (order != 0)
                return order;
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        if (left[i] != right[j])
            return left[i].unicode() <=> right[j].unicode();
        ++i;
        ++j;
    }
    return (left.size() - i) <=> (right.size() - j);
}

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

    const int choice = co_await alerts.present(updateAlert(*version));
    if (choice != 0)
        co_return;
    const QUrl downloads(AppConfig::apiBase() + u"/en/downloads"_s, QUrl::StrictMode);
    if (downloads.isValid())
        urls.open(downloads);
}

} // namespace qel::UpdateChecker
