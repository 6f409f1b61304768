#include "workspace/editor/TerminalStore.h"

#include "common/AppPaths.h"
#include "common/CancelToken.h"
#include "common/FileIO.h"
#include "common/ToolEnvironment.h"
#include "common/ToolPaths.h"

#include <QCoro/QCoroFuture>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <optional>
#include <pwd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {
namespace {

QString hostName()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? u"this computer"_s : host;
}

// The login shell's environment: this program's, with the usual tool folders ahead of its PATH.
QProcessEnvironment shellEnvironment()
{
    const QString home = QDir::homePath();
    QProcessEnvironment environment = ToolEnvironment::withLeadingFolders(
        {u"/opt/homebrew/bin"_s, u"/usr/local/bin"_s, home + u"/development/flutter/bin"_s, home + u"/flutter/bin"_s,
         home + u"/.pub-cache/bin"_s});
    environment.insert(u"TERM"_s, u"xterm-256color"_s);
    return environment;
}

// "~" and "~/x" in the home folder, "~name/x" in that user's; anything else unchanged.
QString expandTilde(const QString &target)
{
    if (!target.startsWith(u'~'))
        return target;
    const qsizetype slash = target.indexOf(u'/');
    const QString user = target.mid(1, slash < 0 ? -1 : slash - 1);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        const passwd *entry = ::getpwnam(name.constData());
        if (entry == nullptr || entry->pw_dir == nullptr)
            return target;
        home = QString::fromLocal8Bit(entry->pw_dir);
    }
    return slash < 0 ? home : home + target.mid(slash);
}

// The last non-empty lines of the log's end; none when the file cannot be read or holds nothing.
// Runs off the main thread.
std::optional<QStringList> readBridgeLog(const QString &path)
{
    const auto tail = FileIO::readTail(path, TerminalStore::kBridgeLogBytes);
    if (!tail)
        return std::nullopt;
    QByteArray bytes = tail->bytes;
    // A cut end starts inside a line; one line that fills the whole end stays.
    if (const qsizetype firstBreak = bytes.indexOf('\n'); tail->cut && firstBreak >= 0)
        bytes.remove(0, firstBreak + 1);
    // Bytes that are no UTF-8 become U+FFFD; they never cost the rest of the log.
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty())
        return std::nullopt;
    const QStringList pieces = text.split(u'\n', Qt::SkipEmptyParts);
    return pieces.mid(qMax<qsizetype>(0, pieces.size() - TerminalStore::kBridgeLogLines));
}

} // namespace

TerminalStore::TerminalStore(QString bridgeLogPath, QObject *parent)
    : QObject(parent), m_bridgeLogPath(std::move(bridgeLogPath)), m_cwd(QDir::homePath())
{
    m_lines = {u"Qel Terminal — zsh on "_s + hostName(),
               u"Type commands like a system shell. cd, pwd, flutter, npm, git…"_s, u"cwd: "_s + m_cwd, QString()};
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, &TerminalStore::killStoppedGroup);
}

// The running command's group is terminated, and killed after the grace, without us.
TerminalStore::~TerminalStore()
{
    if (m_child)
        ChildProcess::stop(std::move(m_child), m_killGrace);
}

void TerminalStore::setCommand(const QString &command)
{
    if (m_command == command)
        return;
    m_command = command;
    Q_EMIT commandChanged();
}

void TerminalStore::setCwd(const QString &cwd)
{
    if (m_cwd == cwd)
        return;
    m_cwd = cwd;
    Q_EMIT cwdChanged();
}

void TerminalStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void TerminalStore::append(const QString &text)
{
    appendLines(text.split(u'\n'));
}

void TerminalStore::appendLines(const QStringList &lines)
{
    m_lines += lines;
    if (m_lines.size() > kMaxLines) {
        const qsizetype dropped = m_lines.size() - kKeptLines;
        m_lines.remove(0, dropped);
        m_firstLineNumber += dropped;
    }
    Q_EMIT linesChanged();
}

void TerminalStore::clear()
{
    m_firstLineNumber += m_lines.size();
    m_lines = {u"Cleared."_s, u"cwd: "_s + m_cwd, QString()};
    Q_EMIT linesChanged();
}

QCoro::Task<> TerminalStore::loadBridgeLog()
{
    const RequestGuard guard(this);
    // Named before the co_await (CONTRIBUTING.md).
    QFuture<std::optional<QStringList>> reading = QtConcurrent::run(readBridgeLog, m_bridgeLogPath);
    const std::optional<QStringList> lines = co_await reading;
    if (!guard.ownerAlive())
        co_return;
    if (!lines) {
        append(u"[bridge] No flutter bridge log yet."_s);
        co_return;
    }
    appendLines(QStringList{u"[bridge] —— last %1 lines ——"_s.arg(lines->size())} + *lines);
}

QString TerminalStore::promptPrefix() const
{
    return AppPaths::displayPath(m_cwd) + u" % "_s;
}

void TerminalStore::run(const QString &text)
{
    const QString commandLine = text.trimmed();
    if (commandLine.isEmpty() || m_busy)
        return;
    setCommand({});
    append(promptPrefix() + commandLine);
    if (commandLine == "clear"_L1 || commandLine == "cls"_L1) {
        clear();
        return;
    }
    if (commandLine == "pwd"_L1) {
        append(m_cwd);
        return;
    }
    if (commandLine == "cd"_L1 || commandLine.startsWith("cd "_L1)) {
        changeFolder(commandLine);
        return;
    }
    setBusy(true);
    launch(commandLine, m_cwd, m_runs.next());
}

