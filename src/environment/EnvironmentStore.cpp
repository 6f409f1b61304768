/*
 * Keeps the observable state of one project's environment link and turns status replies into it.
 * An operation checks the off reason, makes a Run through runFor() and passes it down, so nested
 * steps share one cancellation. A reply travels from request() through refreshIn() to
 * applyStatus(), which feeds the setters that emit the change signals. The coroutines that touch
 * members after a co_await create a RequestGuard before it, as the store may be destroyed while
 * they are suspended.
 */
#include "environment/EnvironmentStore.h"
#include "environment/EnvironmentStoreInternal.h"

#include "common/JsonRead.h"
#include "common/RequestGuard.h"
#include "environment/HostToolScanner.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"

#include <QSettings>

#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

// The scan and the agent starter are held as functions so that they can be replaced through the
// setters; the defaults use this computer's scanner and the shared supervisor.
EnvironmentStore::EnvironmentStore(const QString &projectId, APIClient &api, QObject *parent)
    : QObject(parent), m_projectId(projectId), m_api(api),
      m_allowed(QSettings().value(defaultsKey(projectId), false).toBool()),
      m_scan([] { return HostToolScanner::scan(); }),
      m_startAgents([](const QString &appUrl, const QString &id, const AgentTokens &tokens,
                       ProcessSupervisor::StartCompletion completion) {
          ProcessSupervisor::shared().start(appUrl, id, tokens, std::move(completion));
      })
{
    // Gives the session its first token, which runFor() hands to each operation.
    m_session.renew();
}

// The slots cancel the session and the keep-alive: every coroutine of the store ends at its next
// step without touching it. The local agents keep running: they belong to the supervisor.
EnvironmentStore::~EnvironmentStore() = default;

// The permission is stored per project: "p1" gives "qel.env.allowed.p1". Changing the prefix would
// make permissions already stored unreadable, and those projects would count as not allowed.
QString EnvironmentStore::defaultsKey(const QString &projectId)
{
    return u"qel.env.allowed."_s + projectId;
}

void EnvironmentStore::setTarget(const EnvironmentTarget &target)
{
    if (m_target == target)
        return;
    // The former target is kept because its texts are needed to find what to replace in the
    // status.
    const EnvironmentTarget former = std::exchange(m_target, target);
    // A status that names the former target's tools (a reply taken in before the project's stack
    // was known) names the project's own.
    QString status = m_status;
    // The installing sentence is replaced first: if it contains the tools' name, replacing that
    // name earlier would keep the sentence from matching.
    setStatus(status.replace(former.installing, target.installing).replace(former.tools, target.tools));
    Q_EMIT targetChanged();
}

// Without an outer token both members are the session's. With one, a new token is cancelled by
// whichever of the two ends first, while the session stays available separately for checks that
// should ignore the outer one.
EnvironmentStore::Run EnvironmentStore::runFor(const CancelTokenPtr &outer)
{
    const CancelTokenPtr session = m_session.current();
    if (!outer)
        return {session, session};
    CancelTokenPtr linked = CancelToken::create();
    for (const CancelTokenPtr &source : {session, outer}) {
        // A token cancelled earlier has already sent its signal, so a connection made now would
        // miss it; its state is copied instead.
        if (source->isCancelled())
            linked->cancel();
        else
            QObject::connect(source.get(), &CancelToken::cancelled, linked.get(), &CancelToken::cancel);
    }
    return {session, std::move(linked)};
}

// The session is renewed first, so operations in flight are cancelled before the flags' signals go
// out. Their FlagHold then leaves the flags alone, which is why they are lowered here. The renewed
// token lets later operations run.
void EnvironmentStore::close()
{
    m_session.renew();
    stopKeepAlive();
    setConnecting(false);
    setInstalling(false);
}

void EnvironmentStore::keepOffline(const QString &reason)
{
    // Closing comes before the status is set, so that a cancelled operation can't write over the
    // reason.
    close();
    setStatus(reason);
    // Giving the same reason again emits nothing.
    if (std::exchange(m_offReason, reason) != reason)
        Q_EMIT offReasonChanged();
}

QCoro::Task<> EnvironmentStore::refresh(std::optional<QString> target, CancelTokenPtr cancel)
{
    if (!m_offReason.isEmpty())
        co_return;
    co_await refreshIn(runFor(cancel), std::move(target));
}

// Cancellation is tested before the error, so a call ended on purpose doesn't show up in the
// status line as a failure. Callers can't tell the two apart from the result; both give none.
QCoro::Task<std::optional<QJsonObject>> EnvironmentStore::request(Run run, ServiceCall call)
{
    const RequestGuard guard(this);
    call.cancel = run.cancel;
    const ServiceResult<QJsonObject> reply = co_await m_api.requestJSON(std::move(call));
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return std::nullopt;
    if (!reply) {
        setStatus(reply.error().description());
        co_return std::nullopt;
    }
    co_return *reply;
}

