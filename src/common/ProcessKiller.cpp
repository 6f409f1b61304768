#include "common/ProcessKiller.h"

#include "common/AppPaths.h"
#include "common/ProcessKillerTesting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

#include <climits>
#include <csignal>
#include <unistd.h>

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

std::optional<uint> realUserId(const QString &processFolder)
{
    QFile status(processFolder + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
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
    QFile file(processFolder + u"/cmdline"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray arguments = file.read(kMaxCommandLine);
    while (arguments.endsWith('\0'))
        arguments.chop(1);
    return arguments;
}

QString commandLine(const QString &processFolder)
{
    return QString::fromUtf8(rawCommandLine(processFolder).replace('\0', ' '));
}

QStringList commandArguments(const QString &processFolder)
{
    QStringList arguments;
    for (const QByteArray &argument : rawCommandLine(processFolder).split('\0'))
        arguments.append(QFile::decodeName(argument));
    return arguments;
}

// The other processes of this user, as their ids with their /proc folders.
QList<std::pair<pid_t, QString>> ownProcesses()
{
    QList<std::pair<pid_t, QString>> processes;
    const uint user = ::getuid();
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || entry == self)
            continue;
        const QString folder = u"/proc/"_s + entry;
        if (realUserId(folder) == user)
            processes.append({pid, folder});
    }
    return processes;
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
    return ::kill(-pid_t(groupId), signal) == 0;
}

QList<int> ProcessKiller::signalMatching(const QStringList &patterns, int signal)
{
    QList<int> counts(patterns.size(), 0);
    const QString root = QFileInfo(AppPaths::projectsRoot()).canonicalFilePath();
    if (root.isEmpty())
        return counts;

    QList<QRegularExpression> expressions;
    for (const QString &pattern : patterns)
        expressions.append(QRegularExpression(pattern));

    for (const auto &[pid, folder] : ownProcesses()) {
        const std::optional<QString> cwd = workingFolder(folder);
        if (!cwd || !isInside(*cwd, root))
            continue;
        const QString command = commandLine(folder);
        if (command.isEmpty())
            continue;
        bool matched = false;
        for (qsizetype i = 0; i < expressions.size(); ++i) {
            if (expressions.at(i).isValid() && expressions.at(i).match(command).hasMatch()) {
                ++counts[i];
                matched = true;
            }
        }
        if (matched)
            ::kill(pid, signal);
    }
    return counts;
}

int ProcessKiller::signalScriptRuns(const QString &programName, const QString &scriptPath, int signal)
{
    if (programName.isEmpty() || !QDir::isAbsolutePath(scriptPath))
        return 0;
    int count = 0;
    for (const auto &[pid, folder] : ownProcesses()) {
        const QStringList arguments = commandArguments(folder);
        if (arguments.size() < 2 || QFileInfo(arguments.first()).fileName() != programName)
            continue;
        if (arguments.indexOf(scriptPath, 1) < 0)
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
