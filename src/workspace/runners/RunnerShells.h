#pragma once

#include "workspace/run/FolderGate.h"
#include "workspace/runners/WatchedRun.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The three child-process runners every toolchain command of a local build goes through. Each
// starts an absolute executable with its arguments (no shell) in the working folder, with its
// runner's environment, passes every output line to onLine as it arrives, and ends with a code:
// the termination status, or RunnerExit::Stopped (-2) when a Stop was aimed at the run,
// RunnerExit::TimedOut (-1) after the time-out, RunnerExit::NotLaunched (127) when it did not
// start. The stop ticket is the one the run took at its start (taken now when absent), so a
// Stop between two processes of one run reaches the second. They never throw.
namespace qel {

namespace LocalFlutterRunner {

using ProcOut = WatchOutcome;

// The Flutter tool's runner: a line holding a success hint (and no failure hint seen) returns
// 0 about 1.5 s later and leaves the process running, still read; a failure hint terminates the
// process 0.8 s later and returns its status with both flags.
QCoro::Task<ProcOut> runProcess(QString executable, QStringList args, QString cwd, std::chrono::milliseconds timeout,
                                LineHandler onLine, QStringList successHints = {}, QStringList failHints = {},
                                std::optional<BuildProcessKillSwitch::StopTicket> stop = std::nullopt);

} // namespace LocalFlutterRunner

namespace LocalNextRunner {

// npm, node and tsc.
QCoro::Task<qint32> run(QString executable, QStringList args, QString cwd, std::chrono::milliseconds timeout,
                        LineHandler onLine, std::optional<BuildProcessKillSwitch::StopTicket> stop = std::nullopt);

} // namespace LocalNextRunner

namespace LocalXcodeRunner {

// xcodebuild, pod, flutter create and the like; empty lines are not passed on.
QCoro::Task<qint32> shell(QString executable, QStringList args, QString cwd, std::chrono::milliseconds timeout,
                          LineHandler onLine, std::optional<BuildProcessKillSwitch::StopTicket> stop = std::nullopt);

} // namespace LocalXcodeRunner

// Why a step did not start: another install or build in its project held the folder past the
// waiting step's own time limit.
inline const QString kNoTurn =
    QStringLiteral("Not started: another install or build in this project did not finish in time");

// The turn of one toolchain step (command, as the log names it) in the folder, which is its
// project's (FolderGate): while another step there runs, onLine hears that this one waits, and why
// it gave up when it does. None after a Stop aimed at the ticket, or once the limit passed while
// waiting; the caller then starts nothing.
QCoro::Task<std::optional<FolderGate::Hold>> takeFolderTurn(QString command, QString folder,
                                                            std::chrono::milliseconds limit, LineHandler onLine,
                                                            BuildProcessKillSwitch::StopTicket stop);

} // namespace qel
