#pragma once

#include "workspace/orchestration/BottomTab.h"
#include "workspace/orchestration/LivePageWatch.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/orchestration/RunStep.h"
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
class BuildSessionPort;
class DevServerRoad;
class WorkspaceState;

// The workspace's run actions: Run, one framework tree's run (development server, Next.js
// production build or the device Run pipeline), several trees in turn, the Next.js build the chat
// asks for, Restart Dev, Stop all, and the mirroring of the device run into the build session.
// Each run, a repair's validations included, is a RunControl that these actions begin, keep while
// it lives and end: after every wait it goes on only while it is not stopped and the session
// still shows it, a stopped run ends as "cancelled" with no repair, health check or deploy offer,
// and a run a newer one took over ends without a word. The build session shows one run at a time
// and takes in the device job, or the service's web job, only while it is that run's (see
// WorkspaceOrchestrator.h). Main thread only.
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
    // The chat's build of one tree: like a user's Run, it lets a failure be repaired again.
    QCoro::Task<QString> runChatFramework(FrameworkKind kind);
    // The picker's choice, one tree after the other; a Stop ends the rest.
    QCoro::Task<> runSelectedFrameworks(QList<FrameworkKind> kinds);
    // The Next.js production build. It never deploys: a success ends with the deploy offer
    // whatever deployAfter says.
    QCoro::Task<> runNextBuildFromChat(bool deployAfter);
    // Ends the runs it finds, every build process and the live run, the chat's request, the
    // repair and the local agents; nothing that begins while the service hears of the stop.
    QCoro::Task<> stopAllAgents();
    // The workspace is left: its runs stop, and every build process, the live run and the local
    // agents end.
    void endRuns();

    // A new run that the action beginning it ends (RunEnd): with a framework, in a fresh build
    // session that shows it, else in the session as it is; no local build counts as its success
    // yet. work: the agent work it belongs to.
    RunControl *beginRun(quint64 work, const std::optional<QString> &sessionFramework);
    // A repair's validation, a run the validation ends (RunEnd) and the session shows: the device
    // job no longer feeds the session. No newer run of the user's: a run that paused for its
    // pre-build repair shows again after it.
    RunControl *beginValidationRun();
    // After such a run: when it ran a device job of its own (one other than jobBefore) while the
    // session showed it, it is that job's run from now on, and the session takes the job in.
    void followNewDeviceJob(RunControl &run, const QString &jobBefore);
    // Restart Dev of the live web server: a run of its own, in a fresh build session that shows
    // it, that takes over the device job; no success counts until its page answered. The
    // restart's start (DevServerRoad::restarted) ends it.
    RunControl *beginDevServerRestart();
    // The road every development server of the workspace takes.
    DevServerRoad &devServers() const { return *m_devServers; }
    // A failed run's repair, while the session shows it and no Stop all came: the repair loop
    // starts, or the chat says why it does not. Either way the poll loop leaves that failure be.
    QCoro::Task<> repairFailure(QString run, QString source);

    // Copies the device run into the build session and marks a finished run succeeded or failed,
    // once per run and status; only while the session shows that run, and until a Stop all ended it.
    void syncBuildSessionFromDevices();
    // The run the build session shows; empty before the first.
    const QString &sessionRun() const { return m_sessionRun; }
    // The session shows another run than this one: a newer run took it over.
    bool isSuperseded(const QString &run) const { return !m_sessionRun.isEmpty() && m_sessionRun != run; }
    // The device job is the run the session shows (also before any run): its status is the one
    // the workspace tells of.
    bool showsDeviceJob() const;
    // Whether the session takes in the service's web build job now: while the session shows it,
    // or, when it is under way and no run or repair of this computer is, as the session's run
    // from now on. A finished job the session does not show is an earlier outcome: never.
    bool takesWebJob(const QString &jobId, const QString &status);
    // The Build tab names the project's stack until a run names the one it builds.
    void showProjectStack();
    void devicesAppendLog(const QString &line);
    // A line of the run `run` on this computer: to the terminal, to the device log while the job
    // is that run and to the build session while it shows that run; neither the mirror nor the
    // echo repeats it.
    void showRunLine(const QString &run, const QString &line);
    // A line of the development server that the run `run` started: the same, but never to the
    // terminal, which keeps the user's commands; the server's requests scroll by in the Output.
    void showServerLine(const QString &run, const QString &line);
    // A line of the device job's current run.
    void showDeviceLine(const QString &line);
    // A line of the output of a toolchain the run `run` started (a build, a validation), as the
    // tool printed it: to the terminal, and to the build session while it shows that run; the echo
    // never repeats it.
    void showToolOutput(const QString &run, const QString &line);

    // The step that failed, while the session shows a run that failed (a run's, or a repair's
    // check of it): what a repair of that failure checks again.
    std::optional<RunStep> failedStep() const;
    // The run failed at that step: kept while the session shows it.
    void noteFailure(const QString &run, RunStep step);
    // The source a repair of the device job's failure names: the kind of tree that ran it.
    QString deviceJobRepairSource() const { return repairSource(m_deviceJobKind); }
    static QString repairSource(FrameworkKind kind);

    // The build session's failure reason for a device run's error lines.
    static QString failureReason(const QStringList &jobErrors);

Q_SIGNALS:
    // Another run took the session over (a newer one, a repair's validation).
    void sessionRunChanged();

private:
    RunControl::Shared runShared();
    // A live page of the run failed after its check passed.
    void failLivePage(const QString &run, const LivePageWatch::Word &failed);
    void setLivePageErrors(const QString &run, const QStringList &errors);
    void showInSession(const QString &run);
    QCoro::Task<QString> runFramework(FrameworkKind kind, quint64 work);
    // False when the run is paused for the issues the Smart Fix left.
    QCoro::Task<bool> passPreBuildGate(QPointer<RunControl> run);
    // The device job of a development server's run.
    void beginDevServerJob(const RunControl &run);
    QCoro::Task<> runNextBuild(QPointer<RunControl> run);
    QCoro::Task<> runPipeline(FrameworkKind kind, QPointer<RunControl> run);
    // Why a failure is not repaired now, when it is not.
    std::optional<QString> repairRefusal() const;
    QList<RunControl *> liveRuns() const;
    bool stopped(quint64 work) const;
    void showOutput();
    void showTab(BottomTab tab);
    enum class Echo { Terminal, OutputOnly };
    void showLine(const QString &run, const QString &line, Echo echo);
    // A runner's line, shown in the terminal (unless it is for the Output only) and kept by the
    // session here, so the echo skips it.
    void showRunnerLine(const QString &line, void (BuildSessionPort::*keep)(const QString &), Echo echo);

    const RunPorts m_ports;
    WorkspaceState &m_state;
    AgentCancelGate &m_gate;
    BuildProcessKillSwitch &m_killSwitch;
    QString m_sessionRun;
    // How many runs began, to tell a newer run from a repair's validations.
    quint64 m_runsBegun = 0;
    // The last run whose failure was repaired or said not to be: it is answered once.
    QString m_failureAnswered;
    // The run and status last marked in the build session.
    QString m_markedJob;
    // The device job a Stop all ended: what it said of it is its last word in the session.
    QString m_stoppedJob;
    FrameworkKind m_deviceJobKind = FrameworkKind::Flutter;
    SessionLogEcho m_echo;
    // The last run that failed, and at which step.
    QString m_failedRun;
    RunStep m_failedStep = RunStep::Pipeline;
    DevServerRoad *const m_devServers;
    LivePageWatch m_livePage;
};

} // namespace qel
