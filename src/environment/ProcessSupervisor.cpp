#include "environment/ProcessSupervisor.h"

namespace qel {

ProcessSupervisor &ProcessSupervisor::shared()
{
    // Never destroyed: agents still held at the exit must not meet a Qt that is already gone.
    static ProcessSupervisor *const supervisor = new ProcessSupervisor;
    return *supervisor;
}

void ProcessSupervisor::stopAll()
{
    for (AgentSlot &agent : m_agents) {
        stop(agent);
        agent.runningToken.reset();
    }
}

bool ProcessSupervisor::isFlutterRunning() const
{
    const ChildProcessPtr &bridge = m_agents[FlutterBridge].process;
    return bridge && bridge->isRunning();
}

// Letting go of a running child terminates its process group without waiting for the exit.
void ProcessSupervisor::stop(AgentSlot &slot)
{
    slot.process.reset();
}

} // namespace qel
