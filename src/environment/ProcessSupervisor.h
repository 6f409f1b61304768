#pragma once

#include "common/CancelToken.h"
#include "common/ChildProcess.h"
#include "common/Expected.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace qel {

// The three agent tokens the service hands out; each names its agent by its prefix.
struct AgentTokens {
    std::optional<QString> envToken = {};     // "qel_env_…": the environment agent
    std::optional<QString> nextToken = {};    // "qel_next_…": the Next.js bridge
    std::optional<QString> flutterToken = {}; // "qel_bridge_…": the Flutter bridge
};

// Keeps the local agent processes (the environment agent, the Next.js bridge and the Flutter
// bridge) that link this computer's tools to the service. One for the whole application, on the
// main thread; the agents outlive the workspace and end only through stopAll(), a replacement or
// their own exit.
class ProcessSupervisor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProcessSupervisor)

public:
    // Called once per start, later, on the main thread: true and "agents_started", or false and
    // a sentence saying why.
    using StartCompletion = std::function<void(bool ok, const QString &message)>;

    // How long the steps of a start may take or wait.
    struct Limits {
        std::chrono::milliseconds download{60'000};
        std::chrono::milliseconds nodeLookup{10'000};
        std::chrono::milliseconds afterSweep{700};
    };

    static ProcessSupervisor &shared();

    // Queues a start and returns at once; starts run one after another. Each agent whose token
    // counts is left running when it runs with that token, else (re)started with a fresh copy of
    // its script from appUrl. An agent whose token does not count is not touched.
    void start(const QString &appUrl, const QString &projectId, const AgentTokens &tokens,
               StartCompletion completion = {});

    // Cancels the start in progress and the queued ones, tells every running agent to stop and
    // forgets it and the token it ran with; waits for nothing.
    void stopAll();
    bool isFlutterRunning() const;

    // The Flutter bridge's log, in the agents' private folder; it exists once the bridge started.
    static QString flutterLogPath();

    // Tests shorten the limits; the next start uses them.
    void setLimits(const Limits &limits) { m_limits = limits; }

private:
    enum Agent { EnvironmentAgent, NextBridge, FlutterBridge, AgentCount };

    struct AgentSlot {
        ChildProcessPtr process;
        std::optional<QString> runningToken;
    };

    struct PendingStart {
        QString appUrl;
        QString projectId;
        AgentTokens tokens;
        StartCompletion completion;
        CancelTokenPtr cancel;
    };

    struct Outcome {
        bool ok = false;
        QString message;
    };

    ProcessSupervisor() = default;
    ~ProcessSupervisor() override = default;

    QCoro::Task<> drain();
    QCoro::Task<Outcome> run(PendingStart start);
    QCoro::Task<Expected<ChildProcessPtr, QString>> launch(Agent agent, QString node, QString script, QString base,
                                                           QString projectId, QString token);
    QCoro::Task<> sweepLeftoverBridges(QString node, QString script, CancelTokenPtr cancel);
    void finish(const StartCompletion &completion, const Outcome &outcome);

    static void stop(AgentSlot &slot);

    std::array<AgentSlot, AgentCount> m_agents;
    QList<PendingStart> m_pending;
    CancelTokenPtr m_current;
    bool m_draining = false;
    Limits m_limits;
};

} // namespace qel
