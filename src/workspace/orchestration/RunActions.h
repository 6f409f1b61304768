#pragma once

#include "workspace/orchestration/BottomTab.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/orchestration/SessionLogEcho.h"
#include "workspace/repair/FrameworkKind.h"
#include "workspace/run/BuildProcessKillSwitch.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace qel {

class AgentCancelGate;
class WorkspaceState;

// The workspace's run actions: Run, one framework tree's run (development server, Next.js
// production build or the device Run pipeline), several trees in turn, the Next.js build the chat
// asks for, Stop all, and the mirroring of the device run into the build session. Each action
// keeps the number of its agent work and, once it builds, the stop ticket of its build session:
// after every wait it goes on only while its owner lives and neither a Stop all nor a Stop of the
// build came, and a stopped run ends as "cancelled" with no repair, health check or deploy offer.
// Main thread only.
class RunActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunActions)

public:
    RunActions(RunPorts ports, WorkspaceState &state, AgentCancelGate &gate, BuildProcessKillSwitch &killSwitch,
               QObject *parent = nullptr);

    // The toolbar's Run: one tree is run at once; several open the framework picker.
    QCoro::Task<> runBuild();
    // One tree, as part of agent work begun already (nothing happens while a Stop all holds).
    QCoro::Task<> runLocalFramework(FrameworkKind kind);
    // The picker's choice, one tree after the other; a Stop ends the rest.
    QCoro::Task<> runSelectedFrameworks(QList<FrameworkKind> kinds);
    // The Next.js production build. It never deploys: a success ends with the deploy offer
    // whatever deployAfter says.
    QCoro::Task<> runNextBuildFromChat(bool deployAfter);
    QCoro::Task<> stopAllAgents();

    // Copies the device run into the build session and marks a finished run succeeded or failed,
    // once per run and status.
    void syncBuildSessionFromDevices();
    void devicesAppendLog(const QString &line);
    // A line of a run on this computer that goes to the device log, the terminal and the build
    // session at once; neither the mirror nor the echo repeats it.
    void showDeviceLine(const QString &line);

    // The source a repair of the device job's failure names: the kind of tree that ran it.
    QString deviceJobRepairSource() const { return repairSource(m_deviceJobKind); }
    static QString repairSource(FrameworkKind kind);

    // The build session's failure reason for a device run's error lines.
    static QString failureReason(const QStringList &jobErrors);

private:
    QCoro::Task<> runFramework(FrameworkKind kind, quint64 work);
    // False when the run is paused for the issues the Smart Fix left.
    QCoro::Task<bool> passPreBuildGate(QPointer<RunActions> self, quint64 work);
    QCoro::Task<> runDevServer(quint64 work);
    QCoro::Task<> runNextBuild(quint64 work);
    QCoro::Task<> runPipeline(FrameworkKind kind, quint64 work);
    bool stopped(quint64 work) const;
    void showOutput();
    void showTab(BottomTab tab);
    // A runner's line, shown in the terminal and kept by the session here, so the echo skips it.
    void showRunnerLine(const QString &line, void (BuildSessionPort::*keep)(const QString &));

    const RunPorts m_ports;
    WorkspaceState &m_state;
    AgentCancelGate &m_gate;
    BuildProcessKillSwitch &m_killSwitch;
    // The run and status last marked in the build session.
    QString m_markedJob;
    FrameworkKind m_deviceJobKind = FrameworkKind::Flutter;
    SessionLogEcho m_echo;
};

} // namespace qel
