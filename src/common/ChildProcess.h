#pragma once

#include "common/Expected.h"
#include "common/LineSplitter.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace qel {

// What to start: an absolute executable and its arguments (never a shell string), with the
// whole environment and the working folder stated by the caller.
struct ProcessSpec {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
    bool writableInput = false;      // standard input is a pipe the owner writes to; else the null device
    bool discardErrorOutput = false; // standard error goes to the null device instead of becoming lines
    bool separateErrorLines = false; // standard error's lines come through errorLineRead, not lineRead
    // When set, standard output and standard error are both appended to this file instead of
    // becoming lines (QProcess::nullDevice() discards them).
    QString outputFile = {};
    // The child's standard input, output and error are one pseudo-terminal (its controlling
    // terminal), for tools that behave differently without one. Its lines (CR LF ends) come as
    // standard output's; writeInput() types into it, without echo.
    bool pseudoTerminal = false;
};

class ChildProcess;

struct ChildProcessDisposer {
    void operator()(ChildProcess *child) const;
};

// Owning handle of a child. Letting go of a child that still runs stops it (endTree() with the
// kill grace); the object goes once the child has exited and that is done.
using ChildProcessPtr = std::unique_ptr<ChildProcess, ChildProcessDisposer>;

// One child process, in a process group of its own, read line by line from both streams as
// the output arrives. A running child is never destroyed: its object outlives the handle
// until the child has exited. Its environment carries a mark of its own
// (ProcessKiller::markVariable()), which everything it starts inherits, so a process that left
// the group (a daemon, a session of its own) is still found and ended with it.
class ChildProcess final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChildProcess)

public:
    static constexpr std::chrono::milliseconds kKillGrace{5000};

    static ChildProcessPtr create();
    ~ChildProcess() override;

    // False when the child could not be started; errorString() then says why.
    QCoro::Task<bool> start(ProcessSpec spec);
    const QString &errorString() const { return m_error; }

    bool isRunning() const { return m_state == State::Starting || m_state == State::Running; }
    bool hasFinished() const { return m_state == State::Finished; }
    // Also the id of the child's process group; 0 before the start.
    qint64 processId() const { return m_pid; }
    // Once finished: the exit status, or the number of the signal that ended the child.
    int exitCode() const { return m_exitCode; }
    bool crashed() const { return m_crashed; }

    // Signals every process of the child's group (its own children too); false when none is left.
    bool signalGroup(int signal) const;
    // Signals the group and every process that carries the child's mark outside it; false when
    // none of them is left.
    bool signalTree(int signal) const;
    // Whether a process of the group, or one carrying the child's mark, still runs (one that
    // ended and waits to be reaped does not).
    bool treeRuns() const;
    // Ends the child and everything it started: the group and the marked processes are terminated
    // now; given interruptAfter, what is left of the group is interrupted that long after; whatever
    // is left a whole grace after the last of these signals is killed, also when the child itself
    // has exited by then. Each step counts from the one before it, so a busy event loop delays the
    // steps but never brings them closer. The object stays until that is done. A call while an end
    // is under way changes nothing.
    void endTree(std::chrono::milliseconds grace,
                 std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt);
    // Interrupts the child's group (SIGINT); false when none of it is left. An end under way then
    // kills no sooner than its whole grace after this, so the interrupt's handler has its time.
    bool interrupt();
    // The value of the child's mark; empty before the start.
    const QString &mark() const { return m_mark; }
    // Whether the child was started with writableInput.
    bool takesInput() const { return m_writableInput; }
    // Queues the data for the child's standard input; says why when it cannot.
    Expected<Done, QString> writeInput(const QByteArray &data);

    // True once the child has exited; false when the bound passed first.
    QCoro::Task<bool> waitForFinished(std::chrono::milliseconds bound);

    // Hands off a child that must outlive its owner: it keeps running and its lines keep coming
    // until it exits, so it neither blocks on a full pipe nor dies of a closed one. The object
    // deletes itself after the exit.
    static QPointer<ChildProcess> letRun(ChildProcessPtr child);

    // Lets go of the child as the handle's reset does, with a grace of the caller's choosing.
    static void stop(ChildProcessPtr child, std::chrono::milliseconds grace);

    // The ids of the children whose exit Qt still has to collect: nobody else may reap them.
    static QSet<qint64> waitedForPids();
    // At quit, while the event loop still turns: ends every running child as endTree does, so
    // that whoever waits for one learns of its exit.
    static void endEvery(std::chrono::milliseconds grace);
    static bool anyRunning();
    // For the last moment of the program: terminates every process it started, those that left
    // their group or session too, waits at most the grace for them to go and kills the rest, then
    // deletes the children let go of that have exited. Blocks the caller.
    static void endAllAtExit(std::chrono::milliseconds grace);
Q_SIGNALS:
    // Whole lines of standard output and standard error, without their line ends and terminal
    // control sequences, in the order they were read; at the exit standard output's rest comes
    // before standard error's.
    void lineRead(const QString &line);
    // Standard error's lines, for a child started with separateErrorLines.
    void errorLineRead(const QString &line);
    void startSettled();
    void finished();

private:
    friend struct ChildProcessDisposer;
    enum class State { Created, Starting, Running, FailedToStart, Finished };

    ChildProcess();

    void dispose(std::chrono::milliseconds grace);
    void takeNextEndStep();
    void killRestOfGroup();
    void deleteWhenDone();
    void emitLines(const QList<QByteArray> &lines);
    void emitErrorLines(const QList<QByteArray> &lines);
    void handleStarted();
    void handleError(QProcess::ProcessError error);
    void handleFinished(int exitCode, QProcess::ExitStatus status);
    bool openTerminal();
    void readTerminal();
    void closeTerminal();

    QProcess m_process;
    int m_terminal = -1; // the pseudo-terminal's controlling side
    int m_terminalChild = -1;
    std::unique_ptr<QSocketNotifier> m_terminalNotifier;
    LineSplitter m_output;
    LineSplitter m_errors;
    QTimer m_endTimer; // runs towards the next step of an end under way
    std::chrono::milliseconds m_endGrace{0};
    bool m_interruptDue = false; // the next step is the interrupt, not the kill
    State m_state = State::Created;
    QString m_error;
    QString m_mark;
    qint64 m_pid = 0;
    int m_exitCode = 0;
    bool m_crashed = false;
    bool m_writableInput = false;
    bool m_outputToFile = false;
    bool m_separateErrorLines = false;
    bool m_selfOwned = false;
};

} // namespace qel
