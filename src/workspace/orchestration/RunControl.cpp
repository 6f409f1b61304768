#include "workspace/orchestration/RunControl.h"

#include "agents/AgentCancelGate.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/DevicesPort.h"

namespace qel {

RunControl::RunControl(QString id, quint64 work, const QString &sessionRun, RunPorts ports, AgentCancelGate &gate,
                       BuildProcessKillSwitch &killSwitch, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_work(work), m_sessionRun(sessionRun), m_ports(std::move(ports)),
      m_gate(gate), m_killSwitch(killSwitch)
{
}

RunControl::~RunControl()
{
    if (m_processSession)
        m_killSwitch.endSession(*m_processSession);
}

bool RunControl::holdsDeviceJob() const
{
    return m_ports.devices.jobId() == m_id;
}

bool RunControl::isStopped() const
{
    return m_stopped || m_gate.isCancelled() || m_gate.wasCancelled(m_work)
           || (m_processSession && m_killSwitch.wasStopped(m_processTicket));
}

BuildSessionPort *RunControl::session() const
{
    return showsInSession() ? &m_ports.buildSession : nullptr;
}

DevicesPort *RunControl::deviceJob() const
{
    return holdsDeviceJob() ? &m_ports.devices : nullptr;
}

void RunControl::openProcessSession()
{
    if (m_processSession)
        return;
    m_processSession = m_killSwitch.beginSession();
    m_processTicket = m_killSwitch.ticketOf(*m_processSession);
}

} // namespace qel
