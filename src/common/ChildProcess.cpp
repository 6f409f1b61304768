#include "common/ChildProcess.h"

#include "common/ControlSequences.h"
#include "common/ProcFs.h"
#include "common/ProcessKiller.h"
#include "common/SignalWait.h"
#include "common/StrayReaper.h"

#include <QCoro/QCoroSignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls. A group of its own
// lets a stop reach the tool's own children; the signals we send must not stay ignored because
// this program ignores them; and should this program die without its quit, the child is told.
void prepareChild()
{
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM})
        ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Every ChildProcess object that exists, for the reaper and the end at exit. Main thread only.
QSet<ChildProcess *> &liveChildren()
{
    static QSet<ChildProcess *> children;
    return children;
}

QString nextMark()
{
    static quint64 serial = 0;
    // Of one width, so that no child's mark begins with another's.
    return ProcessKiller::markPrefix() + QString::number(++serial).rightJustified(12, u'0');
}

// The terminal's child side becomes the controlling terminal and all three standard streams.
void attachTerminal(int terminal)
{
    ::ioctl(terminal, TIOCSCTTY, 0);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(terminal, stream);
    if (terminal > STDERR_FILENO)
        ::close(terminal);
}

// Terminal control sequences (colours, cursor shows) read as noise once shown as text: they go,
// and a line that held nothing else goes with them.
std::optional<QString> shownLine(const QByteArray &line)
{
    const QString decoded = QString::fromUtf8(line);
    QString shown = ControlSequences::strip(decoded);
    if (shown.isEmpty() && !decoded.isEmpty())
        return std::nullopt;
    return shown;
}

} // namespace

void ChildProcessDisposer::operator()(ChildProcess *child) const
{
    child->dispose(ChildProcess::kKillGrace);
}

ChildProcessPtr ChildProcess::create()
{
    return ChildProcessPtr(new ChildProcess);
}

ChildProcess::ChildProcess()
{
    liveChildren().insert(this);
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &ChildProcess::takeNextEndStep);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { emitLines(m_output.feed(m_process.readAllStandardOutput())); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { emitErrorLines(m_errors.feed(m_process.readAllStandardError())); });
    connect(&m_process, &QProcess::started, this, &ChildProcess::handleStarted);
    connect(&m_process, &QProcess::errorOccurred, this, &ChildProcess::handleError);
    connect(&m_process, &QProcess::finished, this, &ChildProcess::handleFinished);
}

ChildProcess::~ChildProcess()
{
    liveChildren().remove(this);
    closeTerminal();
    if (m_terminalChild >= 0)
        ::close(m_terminalChild);
}

bool ChildProcess::openTerminal()
{
    int terminal = -1;
    int child = -1;
    if (::openpty(&terminal, &child, nullptr, nullptr, nullptr) != 0)
        return false;
    // What the owner types is for the tool, not for its output.
    termios settings{};
    if (::tcgetattr(child, &settings) == 0) {
        settings.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(child, TCSANOW, &settings);
    }
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(child, F_SETFD, FD_CLOEXEC);
    m_terminal = terminal;
    m_terminalChild = child;
    m_terminalNotifier = std::make_unique<QSocketNotifier>(terminal, QSocketNotifier::Read);
    connect(m_terminalNotifier.get(), &QSocketNotifier::activated, this, &ChildProcess::readTerminal);
    return true;
}