void TerminalStore::enter(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    if (!m_busy && m_entered.isEmpty()) {
        run(text);
        return;
    }
    m_entered.append(text);
    setCommand({});
}

void TerminalStore::endRun()
{
    setBusy(false);
    // Not from inside the ended process's own signal.
    if (!m_entered.isEmpty())
        QMetaObject::invokeMethod(this, &TerminalStore::runEntered, Qt::QueuedConnection);
}

void TerminalStore::runEntered()
{
    // The built-ins leave the terminal free: the next line follows at once.
    while (!m_busy && !m_entered.isEmpty())
        run(m_entered.takeFirst());
}

void TerminalStore::changeFolder(const QString &commandLine)
{
    const QString target = commandLine == "cd"_L1 ? QDir::homePath() : commandLine.mid(3).trimmed();
    const QString expanded = expandTilde(target);
    QString path = expanded;
    if (!QDir::isAbsolutePath(expanded))
        path = m_cwd.endsWith(u'/') ? QString(m_cwd + expanded) : QString(m_cwd + u'/' + expanded);
    if (!QFileInfo(path).isDir()) {
        append(u"cd: no such directory: "_s + target);
        return;
    }
    setCwd(path);
    append(m_cwd);
}

// The command line goes to the shell as one argument, exactly as typed: running it is the job.
QCoro::Task<> TerminalStore::launch(QString commandLine, QString folder, quint64 run)
{
    const RequestGuard guard(this);
    const std::optional<QString> zsh = ToolPaths::find(Tool::Zsh);
    if (!zsh) {
        append(u"Error: zsh was not found on this computer."_s);
        endRun();
        co_return;
    }
    m_child = ChildProcess::create();
    ChildProcess *const child = m_child.get();
    connect(child, &ChildProcess::lineRead, this, [this, run](const QString &line) { handleLine(run, line); });
    connect(child, &ChildProcess::finished, this, [this, run] { handleFinished(run); });
    // Named before the co_await (CONTRIBUTING.md).
    ProcessSpec spec{.program = *zsh,
                     .arguments = {u"-lc"_s, commandLine},
                     .workingDirectory = folder,
                     .environment = shellEnvironment()};
    const bool started = co_await child->start(std::move(spec));
    if (!guard.ownerAlive())
        co_return;
    if (!started) {
        const QString reason = child->errorString();
        m_child.reset();
        if (m_stopping) {
            endStop();
            co_return;
        }
        append(u"Error: "_s + reason);
        endRun();
        co_return;
    }
    // Stopped while it was starting: its group exists only now.
    if (m_stopping)
        child->signalGroup(SIGTERM);
}

void TerminalStore::handleLine(quint64 run, const QString &line)
{
    if (m_runs.isCurrent(run))
        appendLines({line});
}

void TerminalStore::handleFinished(quint64 run)
{
    ChildProcessPtr child = std::move(m_child);
    if (m_stopping) {
        // What ignored the terminate signal goes now: the stop is over only when the group is.
        if (child->signalGroup(0))
            child->signalGroup(SIGKILL);
        endStop();
        return;
    }
    if (!m_runs.isCurrent(run))
        return;
    endLeftovers(std::move(child), run);
}

// Jobs the command left running end with it, also those that left its group. A process that was
// only winding down with the command (a tool's worker) ends by itself a moment later: no job.
QCoro::Task<> TerminalStore::endLeftovers(ChildProcessPtr child, quint64 run)
{
    const RequestGuard guard(this);
    m_settling = true;
    // Counted on the clock: each look goes over /proc, which takes far longer than the pause
    // between looks on a busy computer, and a count of pauses would stretch the moment to minutes.
    const QDeadlineTimer settled(m_leftoverSettle);
    // A Stop meanwhile ends the wait, and what is left, at once.
    while (!settled.hasExpired() && child->treeRuns() && m_runs.isCurrent(run)) {
        co_await sleepFor(kLeftoverPoll, nullptr);
        if (!guard.ownerAlive())
            co_return;
    }
    m_settling = false;
    const bool stopped = !m_runs.isCurrent(run);
    if (child->treeRuns()) {
        child->endTree(m_killGrace);
        if (!stopped)
            append(u"[background jobs ended with the command]"_s);
    }
    if (stopped) {
        append(u"^C"_s);
    } else if (child->exitCode() != 0) {
        append(u"[exit %1]"_s.arg(child->exitCode()));
    }
    endRun();
}

void TerminalStore::stop()
{
    m_entered.clear();
    if (m_stopping)
        return;
    m_runs.invalidate();
    // The leftovers' wait ends what is left, and the run.
    if (m_settling)
        return;
    if (!m_child) {
        append(u"^C"_s);
        return;
    }
    m_stopping = true;
    m_child->signalGroup(SIGTERM);
    m_killTimer.start(m_killGrace);
}

void TerminalStore::killStoppedGroup()
{
    if (m_child)
        m_child->signalGroup(SIGKILL);
}

void TerminalStore::endStop()
{
    m_killTimer.stop();
    m_stopping = false;
    append(u"^C"_s);
    endRun();
}

} // namespace qel
