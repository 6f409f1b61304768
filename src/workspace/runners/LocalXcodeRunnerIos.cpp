/*
 * Runs one iOS build or launch of a Flutter project from lookup of the `flutter` tool to the final
 * Result. buildFlutterIosWith fills a shared IosRun, takes the device lock and then the project
 * folder's turn, and hands over to prepareAndRun. That readies the platform, signing, packages and
 * CocoaPods, in this order, and ends in launchPath or buildPath. Both paths loop: nextIosRung
 * picks a repair from the exit code and the log so far, the repair runs, and flutter is tried
 * again. The steps add their lines, failures and written paths to IosRun, from which the Result is
 * assembled.
 */
#include "workspace/runners/LocalXcodeRunner.h"

#include "common/Text.h"
#include "common/ToolPaths.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/FlutterDeviceGate.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/runners/AppleSigningTeam.h"
#include "workspace/runners/DetachedLaunch.h"
#include "workspace/runners/IosRepairLadder.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"
#include "workspace/runners/ProjectFolder.h"
#include "workspace/runners/RunnerShells.h"

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

const QString kNoFlutter = u"Flutter SDK not found — install Flutter, then retry iOS build."_s;
// Used when a Stop is seen after the prior runs were ended or when no lease came back; a Stop
// while waiting for the folder's turn reports kBuildCancelled instead.
const QString kStoppedAtLock = u"Build stopped while waiting for the device lock — tap Run again"_s;
const QString kNoLock =
    u"Could not acquire Flutter/device lock — another build may still be finishing. Tap Run again."_s;
const QString kNoTeam = u"Physical iPhone needs an Apple Development Team. Open Xcode → Settings → Accounts, sign in "
                        u"with your Apple ID, then retry Run."_s;
constexpr qsizetype kErrorLineLength = 600;
// In graphemes: how much of the last log line stands in as the error when a failed run has no
// other.
constexpr qsizetype kFallbackErrorLength = 400;

// The state one iOS run shares between its steps.
struct IosRun {
    QString flutter;
    QString projectRoot;
    QString iosDir;
    // A placeholder until buildFlutterIosWith resolves the real target; no step reads it before
    // then.
    IosBuildTarget target = IosBuildTarget::simulator();
    std::optional<QString> deviceName;
    std::shared_ptr<RunLog> log;
    // Writes into `log`, so each line sent here can later be matched by the repair ladder through
    // haystack().
    LineHandler sink;
    RepairRun repair;
    // Paths are appended as the steps report them and nothing here removes duplicates, so a file
    // written by two repairs can be listed twice.
    QStringList created;
    // Empty until the gate grants the device lock; the early returns before that have nothing to
    // release.
    std::optional<FlutterDeviceGate::Lease> lease;
    // Set by launchPath once the lease belongs to the app left running; buildFlutterIosWith then
    // must not release it.
    bool handedOff = false;

    // The run's own sentences about why it failed, apart from the tools' error lines.
    QStringList failures;

    // Asks the kill switch directly instead of RepairRun::stopped(), which writes a line when it
    // first sees the Stop; this one can be polled without touching the log.
    bool stopped() const { return BuildProcessKillSwitch::shared().wasStopped(repair.stop); }
    // Records the sentence twice on purpose: in the log, where the ladder's search sees it, and in
    // `failures`, from which prepareAndRun restores it if the scrub dropped it.
    void addFailure(const QString &message)
    {
        log->addError(message);
        failures.append(message);
    }
    // Covers the whole run, not just the last attempt: a breakage that was repaired still shows in
    // the earlier lines. That is why the loops also hand nextIosRung the rungs already used.
    QStringList haystack(const QStringList &more = {}) const { return log->logs() + log->errors() + more; }
};

// `ok` decides, not `code`: a build rescued by the xcodebuild pass has ok with a nonzero code, and
// a launch blocked by Automation fails with code 0.
struct PathOutcome {
    bool ok = false;
    qint32 code = 0;
};

// Serves both as the RunLog's test for error lines and as buildPath's filter for the errors of the
// xcodebuild pass. A malformed project is tested for separately so that its lines count too.
bool looksXcodeError(const QString &line)
{
    return BuildLogClassifier::isRealError(line) || BuildLogClassifier::isMalformedXcodeProject(line);
}

