#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// A command a sweep looks for in a process's command line, word by word (its arguments split at
// blanks, so that `sh -c "next dev"` holds the words too): the words in a row, the first as a whole
// word or as the file name of a path ("/app/node_modules/.bin/next"), never as a part of a word
// ("vite" is not "vitest"); with an argument, also a later word that is it or ends in "=" and it
// ("-d emulator-5554", "--device-id=emulator-5554").
struct CommandPattern {
    QStringList words;
    QString argument = {};

    // The words of a command written with blanks between them ("next dev").
    static CommandPattern of(const QString &command, const QString &argument = {});

    friend bool operator==(const CommandPattern &, const CommandPattern &) = default;
};

// The one place that signals processes. It reaches the process groups of this program's own
// children and the processes that carry their mark; for the sweeps that catch toolchain
// leftovers, only the processes this program started (they carry its mark) that work inside the
// folder swept and run the command; for leftovers of scripts this program runs from a private
// folder, only this user's processes running that very script. It never runs pkill or killall.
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
    // exceptGroup (a group just signalled whole); returns how many. While this program adopts
    // orphans (StrayReaper::adoptOrphans()), everything it started stays below it, and only its
    // descendants are looked at; the same holds for signalMatching().
    virtual int signalMarked(const QString &markPrefix, int signal, qint64 exceptGroup = 0);

    // The safe form of `pkill -f <pattern>` for each pattern: signals the processes of this user
    // that this program started (those that carry its mark, wherever they went), whose working
    // folder lies inside `folder` (itself inside the projects root, AppPaths::projectsRoot()) and
    // whose command line holds the command. A process that matches by its command alone, one
    // another program started and one working elsewhere are left alone. Each matching process is
    // signalled once; the result holds, per pattern, how many processes matched it.
    virtual QList<int> signalMatching(const QList<CommandPattern> &patterns, const QString &folder, int signal);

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
