/*
 * Runs `flutter pub get` and then one analyze, build or run step for a project, and turns the
 * outcome into a Result. The run function sends iOS modes to the Xcode runner; for the rest it
 * finds Flutter, ends earlier runs on the device, takes the device lock and hands over to
 * runSteps. runSteps also holds the project folder's turn while its two commands run. One shared
 * RunLog collects the lines of both, and one stop ticket, taken at the start, covers the waits and
 * the commands.
 */
#include "workspace/runners/LocalFlutterRunner.h"

#include "common/Text.h"
#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/runners/LocalXcodeRunner.h"
#include "workspace/runners/RunLog.h"
#include "workspace/runners/RunnerShells.h"

using namespace Qt::StringLiterals;

namespace qel::LocalFlutterRunner {
namespace {

const QString kNoFlutter = u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s;
const QString kNoLock = u"Could not acquire Flutter/device lock"_s;
const QString kPubGetTimedOut = u"flutter pub get timed out"_s;
constexpr qsizetype kFallbackErrorLength = 400;

struct MainStep {
    QStringList args;
    std::chrono::milliseconds timeout;
    QStringList successHints;
};

const QStringList &failHints()
{
    static const QStringList hints = {u"BUILD FAILED"_s, u"Failed to build"_s, u"Error:"_s, u"Exception:"_s,
                                      u"Could not find"_s};
    return hints;
}

// Compares the mode exactly, so it must arrive in lower case. An unknown mode gets the arguments
// of "run" but the build limit and the build hints, and runSteps does not treat it as a run
// either.
MainStep mainStep(const QString &mode, const std::optional<QString> &deviceId, const Limits &limits)
{
    const QStringList buildHints = {u"Built "_s, u"No issues found!"_s, u"✓ Built"_s};
    if (mode == "analyze"_L1)
        return {{u"analyze"_s, u"--no-fatal-infos"_s}, limits.build, buildHints};
    if (mode == "apk"_L1)
        return {{u"build"_s, u"apk"_s, u"--debug"_s}, limits.build, buildHints};
    QStringList args = {u"run"_s, u"--no-pub"_s};
    // Without an id no "-d" is passed and Flutter chooses the device itself.
    if (deviceId && !deviceId->isEmpty())
        args << u"-d"_s << *deviceId;
    if (mode != "run"_L1)
        return {args, limits.build, buildHints};
    // Phrases `flutter run` prints once the app is up. The command does not end by itself then, so
    // these lines are what tells a running app from one still starting.
    return {args,
            limits.run,
            {u"Flutter run key commands"_s, u"A Dart VM Service"_s, u"The Dart VM Service is listening"_s,
             u"To hot reload"_s, u"Debug service listening"_s}};
}

// Decides which lines the RunLog keeps as errors. Project and signing failures are asked for
// separately, besides the general error test.
bool looksError(const QString &line)
{
    const BuildLogClassifier::Line l(line);
    return l.isRealError() || l.isMalformedXcodeProject() || l.isSigningFailure();
}

Result finish(bool ok, qint32 code, const RunLog &log, QStringList errors)
{
    return {.ok = ok, .exitCode = code, .logs = log.logs(), .errors = std::move(errors)};
}

// Passes on the mode as the caller wrote it and leaves both the simulator flag and the device name
// unknown. The Xcode runner reports to onLog directly, so no RunLog is made here.
QCoro::Task<Result> runIos(QString projectRoot, std::optional<QString> deviceId, QString mode, LineHandler onLog)
{
    const LocalXcodeRunner::Result ios =
        co_await LocalXcodeRunner::buildFlutterIos(projectRoot, deviceId, mode, std::nullopt, std::nullopt, onLog);
    co_return Result{.ok = ios.ok, .exitCode = ios.exitCode, .logs = ios.logs, .errors = ios.errors};
}

// Pub get, then the mode's step, under the lease.
QCoro::Task<Result> runSteps(QString flutter, QString projectRoot, std::optional<QString> deviceId, QString mode,
                             Limits limits, std::shared_ptr<RunLog> log, BuildProcessKillSwitch::StopTicket stop)
{
    const LineHandler sink = RunLog::sinkOf(log);
    sink(u"[qel] Local Flutter project: "_s + projectRoot);
    sink(u"[qel] No cloud bridge — building on this computer from downloaded files."_s);

    // The folder is held through pub get and the mode's step. Named before the co_await
    // (CONTRIBUTING.md).
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"flutter pub get"_s, projectRoot, limits.pubGet, sink, stop);
    // The hold is a local of this coroutine, so it lasts until the function returns, on the early
    // returns too.
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    ProcOut pubGet;
    if (hold) {
        QCoro::Task<ProcOut> pubGetRun =
            runProcess(flutter, {u"pub"_s, u"get"_s}, projectRoot, limits.pubGet, sink, {}, {}, stop);
        pubGet = co_await std::move(pubGetRun);
    } else {
        // Without its turn it ends as a stopped or timed-out pub get would.
        const bool stopped = BuildProcessKillSwitch::shared().wasStopped(stop);
        // A Stop during the wait gives the Stopped code with timedOut false, and so takes the
        // non-zero exit branch below; a wait that ran out takes the timeout branch.
        pubGet = {.code = stopped ? RunnerExit::Stopped : RunnerExit::TimedOut, .timedOut = !stopped};
    }
    // Asked before the exit code, since a timed-out pub get would otherwise be reported as an
    // ordinary failed exit.
    if (pubGet.timedOut) {
        sink(u"[qel] "_s + kPubGetTimedOut);
        co_return finish(false, pubGet.code, *log, log->errors() + QStringList{kPubGetTimedOut});
    }
    if (pubGet.code != 0) {
        const QString failure = u"flutter pub get failed (exit %1)"_s.arg(pubGet.code);
        sink(u"[qel] "_s + failure);
        co_return finish(false, pubGet.code, *log, RunLog::unique(log->errors() + QStringList{failure}));
    }

