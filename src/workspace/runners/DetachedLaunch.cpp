/*
 * Starts a tool in a pseudo-terminal and watches its output until the launch is confirmed, fails,
 * stalls, times out or is stopped. The child's line signal feeds a shared state, and a polling
 * loop reads that state between waits, so nothing is decided inside the signal handler. A
 * confirmed launch hands the running process to the caller; the other ways out of the loop
 * unregister it, build a result from the state and stop what is left. Times are milliseconds on
 * one clock started just before the child.
 */
#include "workspace/runners/DetachedLaunch.h"

#include "common/Text.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"
#include "workspace/runners/RunnerEnvironment.h"
#include "workspace/runners/WatchedRun.h"

#include <QElapsedTimer>

#include <csignal>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

constexpr qsizetype kErrorPieceLength = 500;
constexpr std::chrono::milliseconds kInterruptAfterStop{200};
constexpr std::chrono::milliseconds kInterruptAfterStall{300};
constexpr std::chrono::milliseconds kFailureGrace{500};

// Main thread only: the lines arrive through the child's signals.
struct LaunchState {
    // The two optional times below are readings of this clock, so it must run before the first
    // line is classified.
    QElapsedTimer clock;
    bool sawAutomationPrompt = false;
    std::optional<qint64> firstAutomationPromptAt;
    bool sawInstall = false;
    bool sawSuccess = false;
    std::optional<qint64> firstSuccessAt;
    bool sawFail = false;
    QStringList collectedErrors;
    // Once the result is built the lines are only passed on.
    bool handedBack = false;
};

// The match is case-sensitive. An empty list matches nothing, but an empty hint would match any
// line.
bool containsAny(const QString &piece, const QStringList &hints)
{
    return std::any_of(hints.cbegin(), hints.cend(), [&piece](const QString &hint) { return piece.contains(hint); });
}

// The tests are independent, so one line may set several flags. The first time of a prompt or a
// success is kept when it repeats; otherwise a chatty tool would keep pushing back the spans
// measured from it.
void classify(LaunchState &state, const DetachedLaunchHints &hints, const QString &piece)
{
    const qint64 now = state.clock.elapsed();
    if (BuildLogClassifier::isXcodeAutomationPrompt(piece)) {
        state.sawAutomationPrompt = true;
        state.firstAutomationPromptAt = state.firstAutomationPromptAt.value_or(now);
    }
    if (containsAny(piece, hints.weakProgress) || piece.contains("Installing and launching"_L1))
        state.sawInstall = true;
    if (containsAny(piece, hints.success)) {
        state.sawSuccess = true;
        state.firstSuccessAt = state.firstSuccessAt.value_or(now);
    }
    if (containsAny(piece, hints.failure)) {
        state.sawFail = true;
        state.collectedErrors.append(Text::leftGraphemes(piece, kErrorPieceLength));
    }
    // Such a line is collected but does not set the failure flag, so by itself it does not end the
    // launch. A line that also matched a failure hint is collected twice, and the duplicate is
    // dropped when the result is built.
    if (BuildLogClassifier::isRealError(piece) || BuildLogClassifier::isSigningFailure(piece))
        state.collectedErrors.append(Text::leftGraphemes(piece, kErrorPieceLength));
}

// False while the event has not happened. With the event at 4000 and a span of 1500, it turns true
// at 5500.
bool reached(const std::optional<qint64> &since, const LaunchState &state, std::chrono::milliseconds span)
{
    return since && state.clock.elapsed() - *since >= span.count();
}

// SIGTERM to the tool's group; SIGINT after the grace to whatever still runs.
QCoro::Task<> terminate(ChildProcess *child, std::optional<std::chrono::milliseconds> interruptAfter)
{
    // Without a grace this returns right after the signal, and the caller's final stop deals with
    // a tool that lingers.
    child->signalTree(SIGTERM);
    if (!interruptAfter)
        co_return;
    const bool exited = co_await child->waitForFinished(*interruptAfter);
    if (!exited)
        child->interrupt();
}

} // namespace

