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
// Each run has its own id, which the device job carries; the build session shows one run at a
// time and takes in the device job only while it is that run (see WorkspaceOrchestrator.h).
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
    // Returns the id of the run it began; empty when it began none.
    QCoro::Task<QString> runLocalFramework(FrameworkKind kind);
    // The picker's choice, one tree after the other; a Stop ends the rest.
    QCoro::Task<> runSelectedFrameworks(QList<FrameworkKind> kinds);
    // The Next.js production build. It never deploys: a success ends with the deploy offer
    // whatever deployAfter says.
    QCoro::Task<> runNextBuildFromChat(bool deployAfter);
    QCoro::Task<> stopAllAgents();

    // Copies the device run into the build session and marks a finished run succeeded or failed,
    // once per run and status; only while the session shows that run.
    void syncBuildSessionFromDevices();
    // The run the build session shows; empty before the first.
    const QString &sessionRun() const { return m_sessionRun; }
    // A run of the caller's own begins in the session (a repair's validation): the device job no
    // longer feeds it. Returns the run's id.
    QString beginSessionRun();
    // After such a run: when it ran a device job of its own (one other than jobBefore), the
    // session shows that job from now on and takes it in.
    void followNewDeviceJob(const QString &jobBefore);
    // A new run takes over the device job (Restart Dev of the live server); the session follows
    // it when it showed the job before. Returns the run's id.
    QString takeOverDeviceJob();
    void devicesAppendLog(const QString &line);
    // A line of the run `run` on this computer: to the terminal, to the device log while the job
    // is that run and to the build session while it shows that run; neither the mirror nor the
    // echo repeats it.
    void showRunLine(const QString &run, const QString &line);
    // A line of the device job's current run.
    void showDeviceLine(const QString &line);

    // The source a repair of the device job's failure names: the kind of tree that ran it.
    QString deviceJobRepairSource() const { return repairSource(m_deviceJobKind); }
    static QString repairSource(FrameworkKind kind);

    // The build session's failure reason for a device run's error lines.
    static QString failureReason(const QStringList &jobErrors);

private:
    // A new run in a fresh build session; returns its id.
    QString beginRun(const QString &framework);
    QCoro::Task<QString> runFramework(FrameworkKind kind, quint64 work);
    // False when the run is paused for the issues the Smart Fix left.
    QCoro::Task<bool> passPreBuildGate(QPointer<RunActions> self, quint64 work);
    QCoro::Task<> runDevServer(QString run, quint64 work);
    QCoro::Task<> runNextBuild(QString run, quint64 work);
    QCoro::Task<> runPipeline(FrameworkKind kind, QString run, quint64 work);
    bool stopped(quint64 work) const;
    void showOutput();
    void showTab(BottomTab tab);
    // A runner's line, shown in the terminal and kept by the session here, so the echo skips it.
    void showRunnerLine(const QString &line, void (BuildSessionPort::*keep)(const QString &));

    const RunPorts m_ports;
    WorkspaceState &m_state;
    AgentCancelGate &m_gate;
    BuildProcessKillSwitch &m_killSwitch;
    QString m_sessionRun;
    // The run and status last marked in the build session.
    QString m_markedJob;
    FrameworkKind m_deviceJobKind = FrameworkKind::Flutter;
    SessionLogEcho m_echo;
};

} // namespace qel