// The caller's list becomes the errors as it stands; whoever wants the log's own errors in it has
// to merge them first, as prepareAndRun does.
Result failure(const IosRun &run, qint32 code, QStringList errors)
{
    return Result{.ok = false,
                  .exitCode = code,
                  .logs = run.log->logs(),
                  .errors = std::move(errors),
                  .createdPaths = run.created};
}

QCoro::Task<std::optional<QString>> resolveTeam(const IosRun &run, LineHandler onLine)
{
    co_return co_await AppleSigningTeam::resolve(run.projectRoot, std::move(onLine), run.repair.limits.teamListing);
}

// The signing policy of the target, again after a repair; paths not recorded.
QCoro::Task<> reapplySigning(IosRun &run)
{
    // Without a team nothing is written and no failure is added here; the retry goes ahead with
    // the signing settings the project has.
    if (run.target.isSimulator()) {
        applyNoCodesignPolicy(run.projectRoot, run.sink);
        co_return;
    }
    if (const std::optional<QString> team = co_await resolveTeam(run, run.sink))
        applyDeviceSigningPolicy(run.projectRoot, *team, run.sink);
}

// Runs before every flutter build and run attempt and at the start of the preparation, since a
// repair or an ended process may have come in between.
QCoro::Task<> clearStaleLock(const IosRun &run)
{
    co_await FlutterDeviceGate::clearStaleStartupLock(run.projectRoot, run.sink, run.repair.limits.staleLockWait);
}

// The label only marks retries in the log: an empty one adds nothing, "retry after ModuleHeal" is
// appended in parentheses to the command line.
QCoro::Task<qint32> buildAttempt(IosRun &run, QString label)
{
    co_await clearStaleLock(run);
    const QStringList arguments = run.target.flutterBuildArgs();
    run.sink(u"[qel] $ flutter "_s + arguments.join(u' ') + (label.isEmpty() ? QString() : u" ("_s + label + u')'));
    co_return co_await shell(run.flutter, arguments, run.projectRoot, run.repair.limits.flutterBuild, run.sink,
                             run.repair.stop);
}

