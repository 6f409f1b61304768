/*
 * Carries out the store's longer jobs: linking this computer, rescanning the install plan,
 * installing what it lacks and getting ready for a Flutter build. An entry point stops at once
 * when m_offReason is set; otherwise it takes a Run and hands it to the private steps, which share
 * its cancel token. The steps leave their findings in members such as m_online, m_tools and
 * m_planItems, which the next step reads, so their order matters. Wherever work follows a
 * co_await, ended() is checked first, because the run may be over by the time the coroutine
 * resumes.
 */
#include "environment/EnvironmentStore.h"
#include "environment/EnvironmentStoreInternal.h"

#include "common/JsonRead.h"
#include "environment/InstallPlan.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"

#include <QJsonArray>
#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

// Connects, sends heartbeats, refreshes, rescans and approves the install, in that order. True
// means the computer is linked in some form, not that the tools are installed.
QCoro::Task<bool> EnvironmentStore::allowLocalTools(std::optional<QString> target)
{
    if (!m_offReason.isEmpty())
        co_return false;
    const RequestGuard guard(this);
    const Run run = runFor();
    setAllowed(true);
    // Stored per project before any network step, so the permission stays granted when a later
    // step fails and returns false.
    QSettings().setValue(defaultsKey(m_projectId), true);
    FlagHold connecting(this, &EnvironmentStore::setConnecting, run.session);
    setStatus(u"Allowing local tools…"_s);

    co_await connectIn(run, true);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    if (!m_tokens.envToken) {
        setStatus(u"Could not mint Environment token. Sign in again, then retry Allow local tools."_s);
        co_return false;
    }

    bool accepted = false;
    // Stops at the first accepted heartbeat. Each refusal is followed by a pause, the last one
    // included, so the refresh below never comes straight after a refusal.
    for (int attempt = 0; attempt < kAllowHeartbeats; ++attempt) {
        accepted = co_await heartbeatIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
        if (accepted)
            break;
        co_await sleepFor(m_pauses.allowHeartbeat, run.cancel);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
    }

    // A missing or empty target means the project's own. It is settled once, so both refreshes and
    // the rescan ask about the same target even if m_target changes while this coroutine is
    // suspended.
    const QString planTarget = target && !target->isEmpty() ? *target : m_target.id;
    co_await refreshIn(run, planTarget);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    // Refused heartbeats alone do not end the run: the refresh just made may still have found the
    // computer online.
    if (!accepted && !m_online) {
        setStatus(u"Could not sync local tools with the cloud. Check network, then tap Allow local tools again."_s);
        co_return false;
    }

    co_await rescanIn(run, planTarget);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    co_await approveIn(run);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    // The install above may have changed what is on this computer, so a second heartbeat and
    // refresh come before the closing status, which counts the tools.
    co_await heartbeatIn(run);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    co_await refreshIn(run, planTarget);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;

    startKeepAlive();
    setStatus(finalAllowStatus());
    // Any one sign is enough: with no accepted heartbeat and m_online false, a single row in
    // m_tools still gives true.
    const bool linked = accepted || m_online || !m_tools.isEmpty();
    connecting.lower();
    co_return linked;
}

// Picks the most specific line that holds. The Flutter wording needs the link, an installed
// flutter row and the Flutter target together; a Next.js project with Flutter installed gets the
// count instead.
QString EnvironmentStore::finalAllowStatus() const
{
    const auto flutterReady = std::any_of(m_tools.cbegin(), m_tools.cend(),
                                          [](const ToolRow &row) { return row.id == "flutter"_L1 && row.installed; });
    if (m_online && flutterReady && m_target == EnvironmentTarget::flutterIos())
        return u"Flutter tools online — ready to Run"_s;
    if (m_online) {
        const auto installed =
            std::count_if(m_tools.cbegin(), m_tools.cend(), [](const ToolRow &row) { return row.installed; });
        // With 8 rows of which 5 are installed this reads 5/8; with no rows it reads 0/1, as the
        // total is kept at 1 or more.
        return u"Local tools allowed — %1/%2 detected"_s.arg(installed).arg(std::max<qsizetype>(1, m_tools.size()));
    }
    return u"Local scan done — Run will attach tools to the build request"_s;
}

QCoro::Task<> EnvironmentStore::rescanPlan(QString target)
{
    if (!m_offReason.isEmpty())
        co_return;
    co_await rescanIn(runFor(), std::move(target));
}

QCoro::Task<> EnvironmentStore::rescanIn(Run run, QString target)
{
    const RequestGuard guard(this);
    setStatus(u"Building %1 install plan…"_s.arg(target));
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{
        .path = ServicePaths::envStatus,
        .method = u"POST"_s,
        .body = QJsonObject{{u"projectId"_s, m_projectId}, {u"action"_s, u"rescan-plan"_s}, {u"target"_s, target}}};
    const std::optional<QJsonObject> reply = co_await request(run, std::move(call));
    // Without a reply the plan is left as it was, and the status keeps its last text.
    if (!reply || EnvironmentRun::ended(guard, run.cancel))
        co_return;
    // Applied before counting, because the count is taken from m_planItems.
    applyStatus(*reply);
    const qsizetype open = InstallPlan::openRequiredCount(m_planItems);
    setStatus(open == 0 ? u"Scan complete — "_s + m_target.tools + u" tools look ready"_s
                        : u"Plan ready · %1 required tool(s)"_s.arg(open));
}

