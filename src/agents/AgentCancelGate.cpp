/*
 * Keeps one process-wide stop flag beside a counter that puts starts of work and stops in a single
 * order.
 */
#include "agents/AgentCancelGate.h"

#include <QCoreApplication>

namespace qel {

AgentCancelGate &AgentCancelGate::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    static AgentCancelGate *const instance = new AgentCancelGate(QCoreApplication::instance());
    return *instance;
}

AgentCancelGate::AgentCancelGate(QObject *parent) : QObject(parent) {}

quint64 AgentCancelGate::beginWork()
{
    m_cancelled = false;
    Q_EMIT changed();
    return ++m_counter;
}

void AgentCancelGate::requestCancel()
{
    m_cancelled = true;
    // Work numbered 3 sees a stop numbered 4; work begun afterwards as 5 does not.
    m_lastStop = ++m_counter;
    Q_EMIT changed();
}

} // namespace qel
