#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>

namespace qel {

class ChildProcess;

// The app-wide registry of the child processes that builds start, and the Stop that ends them
// all: every registered process group, and what its child started outside it, is terminated,
// the survivors are interrupted a moment later and killed after the kill grace, and toolchain
// leftovers are ended by command pattern (ProcessKiller). Main thread only.
//
// Sessions are numbered, and Stops are counted. A run captures its StopTicket at its start and
// learns of every Stop that came after it, whatever session was current then: the mark outlives
// the latch (which endSession() clears), so a Stop between two of its processes reaches the
// second, and a run of an earlier session is stopped too.
class BuildProcessKillSwitch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildProcessKillSwitch)

public:
    // The session a run belongs to, and how many Stops the switch had seen when the run began.
    struct StopTicket {
        qint64 session = 0;
        quint64 stopsBefore = 0;
    };

    static constexpr std::chrono::milliseconds kInterruptDelay{600};

    static BuildProcessKillSwitch &shared();
    explicit BuildProcessKillSwitch(QObject *parent = nullptr);

    bool isCancelled() const { return m_cancelled; }
    bool isActive() const { return m_active; }
    qint64 currentSession() const { return m_generation; }

    // Opens a new session and returns its number; clears the latch.
    qint64 beginSession();
    // Closes the session: latch cleared, registry emptied; the number and any Stop mark stay.
    void endSession();

    // Keyed by identity; registering twice keeps one entry. The registry does not own them.
    void registerProcess(ChildProcess *process);
    void unregisterProcess(ChildProcess *process);

    // Stops the current session. Returns the number of process groups terminated plus the number
    // of toolchain patterns that matched a process.
    int requestCancel();
    // Stops the current session, then moves to a fresh, idle one with an empty registry.
    int forceResetForNewBuild();

    StopTicket stopTicket() const { return {m_generation, m_stopCount}; }
    bool wasStopped(qint64 session) const { return m_lastStopOf.contains(session); }
    // True when a Stop came after the ticket was taken, aimed at whichever session.
    bool wasStopped(const StopTicket &ticket) const { return m_stopCount > ticket.stopsBefore; }

    // How long a stopped process and what it started get to end before what is left is killed.
    std::chrono::milliseconds killGrace() const { return m_killGrace; }
    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }

    // The command patterns of the toolchain processes a Stop ends, in the order they are swept.
    static const QStringList &toolchainPatterns();

Q_SIGNALS:
    // A Stop was aimed at the current session (wasStopped() now holds for its tickets); emitted
    // before the toolchain sweep, so waits end at once.
    void stopped();

private:
    int cancel(qint64 generation);
    static int killToolchains();

    QHash<ChildProcess *, QPointer<ChildProcess>> m_processes;
    bool m_cancelled = false;
    bool m_active = false;
    qint64 m_generation = 0;
    quint64 m_stopCount = 0;
    QHash<qint64, quint64> m_lastStopOf; // session → number of the last Stop aimed at it
    std::chrono::milliseconds m_killGrace;
};

} // namespace qel