// `flutter build ios`, then one repair per known breakage, each followed by one more attempt.
QCoro::Task<PathOutcome> buildPath(IosRun &run)
{
    qint32 code = co_await buildAttempt(run, QString());
    QList<IosRung> used;
    for (;;) {
        // A Stop overrides whatever exit code the interrupted tool gave, so the ladder decides on
        // Stopped and not on an ordinary build failure.
        if (run.stopped())
            code = RunnerExit::Stopped;
        const std::optional<IosRung> rung = nextIosRung(IosLadder::Build, code, run.haystack(), run.target, used);
        if (!rung)
            break;
        // Noted before the repair runs: a failed repair goes on with `continue`, and the next
        // question to the ladder must already name this rung as used.
        used.append(*rung);
        switch (*rung) {
        case IosRung::ModuleHeal: {
            run.sink(u"[qel] Missing Flutter module — running ModuleHeal L1–L3…"_s);
            const ModuleHealResult healed = co_await healIosFlutterModule(run.projectRoot, run.repair);
            run.created += healed.createdPaths;
            // `continue` goes to the outer loop, skipping the rebuild. `code` keeps the last
            // attempt's value, so the ladder may still offer a different repair.
            if (!healed.ok) {
                run.addFailure(u"ModuleHeal failed — ios/ still not in a clean Flutter 3.41 buildable state"_s);
                continue;
            }
            if (run.target.isSimulator())
                applyNoCodesignPolicy(run.projectRoot, run.sink);
            code = co_await buildAttempt(run, u"retry after ModuleHeal"_s);
            break;
        }
        case IosRung::XcconfigHeal:
            run.sink(u"[qel] Missing/doubled Flutter xcconfig path — healing project.pbxproj and retrying…"_s);
            run.created += healFlutterXcconfigGroupPaths(run.iosDir, run.sink);
            if (run.target.isSimulator())
                applyNoCodesignPolicy(run.projectRoot, run.sink);
            // Forced here, unlike in prepareCocoaPods. The outcome is not looked at: the build
            // attempt that follows shows whether the project works.
            co_await ensureCocoaPodsInstalled(run.iosDir, true, run.repair);
            code = co_await buildAttempt(run, u"retry after xcconfig heal"_s);
            break;
        case IosRung::RegenerateIos: {
            run.sink(u"[qel] Detected malformed Xcode project — regenerating ios/ with flutter create…"_s);
            const IosPlatformResult fresh = co_await recreateFlutterIos(run.flutter, run.projectRoot, run.repair);
            run.created += fresh.createdPaths;
            if (!fresh.ok) {
                for (const QString &error : fresh.errors)
                    run.addFailure(error);
                continue;
            }
            // recreateFlutterIos moved the old "ios" folder into the backup, and the signing
            // settings written during the preparation went with it.
            if (run.target.isSimulator())
                applyNoCodesignPolicy(run.projectRoot, run.sink);
            // The Podfile and Pods left with the old folder as well, so a project whose plugins
            // need CocoaPods has to get both again before the retry.
            if (iosPluginsNeedCocoaPods(run.projectRoot)) {
                ensureFlutterPodfile(run.projectRoot, run.flutter, run.sink);
                co_await ensureCocoaPodsInstalled(run.iosDir, true, run.repair);
            }
            code = co_await buildAttempt(run, u"retry after ios regenerate"_s);
            break;
        }
        // The only rung of this ladder that repairs nothing and builds nothing: it records what
        // the user has to do. The `break` leaves just the switch, and the ladder is asked once
        // more with the rung marked as used.
        case IosRung::DeviceSigning: {
            const QString message = u"Physical device build needs Apple signing (Development Team). Open "
                                    u"ios/Runner.xcworkspace in Xcode → Signing & Capabilities, or select an iOS "
                                    u"Simulator in Devices."_s;
            run.sink(u"[qel] "_s + message);
            run.addFailure(message);
            break;
        }
        }
    }
    if (run.stopped())
        co_return PathOutcome{.code = RunnerExit::Stopped};

    // For a simulator either tool suffices. If `flutter build` exits with 1 and the xcodebuild
    // pass succeeds, the outcome is ok with code 1, which prepareAndRun reports as exit code 0.
    // The pass also runs after a successful flutter build, and its failure then does not undo that
    // success. For a device passOk stays false and flutter's code alone decides.
    bool passOk = false;
    if (run.target.isSimulator()) {
        const XcodePassResult pass = co_await runXcodebuildOnFlutterRunner(run.iosDir, run.repair);
        if (run.stopped())
            co_return PathOutcome{.code = RunnerExit::Stopped};
        passOk = pass.ok;
        for (const QString &error : pass.errors) {
            if (looksXcodeError(error))
                run.log->addError(error);
        }
    }
    co_return PathOutcome{.ok = code == 0 || passOk, .code = code};
}

// Fragments of flutter and Xcode output by which a launch is judged. Installing and building are
// listed apart from success because they are printed before the app has answered.
DetachedLaunchHints launchHints()
{
    return {.success = {u"Flutter run key commands"_s, u"A Dart VM Service"_s, u"The Dart VM Service is listening"_s,
                        u"To hot reload"_s, u"Debug service listening"_s},
            .weakProgress = {u"Installing and launching"_s, u"Xcode build done"_s, u"Running Xcode build"_s},
            .failure = {u"BUILD FAILED"_s, u"Could not build"_s, u"Error launching"_s, u"Failed to build iOS"_s,
                        u"Requires a development team"_s, u"No profiles for"_s, u"malformed project"_s,
                        u"Could not run"_s, u"Unable to install"_s, u"Installation failed"_s,
                        u"The application failed to launch"_s, u"ProcessException"_s, u"executable is not codesigned"_s,
                        u"LaunchExecutableValidationErrorDomain"_s, u"not codesigned"_s}};
}

QCoro::Task<DetachedLaunchResult> launchOnce(IosRun &run, QString deviceId, QString label)
{
    run.sink(u"[qel] $ flutter run -d "_s + deviceId + (label.isEmpty() ? QString() : u" ("_s + label + u')')
             + u" — single build+launch"_s);
    const IosToolLimits &limits = run.repair.limits;
    const bool simulator = run.target.isSimulator();
    // With the default limits a simulator gets 300 s to launch and 40 s before Automation counts
    // as stuck, a device 480 s and 70 s.
    const DetachedLaunchLimits launchLimits{.timeout = simulator ? limits.simulatorLaunch : limits.deviceLaunch,
                                            .automationStuck =
                                                simulator ? limits.simulatorAutomation : limits.deviceAutomation,
                                            .settle = limits.launchSettle,
                                            .poll = limits.launchPoll};
    // Captures a copy of the sink and not `run`: an app that is handed off goes on sending lines
    // after this run's coroutines have ended.
    const LineHandler onLine = [sink = run.sink](const QString &line) {
        sink(line);
        LiveRunSession::shared().noteLog(line);
    };
    // Packages were fetched by prepareAndRun before any launch, hence `--no-pub`.
    const QStringList arguments{u"run"_s, u"--no-pub"_s, u"-d"_s, deviceId};
    co_return co_await shellDetachedSuccess(run.flutter, arguments, run.projectRoot, onLine, launchHints(),
                                            launchLimits, run.repair.stop);
}