QCoro::Task<DetachedLaunchResult> shellDetachedSuccess(QString executable, QStringList args, QString cwd,
                                                       LineHandler onLine, DetachedLaunchHints hints,
                                                       DetachedLaunchLimits limits,
                                                       BuildProcessKillSwitch::StopTicket stop)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    // No launch starts for a run that has been stopped.
    if (killSwitch.wasStopped(stop)) {
        sendLine(onLine, kStoppedLine);
        co_return DetachedLaunchResult{};
    }
    const auto state = std::make_shared<LaunchState>();
    ChildProcessPtr child = ChildProcess::create();
    // The handler owns copies of what it uses, because a process handed back goes on emitting
    // lines after this coroutine has ended. The child is also the connection's context, so the
    // connection goes with it.
    QObject::connect(child.get(), &ChildProcess::lineRead, child.get(), [state, hints, onLine](const QString &line) {
        if (line.isEmpty())
            return;
        sendLine(onLine, line);
        if (!state->handedBack)
            classify(*state, hints, line);
    });
    // The terminal stands in for the Mac's `script` recorder: the tool runs as if in a terminal.
    ProcessSpec spec{.program = executable,
                     .arguments = args,
                     .workingDirectory = cwd,
                     .environment = RunnerEnvironment::flutterRun(),
                     .pseudoTerminal = true};
    // Started first: the tool's first lines may arrive while it is still being started.
    state->clock.start();
    if (!co_await child->start(std::move(spec)))
        co_return DetachedLaunchResult{.errors = {child->errorString()}};
    // A Stop that came during the start is still noticed, by the loop's first check or by the one
    // after the loop.
    killSwitch.registerProcess(child.get(), stop.session);

    bool stalled = false;
    bool ended = false; // by a Stop or the deadline: such a process is never handed back
    while (child->isRunning()) {
        if (killSwitch.wasStopped(stop)) {
            sendLine(onLine, kStoppedLine);
            co_await terminate(child.get(), kInterruptAfterStop);
            ended = true;
            break;
        }
        // Checked before confirmation, so the settle span must also fit within the limit: with a
        // limit of 60000 and a settle of 5000, a first success at 56000 is too late.
        if (state->clock.elapsed() > limits.timeout.count()) {
            sendLine(onLine, u"[qel] flutter run timed out waiting for confirmed launch (Dart VM)"_s);
            co_await terminate(child.get(), std::nullopt);
            ended = true;
            break;
        }
        const bool confirmed = state->sawSuccess && !state->sawFail;
        // The success must have stood for the settle span with no failure seen. This return skips
        // the unregistering below, so the process stays registered with the kill switch.
        if (confirmed && reached(state->firstSuccessAt, *state, limits.settle) && child->isRunning()) {
            sendLine(onLine, u"[qel] Launch confirmed — leaving flutter run attached for hot reload"_s);
            state->handedBack = true;
            co_return DetachedLaunchResult{.ok = true, .sawInstall = state->sawInstall, .process = std::move(child)};
        }
        if (state->sawFail) {
            // The wait lets the rest of the error output arrive and be collected, and ends early
            // if the tool exits by itself.
            co_await child->waitForFinished(kFailureGrace);
            if (child->isRunning())
                co_await terminate(child.get(), std::nullopt);
            break;
        }
        if (state->sawAutomationPrompt && reached(state->firstAutomationPromptAt, *state, limits.automationStuck)
            && !confirmed) {
            sendLine(onLine, u"[qel] Timed out waiting on Xcode Automation permission — killing stuck flutter run…"_s);
            stalled = true;
            co_await terminate(child.get(), kInterruptAfterStall);
            break;
        }
        // Doubles as the polling pause: it gives the child's signals a chance to run, and returns
        // at once when the tool exits.
        co_await child->waitForFinished(limits.poll);
    }

    // The Stop may have ended the tool before the loop saw it.
    if (!ended && killSwitch.wasStopped(stop)) {
        sendLine(onLine, kStoppedLine);
        ended = true;
    }
    // Must come before the child is moved away below, since the switch was given a plain pointer
    // to it.
    killSwitch.unregisterProcess(child.get());
    state->handedBack = true;
    // A tool that ended by itself after a success, even before the settle span was over, still
    // counts as ok, but with no process to hand over. A prompt never followed by a success is
    // reported as stuck even if the tool quit before the stall limit.
    DetachedLaunchResult result{
        .ok = !stalled && !ended && state->sawSuccess && !state->sawFail,
        .errors = unique(state->collectedErrors),
        .automationStuck = stalled || (state->sawAutomationPrompt && !state->sawSuccess),
        .sawInstall = state->sawInstall,
    };
    // Whatever is left of the tool goes now, its lines no longer read.
    ChildProcess::stop(std::move(child), killSwitch.killGrace());
    co_return result;
}

} // namespace qel::LocalXcodeRunner
