#include "common/ProcessKiller.h"

#include "common/AppPaths.h"
#include "common/ProcFs.h"
#include "common/ProcessKillerTesting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Older kernel headers lack the numbers; the calls then fail and the /proc check takes over.
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef PIDFD_SIGNAL_PROCESS_GROUP
#define PIDFD_SIGNAL_PROCESS_GROUP (1U << 2)
#endif

using namespace Qt::StringLiterals;

namespace qel {
namespace {

ProcessKiller *&installedKiller()
{
    static ProcessKiller *killer = nullptr;
    return killer;
}

// Command lines longer than this are matched on their beginning only.
constexpr qint64 kMaxCommandLine = 64 * 1024;
// An environment longer than this is searched for the mark on its beginning only.
constexpr qint64 kMaxEnvironment = 1024 * 1024;
// A status file is a few kilobytes; its user ids come early.
constexpr qint64 kMaxStatus = 64 * 1024;

// Whether the process's environment holds the mark variable with a value that begins so.
bool carriesMark(const QString &processFolder, const QByteArray &markPrefix)
{
    const QByteArray environment = ProcFs::readFile(processFolder + u"/environ"_s, kMaxEnvironment);
    const QByteArray entry = ProcessKiller::markVariable().toLatin1() + '=' + markPrefix;
    const QByteArray inside = '\0' + entry;
    return environment.startsWith(entry) || environment.contains(inside);
}

// A pidfd of each group leader this program started, by group id.
struct LeaderPidfds {
    QHash<qint64, int> byGroup;
    bool groupSignalsWork = true; // false once the kernel turned the group flag down
};

LeaderPidfds &leaderPidfds()
{
    static LeaderPidfds pidfds;
    return pidfds;
}

void forgetLeader(qint64 groupId)
{
    if (const int fd = leaderPidfds().byGroup.take(groupId); fd > 0)
        ::close(fd);
}

// Signals the group through its leader's pidfd: the kernel then reaches exactly that group, also
// after the leader is gone. Absent when no pidfd names the group or the kernel cannot do it.
std::optional<bool> signalThroughLeader(qint64 groupId, int signal)
{
    LeaderPidfds &pidfds = leaderPidfds();
    const int fd = pidfds.byGroup.value(groupId, -1);
    if (fd < 0 || !pidfds.groupSignalsWork)
        return std::nullopt;
    if (::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, PIDFD_SIGNAL_PROCESS_GROUP) == 0)
        return true;
    switch (errno) {
    case ESRCH: // the whole group has gone: the number may belong to someone else from now on
        forgetLeader(groupId);
        return false;
    case EINVAL:
    case ENOSYS:
        pidfds.groupSignalsWork = false;
        return std::nullopt;
    default:
        return false;
    }
}

// The /proc check for kernels that cannot signal a group through a pidfd.
bool groupHasOwnMember(qint64 groupId)
{
    const QHash<qint64, ProcFs::ProcessStat> table = ProcFs::table();
    const QByteArray mark = ProcessKiller::markPrefix().toLatin1();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it->group != groupId || it->ended)
            continue;
        if (ProcFs::descendsFromThisProgram(it.key(), table)
            || carriesMark(u"/proc/"_s + QString::number(it.key()), mark))
            return true;
    }
    return false;
}

std::optional<uint> realUserId(const QString &processFolder)
{
    for (const QByteArray &line : ProcFs::readFile(processFolder + u"/status"_s, kMaxStatus).split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = ids.value(0).toUInt(&ok);
        return ok ? std::optional<uint>(uid) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> workingFolder(const QString &processFolder)
{
    char target[PATH_MAX];
    const QByteArray link = QFile::encodeName(processFolder + u"/cwd"_s);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || length >= ssize_t(sizeof target))
        return std::nullopt;
    return QFile::decodeName(QByteArray(target, length));
}

// The program and its arguments, NUL-separated as the kernel keeps them.
QByteArray rawCommandLine(const QString &processFolder)
{
    QByteArray arguments = ProcFs::readFile(processFolder + u"/cmdline"_s, kMaxCommandLine);
    while (arguments.endsWith('\0'))
        arguments.chop(1);
    return arguments;
}

QStringList commandArguments(const QString &processFolder)
{
    QStringList arguments;
    for (const QByteArray &argument : rawCommandLine(processFolder).split('\0'))
        arguments.append(QFile::decodeName(argument));
    return arguments;
}

// The command line's words: its arguments split at blanks, as a shell that runs one would.
QStringList commandWords(const QString &processFolder)
{
    QStringList words;
    for (const QString &argument : commandArguments(processFolder))
        words += argument.simplified().split(u' ', Qt::SkipEmptyParts);
    return words;
}

bool holdsCommand(const QStringList &words, const CommandPattern &pattern)
{
    const qsizetype length = pattern.words.size();
    if (length == 0)
        return false;
    const QString &name = pattern.words.first();
    for (qsizetype at = 0; at + length <= words.size(); ++at) {
        const QString &first = words.at(at);
        if (first != name && !first.endsWith(u'/' + name))
            continue;
        if (!std::equal(pattern.words.cbegin() + 1, pattern.words.cend(), words.cbegin() + at + 1))
            continue;
        if (pattern.argument.isEmpty())
            return true;
        const auto isArgument = [&pattern](const QString &word) {
            return word == pattern.argument || word.endsWith(u'=' + pattern.argument);
        };
        if (std::any_of(words.cbegin() + at + length, words.cend(), isArgument))
            return true;
    }
    return false;
}

// Every other process, as its id with its /proc folder. Sweeps ask whether a process is this
// user's (isOwn) last, once the cheaper tests have passed it: a sweep that reads every process's
// status first takes seconds on a busy machine.
QList<std::pair<pid_t, QString>> otherProcesses()
{
    QList<std::pair<pid_t, QString>> processes;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (numeric && entry != self)
            processes.append({pid, u"/proc/"_s + entry});
    }
    return processes;
}

