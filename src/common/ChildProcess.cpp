#include "common/ChildProcess.h"

#include "common/ProcessKiller.h"

#include <QCoro/QCoroSignal>

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls. A group of its own
// lets a stop reach the tool's own children; the signals we send must not stay ignored because
// this program ignores them.
void prepareChild()
{
    ::setsid();
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM})
        ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The end of one bounded wait: the first of the exit and the bound, reported once.
class WaitEnd final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaitEnd)

public:
    WaitEnd() = default;

    void reach(bool exited)
    {
        if (m_reached)
            return;
        m_reached = true;
        Q_EMIT reached(exited);
    }

Q_SIGNALS:
    void reached(bool exited);

private:
    bool m_reached = false;
};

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
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, &ChildProcess::killRestOfGroup);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { emitLines(m_output.feed(m_process.readAllStandardOutput())); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { emitLines(m_errors.feed(m_process.readAllStandardError())); });
    connect(&m_process, &QProcess::started, this, &ChildProcess::handleStarted);
    connect(&m_process, &QProcess::errorOccurred, this, &ChildProcess::handleError);
    connect(&m_process, &QProcess::finished, this, &ChildProcess::handleFinished);
}

ChildProcess::~ChildProcess() = default;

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

    m_process.setProgram(spec.program);
    m_process.setArguments(spec.arguments);
    m_process.setWorkingDirectory(spec.workingDirectory);
    m_process.setProcessEnvironment(spec.environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_writableInput = spec.writableInput;
    if (!m_writableInput)
        m_process.setStandardInputFile(QProcess::nullDevice());
    m_outputToFile = !spec.outputFile.isEmpty();
    if (m_outputToFile) {
        m_process.setStandardOutputFile(spec.outputFile, QIODevice::Append);
        m_process.setStandardErrorFile(spec.outputFile, QIODevice::Append);
    } else if (spec.discardErrorOutput) {
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    m_process.setChildProcessModifier(prepareChild);

    m_state = State::Starting;
    m_process.start();
    if (m_state == State::Starting)
        co_await qCoro(this, &ChildProcess::startSettled);
    co_return m_state != State::FailedToStart;
}

bool ChildProcess::signalGroup(int signal) const
{
    return m_pid > 0 && ProcessKiller::shared().signalGroup(m_pid, signal);
}

Expected<Done, QString> ChildProcess::writeInput(const QByteArray &data)
{
    if (!m_writableInput)
        return Unexpected(u"the process takes no input"_s);
    if (m_state != State::Running)
        return Unexpected(u"the process is not running"_s);
    if (m_process.write(data) != data.size())
        return Unexpected(m_process.errorString());
    return Done{};
}

QCoro::Task<bool> ChildProcess::waitForFinished(std::chrono::milliseconds bound)
{
    if (!isRunning())
        co_return true;
    // Not QCoro's timed wait on `finished`: when the exit and the end of its bound fall into one
    // turn of the event loop, its queued signal handler runs after the wait, and its frame, are
    // gone. Here whichever comes first ends the wait, exactly once.
    WaitEnd end;
    QTimer timer;
    timer.setSingleShot(true);
    connect(this, &ChildProcess::finished, &end, [&end] { end.reach(true); });
    connect(&timer, &QTimer::timeout, &end, [&end] { end.reach(false); });
    timer.start(bound);
    const bool exited = co_await qCoro(&end, &WaitEnd::reached);
    co_return exited;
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

void ChildProcess::dispose(std::chrono::milliseconds grace)
{
    disconnect(this, &ChildProcess::lineRead, nullptr, nullptr);
    if (isRunning()) {
        signalGroup(SIGTERM);
        m_killTimer.start(grace);
    }
    deleteWhenDone();
}

void ChildProcess::killRestOfGroup()
{
    signalGroup(SIGKILL);
    if (m_selfOwned && m_state == State::Finished)
        deleteLater();
}

void ChildProcess::deleteWhenDone()
{
    m_selfOwned = true;
    if (!isRunning())
        deleteLater();
}

// Lines are split as bytes and decoded whole, so a character that a read cut in two arrives
// whole; bytes that are no UTF-8 become U+FFFD rather than costing the line.
void ChildProcess::emitLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        Q_EMIT lineRead(QString::fromUtf8(line));
}

void ChildProcess::handleStarted()
{
    m_pid = m_process.processId();
    m_state = State::Running;
    // A handle let go while the child was starting asked for a stop that had no group to reach.
    if (m_killTimer.isActive())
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
    if (!m_outputToFile) {
        emitLines(m_output.feed(m_process.readAllStandardOutput()));
        emitLines(m_errors.feed(m_process.readAllStandardError()));
        for (LineSplitter *stream : {&m_output, &m_errors}) {
            if (const std::optional<QByteArray> rest = stream->finish())
                emitLines({*rest});
        }
    }
    // A stop under way still reaches what the child left in its group (npm's server, say); the
    // group cannot get a new owner while a member of it lives.
    if (m_killTimer.isActive() && !signalGroup(0))
        m_killTimer.stop();
    m_exitCode = exitCode;
    m_crashed = status == QProcess::CrashExit;
    m_state = State::Finished;
    Q_EMIT finished();
    if (m_selfOwned && !m_killTimer.isActive())
        deleteLater();
}

} // namespace qel

#include "ChildProcess.moc"
