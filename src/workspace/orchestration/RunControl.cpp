/*
 * Ties one run to the shared session, device job and kill switch. Ownership is worked out afresh
 * at each call by comparing ids, so a port obtained earlier says nothing about who owns it now.
 */
#include "workspace/orchestration/RunControl.h"

#include "agents/AgentCancelGate.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/DevicesPort.h"

namespace qel {

RunControl::RunControl(QString id, quint64 work, Shared shared, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_work(work), m_shared(shared)
{
}

RunControl::~RunControl()
{
    if (m_processSession)
        m_shared.killSwitch.endSession(*m_processSession);
}

bool RunControl::holdsDeviceJob() const
{
    return m_shared.devices.jobId() == m_id;
}

bool RunControl::isStopped() const
{
    return m_stopped || m_shared.gate.isCancelled() || m_shared.gate.wasCancelled(m_work)
           || (m_processSession && m_shared.killSwitch.wasStopped(m_processTicket));
}

BuildSessionPort *RunControl::session() const
{
    return showsInSession() ? &m_shared.buildSession : nullptr;
}

DevicesPort *RunControl::deviceJob() const
{
    return holdsDeviceJob() ? &m_shared.devices : nullptr;
}

void RunControl::openProcessSession()
{
    // A second call keeps the first session. Replacing it would leave that one without its
    // endSession in the destructor and lose the ticket that isStopped asks about.
    if (m_processSession)
        return;
    m_processSession = m_shared.killSwitch.beginSession();
    m_processTicket = m_shared.killSwitch.ticketOf(*m_processSession);
}

} // namespace qel
