/*
 * Ends running builds on a Stop, using a hash of registered child processes and a session number
 * that only grows. The three public stop calls all end in cancel(), which raises the latch and the
 * Stop count, tells the waiters, and then ends the processes and, if asked, the toolchain
 * leftovers. reset() adds a move to a new session number and an empty hash. Runs see a Stop by
 * comparing their ticket with the count, so the count has to rise before the signal goes out.
 */
#include "workspace/run/BuildProcessKillSwitch.h"

#include "common/AppPaths.h"
#include "common/ChildProcess.h"
#include "workspace/run/FolderGate.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace qel {

BuildProcessKillSwitch &BuildProcessKillSwitch::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    // The application owns the instance through the parent link, so it has to exist before the
    // first call.
    static BuildProcessKillSwitch *const instance = new BuildProcessKillSwitch(QCoreApplication::instance());
    return *instance;
}

// The gate receives this object while it is still being built; m_folders is declared last, so
// every other member is already initialised by then.
BuildProcessKillSwitch::BuildProcessKillSwitch(QObject *parent)
    : QObject(parent), m_killGrace(ChildProcess::kKillGrace), m_folders(new FolderGate(*this, this))
{
}

qint64 BuildProcessKillSwitch::beginSession()
{
    // The first session is number 1, which keeps 0 free for "no session". Processes of earlier
    // sessions stay registered.
    ++m_generation;
    m_cancelled = false;
    m_active = true;
    return m_generation;
}

void BuildProcessKillSwitch::endSession(qint64 session)
{
    // A late end must not disturb a newer session: if session 1 ends after session 2 began, the
    // latch and the active flag stay as they are, and only the entries of session 1 go.
    if (session == m_generation) {
        m_active = false;
        m_cancelled = false;
    }
    m_processes.removeIf([session](const auto &entry) { return entry.value().session == session; });
}

void BuildProcessKillSwitch::registerProcess(ChildProcess *process, qint64 session)
{
    // Those of no session leave when they are gone.
    m_processes.removeIf([](const auto &entry) { return entry.value().process.isNull(); });
    // Inserting replaces, so a process registered again moves to the session given last.
    m_processes.insert(process, {process, session});
}

void BuildProcessKillSwitch::unregisterProcess(ChildProcess *process)
{
    m_processes.remove(process);
}

int BuildProcessKillSwitch::requestCancel(const QString &sweepFolder)
{
    return cancel(m_generation, Sweep::Toolchains, sweepFolder);
}

int BuildProcessKillSwitch::forceResetForNewBuild(const QString &sweepFolder)
{
    return reset(Sweep::Toolchains, sweepFolder);
}

int BuildProcessKillSwitch::endEveryRun()
{
    return reset(Sweep::None, {});
}

int BuildProcessKillSwitch::reset(Sweep sweep, const QString &sweepFolder)
{
    // Must come before the number moves and the hash is cleared, because it walks the hash and
    // marks the old number. Stopping session 3 marks 3 and leaves session 4 current and unmarked.
    const int count = cancel(m_generation, sweep, sweepFolder);
    ++m_generation;
    m_active = false;
    m_cancelled = false;
    m_processes.clear();
    return count;
}

const QList<CommandPattern> &BuildProcessKillSwitch::toolchainPatterns()
{
    static const QList<CommandPattern> patterns = {
        CommandPattern::of(u"flutter build"_s),
        CommandPattern::of(u"flutter run"_s),
        CommandPattern::of(u"flutter assemble"_s),
        CommandPattern::of(u"flutter_tools.snapshot run"_s),
        CommandPattern::of(u"flutter_tools.snapshot build"_s),
        CommandPattern::of(u"xcodebuild"_s),
        CommandPattern::of(u"pod install"_s),
        CommandPattern::of(u"npm run build"_s),
        CommandPattern::of(u"npm run dev"_s),
        CommandPattern::of(u"next build"_s),
        CommandPattern::of(u"next dev"_s),
    };
    return patterns;
}

int BuildProcessKillSwitch::cancel(qint64 generation, Sweep sweep, const QString &sweepFolder)
{
    if (generation != m_generation)
        return 0;
    m_cancelled = true;
    // A ticket taken when the count was 2 is stopped from here on, since 3 > 2; slots of the
    // signal below already see that.
    m_lastStopOf.insert(generation, ++m_stopCount);
    Q_EMIT stopped();

    int count = 0;
    for (const Registered &entry : std::as_const(m_processes)) {
        ChildProcess *const process = entry.process;
        if (!process || !process->isRunning())
            continue;
        // The group's survivors (a tool that ignores SIGTERM, or its children) are interrupted a
        // moment later, also when a reset or a new session came meanwhile: the steps are the
        // process's own, and a group whose number was taken again is never reached (ProcessKiller).
        process->endTree(m_killGrace, kInterruptDelay);
        ++count;
    }
    return count + (sweep == Sweep::Toolchains ? killToolchains(sweepFolder) : 0);
}

int BuildProcessKillSwitch::killToolchains(const QString &sweepFolder)
{
    const QString folder = sweepFolder.isEmpty() ? AppPaths::projectsRoot() : sweepFolder;
    const QList<int> matches = ProcessKiller::shared().signalMatching(toolchainPatterns(), folder, SIGTERM);
    // Counts patterns, not processes: hits of 0, 3 and 1 give 2.
    return int(std::count_if(matches.cbegin(), matches.cend(), [](int hits) { return hits > 0; }));
}

} // namespace qel
