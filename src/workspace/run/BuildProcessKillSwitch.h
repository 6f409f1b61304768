#pragma once

#include "common/ProcessKiller.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <utility>

namespace qel {

class ChildProcess;
class FolderGate;

// The app-wide registry of the child processes that builds start, and the Stop that ends them
// all: every registered process group, and what its child started outside it, is terminated,
// the survivors are interrupted a moment later and killed the kill grace after that, and the
// toolchain leftovers this program started are ended by their command (ProcessKiller). Main
// thread only.
//
// Sessions are numbered, and Stops are counted. A run captures its StopTicket at its start and
// learns of every Stop that came after it, whatever session was current then: the mark outlives
// the latch (which endSession() clears), so a Stop between two of its processes reaches the
// second, and a run of an earlier session is stopped too.
//
// The registry is per session: runs overlap (a chat build beside an analysis), and the end of one
// forgets its own processes, never those of another. A process is registered in the session of
// its runner's ticket; a ticket taken outside a SessionScope is of no session, and its processes
// stay registered until they end.
//
// It holds the gate that lets the builds' steps (installs, type checks, builds, server starts) in
// one folder run one at a time, whose waits end with its Stops.
class BuildProcessKillSwitch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildProcessKillSwitch)

public:
    // The session a run belongs to (0: none), and how many Stops the switch had seen when the run
    // began.
    struct StopTicket {
        qint64 session = 0;
        quint64 stopsBefore = 0;
    };

    // While it lives, the tickets taken are the session's, so that the processes of a runner
    // started meanwhile are registered in it. It covers the call that starts a runner and never a
    // wait, during which it would lend the session to whatever else runs.
    class SessionScope final
    {
        Q_DISABLE_COPY_MOVE(SessionScope)

    public:
        SessionScope(BuildProcessKillSwitch &killSwitch, qint64 session)
            : m_killSwitch(killSwitch), m_previous(std::exchange(killSwitch.m_actingSession, session))
        {
        }
        ~SessionScope() { m_killSwitch.m_actingSession = m_previous; }

    private:
        BuildProcessKillSwitch &m_killSwitch;
        const qint64 m_previous;
    };

    static constexpr std::chrono::milliseconds kInterruptDelay{600};

    static BuildProcessKillSwitch &shared();
    explicit BuildProcessKillSwitch(QObject *parent = nullptr);

    FolderGate &folders() const { return *m_folders; }

    bool isCancelled() const { return m_cancelled; }
    bool isActive() const { return m_active; }
    qint64 currentSession() const { return m_generation; }

    // Opens a new session and returns its number; clears the latch.
    qint64 beginSession();
    // Closes that session: the registry forgets its processes, and no other's. Closing the current
    // one clears the latch and leaves the switch idle. The numbers and any Stop mark stay.
    void endSession(qint64 session);
    // Closes the current session.
    void endSession() { endSession(m_generation); }

    // In the session given (0: none). Keyed by identity; registering twice keeps one entry. The
    // registry does not own them.
    void registerProcess(ChildProcess *process, qint64 session = 0);
    void unregisterProcess(ChildProcess *process);

    // Stops the current session: every registered process, whatever its session, is ended, and
    // the toolchain leftovers working in sweepFolder (a project's folder; empty: the whole
    // projects folder, for the app as a whole). Returns the number of process groups terminated
    // plus the number of toolchain patterns that matched a process.
    int requestCancel(const QString &sweepFolder = {});
    // Stops the current session, then moves to a fresh, idle one with an empty registry.
    int forceResetForNewBuild(const QString &sweepFolder = {});
    // The same for every run when their project is left, without the toolchain sweep: a tool the
    // user runs outside this program is none of its runs.
    int endEveryRun();

    // Of the session of the SessionScope in force, else of none.
    StopTicket stopTicket() const { return ticketOf(m_actingSession); }
    StopTicket ticketOf(qint64 session) const { return {session, m_stopCount}; }
    bool wasStopped(qint64 session) const { return m_lastStopOf.contains(session); }
    // True when a Stop came after the ticket was taken, aimed at whichever session.
    bool wasStopped(const StopTicket &ticket) const { return m_stopCount > ticket.stopsBefore; }

    // How long a stopped process and what it started get to end after the last signal that asked
    // them to, before what is left is killed.
    std::chrono::milliseconds killGrace() const { return m_killGrace; }
    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }

    // The commands of the toolchain processes a Stop ends, in the order they are swept: only those
    // this program started, working inside the folder swept (ProcessKiller::signalMatching).
    static const QList<CommandPattern> &toolchainPatterns();

Q_SIGNALS:
    // A Stop was aimed at the current session (wasStopped() now holds for its tickets); emitted
    // before the toolchain sweep, so waits end at once.
    void stopped();

private:
    enum class Sweep { Toolchains, None };

    int cancel(qint64 generation, Sweep sweep, const QString &sweepFolder);
    int reset(Sweep sweep, const QString &sweepFolder);
    static int killToolchains(const QString &sweepFolder);

    struct Registered {
        QPointer<ChildProcess> process;
        qint64 session = 0;
    };

    QHash<ChildProcess *, Registered> m_processes;
    qint64 m_actingSession = 0;
    bool m_cancelled = false;
    bool m_active = false;
    qint64 m_generation = 0;
    quint64 m_stopCount = 0;
    QHash<qint64, quint64> m_lastStopOf; // session → number of the last Stop aimed at it
    std::chrono::milliseconds m_killGrace;
    FolderGate *const m_folders;
};

} // namespace qel