QCoro::Task<> EnvironmentStore::refreshIn(Run run, std::optional<QString> target)
{
    const RequestGuard guard(this);
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::envStatus};
    call.query.append({u"projectId"_s, m_projectId});
    if (target && !target->isEmpty())
        call.query.append({u"target"_s, *target});
    const std::optional<QJsonObject> reply = co_await request(run, std::move(call));
    if (reply && !EnvironmentRun::ended(guard, run.cancel))
        applyStatus(*reply);
}

// Online and host name come first because the status line below reads them. Fields missing from
// the reply are treated differently: no "online" means offline and no "hostName" clears the name,
// while missing tools, plan or readiness keep their former values.
void EnvironmentStore::applyStatus(const QJsonObject &reply)
{
    setOnline(JsonRead::flag(reply, "online"_L1).value_or(false));
    setHostName(JsonRead::string(reply, "hostName"_L1));

    // The report's list when it has one, even an empty one; else the top-level list.
    const std::optional<QJsonObject> report = JsonRead::object(reply, "report"_L1);
    std::optional<QList<QJsonObject>> entries = report ? JsonRead::objectList(report->value("tools"_L1)) : std::nullopt;
    if (!entries)
        entries = JsonRead::objectList(reply.value("tools"_L1));
    // An empty list keeps the rows already shown, such as those of a local scan. A list whose
    // entries all fail to parse does clear them.
    if (entries && !entries->isEmpty()) {
        QList<ToolRow> rows;
        for (const QJsonObject &entry : *entries) {
            if (std::optional<ToolRow> row = ToolRow::fromStatusEntry(entry))
                rows.append(std::move(*row));
        }
        setTools(rows);
    }

    const std::optional<QJsonObject> plan = JsonRead::object(reply, "plan"_L1);
    // Unlike the tools, an empty item list is taken as it is and clears the plan.
    if (const auto items = plan ? JsonRead::objectList(plan->value("items"_L1)) : std::nullopt) {
        QList<PlanToolRow> rows;
        for (const QJsonObject &item : *items) {
            if (std::optional<PlanToolRow> row = PlanToolRow::fromPlanItem(item))
                rows.append(std::move(*row));
        }
        setPlanItems(rows);
    }

    if (const std::optional<QJsonObject> readiness = JsonRead::object(reply, "readiness"_L1)) {
        // A readiness object replaces both values, so a missing list empties the former one.
        setReadiness(JsonRead::string(*readiness, "summary"_L1, QString()),
                     JsonRead::stringList(readiness->value("missingRequired"_L1)).value_or(QStringList()));
    }

    // The first match wins. Online, installing and with host "studio", the line names the install;
    // once that flag is down, the same reply gives "Online · studio".
    if (m_online && m_installing)
        setStatus(m_target.installing);
    else if (m_online && m_hostName)
        setStatus(u"Online · "_s + *m_hostName);
    else if (m_online)
        setStatus(u"Environment agent online"_s);
    else if (m_allowed)
        setStatus(u"Allowed — syncing host scan…"_s);
    else
        setStatus(u"Allow local tools to install "_s + m_target.tools + u" requirements"_s);
}

// The new value is stored before the signal, so a slot that reads the store sees it. The other
// setters keep the same order.
void EnvironmentStore::setOnline(bool online)
{
    if (std::exchange(m_online, online) != online)
        Q_EMIT onlineChanged();
}

// Equal lists emit nothing, so repeated keep-alive passes with unchanged tools don't make the
// views rebuild.
void EnvironmentStore::setTools(const QList<ToolRow> &tools)
{
    if (m_tools == tools)
        return;
    m_tools = tools;
    Q_EMIT toolsChanged();
}

void EnvironmentStore::setPlanItems(const QList<PlanToolRow> &items)
{
    if (m_planItems == items)
        return;
    m_planItems = items;
    Q_EMIT planItemsChanged();
}

void EnvironmentStore::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void EnvironmentStore::setConnecting(bool connecting)
{
    if (std::exchange(m_connecting, connecting) != connecting)
        Q_EMIT connectingChanged();
}

void EnvironmentStore::setInstalling(bool installing)
{
    if (std::exchange(m_installing, installing) != installing)
        Q_EMIT installingChanged();
}

void EnvironmentStore::setHostName(const std::optional<QString> &hostName)
{
    if (m_hostName == hostName)
        return;
    m_hostName = hostName;
    Q_EMIT hostNameChanged();
}

void EnvironmentStore::setAllowed(bool allowed)
{
    if (std::exchange(m_allowed, allowed) != allowed)
        Q_EMIT allowedChanged();
}

// Both values are stored before the one signal, so listeners don't see a new summary beside an old
// list.
void EnvironmentStore::setReadiness(const QString &summary, const QStringList &missing)
{
    if (m_readinessSummary == summary && m_missingRequired == missing)
        return;
    m_readinessSummary = summary;
    m_missingRequired = missing;
    Q_EMIT readinessChanged();
}

// Emits on each call without comparing, since a new report carries a new time.
void EnvironmentStore::setLastReportAt(const QDateTime &time)
{
    m_lastReportAt = time;
    Q_EMIT lastReportAtChanged();
}

} // namespace qel
