#pragma once

#include "common/ChildProcess.h"
#include "common/LineHandler.h"
#include "workspace/run/BuildProcessKillSwitch.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>

namespace qel::LocalXcodeRunner {

struct DetachedLaunchHints {
    QStringList success;      // the app is running
    QStringList weakProgress; // install or build progress
    QStringList failure;      // the launch failed
};

struct DetachedLaunchLimits {
    std::chrono::milliseconds timeout;         // for a confirmed launch, from the start
    std::chrono::milliseconds automationStuck; // after the first Automation-permission line
    std::chrono::milliseconds settle{2500};    // the process must keep running after the first success line
    std::chrono::milliseconds poll{200};
};

struct DetachedLaunchResult {
    bool ok = false;
    QStringList errors{};
    bool automationStuck = false;
    bool sawInstall = false;
    // The running app after a confirmed launch: still read, still registered with the kill
    // switch, its standard input the terminal it runs in (ChildProcess::writeInput).
    ChildProcessPtr process{};
};

// Starts a long-lived tool (`flutter run`) on a pseudo-terminal of its own and waits until its
// output confirms the app is up and it has kept running for the settle time; the process is then
// handed back running, its lines still reaching onLine. Any other outcome (a failure hint, an
// Automation-permission stall, the deadline, a Stop, the process's own end) leaves no process.
// Lines arrive whole, without their CR LF ends.
QCoro::Task<DetachedLaunchResult> shellDetachedSuccess(QString executable, QStringList args, QString cwd,
                                                       LineHandler onLine, DetachedLaunchHints hints,
                                                       DetachedLaunchLimits limits,
                                                       BuildProcessKillSwitch::StopTicket stop);

} // namespace qel::LocalXcodeRunner
