#include "workspace/orchestration/PollLoop.h"

#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/EnvironmentPort.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qel {

PollLoop::PollLoop(RunPorts ports, WorkspaceState &state, RunActions &actions, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_state(state), m_actions(actions),
      m_echo(m_ports.buildSession, m_ports.terminal, m_state)
{
}

void PollLoop::setPauses(std::chrono::milliseconds busy, std::chrono::milliseconds idle)
{
    m_busyPause = busy;
    m_idlePause = idle;
}

bool PollLoop::busy() const
{
    return m_ports.devices.building() || m_ports.buildSession.isBuilding() || m_ports.buildSession.isFixing()
           || m_ports.chat.busy() || m_state.fixVerifyRunning();
}

QCoro::Task<> PollLoop::run(CancelTokenPtr cancel)
{
    const QPointer<PollLoop> self(this);
    // The open sequence that starts the loop has just read the environment's status and started
    // its link: the first turn does not ask again.
    EnvironmentStep environment = EnvironmentStep::Skip;
    while (!cancel->isCancelled()) {
        const bool goesOn = co_await turn(cancel, environment);
        environment = EnvironmentStep::Maintain;
        if (!goesOn || !self)
            co_return;
        const bool waited = co_await sleepFor(busy() ? m_busyPause : m_idlePause, cancel);
        if (!waited || !self)
            co_return;
    }
}

QCoro::Task<bool> PollLoop::turn(CancelTokenPtr cancel, EnvironmentStep environment)
{
    const QPointer<PollLoop> self(this);
    const auto goesOn = [&self, &cancel] { return self && !cancel->isCancelled(); };
    Q_EMIT turnStarted();
    co_await m_ports.devices.maintain();
    if (!goesOn())
        co_return false;
    // Nothing is asked of a service that no longer has the project, which the window may learn at
    // any wait: the turn goes on with this computer's runs alone.
    const auto asksService = [this] { return m_ports.files.readOnlyReason().isEmpty(); };
    if (asksService() && environment == EnvironmentStep::Maintain) {
        co_await m_ports.environment.maintain(cancel);
        if (!goesOn())
            co_return false;
    }
    if (asksService()) {
        // Named before the co_await. The service's web job feeds the session only as the run it shows.
        QCoro::Task<> webJob = m_ports.buildSession.pollNextIfNeeded(
            m_state.framework(), [actions = QPointer(&m_actions)](const QString &jobId, const QString &status) {
                return actions && actions->takesWebJob(jobId, status);
            });
        co_await std::move(webJob);
        if (!goesOn())
            co_return false;
    }

    m_actions.syncBuildSessionFromDevices();
    reactToStatus();
    m_echo.echoNew(kEchoPerTurn);
    takeChatChanges();
    if (const std::optional<QString> jobId = repairableFailure()) {
        m_state.setLastFixVerifyJobId(*jobId);
        co_await m_ports.followUps.runFixVerifyLoop(m_actions.deviceJobRepairSource());
        if (!goesOn())
            co_return false;
    }
    co_return true;
}

void PollLoop::reactToStatus()
{
    const DevicesPort &devices = m_ports.devices;
    const QString status = devices.jobStatus();
    if (status == m_state.lastObservedJobStatus())
        return;
    m_state.setLastObservedJobStatus(status);
    // A job the session no longer shows (a run a newer one took over) tells the chat nothing and
    // moves no tab.
    if (!m_actions.showsDeviceJob())
        return;
    const QStringList logs = devices.jobLogs();
    const QStringList errors = devices.jobErrors();
    m_ports.chat.observeBuildStatus(status, logs.mid(std::max<qsizetype>(0, logs.size() - kChatLogTail)).join(u'\n'),
                                    errors, devices.jobAttempt(), devices.jobMaxAttempts());
    m_ports.followUps.refreshIssues();
    if (status != "running"_L1 && status != "fixing"_L1 && status != "failed"_L1)
        return;
    WorkspaceLayout &layout = m_state.layout();
    layout.setShowBottom(true);
    layout.setBottomTab(status == "fixing"_L1 || !errors.isEmpty() ? BottomTab::Issues : BottomTab::Output);
}

void PollLoop::takeChatChanges()
{
    const quint64 request = m_ports.chat.changedPathsRequest();
    if (request == m_changedPathsTaken)
        return;
    m_changedPathsTaken = request;
    const QStringList paths = m_ports.chat.lastChangedPaths();
    // The fix timeline tells what repairs did: an ordinary reply's files are none of it.
    if (paths.isEmpty() || !m_ports.chat.lastChangesRepaired())
        return;
    BuildSessionPort &session = m_ports.buildSession;
    // Once the chat is idle its phase tells how the follow-up build ended, not this pass: a late
    // turn records the pass without writing that text over the session's own status.
    const QString phase = m_ports.chat.busy() ? m_ports.chat.phase() : QString();
    session.ingestAiFix(phase, paths, session.errors());
    // The session is fixing only while a repair owns that state and ends it: a generation (or a
    // request Stop all ended) leaves no "fixing" behind.
    if (!m_state.fixVerifyRunning())
        session.setFixing(false);
}

std::optional<QString> PollLoop::repairableFailure() const
{
    const DevicesPort &devices = m_ports.devices;
    if (m_state.fixVerifyRunning() || m_state.repairSettled() || m_ports.chat.busy() || m_state.chatBuildRunning()
        || devices.building() || m_ports.buildSession.isBuilding())
        return std::nullopt;
    const QString jobId = devices.jobId();
    if (devices.jobStatus() != "failed"_L1 || jobId.isEmpty() || jobId == m_state.lastFixVerifyJobId())
        return std::nullopt;
    // A run a newer one took over: its failure is not the session's.
    if (m_actions.isSuperseded(jobId))
        return std::nullopt;
    return jobId;
}

} // namespace qel
