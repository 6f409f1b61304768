#pragma once

#include "workspace/run/BuildProcessKillSwitch.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

namespace qel {

class AgentCancelGate;
class BuildSessionPort;
class DevicesPort;

// One run of the workspace, from the action that began it to its end (the rules are in
// WorkspaceOrchestrator.h): Run, a tree of the framework picker, a chat build, a repair's
// validation, the cloud repair, Restart Dev. RunActions makes it and keeps it while it lives, for
// Stop all and for leaving the workspace; the action that began it ends it (RunEnd). Its ends ask
// it first whether the build session and the device job are still its own: session() and
// deviceJob() hand out the port only while they are. Main thread only.
class RunControl final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunControl)

public:
    // The ids of the run the build session shows (kept by the parent) and of the device job are
    // compared with this run's; the ports and switches outlive it.
    struct Shared {
        const QString &sessionRun;
        DevicesPort &devices;
        BuildSessionPort &buildSession;
        AgentCancelGate &gate;
        BuildProcessKillSwitch &killSwitch;
    };

    RunControl(QString id, quint64 work, Shared shared, QObject *parent);
    // Its build processes' session closes: the registry forgets them, and them only.
    ~RunControl() override;

    const QString &id() const { return m_id; }
    // The device job it started is the run from now on (a validation's Run pipeline, whose job
    // takes an id of its own): the session shows it by that id.
    void adoptDeviceJob(const QString &jobId) { m_id = jobId; }
    // The agent work it belongs to.
    quint64 work() const { return m_work; }

    bool showsInSession() const { return m_shared.sessionRun == m_id; }
    bool holdsDeviceJob() const;
    // A Stop all came after its work began, its build processes were stopped, or it was stopped
    // (Stop all found it, or its workspace was left).
    bool isStopped() const;
    void stop() { m_stopped = true; }
    // Not stopped, and the session still shows it.
    bool goesOn() const { return !isStopped() && showsInSession(); }

    // The build session while it shows this run, the device job while this run holds it; else
    // nothing, and the end that asked writes nothing there.
    BuildSessionPort *session() const;
    DevicesPort *deviceJob() const;

    // Opens the kill-switch session its build processes belong to.
    void openProcessSession();
    // Starts a runner (a call that returns its task at once) so that the processes it starts are
    // registered in this run's session. Only the call is covered, never a wait.
    template <typename Start>
    auto startInProcessSession(Start &&start) const
    {
        const BuildProcessKillSwitch::SessionScope scope(m_shared.killSwitch, m_processSession.value_or(0));
        return std::forward<Start>(start)();
    }

private:
    QString m_id;
    const quint64 m_work;
    const Shared m_shared;
    std::optional<qint64> m_processSession;
    BuildProcessKillSwitch::StopTicket m_processTicket;
    bool m_stopped = false;
};

// Ends the run when the action that holds it is done, whichever way it ends.
class RunEnd final
{
    Q_DISABLE_COPY_MOVE(RunEnd)

public:
    explicit RunEnd(RunControl *run) : m_run(run) {}
    ~RunEnd() { delete m_run.data(); }

private:
    QPointer<RunControl> m_run;
};

} // namespace qel