// The launch yields no exit code of its own, so one is made up for the ladder. A launch stuck on
// Automation counts as 0, like a confirmed one, because it waits for a permission and not for a
// project repair; launchPath reports it after the loop.
qint32 ladderCode(const IosRun &run, const DetachedLaunchResult &attempt)
{
    if (run.stopped())
        return RunnerExit::Stopped;
    return attempt.ok || attempt.automationStuck ? 0 : 1;
}

// `flutter run` on the device, one repair per known breakage, and the hand-off of a confirmed app.
QCoro::Task<PathOutcome> launchPath(IosRun &run, QString deviceId)
{
    // Whether the Simulator app opened is not checked; `flutter run` is tried either way.
    if (run.target.isSimulator())
        co_await openIosSimulator(run.repair);
    co_await clearStaleLock(run);
    DetachedLaunchResult attempt = co_await launchOnce(run, deviceId, QString());
    QList<IosRung> used;
    for (;;) {
        // The attempt's own errors are added to the search, so the ladder sees them even where
        // they are not among the log's lines.
        const std::optional<IosRung> rung =
            nextIosRung(IosLadder::Launch, ladderCode(run, attempt), run.haystack(attempt.errors), run.target, used);
        if (!rung)
            break;
        used.append(*rung);
        QString label;
        if (*rung == IosRung::ModuleHeal) {
            run.sink(u"[qel] Missing Flutter module — ModuleHeal then single flutter run retry…"_s);
            const ModuleHealResult healed = co_await healIosFlutterModule(run.projectRoot, run.repair);
            run.created += healed.createdPaths;
            // `attempt` still holds the previous launch, so the ladder, and if it has nothing left
            // the report below, work from that failure.
            if (!healed.ok)
                continue;
            co_await reapplySigning(run);
            label = u"retry after ModuleHeal"_s;
        } else if (*rung == IosRung::RegenerateIos) {
            run.sink(u"[qel] Malformed Xcode project — regenerating ios/ then single flutter run…"_s);
            const IosPlatformResult fresh = co_await recreateFlutterIos(run.flutter, run.projectRoot, run.repair);
            run.created += fresh.createdPaths;
            if (!fresh.ok)
                continue;
            co_await reapplySigning(run);
            label = u"retry after ios regenerate"_s;
        } else {
            // Takes every rung other than the two above. A new rung that the launch ladder can
            // return needs its own branch, or it ends up in the signing repair.
            run.sink(u"[qel] Device signing failure (not codesigned / no team) — applying Automatic signing + "
                     u"Development Team…"_s);
            const std::optional<QString> team = co_await resolveTeam(run, run.sink);
            if (!team) {
                run.addFailure(u"No Apple Development Team on this computer. Xcode → Settings → Accounts → sign "
                               u"in, then enable Automatic signing for Runner."_s);
                continue;
            }
            run.created += applyDeviceSigningPolicy(run.projectRoot, *team, run.sink);
            label = u"retry after device signing"_s;
        }
        // A repair can take minutes, and a Stop during it must not start another launch. The check
        // after the loop turns it into a Stopped outcome.
        if (run.stopped())
            break;
        co_await clearStaleLock(run);
        attempt = co_await launchOnce(run, deviceId, label);
    }

    // A Stop outranks a confirmed launch: the app is then not handed off, and the run ends as
    // Stopped.
    if (attempt.ok && !run.stopped()) {
        run.sink(u"[qel] App confirmed running on device ✓ ("_s + deviceId + u") — Dart VM / hot reload ready"_s);
        run.sink(u"[qel] Hot Reload / Hot Restart available in the toolbar while the app stays attached"_s);
        // The order matters: the gate is given the raw process pointer first, because
        // attachFlutter then takes ownership and leaves `attempt.process` empty. If the process is
        // no longer running, the launch still counts as ok, but the lease stays with this run and
        // is released by buildFlutterIosWith.
        if (attempt.process && attempt.process->isRunning() && run.lease) {
            FlutterDeviceGate::shared().handOffLingeringRun(*run.lease, attempt.process.get());
            run.handedOff = true;
            const QString label = run.deviceName.value_or(deviceId);
            LiveRunSession::shared().attachFlutter(std::move(attempt.process), label, run.sink);
        }
        co_return PathOutcome{.ok = true, .code = 0};
    }
    if (run.stopped())
        co_return PathOutcome{.code = RunnerExit::Stopped};
    if (attempt.automationStuck) {
        run.sink(u"[qel] Stuck on Xcode Automation while launching "_s + deviceId + u'.');
        run.sink(u"[qel] Allow: Settings → Privacy & Security → Automation → Qel → Xcode."_s);
        run.addFailure(u"Launch blocked by Xcode Automation — allow Qel → Xcode, unlock the phone, then retry once"_s);
        co_return PathOutcome{.ok = false, .code = 0};
    }
    // Signing failures are tested for separately so that they are kept even if they do not pass as
    // real errors.
    for (const QString &error : attempt.errors) {
        if (BuildLogClassifier::isRealError(error) || BuildLogClassifier::isSigningFailure(error))
            run.log->addError(error);
    }
    // Not exclusive with the signing check below: a launch that installed and then failed on
    // signing gets both sentences.
    if (attempt.sawInstall)
        run.addFailure(u"Install started on device but app never confirmed launch (no Dart VM). Unlock phone, "
                       u"trust computer, keep Qel as only Flutter build, then retry."_s);
    if (!run.target.isSimulator() && BuildLogClassifier::looksLikeSigningFailure(run.log->errors() + attempt.errors)) {
        // The team is looked up here only to be named in the sentence; no line handler is passed
        // and no file is written.
        const std::optional<QString> team = co_await resolveTeam(run, {});
        run.addFailure(u"Physical device signing failed — unlock iPhone, trust this computer, ensure Apple "
                       u"Development cert is valid in Keychain. Team: "_s
                       + team.value_or(u"unknown"_s));
    }
    co_return PathOutcome{.ok = false, .code = 1};
}

