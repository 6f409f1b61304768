/*
 * Finds a Node.js executable and downloads agent scripts for it to run. findNode tries its sources
 * one after another and stops at the first hit. download has isServiceScriptAddress approve the
 * address before a request goes out, and touches the destination only once the reply has passed
 * its checks. Failures come back as sentences, with network codes worded by transportFailure.
 */
#include "environment/AgentRuntime.h"

#include "common/FileIO.h"
#include "common/VersionOrder.h"
#include "service/APIClient.h"
#include "service/AppConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkRequest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::AgentRuntime {
namespace {

// URL-loading codes the reply monitor reports.
constexpr int kCancelled = -999;
constexpr int kTimedOut = -1001;
constexpr int kRefusedRedirect = -1007;

// The isFile test matters because folders usually carry the execute permission too.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// nvm keeps one folder per installed version ("v20.11.1"); the highest version wins.
std::optional<QString> nodeFromNvm()
{
    const QDir versions(QDir::homePath() + u"/.nvm/versions/node"_s);
    QStringList names = versions.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Sorted by version and not as text, where "v9" would come before "v20". The strict comparison
    // returns false for equal versions, as std::sort requires.
    std::sort(names.begin(), names.end(),
              [](const QString &left, const QString &right) { return compareVersions(left, right) > 0; });
    for (const QString &name : std::as_const(names)) {
        const QString node = versions.filePath(name + u"/bin/node"_s);
        // A stray file or a version folder without a runnable node is passed over, and the next
        // lower version gets its turn.
        if (isExecutableFile(node))
            return node;
    }
    return std::nullopt;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString transportFailure(const QString &name, int code)
{
    switch (code) {
    case kCancelled:
        return u"The download of %1 was stopped."_s.arg(name);
    case kTimedOut:
        return u"Downloading %1 took too long; the service did not answer in time."_s.arg(name);
    case kRefusedRedirect:
        return u"The service sent %1 to another address, which this app does not follow."_s.arg(name);
    default:
        return APIClient::friendlyNetworkError(code);
    }
}

} // namespace

QCoro::Task<std::optional<QString>> findNode(std::chrono::milliseconds shellLimit)
{
    if (std::optional<QString> installed = ToolPaths::find(Tool::Node))
        co_return installed;
    if (std::optional<QString> managed = nodeFromNvm())
        co_return managed;
    // The shell is asked last, and shellLimit applies to this step alone.
    co_return co_await ToolPaths::findWithLoginShell(ToolPaths::name(Tool::Node), shellLimit);
}

bool isServiceScriptAddress(const QUrl &url)
{
    const QUrl service(AppConfig::apiBase());
    // An address carrying a user name or password is refused even if its host matches.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // An omitted port reads as -1 on both sides, so an explicit ":443" does not match a service
    // address written without a port.
    const bool sameOrigin =
        url.scheme() == service.scheme() && url.host() == service.host() && url.port(-1) == service.port(-1);
    const bool secure = url.scheme() == u"https"_s || (url.scheme() == u"http"_s && isLoopbackHost(url.host()));
    return sameOrigin && secure;
}

// The texts are taken by value because the coroutine still needs them after it suspends, when a
// caller's temporaries may be gone.
QCoro::Task<Expected<Done, QString>> download(QString url, QString destination, CancelTokenPtr cancel,
                                              std::chrono::milliseconds limit)
{
    const QUrl address(url, QUrl::StrictMode);
    // An address ending in a slash has no file name, so messages then show the whole address.
    const QString name = address.fileName().isEmpty() ? url : address.fileName();
    if (!address.isValid() || address.scheme().isEmpty())
        co_return Unexpected(u"“%1” is not a valid address for an agent script."_s.arg(url));
    if (!isServiceScriptAddress(address))
        co_return Unexpected(u"Agent scripts come only from the service at %1 over https; “%2” was refused."_s.arg(
            AppConfig::apiBase(), address.toDisplayString()));

    const QNetworkRequest request(address);
    const DirectReply reply =
        co_await APIClient::shared().sendDirect(request, "GET", std::nullopt, {limit, limit}, std::move(cancel));
    if (reply.transportError)
        co_return Unexpected(transportFailure(name, *reply.transportError));
    if (reply.status && !isSuccessStatus(*reply.status))
        co_return Unexpected(u"Downloading %1 failed: the service answered HTTP %2."_s.arg(name).arg(*reply.status));

    // Written only after the status check, so the body of an error page cannot replace a working
    // script.
    const auto written =
        FileIO::writeAtomically(destination, reply.body, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!written)
        co_return Unexpected(written.error());
    co_return Done{};
}

} // namespace qel::AgentRuntime
