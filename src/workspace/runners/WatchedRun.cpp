#include "workspace/runners/WatchedRun.h"

#include "workspace/runners/RunnerResults.h"

#include <algorithm>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

struct HintsSeen {
    bool success = false;
    bool failure = false;
};

bool containsAny(const QString &line, const QStringList &hints)
{
    return std::any_of(hints.cbegin(), hints.cend(), [&line](const QString &hint) { return line.contains(hint); });
}

// Lines reach the caller, and the hint tests, from the first read on, and keep doing so after a
// hand-off, so the shared state outlives this run.
void forwardLines(ChildProcess *child, const WatchedRun &run, const WatchPolicy &policy,
                  const std::shared_ptr<HintsSeen> &hints)
{
    QObject::connect(child, &ChildProcess::lineRead, child,
                     [onLine = run.onLine, dropEmpty = policy.dropEmptyLines, success = policy.successHints,
                      failure = policy.failHints, hints](const QString &line) {
                         if (dropEmpty && line.isEmpty())
                             return;
                         sendLine(onLine, line);
                         hints->success = hints->success || containsAny(line, success);
                         hints->failure = hints->failure || containsAny(line, failure);
                     });
}

std::chrono::milliseconds until(Clock::time_point moment)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(moment - Clock::now()));
}

// Terminates the child's group and, when a grace is given and the child outlives it, interrupts
// it. Whatever of it is left the kill grace after that is killed, also once the child itself is
// gone. A Stop's own steps (the switch's) stand; they interrupt later than this run's grace.
QCoro::Task<> endChild(ChildProcess *child, std::optional<std::chrono::milliseconds> grace)
{
    child->endTree(BuildProcessKillSwitch::shared().killGrace(), grace);
    if (!grace)
        co_return;
    // Not inside the condition: GCC 12 miscompiles a co_await in a short-circuit expression.
    const bool exited = co_await child->waitForFinished(*grace);
    if (!exited)
        child->interrupt();
}

// What the output's hints ask for: a hand-off after the success grace, or a terminate after
// the failure grace. A failure seen by the time the success is acted on wins.
struct HintSchedule {
    std::optional<Clock::time_point> handOffAt;
    std::optional<Clock::time_point> terminateAt;
    bool terminated = false;

    void update(const HintsSeen &hints)
    {
        if (handOffAt || terminateAt)
            return;
        if (hints.success && !hints.failure)
            handOffAt = Clock::now() + kSuccessHintGrace;
        else if (hints.failure)
            terminateAt = Clock::now() + kFailHintGrace;
    }
    bool handOffDue() const { return handOffAt && Clock::now() >= *handOffAt; }
    bool terminateDue() const { return terminateAt && !terminated && Clock::now() >= *terminateAt; }
    std::chrono::milliseconds nextWait(std::chrono::milliseconds poll) const
    {
        if (handOffAt)
            poll = std::min(poll, until(*handOffAt));
        if (terminateAt && !terminated)
            poll = std::min(poll, until(*terminateAt));
        return poll;
    }
};

} // namespace

QCoro::Task<WatchOutcome> runWatched(WatchedRun run, WatchPolicy policy)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    // No new process starts for a run that has been stopped, also between two of its processes.
    if (killSwitch.wasStopped(run.stop)) {
        sendLine(run.onLine, kStoppedLine);
        co_return WatchOutcome{.code = RunnerExit::Stopped, .sawFailHint = true};
    }

    ChildProcessPtr child = ChildProcess::create();
    const auto hints = std::make_shared<HintsSeen>();
    forwardLines(child.get(), run, policy, hints);
    if (!co_await child->start(run.spec)) {
        sendLine(run.onLine, policy.launchFailureLine(child->errorString()));
        co_return WatchOutcome{.code = RunnerExit::NotLaunched, .sawFailHint = true};
    }
    killSwitch.registerProcess(child.get(), run.stop.session);

    const Clock::time_point deadline = Clock::now() + run.timeout;
    HintSchedule schedule;
    while (child->isRunning()) {
        if (killSwitch.wasStopped(run.stop)) {
            if (policy.stopLineFirst)
                sendLine(run.onLine, kStoppedLine);
            co_await endChild(child.get(), policy.stopGrace);
            if (!policy.stopLineFirst)
                sendLine(run.onLine, kStoppedLine);
            killSwitch.unregisterProcess(child.get());
            co_return WatchOutcome{.code = RunnerExit::Stopped, .sawFailHint = true};
        }
        if (Clock::now() > deadline) {
            co_await endChild(child.get(), policy.timeoutGrace);
            if (policy.timeoutLine)
                sendLine(run.onLine, *policy.timeoutLine);
            killSwitch.unregisterProcess(child.get());
            co_return WatchOutcome{RunnerExit::TimedOut, true, hints->success, hints->failure};
        }
        if (schedule.handOffDue()) {
            killSwitch.unregisterProcess(child.get());
            ChildProcess::letRun(std::move(child));
            co_return WatchOutcome{.code = RunnerExit::Success, .sawSuccessHint = true};
        }
        schedule.update(*hints);
        if (schedule.terminateDue()) {
            child->signalGroup(SIGTERM);
            schedule.terminated = true;
        }
        co_await child->waitForFinished(schedule.nextWait(policy.pollInterval));
    }

    killSwitch.unregisterProcess(child.get());
    if (killSwitch.wasStopped(run.stop)) {
        sendLine(run.onLine, kStoppedLine);
        co_return WatchOutcome{RunnerExit::Stopped, false, hints->success, true};
    }
    co_return WatchOutcome{child->exitCode(), false, hints->success, hints->failure};
}

} // namespace qel