// CocoaPods as the project's plugins need them.
QCoro::Task<> prepareCocoaPods(IosRun &run)
{
    const bool needsPods = iosPluginsNeedCocoaPods(run.projectRoot);
    // Comes before the question whether plugins need pods: a broken stub calls for ModuleHeal in
    // either case, and `needsPods` counts only when the stub is sound.
    if (hasBrokenCocoaPodsFlutterStub(run.iosDir)) {
        run.sink(u"[qel] Detected broken CocoaPods Flutter stub — ModuleHeal before build…"_s);
        // `healed.ok` is not a condition for going on; if the module is still broken, the build or
        // launch fails and its ladder takes over.
        const ModuleHealResult healed = co_await healIosFlutterModule(run.projectRoot, run.repair);
        run.created += healed.createdPaths;
        if (!run.target.isSimulator()) {
            if (const std::optional<QString> team = co_await resolveTeam(run, run.sink))
                run.created += applyDeviceSigningPolicy(run.projectRoot, *team, run.sink);
        }
    } else if (needsPods) {
        run.sink(u"[qel] Native iOS plugins require CocoaPods…"_s);
        // Recorded only when the Podfile was written or healed, so an untouched one does not
        // appear among the created paths.
        if (ensureFlutterPodfile(run.projectRoot, run.flutter, run.sink))
            run.created.append(IosPath::podfile);
        co_await ensureCocoaPodsInstalled(run.iosDir, false, run.repair);
    } else {
        // The scaffold goes only while the Xcode project does not refer to CocoaPods; otherwise
        // the project would be left naming files that were removed.
        if (ProjectFolder(run.projectRoot).exists(IosPath::podfile) && !pbxprojReferencesCocoaPods(run.iosDir))
            removeCocoaPodsScaffold(run.iosDir, run.sink);
        run.sink(u"[qel] No native iOS plugins — skipping CocoaPods (Flutter 3.41 xcode_backend engine)"_s);
    }
}

