#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// The one place that signals processes. It reaches the process groups of this program's own
// children; for the sweeps that catch toolchain leftovers, only processes of this user whose
// command line matches and whose working folder lies inside the projects root
// (AppPaths::projectsRoot()); for leftovers of scripts this program runs from a private folder,
// only this user's processes running that very script. It never runs pkill or killall.
class ProcessKiller
{
public:
    virtual ~ProcessKiller() = default;

    // The killer the program uses (tests may install another, see ProcessKillerTesting.h).
    static ProcessKiller &shared();

    // Signals every process of the group; false when none is left. Refuses ids below 2.
    virtual bool signalGroup(qint64 groupId, int signal);

    // The safe form of `pkill -f <pattern>` for each pattern (an extended regular expression
    // matched against the command line, arguments joined by blanks). Each matching process is
    // signalled once; the result holds, per pattern, how many processes matched it. An invalid
    // pattern matches nothing.
    virtual QList<int> signalMatching(const QStringList &patterns, int signal);

    // Signals each process of this user whose program's file name is programName (such as
    // "node") and one of whose arguments is scriptPath exactly; the result is how many. Meant for
    // a script in a folder only this user can write.
    virtual int signalScriptRuns(const QString &programName, const QString &scriptPath, int signal);

protected:
    ProcessKiller() = default;
    ProcessKiller(const ProcessKiller &) = default;
    ProcessKiller &operator=(const ProcessKiller &) = default;
};

} // namespace qel
