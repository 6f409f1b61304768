#pragma once

#include "common/ChildProcess.h"

#include <QString>

#include <array>
#include <optional>

namespace qel {

// Keeps the local agent processes (the environment agent, the Next.js bridge and the Flutter
// bridge) that link this computer's tools to the service. One for the whole application, on the
// main thread; the agents outlive the workspace and end only through stopAll(), a replacement or
// their own exit.
class ProcessSupervisor final
{
    Q_DISABLE_COPY_MOVE(ProcessSupervisor)

public:
    static ProcessSupervisor &shared();

    // Tells every running agent to stop and forgets it and the token it ran with; does not wait
    // for the exits.
    void stopAll();
    bool isFlutterRunning() const;

private:
    enum Agent { EnvironmentAgent, NextBridge, FlutterBridge, AgentCount };

    struct AgentSlot {
        ChildProcessPtr process;
        std::optional<QString> runningToken;
    };

    ProcessSupervisor() = default;
    ~ProcessSupervisor() = default;

    static void stop(AgentSlot &slot);

    std::array<AgentSlot, AgentCount> m_agents;
};

} // namespace qel
