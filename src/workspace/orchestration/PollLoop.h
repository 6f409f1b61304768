#pragma once

#include "common/CancelToken.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/orchestration/SessionLogEcho.h"

#include <QCoro/QCoroTask>

#include <QObject>

#include <chrono>

namespace qel {

class RunActions;
class WorkspaceState;

// The workspace's heartbeat. Each turn keeps the devices and the environment link alive, polls the
// web build job (taken in only as the run the session shows; neither of these two for a project the
// service no longer has), mirrors the device run into the
// build session, narrates a change of the status of the run the session shows, echoes the build
// session's new log lines into the terminal, records each chat request's changed files once, and
// starts the repair of a failed run the session shows once per run id; then it pauses, briefly
// while anything is busy. It ends when its token is cancelled, and touches nothing after its
// owner is gone. Main thread only.
class PollLoop final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PollLoop)

public:
    // Lines of the run log the chat hears with a status change; new session log lines echoed per turn.
    static constexpr qsizetype kChatLogTail = 40;
    static constexpr qsizetype kEchoPerTurn = SessionLogEcho::kMostPerEcho;

    PollLoop(RunPorts ports, WorkspaceState &state, RunActions &actions, QObject *parent = nullptr);

    void setPauses(std::chrono::milliseconds busy, std::chrono::milliseconds idle);
    bool busy() const;

    enum class EnvironmentStep { Maintain, Skip };

    // Turns until the token is cancelled; the first skips the environment's maintenance, which the
    // open sequence starting the loop has just done.
    QCoro::Task<> run(CancelTokenPtr cancel);
    // One turn without its pause; false when the loop ends (cancelled, or its owner gone).
    QCoro::Task<bool> turn(CancelTokenPtr cancel, EnvironmentStep environment = EnvironmentStep::Maintain);

Q_SIGNALS:
    void turnStarted();

private:
    // The turn's steps after the waits for maintenance and the web job.
    void reactToStatus();
    void takeChatChanges();
    // The failed run's id when an automatic repair may start for it.
    std::optional<QString> repairableFailure() const;

    const RunPorts m_ports;
    WorkspaceState &m_state;
    RunActions &m_actions;
    SessionLogEcho m_echo;
    std::chrono::milliseconds m_busyPause{2000};
    std::chrono::milliseconds m_idlePause{12000};
    // The chat request whose changed paths the session has; none taken yet.
    quint64 m_changedPathsTaken = 0;
};

} // namespace qel
