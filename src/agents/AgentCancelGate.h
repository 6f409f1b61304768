#pragma once

#include <QObject>

namespace qel {

// The app-wide latch that tells the program's own agent work (repair loop, health checks, the
// workspace's run and build actions) to stop. Loops poll it between steps; new work clears it.
// Main thread only.
class AgentCancelGate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AgentCancelGate)

public:
    static AgentCancelGate &shared();
    explicit AgentCancelGate(QObject *parent = nullptr);

    bool isCancelled() const { return m_cancelled; }

    // Clears the latch for a new unit of work and returns the work's number, with which the work
    // still learns of a Stop after newer work has cleared the latch again.
    quint64 beginWork();
    void requestCancel();

    // True when a Stop came after the work of that number began.
    bool wasCancelled(quint64 work) const { return m_lastStop > work; }
    // The number of the latest work or Stop: a part of the work under way (a repair's validation)
    // that counts from it learns of every later Stop, without clearing the latch.
    quint64 currentWork() const { return m_counter; }

Q_SIGNALS:
    // Every assignment of the latch, also one that leaves it as it was.
    void changed();

private:
    bool m_cancelled = false;
    quint64 m_counter = 0; // numbers every beginWork() and every Stop, in order
    quint64 m_lastStop = 0;
};

} // namespace qel
