#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// The one place that signals processes. It reaches the process groups of this program's own
// children and the processes that carry their mark; for the sweeps that catch toolchain
// leftovers, only processes of this user whose command line matches and whose working folder lies
// inside the projects root (AppPaths::projectsRoot()); for leftovers of scripts this program runs
// from a private folder, only this user's processes running that very script. It never runs
// pkill or killall.
class ProcessKiller
{
public:
    virtual ~ProcessKiller() = default;

    // The killer the program uses (tests may install another, see ProcessKillerTesting.h).
    static ProcessKiller &shared();

    // Signals every process of the group; false when none is left. Refuses ids below 2. A group is
    // reached only while a process of this program's is still in it, never a later group that
    // reuses the number: through a pidfd of its leader (rememberGroupLeader()) where the kernel
    // signals a group through one, else once /proc shows a member that descends from this
    // program or carries its mark.
    virtual bool signalGroup(qint64 groupId, int signal);

    // Signals every process of this user whose environment carries a mark (markVariable()) that
    // begins with markPrefix, wherever it went, a session of its own included, except those in
    // exceptGroup (a group just signalled whole); returns how many.
    virtual int signalMarked(const QString &markPrefix, int signal, qint64 exceptGroup = 0);

    // The safe form of `pkill -f <pattern>` for each pattern (an extended regular expression
    // matched against the command line, arguments joined by blanks). Each matching process is
    // signalled once; the result holds, per pattern, how many processes matched it. An invalid
    // pattern matches nothing.
    virtual QList<int> signalMatching(const QStringList &patterns, int signal);

    // Signals each process of this user whose program's file name is programName (such as
    // "node") and one of whose arguments is scriptPath exactly; the result is how many. Meant for
    // a script in a folder only this user can write.
    virtual int signalScriptRuns(const QString &programName, const QString &scriptPath, int signal);
    // For a child just started in a group of its own: a pidfd of the leader names the group for as
    // long as a member of it lives, even after the leader is gone and its number taken again.
    static void rememberGroupLeader(qint64 pid);

    // The environment variable through which every process a child starts, and everything that
    // process starts, carries the child's mark; and the beginning every mark of this program
    // shares.
    static QString markVariable();
    static QString markPrefix();

protected:
    ProcessKiller() = default;
    ProcessKiller(const ProcessKiller &) = default;
    ProcessKiller &operator=(const ProcessKiller &) = default;
};

} // namespace qel