QCoro::Task<> EnvironmentStore::approveAndInstallMissing()
{
    if (!m_offReason.isEmpty())
        co_return;
    co_await approveIn(runFor());
}

// Sends the approved tool ids to the service, then polls until none of them is pending or the
// cycles run out. It returns nothing; callers learn the outcome from the status and the members.
QCoro::Task<> EnvironmentStore::approveIn(Run run)
{
    const RequestGuard guard(this);
    // Taken once and kept to the end: the same ids are sent for approval and later decide which
    // rows of the refreshed plan are still pending or failed.
    const QStringList approved = InstallPlan::approvedIds(m_planItems);
    if (approved.isEmpty()) {
        const QList<PlanToolRow> manual = InstallPlan::manualInstallItems(m_planItems);
        if (!manual.isEmpty())
            setStatus(u"Install manually: "_s + InstallPlan::labels(manual));
        co_return;
    }
    // One heartbeat is tried before giving up. Its result is not used; m_online is read again
    // instead.
    if (!m_online) {
        co_await heartbeatIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
        if (!m_online) {
            setStatus(u"Agent offline — tap Allow local tools again"_s);
            co_return;
        }
    }

    // Raised only here, so the early exits above never show an install in progress.
    FlagHold installing(this, &EnvironmentStore::setInstalling, run.session);
    setStatus(u"Approving install for %1…"_s.arg(approved.join(u", "_s)));
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::envPlan,
                     .method = u"POST"_s,
                     .body = QJsonObject{{u"projectId"_s, m_projectId},
                                         {u"action"_s, u"approve-selected"_s},
                                         {u"toolIds"_s, QJsonArray::fromStringList(approved)}}};
    const std::optional<QJsonObject> reply = co_await request(run, std::move(call));
    if (!reply || EnvironmentRun::ended(guard, run.cancel))
        co_return;
    setStatus(JsonRead::string(*reply, "message"_L1, u"Install queued — running on this computer…"_s));
    ensureLocalAgents();

    // Each cycle waits first, then sends a heartbeat and refreshes, so the pending rows are judged
    // on a plan fetched in that same cycle.
    for (int cycle = 0; cycle < kInstallCycles; ++cycle) {
        co_await sleepFor(m_pauses.installCycle, run.cancel);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
        co_await heartbeatIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;
        co_await refreshIn(run, m_target.id);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return;

        const QList<PlanToolRow> pending = InstallPlan::pendingItems(m_planItems, approved);
        if (pending.isEmpty()) {
            // Tools that failed, or left the plan, count as done; only a failure is worth naming.
            const QList<PlanToolRow> failed = InstallPlan::failedItems(m_planItems, approved);
            const QString finished = m_target.tools + u" tools install finished"_s;
            setStatus(failed.isEmpty() ? finished : finished + u" — failed: "_s + InstallPlan::labels(failed));
            co_return;
        }
        setStatus(u"Installing %1…"_s.arg(InstallPlan::labels(pending)));
        ensureLocalAgents();
    }
    // The agent may still be at work; the status must not claim an install runs here now.
    setStatus(u"Install still running on this computer — tap Re-scan & install to check again"_s);
}

QCoro::Task<bool> EnvironmentStore::ensureReadyForFlutterBuild()
{
    // With the environment off there is nothing to prepare, so the build is not held back.
    if (!m_offReason.isEmpty())
        co_return true;
    const RequestGuard guard(this);
    const Run run = runFor();
    const QString flutter = EnvironmentTarget::flutterIos().id;
    if (!m_allowed || !m_tokens.envToken) {
        co_await allowLocalTools(flutter);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
    }

    // Ends early only when the heartbeat was accepted, the store is online and tools are listed,
    // all in one attempt. Running out of attempts is not a failure; the steps below still run.
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        const bool accepted = co_await heartbeatIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
        co_await refreshIn(run, flutter);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
        if (accepted && m_online && !m_tools.isEmpty())
            break;
        co_await sleepFor(m_pauses.readyAttempt, run.cancel);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
    }

    // Without such a row, approveIn and its polling are skipped and the build is not delayed by
    // them.
    if (std::any_of(m_planItems.cbegin(), m_planItems.cend(), &InstallPlan::isFallbackSelection)) {
        co_await approveIn(run);
        if (EnvironmentRun::ended(guard, run.cancel))
            co_return false;
    }
    co_await heartbeatIn(run);
    if (EnvironmentRun::ended(guard, run.cancel))
        co_return false;
    // Lenient on purpose of the three tests: a granted permission alone is enough, even offline
    // with no tools listed.
    co_return !m_tools.isEmpty() || m_online || m_allowed;
}

} // namespace qel