// From the lock to the end of a path; the lease is the caller's to release.
QCoro::Task<Result> prepareAndRun(std::shared_ptr<IosRun> run, bool runLike, std::optional<QString> runDeviceId)
{
    co_await clearStaleLock(*run);
    const IosPlatformResult platform = co_await ensureFlutterIosPlatform(run->flutter, run->projectRoot, run->repair);
    run->created += platform.createdPaths;
    // The platform step's errors are merged with those already in the log, since failure() adds
    // none itself.
    if (!platform.ok)
        co_return failure(*run, platform.code, unique(run->log->errors() + platform.errors));

    if (run->target.isSimulator()) {
        run->created += applyNoCodesignPolicy(run->projectRoot, run->sink);
    } else if (const std::optional<QString> team = co_await resolveTeam(*run, run->sink)) {
        // A missing team does not end the run: the sentence is recorded and the build is still
        // tried. As recorded failures are appended whatever the outcome, even a Result that is ok
        // can carry it.
        run->created += applyDeviceSigningPolicy(run->projectRoot, *team, run->sink);
    } else {
        run->sink(u"[qel] "_s + kNoTeam);
        run->addFailure(kNoTeam);
    }

    const qint32 pubCode =
        co_await runPubGet(run->flutter, run->projectRoot, run->repair.limits.pubGet, run->sink, run->repair.stop);
    // Ends the run before CocoaPods and any build or launch, with pub's own exit code.
    if (pubCode != 0) {
        const QString message = u"flutter pub get failed (exit %1)"_s.arg(pubCode);
        run->sink(u"[qel] "_s + message);
        co_return failure(*run, pubCode, unique(run->log->errors() + QStringList{message}));
    }
    co_await prepareCocoaPods(*run);

    // A Stop during the preparation starts no build or launch.
    PathOutcome outcome{.code = RunnerExit::Stopped};
    // A launch needs both a run-like mode and a device id that is not empty. Mode "run" without a
    // device therefore falls through to buildPath and only builds.
    if (!run->stopped() && runLike && runDeviceId && !runDeviceId->isEmpty())
        outcome = co_await launchPath(*run, *runDeviceId);
    else if (!run->stopped())
        outcome = co_await buildPath(*run);
    QStringList errors = BuildLogClassifier::scrubErrors(run->log->errors(), run->log->logs());
    // The scrub keeps the tool lines it recognises; the run's own sentences say why it failed.
    for (const QString &failure : std::as_const(run->failures)) {
        if (!errors.contains(failure))
            errors.append(failure);
    }
    // A failed Result always gets at least one error: the last log line cut to 400 graphemes, or a
    // general sentence if nothing was logged.
    if (!outcome.ok && errors.isEmpty())
        errors.append(run->log->logs().isEmpty() ? u"iOS / Xcode build failed"_s
                                                 : Text::leftGraphemes(run->log->logs().last(), kFallbackErrorLength));
    co_return Result{.ok = outcome.ok,
                     .exitCode = outcome.ok ? 0 : outcome.code,
                     .logs = run->log->logs(),
                     .errors = unique(errors),
                     .createdPaths = run->created};
}

} // namespace

// The empty braces stand for the default IosToolLimits.
QCoro::Task<Result> buildFlutterIos(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                    std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                    LineHandler onLog)
{
    co_return co_await buildFlutterIosWith(std::move(projectRoot), std::move(deviceId), std::move(mode),
                                           deviceIsSimulator, std::move(deviceName), std::move(onLog), {});
}

