/*
 * Runs the exchange that keeps this computer linked: connectIn() posts for tokens, heartbeatIn()
 * scans and reports with the environment token, and the agents are started with the same token
 * set. maintainIn() picks between connecting and reporting, and keepAliveLoop() repeats it with a
 * pause until cancelled. Tokens have to be taken before a heartbeat can send, and a run has to be
 * tested after a co_await before members are touched. The status refresh shares m_online and
 * m_tools and may overwrite what a heartbeat set.
 */
#include "environment/EnvironmentStore.h"
#include "environment/EnvironmentStoreInternal.h"

#include "common/JsonRead.h"
#include "service/APIClient.h"
#include "service/AppConfig.h"
#include "service/ServicePaths.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// A token without this prefix is not sent: heartbeatIn() returns false before scanning.
constexpr auto kEnvTokenPrefix = "qel_env_"_L1;

// The name the heartbeat gives this computer: the report's own, else the system's.
QString reportedHostName(const QJsonObject &report)
{
    if (const std::optional<QString> name = JsonRead::string(report, "hostname"_L1))
        return *name;
    const QString system = QSysInfo::machineHostName();
    // A fixed name stands in when the system gives none, so the heartbeat doesn't go out with a
    // blank one.
    return system.isEmpty() ? u"Mac"_s : system;
}

} // namespace

// The loops strip repeated slashes too: a base ending in "//" loses both. Strict parsing rejects a
// malformed address instead of repairing it, and the scheme and host are tested because a relative
// address can also be valid. None makes the heartbeat return false.
std::optional<QUrl> EnvironmentStore::envAgentURL()
{
    QString base = AppConfig::apiBase();
    while (base.startsWith(u'/'))
        base.remove(0, 1);
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + ServicePaths::envAgent, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<> EnvironmentStore::maintain(CancelTokenPtr cancel)
{
    if (!m_offReason.isEmpty())
        co_return;
    co_await maintainIn(runFor(cancel));
}

// Without permission this only reads the status. With it, a missing environment token leads to an
// unforced connect, which returns at once if another one is running, and the refresh still
// follows.
QCoro::Task<> EnvironmentStore::maintainIn(Run run)
{
    const RequestGuard guard(this);
    if (m_allowed) {
        if (!m_tokens.envToken) {
            co_await connectIn(run, false);
        } else {
            // A failed heartbeat never keeps the agents from being ensured.
            co_await heartbeatIn(run);
            if (EnvironmentRun::ended(guard, run.cancel))
                co_return;
            ensureLocalAgents();
        }
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
    }
    co_await refreshIn(run, m_target.id);
}

QCoro::Task<> EnvironmentStore::connect(bool force)
{
    if (!m_offReason.isEmpty())
        co_return;
    co_await connectIn(runFor(), force);
}

// Posts for tokens, reports once, starts the agents, then polls. A pause follows each unfinished
// check, the last included, so the pauses add up to at most 8 × 700 ms = 5.6 s by default, on top
// of the requests and scans.
QCoro::Task<> EnvironmentStore::connectIn(Run run, bool force)
{
    const RequestGuard guard(this);
    if (m_connecting && !force)
        co_return;
    // A forced connect skips this shortcut and fetches new tokens even when the link already
    // works.
    if (!force && m_online && m_tokens.envToken) {
        co_await heartbeatIn(run);
        if (!EnvironmentRun::ended(guard, run.cancel))
            ensureLocalAgents();
        co_return;
    }

    // A connect that finds the flag raised runs for the operation that raised it, which lowers it
    // and starts the keep-alive.
    std::optional<FlagHold> owned;
    // The hold watches the session, not the run's own token: a pass ended by its keep-alive must
    // still lower the flag, while after close() it must not.
    if (!m_connecting)
        owned.emplace(this, &EnvironmentStore::setConnecting, run.session);
    setStatus(u"Connecting local tools…"_s);

    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::envStatus,
                     .method = u"POST"_s,
                     .body = QJsonObject{{u"projectId"_s, m_projectId}, {u"action"_s, u"connect"_s}, {u"waitMs"_s, 0}}};
    const std::optional<QJsonObject> reply = co_await request(run, std::move(call));
    // On this early way out the hold's destructor lowers the flag, and no keep-alive is started.
    if (!reply || EnvironmentRun::ended(guard, run.cancel))
        co_return;
    takeTokens(*reply);

    // The result is left unused: a failed first report doesn't end the connect, as the loop below
    // reports again.
    co_await heartbeatIn(run);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return;
    if (m_tokens.envToken) {
        // The completion may come after this coroutine has ended, hence the weak pointer and the
        // copied session. It tests the session because the run's token may belong to a keep-alive
        // that was replaced meanwhile.
        startAgents([store = QPointer(this), session = run.session](bool ok, const QString &message) {
            // A started agent says nothing; a failure only while nothing else is known.
            if (!ok && store && !session->isCancelled() && store->m_tools.isEmpty() && !store->m_online)
                store->setStatus(message);
        });
    }

    for (int check = 0; check < kConnectChecks; ++check) {
        co_await refreshIn(run, m_target.id);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
        // The heartbeat sets both values itself, but a successful refresh puts the service's own
        // view of online in place first, so this normally waits for the service to agree.
        if (m_online && !m_tools.isEmpty())
            break;
        co_await heartbeatIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
        co_await sleepFor(m_pauses.connectWait, run.cancel);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
    }

    // Lowered first, so that the keep-alive's first step may connect again when no token came.
    if (owned) {
        owned->lower();
        // When a keep-alive pass led here, this cancels the very loop that is awaiting the
        // connect; that loop finds its token cancelled and ends, leaving the new one.
        startKeepAlive();
    }
}

