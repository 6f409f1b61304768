#pragma once

#include "common/ChildProcess.h"
#include "common/LineHandler.h"
#include "workspace/run/BuildProcessKillSwitch.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace qel {

// One child process run by a runner: launched with its environment and registered with the
// build-process registry, its lines passed on as they arrive, ended by a Stop aimed at its run
// or by its deadline.
struct WatchedRun {
    ProcessSpec spec;
    std::chrono::milliseconds timeout;
    LineHandler onLine;
    BuildProcessKillSwitch::StopTicket stop;
};

// How a runner watches its child; the three runners differ only here.
struct WatchPolicy {
    std::chrono::milliseconds pollInterval;
    std::chrono::milliseconds stopGrace{200};                // after a Stop: SIGTERM, then SIGINT
    std::optional<std::chrono::milliseconds> timeoutGrace{}; // after the deadline; none: no SIGINT
    bool stopLineFirst = true;                               // the Stop line before the signals, or after
    std::optional<QString> timeoutLine{};
    std::function<QString(const QString &error)> launchFailureLine{};
    bool dropEmptyLines = false;
    // A line with a success hint (and no failure hint by then) ends the run after a short
    // grace while the child keeps running; a failure hint terminates the child shortly after.
    QStringList successHints{};
    QStringList failHints{};
};

struct WatchOutcome {
    qint32 code = 0; // the termination status, or a RunnerExit code
    bool timedOut = false;
    bool sawSuccessHint = false;
    bool sawFailHint = false; // also true for a launch failure and a Stop
};

inline const QString kStoppedLine = QStringLiteral("[qel] Stopped — build cancelled by user");
inline constexpr std::chrono::milliseconds kSuccessHintGrace{1500};
inline constexpr std::chrono::milliseconds kFailHintGrace{800};

QCoro::Task<WatchOutcome> runWatched(WatchedRun run, WatchPolicy policy);

} // namespace qel