    const MainStep step = mainStep(mode, deviceId, limits);
    sink(u"[qel] $ flutter "_s + step.args.join(u' '));
    QCoro::Task<ProcOut> mainRun =
        runProcess(flutter, step.args, projectRoot, step.timeout, sink, step.successHints, failHints(), stop);
    const ProcOut main = co_await std::move(mainRun);
    const bool isRun = mode == "run"_L1;
    // For a run, reaching the time limit after a success line means the app is up, so it counts as
    // success with exit code 0. Without such a line the timeout falls through to the checks below.
    if (main.timedOut && isRun && main.sawSuccessHint) {
        sink(u"[qel] App is running on device (local)."_s);
        co_return finish(true, RunnerExit::Success, *log, RunLog::unique(log->errors()));
    }
    // A run that ended with a non-zero code still passes if it reported the app up and no failure
    // hint was seen; the result keeps the real exit code. For the other modes only exit code 0
    // counts.
    const bool ok = main.code == 0 || (isRun && main.sawSuccessHint && !main.sawFailHint);
    QStringList errors = log->errors();
    // A failure must carry at least one error, so the last log line stands in, cut to 400
    // graphemes, or a fixed text when nothing was logged.
    if (!ok && errors.isEmpty()) {
        errors.append(log->logs().isEmpty() ? u"Flutter build failed"_s
                                            : Text::leftGraphemes(log->logs().last(), kFallbackErrorLength));
    }
    co_return finish(ok, main.code, *log, RunLog::unique(errors));
}

} // namespace

QCoro::Task<Result> run(QString projectRoot, std::optional<QString> deviceId, QString mode, LineHandler onLog,
                        Limits limits)
{
    // The lowered copy serves the comparisons here and in mainStep, so "APK" and "apk" take the
    // same path.
    const QString lowered = mode.toLower();
    if (lowered == "ios"_L1 || lowered == "ipa"_L1)
        co_return co_await runIos(projectRoot, deviceId, mode, onLog);

    // Taken first: a Stop from here on ends the run, also between two of its steps.
    const BuildProcessKillSwitch::StopTicket stop = BuildProcessKillSwitch::shared().stopTicket();
    const std::optional<QString> flutter = co_await ToolPaths::locate(Tool::Flutter);
    if (!flutter) {
        sendLine(onLog, u"[qel] "_s + kNoFlutter);
        co_return Result{
            .ok = false, .exitCode = RunnerExit::NotLaunched, .logs = {kNoFlutter}, .errors = {kNoFlutter}};
    }

    const std::shared_ptr<RunLog> log = RunLog::create(looksError, onLog);
    const LineHandler sink = RunLog::sinkOf(log);
    FlutterDeviceGate &gate = FlutterDeviceGate::shared();
    // Comes before the lock is asked for, so that an earlier run on this device is ended first.
    // Without a device id there is no device to clear and the step is skipped.
    if (deviceId && !deviceId->isEmpty())
        co_await gate.stopPriorRuns(deviceId, projectRoot, sink);

    const LineHandler onWait = [sink](const QString &reason) { sink(u"[qel] "_s + reason); };
    const std::optional<FlutterDeviceGate::Lease> lease =
        co_await gate.acquire(deviceId, stop, limits.lockWait, onWait);
    if (!lease) {
        sink(u"[qel] "_s + kNoLock);
        co_return finish(false, RunnerExit::LockNotAcquired, *log, {kNoLock});
    }
    const Result result = co_await runSteps(*flutter, projectRoot, deviceId, lowered, limits, log, stop);
    // The outcomes of runSteps, failures included, come back to this point, so the lock is given
    // up on each of them and only after its last step.
    gate.release(*lease);
    // Must follow runSteps, whose result copies the logs and errors out of this log.
    log->stopKeeping();
    co_return result;
}

} // namespace qel::LocalFlutterRunner