// Takes the device lock first and the project's turn second. The lease has to be released by hand
// on each way out after it was granted, unless the app was handed off; `hold` stays in scope until
// the function returns.
QCoro::Task<Result> buildFlutterIosWith(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                        std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                        LineHandler onLog, IosToolLimits limits)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    FlutterDeviceGate &gate = FlutterDeviceGate::shared();
    const auto run = std::make_shared<IosRun>();
    run->log = RunLog::create(looksXcodeError, std::move(onLog), kErrorLineLength);
    run->sink = RunLog::sinkOf(run->log);
    run->projectRoot = projectRoot;
    run->iosDir = ProjectFolder(projectRoot).absolute(IosPath::folder);
    run->deviceName = deviceName;
    // The sink exists by now, so the repairs log into the same RunLog. The stop ticket taken here
    // by default is replaced below.
    run->repair = RepairRun{.onLine = run->sink, .limits = limits};

    const std::optional<QString> flutter = co_await ToolPaths::locate(Tool::Flutter);
    if (!flutter) {
        run->sink(u"[qel] "_s + kNoFlutter);
        co_return failure(*run, RunnerExit::NotLaunched, {kNoFlutter});
    }
    run->flutter = *flutter;
    run->sink(u"[qel] iOS build via Flutter + Xcode · "_s + projectRoot);
    // A ticket answers only to a Stop that comes after it, so one already pending has to be asked
    // for before the ticket is taken.
    if (killSwitch.isCancelled())
        co_return failure(*run, RunnerExit::Stopped, {kBuildCancelled});
    // Taken now: a Stop from here on ends this run.
    run->repair.stop = killSwitch.stopTicket();

    run->target = resolveIosBuildTarget(deviceId, mode, deviceIsSimulator, deviceName);
    run->sink(u"[qel] Build target: "_s + run->target.logLabel());
    const QString lowered = mode.toLower();
    // Mode "run" in any letter case is run-like; "ios" is so only when the target has a device id,
    // and otherwise just builds.
    const bool runLike = lowered == "run"_L1 || (lowered == "ios"_L1 && run->target.deviceId());
    // The resolved target's id wins over the one passed in, which serves only when the target has
    // none.
    const std::optional<QString> key = run->target.deviceId() ? run->target.deviceId() : deviceId;
    // With a device, the earlier runs are stopped for that key; without one there is no key to go
    // by, and all device locks are reset.
    if (key && !key->isEmpty()) {
        co_await gate.stopPriorRuns(key, run->projectRoot, run->sink);
    } else {
        gate.resetAllLocks();
        run->sink(u"[qel] Flutter device gate reset — ready for a new build"_s);
    }

    // Any Stop since the entry check (during the preflight or the lock wait) is aimed at this run.
    const auto stoppedAtLock = [&run] {
        run->sink(u"[qel] "_s + kStoppedAtLock);
        return failure(*run, RunnerExit::Stopped, {kStoppedAtLock});
    };
    if (run->stopped())
        co_return stoppedAtLock();

    run->sink(u"[qel] Acquiring Flutter/device lock…"_s);
    const LineHandler onWait = [sink = run->sink](const QString &message) { sink(u"[qel] "_s + message); };
    run->lease = co_await gate.acquire(key, run->repair.stop, limits.lockWait, onWait);
    // An empty lease has two causes, a Stop during the wait or the wait running out (8 s by
    // default). Asking for the Stop first gives each its own exit code and sentence.
    if (!run->lease) {
        if (run->stopped())
            co_return stoppedAtLock();
        run->sink(u"[qel] "_s + kNoLock);
        co_return failure(*run, RunnerExit::LockNotAcquired, {kNoLock});
    }
    // Every tool of the build works in the project's folder (flutter create, pub get, pod install,
    // flutter build, xcodebuild, flutter run): the whole build waits for the project's turn, which
    // no reset of the device lock takes away. Named before the co_await.
    QCoro::Task<std::optional<FolderGate::Hold>> turn =
        takeFolderTurn(u"the iOS build"_s, projectRoot, limits.flutterBuild, run->sink, run->repair.stop);
    const std::optional<FolderGate::Hold> hold = co_await std::move(turn);
    if (!hold) {
        // The device lock is already held at this point and would stay taken if this return did
        // not give it back.
        gate.release(*run->lease);
        if (run->stopped())
            co_return failure(*run, RunnerExit::Stopped, {kBuildCancelled});
        co_return failure(*run, RunnerExit::TimedOut, {kNoTurn});
    }
    run->sink(u"[qel] Device lock acquired — preparing iOS project…"_s);

    // The same choice as `key`, so the launch goes to the device whose lock was taken.
    const std::optional<QString> runDeviceId = run->target.deviceId() ? run->target.deviceId() : deviceId;
    // The result is complete, logs included, before the lease is released and the log stops
    // keeping lines.
    const Result result = co_await prepareAndRun(run, runLike, runDeviceId);
    if (!run->handedOff)
        gate.release(*run->lease);
    // A handed-off app keeps talking: its lines are passed on, no longer kept.
    run->log->stopKeeping();
    co_return result;
}

} // namespace qel::LocalXcodeRunner