// Whether everything this program started stays below it: an orphan is re-parented to it rather
// than to init (StrayReaper::adoptOrphans()).
bool adoptsOrphans()
{
    int adopts = 0;
    return ::prctl(PR_GET_CHILD_SUBREAPER, &adopts, 0, 0, 0) == 0 && adopts != 0;
}

// The processes that may carry this program's mark. While it adopts orphans, everything it
// started is one of its descendants: only those are looked at, as reading every process's
// environment takes seconds on a busy computer. Else every other process.
QList<std::pair<pid_t, QString>> processesItMayHaveStarted()
{
    if (!adoptsOrphans())
        return otherProcesses();
    const QHash<qint64, ProcFs::ProcessStat> table = ProcFs::table();
    QMultiHash<qint64, qint64> children;
    for (auto process = table.cbegin(); process != table.cend(); ++process)
        children.insert(process->parent, process.key());
    QList<std::pair<pid_t, QString>> processes;
    QSet<qint64> seen;
    QList<qint64> below = children.values(::getpid());
    while (!below.isEmpty()) {
        const qint64 pid = below.takeLast();
        // A number taken again while the table was read could close a loop.
        if (seen.contains(pid))
            continue;
        seen.insert(pid);
        below += children.values(pid);
        processes.append({pid_t(pid), u"/proc/"_s + QString::number(pid)});
    }
    return processes;
}

bool isOwn(const QString &processFolder)
{
    return realUserId(processFolder) == ::getuid();
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + u'/');
}

} // namespace

ProcessKiller &ProcessKiller::shared()
{
    static ProcessKiller system;
    ProcessKiller *const installed = installedKiller();
    return installed ? *installed : system;
}

bool ProcessKiller::signalGroup(qint64 groupId, int signal)
{
    // kill() with 0, -1 or a negated 1 would reach this program's own group or every process.
    if (groupId < 2)
        return false;
    if (const std::optional<bool> signalled = signalThroughLeader(groupId, signal))
        return *signalled;
    if (!groupHasOwnMember(groupId))
        return false;
    return ::kill(-pid_t(groupId), signal) == 0;
}

int ProcessKiller::signalMarked(const QString &markPrefix, int signal, qint64 exceptGroup)
{
    if (!markPrefix.startsWith(ProcessKiller::markPrefix()))
        return 0;
    const QByteArray mark = markPrefix.toLatin1();
    int count = 0;
    for (const auto &[pid, folder] : processesItMayHaveStarted()) {
        if (!carriesMark(folder, mark) || !isOwn(folder))
            continue;
        if (exceptGroup > 0 && ProcFs::stat(pid).value_or(ProcFs::ProcessStat{}).group == exceptGroup)
            continue;
        if (::kill(pid, signal) == 0)
            ++count;
    }
    return count;
}

void ProcessKiller::rememberGroupLeader(qint64 pid)
{
    LeaderPidfds &pidfds = leaderPidfds();
    if (pid < 2 || !pidfds.groupSignalsWork)
        return;
    // Groups that have gone are forgotten here, so the table holds only live ones.
    for (const qint64 group : pidfds.byGroup.keys())
        signalThroughLeader(group, 0);
    forgetLeader(pid);
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0)
        pidfds.byGroup.insert(pid, fd);
}

QString ProcessKiller::markVariable()
{
    return u"QEL_DESKTOP_PROCESS"_s;
}

QString ProcessKiller::markPrefix()
{
    return QString::number(::getpid()) + u'.';
}

CommandPattern CommandPattern::of(const QString &command, const QString &argument)
{
    return {.words = command.split(u' ', Qt::SkipEmptyParts), .argument = argument};
}

QList<int> ProcessKiller::signalMatching(const QList<CommandPattern> &patterns, const QString &folder, int signal)
{
    QList<int> counts(patterns.size(), 0);
    const QString root = QFileInfo(AppPaths::projectsRoot()).canonicalFilePath();
    const QString swept = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || swept.isEmpty() || !isInside(swept, root))
        return counts;

    const QByteArray mark = markPrefix().toLatin1();
    for (const auto &[pid, processFolder] : processesItMayHaveStarted()) {
        const std::optional<QString> cwd = workingFolder(processFolder);
        if (!cwd || !isInside(*cwd, swept))
            continue;
        const QStringList words = commandWords(processFolder);
        QList<qsizetype> matched;
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            if (holdsCommand(words, patterns.at(i)))
                matched.append(i);
        }
        if (matched.isEmpty() || !carriesMark(processFolder, mark) || !isOwn(processFolder))
            continue;
        for (const qsizetype i : matched)
            ++counts[i];
        ::kill(pid, signal);
    }
    return counts;
}

int ProcessKiller::signalScriptRuns(const QString &programName, const QString &scriptPath, int signal)
{
    if (programName.isEmpty() || !QDir::isAbsolutePath(scriptPath))
        return 0;
    int count = 0;
    for (const auto &[pid, folder] : otherProcesses()) {
        const QStringList arguments = commandArguments(folder);
        if (arguments.size() < 2 || QFileInfo(arguments.first()).fileName() != programName)
            continue;
        if (arguments.indexOf(scriptPath, 1) < 0 || !isOwn(folder))
            continue;
        if (::kill(pid, signal) == 0)
            ++count;
    }
    return count;
}

namespace ProcessKillerTesting {

void install(ProcessKiller *killer)
{
    installedKiller() = killer;
}

void reset()
{
    installedKiller() = nullptr;
}

} // namespace ProcessKillerTesting

} // namespace qel