// Reads what the terminal holds now; at its end (every child side closed) it stops watching.
void ChildProcess::readTerminal()
{
    if (m_terminal < 0)
        return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_terminal, buffer, sizeof buffer);
        if (n > 0) {
            emitLines(m_output.feed(QByteArrayView(buffer, n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        m_terminalNotifier->setEnabled(false);
        return;
    }
}

void ChildProcess::closeTerminal()
{
    m_terminalNotifier.reset();
    if (m_terminal >= 0) {
        ::close(m_terminal);
        m_terminal = -1;
    }
}

QCoro::Task<bool> ChildProcess::start(ProcessSpec spec)
{
    Q_ASSERT(m_state == State::Created);
    if (!QDir::isAbsolutePath(spec.program)) {
        m_state = State::FailedToStart;
        m_error = u"“%1” is not an absolute path"_s.arg(spec.program);
        co_return false;
    }
    const QFileInfo program(spec.program);
    if (!program.isFile() || !program.isExecutable()) {
        m_state = State::FailedToStart;
        m_error = program.exists() ? u"The file “%1” is not an executable program."_s.arg(program.fileName())
                                   : u"The file “%1” doesn’t exist."_s.arg(program.fileName());
        co_return false;
    }

    m_mark = nextMark();
    spec.environment.insert(ProcessKiller::markVariable(), m_mark);
    m_process.setProgram(spec.program);
    m_process.setArguments(spec.arguments);
    m_process.setWorkingDirectory(spec.workingDirectory);
    m_process.setProcessEnvironment(spec.environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_writableInput = spec.writableInput;
    if (!m_writableInput)
        m_process.setStandardInputFile(QProcess::nullDevice());
    m_outputToFile = !spec.outputFile.isEmpty();
    m_separateErrorLines = spec.separateErrorLines;
    if (m_outputToFile) {
        m_process.setStandardOutputFile(spec.outputFile, QIODevice::Append);
        m_process.setStandardErrorFile(spec.outputFile, QIODevice::Append);
    } else if (spec.discardErrorOutput) {
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    if (spec.pseudoTerminal) {
        if (!openTerminal()) {
            m_state = State::FailedToStart;
            m_error = u"No pseudo-terminal: "_s + QString::fromLocal8Bit(::strerror(errno));
            co_return false;
        }
        m_writableInput = true;
        const int terminal = m_terminalChild;
        m_process.setChildProcessModifier([terminal] {
            prepareChild();
            attachTerminal(terminal);
        });
    } else {
        m_process.setChildProcessModifier(prepareChild);
    }

    m_state = State::Starting;
    m_process.start();
    // The child holds its own copy; ours would keep the terminal open after the child is gone.
    if (m_terminalChild >= 0) {
        ::close(m_terminalChild);
        m_terminalChild = -1;
    }
    if (m_state == State::Starting)
        co_await qCoro(this, &ChildProcess::startSettled);
    co_return m_state != State::FailedToStart;
}

bool ChildProcess::signalGroup(int signal) const
{
    return m_pid > 0 && ProcessKiller::shared().signalGroup(m_pid, signal);
}

bool ChildProcess::signalTree(int signal) const
{
    const bool group = signalGroup(signal);
    const bool marked = !m_mark.isEmpty() && ProcessKiller::shared().signalMarked(m_mark, signal, m_pid) > 0;
    return group || marked;
}

bool ChildProcess::treeRuns() const
{
    if (signalGroup(0)) {
        const QHash<qint64, ProcFs::ProcessStat> table = ProcFs::table();
        if (std::any_of(table.cbegin(), table.cend(), [this](const ProcFs::ProcessStat &process) {
                return process.group == m_pid && !process.ended;
            }))
            return true;
    }
    return !m_mark.isEmpty() && ProcessKiller::shared().signalMarked(m_mark, 0, m_pid) > 0;
}

void ChildProcess::endTree(std::chrono::milliseconds grace, std::optional<std::chrono::milliseconds> interruptAfter)
{
    // The end under way has terminated the tree; a second sweep of every process would only hold
    // up the event loop, and with it the next steps.
    if (m_endTimer.isActive())
        return;
    const bool anyLeft = signalTree(SIGTERM);
    if (anyLeft || isRunning()) {
        m_endGrace = grace;
        m_interruptDue = interruptAfter.has_value();
        m_endTimer.start(interruptAfter.value_or(grace));
    }
}

bool ChildProcess::interrupt()
{
    const bool anyLeft = signalGroup(SIGINT);
    // Counted from now: a kill due at once, as after a stalled event loop, would end the handler
    // the interrupt has just started.
    if (m_endTimer.isActive() && !m_interruptDue)
        m_endTimer.start(m_endGrace);
    return anyLeft;
}

Expected<Done, QString> ChildProcess::writeInput(const QByteArray &data)
{
    if (!m_writableInput)
        return Unexpected(u"the process takes no input"_s);
    if (m_state != State::Running)
        return Unexpected(u"the process is not running"_s);
    if (m_terminal >= 0) {
        qsizetype written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(m_terminal, data.constData() + written, size_t(data.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Unexpected(QString::fromLocal8Bit(::strerror(errno)));
            written += n;
        }
        return Done{};
    }
    if (m_process.write(data) != data.size())
        return Unexpected(m_process.errorString());
    return Done{};
}

QCoro::Task<bool> ChildProcess::waitForFinished(std::chrono::milliseconds bound)
{
    if (!isRunning())
        co_return true;
    co_return co_await waitForSignal(this, &ChildProcess::finished, bound);
}

QPointer<ChildProcess> ChildProcess::letRun(ChildProcessPtr child)
{
    ChildProcess *const process = child.release();
    process->deleteWhenDone();
    return process;
}

void ChildProcess::stop(ChildProcessPtr child, std::chrono::milliseconds grace)
{
    child.release()->dispose(grace);
}

QSet<qint64> ChildProcess::waitedForPids()
{
    QSet<qint64> pids;
    for (const ChildProcess *child : std::as_const(liveChildren())) {
        if (const qint64 pid = child->m_process.processId(); pid > 0)
            pids.insert(pid);
    }
    return pids;
}

void ChildProcess::endEvery(std::chrono::milliseconds grace)
{
    const QSet<ChildProcess *> children = liveChildren();
    for (ChildProcess *child : children) {
        if (child->isRunning())
            child->endTree(grace);
    }
}

bool ChildProcess::anyRunning()
{
    const QSet<ChildProcess *> &children = liveChildren();
    return std::any_of(children.cbegin(), children.cend(),
                       [](const ChildProcess *child) { return child->isRunning(); });
}

void ChildProcess::endAllAtExit(std::chrono::milliseconds grace)
{
    ProcessKiller &killer = ProcessKiller::shared();
    const QString everything = ProcessKiller::markPrefix();
    const auto signalAll = [&killer, &everything](int signal) {
        for (const ChildProcess *child : std::as_const(liveChildren()))
            child->signalGroup(signal);
        killer.signalMarked(everything, signal);
    };
    // Zombies do not count: nobody reaps the children any more at this point.
    const auto anyLeft = [&killer, &everything] {
        const QHash<qint64, ProcFs::ProcessStat> table = ProcFs::table();
        for (const ChildProcess *child : std::as_const(liveChildren())) {
            for (const ProcFs::ProcessStat &process : table) {
                if (child->m_pid > 0 && process.group == child->m_pid && !process.ended)
                    return true;
            }
        }
        return killer.signalMarked(everything, 0) > 0;
    };
    if (anyLeft()) {
        signalAll(SIGTERM);
        const QDeadlineTimer deadline(grace);
        while (!deadline.hasExpired() && anyLeft())
            QThread::msleep(20);
        signalAll(SIGKILL);
    }
    // Let go of and done with, but for an end still under way that no event loop will finish:
    // nobody else is left to delete them.
    const QSet<ChildProcess *> children = liveChildren();
    for (ChildProcess *child : children) {
        if (child->m_selfOwned && !child->isRunning())
            delete child;
    }
}

void ChildProcess::dispose(std::chrono::milliseconds grace)
{
    disconnect(this, &ChildProcess::lineRead, nullptr, nullptr);
    disconnect(this, &ChildProcess::errorLineRead, nullptr, nullptr);
    if (isRunning())
        endTree(grace);
    deleteWhenDone();
}

void ChildProcess::takeNextEndStep()
{
    if (std::exchange(m_interruptDue, false)) {
        signalGroup(SIGINT);
        m_endTimer.start(m_endGrace);
        return;
    }
    killRestOfGroup();
}

void ChildProcess::killRestOfGroup()
{
    signalTree(SIGKILL);
    // What was killed outside the group is this program's to reap.
    StrayReaper::shared().watch();
    if (m_selfOwned && m_state == State::Finished)
        deleteLater();
}

void ChildProcess::deleteWhenDone()
{
    m_selfOwned = true;
    if (!isRunning() && !m_endTimer.isActive())
        deleteLater();
}

// Lines are split as bytes and decoded whole, so a character that a read cut in two arrives
// whole; bytes that are no UTF-8 become U+FFFD rather than costing the line.
void ChildProcess::emitLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        if (const std::optional<QString> shown = shownLine(line))
            Q_EMIT lineRead(*shown);
    }
}

void ChildProcess::emitErrorLines(const QList<QByteArray> &lines)
{
    if (!m_separateErrorLines) {
        emitLines(lines);
        return;
    }
    for (const QByteArray &line : lines) {
        if (const std::optional<QString> shown = shownLine(line))
            Q_EMIT errorLineRead(*shown);
    }
}

void ChildProcess::handleStarted()
{
    m_pid = m_process.processId();
    ProcessKiller::rememberGroupLeader(m_pid);
    m_state = State::Running;
    // A handle let go while the child was starting asked for a stop that had no group to reach.
    if (m_endTimer.isActive())
        signalGroup(SIGTERM);
    Q_EMIT startSettled();
}

void ChildProcess::handleError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || m_state != State::Starting)
        return;
    m_state = State::FailedToStart;
    m_error = m_process.errorString();
    Q_EMIT startSettled();
    if (m_selfOwned)
        deleteLater();
}

void ChildProcess::handleFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_terminal >= 0) {
        readTerminal();
        closeTerminal();
    }
    if (!m_outputToFile) {
        emitLines(m_output.feed(m_process.readAllStandardOutput()));
        emitErrorLines(m_errors.feed(m_process.readAllStandardError()));
        if (const std::optional<QByteArray> rest = m_output.finish())
            emitLines({*rest});
        if (const std::optional<QByteArray> rest = m_errors.finish())
            emitErrorLines({*rest});
    }
    // An end under way still reaches what the child left behind (a tool's own child that
    // ignores SIGTERM, a daemon), unless nothing is left of it.
    if (m_endTimer.isActive() && !signalTree(0)) {
        m_endTimer.stop();
        m_interruptDue = false;
    }
    m_exitCode = exitCode;
    m_crashed = status == QProcess::CrashExit;
    m_state = State::Finished;
    // Its orphans are this program's now.
    StrayReaper::shared().watch();
    Q_EMIT finished();
    if (m_selfOwned && !m_endTimer.isActive())
        deleteLater();
}

} // namespace qel