// All three tokens are replaced together, so one that is absent from the reply is dropped, not
// kept from an earlier connect. "envToken" is tried before "token".
void EnvironmentStore::takeTokens(const QJsonObject &reply)
{
    m_tokens = {.envToken = JsonRead::firstString(reply, {"envToken"_L1, "token"_L1}),
                .nextToken = JsonRead::string(reply, "nextToken"_L1),
                .flutterToken = JsonRead::string(reply, "flutterToken"_L1)};
}

QCoro::Task<bool> EnvironmentStore::publishNativeHeartbeat()
{
    if (!m_offReason.isEmpty())
        co_return false;
    co_return co_await heartbeatIn(runFor());
}

// Scans, shows the result locally, then sends it. The tool rows are therefore updated even when
// sending fails; only the returned value and the status tell whether the service took the report.
QCoro::Task<bool> EnvironmentStore::heartbeatIn(Run run)
{
    const RequestGuard guard(this);
    const std::optional<QUrl> url = envAgentURL();
    if (!m_tokens.envToken || !m_tokens.envToken->startsWith(kEnvTokenPrefix) || !url)
        co_return false;
    // Copied because the scan is awaited next and another connect may replace m_tokens meanwhile.
    const QString token = *m_tokens.envToken;
    setStatus(u"Scanning "_s + m_target.tools + u" tools on this computer…"_s);

    const QJsonObject report = co_await m_scan();
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    if (const auto entries = JsonRead::objectList(report.value("tools"_L1))) {
        QList<ToolRow> rows;
        for (const QJsonObject &entry : *entries) {
            if (std::optional<ToolRow> row = ToolRow::fromReportEntry(entry))
                rows.append(std::move(*row));
        }
        // An empty list from the scan clears the rows, unlike an empty one in a status reply.
        setTools(rows);
        if (const std::optional<QString> name = JsonRead::string(report, "hostname"_L1))
            setHostName(name);
    }

    // The report is sent whole, including entries that gave no row above.
    const QJsonObject body{
        {u"action"_s, u"heartbeat"_s}, {u"hostName"_s, reportedHostName(report)}, {u"report"_s, report}};
    // Sent apart from the service client: the environment token, not the user's, and no renewal.
    // The client's network follows same-origin redirects only, so the token stays with the service.
    QNetworkRequest request(*url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    APIClient::addProgramHeaders(request);
    const ReplyTimeouts limits{m_pauses.heartbeatLimit, m_pauses.heartbeatLimit};
    const DirectReply reply = co_await m_api.sendDirect(
        std::move(request), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), limits, run.cancel);
    // Tested before the transport error, so a cancelled request leaves the status line alone.
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;

    if (reply.transportError) {
        setStatus(u"Heartbeat failed: "_s + APIClient::friendlyNetworkError(*reply.transportError));
        co_return false;
    }
    if (reply.status && isSuccessStatus(*reply.status)) {
        // An accepted report counts as online at once; the next status reply may say otherwise.
        setOnline(true);
        setLastReportAt(QDateTime::currentDateTimeUtc());
        const auto ready =
            std::count_if(m_tools.cbegin(), m_tools.cend(), [](const ToolRow &row) { return row.installed; });
        // With 3 of 5 rows installed this reads "3/5 ready".
        setStatus(u"Local tools synced · %1/%2 ready"_s.arg(ready).arg(m_tools.size()));
        co_return true;
    }
    // A reply without a status code shows as 0.
    setStatus(u"Heartbeat HTTP %1"_s.arg(reply.status.value_or(0)));
    co_return false;
}

// Any one token is enough here, whereas connectIn() starts the agents only with the environment
// token. The empty completion means that a failed start in a keep-alive pass isn't reported.
void EnvironmentStore::ensureLocalAgents()
{
    if (!m_tokens.envToken && !m_tokens.nextToken && !m_tokens.flutterToken)
        return;
    startAgents({});
}

void EnvironmentStore::startAgents(ProcessSupervisor::StartCompletion completion)
{
    m_startAgents(AppConfig::apiBase(), m_projectId, m_tokens, std::move(completion));
}

void EnvironmentStore::startKeepAlive()
{
    if (!m_offReason.isEmpty())
        return;
    // Renewing the slot cancels the former loop's token and gives the new loop its own. The
    // coroutine runs on after the returned task is dropped.
    keepAliveLoop(m_keepAlive.renew());
}

// Only cancels: a suspended loop is still counted until it resumes and ends.
void EnvironmentStore::stopKeepAlive()
{
    m_keepAlive.cancel();
}

// The loop holds the store only through its guard: a store that goes away ends it at its next step.
QCoro::Task<> EnvironmentStore::keepAliveLoop(CancelTokenPtr loop)
{
    const RequestGuard guard(this);
    // Made once for the whole loop, so it stays tied to the session it began in and a close() ends
    // it for good.
    const Run run = runFor(loop);
    ++m_keepAliveLoops;
    while (!run.cancel->isCancelled()) {
        co_await maintainIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            break;
        // The pause follows the pass, so it isn't a fixed period: with the default 8 s, a pass of
        // 2 s makes passes start 10 s apart.
        co_await sleepFor(m_pauses.keepAlive, run.cancel);
        // Only the store's life is tested here. A cancelled loop has to fall through to the loop
        // condition and reach the decrement below, or it would stay counted.
        if (!guard.ownerAlive())
            co_return;
    }
    if (guard.ownerAlive())
        --m_keepAliveLoops;
}

} // namespace qel
