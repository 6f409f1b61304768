/*
 * Turns a command line into a watched child process for three kinds of tool, and makes a step wait
 * for its project folder. The three runners differ only in their environment and WatchPolicy;
 * runWatched does the starting, polling and ending for all of them. They do not take the folder's
 * turn themselves, so a caller that needs it awaits takeFolderTurn first and starts nothing
 * without a hold.
 */
#include "workspace/runners/RunnerShells.h"

#include "workspace/runners/RunnerEnvironment.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The shells are plain functions around one coroutine: GCC 12 mishandles lambdas that capture a
// coroutine's own parameters.
namespace qel {
namespace {

WatchedRun watchedRun(QString executable, QStringList args, QString cwd, QProcessEnvironment environment,
                      std::chrono::milliseconds timeout, LineHandler onLine,
                      const std::optional<BuildProcessKillSwitch::StopTicket> &stop)
{
    // A missing ticket is taken here, before runWatched makes its first check for a Stop.
    return {.spec = {.program = std::move(executable),
                     .arguments = std::move(args),
                     .workingDirectory = std::move(cwd),
                     .environment = std::move(environment)},
            .timeout = timeout,
            .onLine = std::move(onLine),
            .stop = stop ? *stop : BuildProcessKillSwitch::shared().stopTicket()};
}

// Keeps only the code for runners whose callers need no hint flags. The task is taken by value, so
// this coroutine owns it while it waits.
QCoro::Task<qint32> codeOf(QCoro::Task<WatchOutcome> run)
{
    const WatchOutcome outcome = co_await run;
    co_return outcome.code;
}

} // namespace

namespace LocalFlutterRunner {

// After a success hint the task ends with code 0 while the process runs on and its lines still go
// to onLine, so whatever onLine refers to must outlive the task.
QCoro::Task<ProcOut> runProcess(QString executable, QStringList args, QString cwd, std::chrono::milliseconds timeout,
                                LineHandler onLine, QStringList successHints, QStringList failHints,
                                std::optional<BuildProcessKillSwitch::StopTicket> stop)
{
    // A Stop is noticed at a poll, so up to about 200 ms late. On a time-out the process gets 400
    // ms to end before it is interrupted.
    WatchPolicy policy{.pollInterval = 200ms,
                       .timeoutGrace = 400ms,
                       .launchFailureLine = [](const QString &error) -> QString {
                           return u"[qel] Failed to start flutter: "_s + error;
                       },
                       .successHints = std::move(successHints),
                       .failHints = std::move(failHints)};
    return runWatched(watchedRun(std::move(executable), std::move(args), std::move(cwd), RunnerEnvironment::flutter(),
                                 timeout, std::move(onLine), stop),
                      std::move(policy));
}

} // namespace LocalFlutterRunner

namespace LocalNextRunner {

QCoro::Task<qint32> run(QString executable, QStringList args, QString cwd, std::chrono::milliseconds timeout,
                        LineHandler onLine, std::optional<BuildProcessKillSwitch::StopTicket> stop)
{
    // The launch error is passed on as it is, without the "[qel]" prefix the other two runners
    // add.
    WatchPolicy policy{.pollInterval = 150ms,
                       .timeoutLine = u"[qel] Timed out"_s,
                       .launchFailureLine = [](const QString &error) { return error; }};
    return codeOf(runWatched(watchedRun(std::move(executable), std::move(args), std::move(cwd),
                                        RunnerEnvironment::node(), timeout, std::move(onLine), stop),
                             std::move(policy)));
}

} // namespace LocalNextRunner

namespace LocalXcodeRunner {

QCoro::Task<qint32> shell(QString executable, QStringList args, QString cwd, std::chrono::milliseconds timeout,
                          LineHandler onLine, std::optional<BuildProcessKillSwitch::StopTicket> stop)
{
    // With stopLineFirst off, a Stop during the run is reported only once endChild has returned.
    // The time-out line is built here, while executable and args still hold their values:
    // "/usr/bin/pod" with "install" gives "[qel] Timed out: /usr/bin/pod install". The lambda
    // copies executable for the same reason, as both are moved away below.
    WatchPolicy policy{.pollInterval = 150ms,
                       .stopLineFirst = false,
                       .timeoutLine = u"[qel] Timed out: "_s + (QStringList{executable} + args).join(u' '),
                       .launchFailureLine = [executable](const QString &error) -> QString {
                           return u"[qel] Failed to start "_s + executable + u": "_s + error;
                       },
                       .dropEmptyLines = true};
    return codeOf(runWatched(watchedRun(std::move(executable), std::move(args), std::move(cwd),
                                        RunnerEnvironment::xcode(), timeout, std::move(onLine), stop),
                             std::move(policy)));
}

} // namespace LocalXcodeRunner

QCoro::Task<std::optional<FolderGate::Hold>> takeFolderTurn(QString command, QString folder,
                                                            std::chrono::milliseconds limit, LineHandler onLine,
                                                            BuildProcessKillSwitch::StopTicket stop)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    // Filled in by onWait for the message after a failed wait; folder itself has been moved into
    // acquire by then.
    QString folderName;
    // Capturing by reference works because the locals and parameters live in this coroutine's
    // frame, which stays in place while it is suspended on the turn.
    const auto onWait = [&folderName, &onLine, &command](const QString &name) {
        folderName = name;
        sendLine(onLine, u"[qel] Another install or build is running in "_s + name + u"/ — "_s + command
                             + u" waits until it has finished…"_s);
    };
    // Named before the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        killSwitch.folders().acquire(std::move(folder), stop, limit, onWait);
    std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    // No hold means either a Stop or a passed limit. Only the limit is explained here; after a
    // Stop this adds no line.
    if (!hold && !killSwitch.wasStopped(stop))
        sendLine(onLine, u"[qel] "_s + command + u" not started: the install or build already running in "_s
                             + folderName + u"/ did not finish in time"_s);
    co_return hold;
}

} // namespace qel
