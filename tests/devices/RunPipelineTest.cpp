/*
 * Drives DevicesStore::runProfessionalBuild through its stages: file count, working copy and
 * backup, device scan, choice of runner, outcome. The runners are scripted, so the tests see which
 * one was called, with what arguments, and decide what it answers. Many tests follow one pattern:
 * close a gate, start the run without awaiting it, wait until the script has recorded the call,
 * act or look, then open the gate and await the run. The gate must be closed before the start and
 * opened before the await, or the run would pass it at once or sit there until the gate's
 * 20-second limit. The build session of the process-wide BuildProcessKillSwitch is checked along
 * with the store's own state.
 */
#include "PipelineFixture.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// scanned() takes the platform before the category. The simulator has the iPhone's platform and
// category and is told apart by its emulator flag.
const ScannedDevice kIPhone = scanned(u"00008110-000A"_s, u"Ada's iPhone"_s, u"ios"_s, u"mobile"_s);
const ScannedDevice kPixel = scanned(u"pixel-7"_s, u"Pixel 7"_s, u"android-arm64"_s, u"mobile"_s);
const ScannedDevice kSimulator = scanned(u"SIM-1"_s, u"iPhone 15"_s, u"ios"_s, u"mobile"_s, true);

using RunPipelineTest = PipelineFixture;

// The common shape of every failure before a runner: the row and "result" failed, the phase,
// status and job failed, the run ended and its session closed.
void expectEarlyFailure(const DevicesStore &store, const QString &row, const QString &rowDetail, const QString &text,
                        const QStringList &errors)
{
    EXPECT_EQ(stepOf(store, row).state, BuildStepState::Failed) << row.toStdString();
    EXPECT_EQ(stepOf(store, row).detail, rowDetail);
    // The whole row is compared, so its title counts as well as its state and detail.
    EXPECT_EQ(stepOf(store, u"result"_s), (BuildStep{u"result"_s, u"Result"_s, BuildStepState::Failed, text}));
    EXPECT_EQ(store.status(), text);
    EXPECT_EQ(store.buildPhase(), u"failed"_s);
    EXPECT_EQ(store.jobStatus(), u"failed"_s);
    // Passed separately from the text because some early failures leave the error list empty while
    // others repeat the text there.
    EXPECT_EQ(store.jobErrors(), errors);
    EXPECT_FALSE(store.building());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

TEST_F(RunPipelineTest, ResetStartsSixRowsAndAFreshJob)
{
    flutterProject();
    store->setMode(u"analyze"_s);
    // Keeps the runner from returning, so the running state can be looked at before the outcome
    // overwrites it.
    script->runnerGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));

    EXPECT_TRUE(store->building());
    EXPECT_TRUE(BuildProcessKillSwitch::shared().isActive());
    EXPECT_TRUE(store->jobId().startsWith(u"local-"_s));
    // "local-" has 6 characters, which leaves 8 for the part that tells jobs apart.
    EXPECT_EQ(store->jobId().size(), 14);
    EXPECT_EQ(store->jobStatus(), u"running"_s);
    EXPECT_EQ(store->jobAttempt(), 1);
    EXPECT_EQ(store->jobMaxAttempts(), 12);
    QStringList titles;
    for (const BuildStep &row : store->buildSteps())
        titles.append(row.title);
    // The fourth title carries the mode, so it reads "Local analyze" here.
    EXPECT_EQ(titles, (QStringList{u"Analyzing project"_s, u"Local project"_s, u"Local devices"_s, u"Local analyze"_s,
                                   u"Building"_s, u"Result"_s}));
    EXPECT_EQ(step(u"build"_s).detail, u"flutter analyze…"_s);
    EXPECT_EQ(store->currentCommand(), u"flutter analyze"_s);

    script->runnerGate.open();
    awaitTask(std::move(running));
    EXPECT_FALSE(store->building());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

TEST_F(RunPipelineTest, FileCountZeroFailsValidationBeforeAnyFileWork)
{
    run(0);
    expectEarlyFailure(*store, u"analyze"_s, u"No project files — generate code first"_s, u"Validation failed"_s, {});
    // The count is checked before the working copy is prepared, so the service is never asked for
    // the files.
    EXPECT_EQ(count(kDownload), 0);
}

TEST_F(RunPipelineTest, WithoutAFileStoreTheWorkspaceFilesAreUnavailable)
{
    awaitTask(store->runProfessionalBuild(std::nullopt, nullptr));
    expectEarlyFailure(*store, u"install"_s, u"No workspace files"_s, u"Workspace files unavailable"_s, {});
    // A run without a file count passes validation; the failure belongs to the next row.
    EXPECT_EQ(step(u"analyze"_s).state, BuildStepState::Success);
}

TEST_F(RunPipelineTest, NoFilesInMemoryAndNoWorkingCopyFails)
{
    // The failed download leaves the run with nothing in memory and nothing on disk, since this
    // test gives the service no project files.
    standIn().enqueue(kDownload, standin::ScriptedReply::raw(500, R"({"error":"down"})"));
    run();
    expectEarlyFailure(
        *store, u"install"_s, u"No local project files"_s,
        u"No project files on disk — open the project once to download, or generate code on this computer"_s, {});
    EXPECT_TRUE(script->calls.isEmpty());
}

TEST_F(RunPipelineTest, NeitherFlutterNorNativeProjectFailsOnInstall)
{
    setCloudFiles({{u"README.md"_s, u"hello\n"_s}});
    run();
    // The same sentence is expected as the row's detail, the result, the status and the only
    // error.
    const QString text = u"No pubspec.yaml or Xcode project — generate a Flutter or Swift app first."_s;
    expectEarlyFailure(*store, u"install"_s, text, text, {text});
    EXPECT_TRUE(script->calls.isEmpty());
}

TEST_F(RunPipelineTest, NeitherKindInModeIosTakesTheNativeBuild)
{
    setCloudFiles({{u"README.md"_s, u"hello\n"_s}});
    // The same files failed above in the starting mode. Mode iOS passes that check and hands the
    // root to the native runner.
    store->setMode(u"ios"_s);
    run();
    ASSERT_EQ(script->calls.size(), 1);
    EXPECT_EQ(script->calls.first().runner, u"native"_s);
    EXPECT_EQ(script->calls.first().projectRoot, root);
}

struct NoDeviceCase {
    const char *name;
    std::optional<QString> scanError;
    QString text;
};

class NoDeviceInRunMode : public PipelineFixture, public ::testing::WithParamInterface<NoDeviceCase>
{
};

// No mode is set, so this runs in the store's starting mode, which needs a device. When the scan
// gives a reason, it is shown in place of the general advice.
TEST_P(NoDeviceInRunMode, FailsOnConnectAfterListingTwice)
{
    flutterProject();
    script->scanError = GetParam().scanError;
    run();
    expectEarlyFailure(*store, u"connect"_s, GetParam().text, GetParam().text, {GetParam().text});
    // An empty first listing is followed by a second one before the run gives up.
    EXPECT_EQ(script->listCalls, 2);
    EXPECT_TRUE(script->calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDeviceInRunMode,
    ::testing::Values(NoDeviceCase{"WithScanError", u"flutter devices timed out"_s, u"flutter devices timed out"_s},
                      NoDeviceCase{"WithoutScanError", std::nullopt,
                                   u"No Flutter devices. Start an emulator or plug in a phone."_s}),
    CaseName());

TEST_F(RunPipelineTest, AnalyzeNeedsNoDeviceAndGetsNone)
{
    flutterProject();
    store->setMode(u"analyze"_s);
    run();
    EXPECT_EQ(step(u"connect"_s), (BuildStep{u"connect"_s, u"Local devices"_s, BuildStepState::Success,
                                             u"No device needed for analyze"_s}));
    ASSERT_EQ(script->calls.size(), 1);
    // The runner gets no device at all, as opposed to an empty id.
    EXPECT_EQ(script->calls.first().deviceId, std::nullopt);
    EXPECT_EQ(script->calls.first().mode, u"analyze"_s);
}

struct TargetCase {
    const char *name;
    QString mode;
    QString runner;
    std::optional<QString> deviceId;
};

class RunTarget : public PipelineFixture, public ::testing::WithParamInterface<TargetCase>
{
};

// An iPhone is selected: only a Run goes to it; analysis and Android packages stay on this computer.
TEST_P(RunTarget, SelectedIPhoneChoosesTheIosPathOnlyInRunMode)
{
    flutterProject();
    // The iPhone stands second but is selected all the same, so the preference between devices
    // decides and not their order.
    script->devices = {kPixel, kIPhone};
    store->setMode(GetParam().mode);
    run();
    EXPECT_EQ(store->selectedId(), kIPhone.id);
    ASSERT_EQ(script->calls.size(), 1);
    EXPECT_EQ(script->calls.first().runner, GetParam().runner);
    EXPECT_EQ(script->calls.first().mode, GetParam().mode);
    EXPECT_EQ(script->calls.first().deviceId, GetParam().deviceId);
}

// The iPhone stays selected in all four cases; what changes is whether the mode lets it through.
// For apk and analyze the Flutter runner is called without a device, so the selected phone cannot
// end up as the target of a package build.
INSTANTIATE_TEST_SUITE_P(Cases, RunTarget,
                         ::testing::Values(TargetCase{"Run", u"run"_s, u"ios"_s, kIPhone.id},
                                           TargetCase{"Apk", u"apk"_s, u"flutter"_s, std::nullopt},
                                           TargetCase{"Analyze", u"analyze"_s, u"flutter"_s, std::nullopt},
                                           TargetCase{"Ios", u"ios"_s, u"ios"_s, kIPhone.id}),
                         CaseName());

TEST_F(RunPipelineTest, IosBuildNamesTheTargetDeviceAndWhetherItIsASimulator)
{
    flutterProject();
    script->devices = {kSimulator};
    run();
    ASSERT_EQ(script->calls.size(), 1);
    const RunnerScript::Call &call = script->calls.first();
    EXPECT_EQ(call.runner, u"ios"_s);
    // An unset optional is not equal to true, so this also shows that the flag was passed.
    EXPECT_EQ(call.simulator, true);
    EXPECT_EQ(call.deviceName, u"iPhone 15"_s);
    EXPECT_TRUE(store->jobLogs().isEmpty()); // replaced by the runner's own log at the end
}

const ScannedDevice kLinux = scanned(u"linux"_s, u"Linux"_s, u"linux-x64"_s, u"desktop"_s);

// The selected id is chosen before the run and has to survive the run's own scan, so a case with a
// selection also lists that device.
struct IosModeCase {
    std::string name;
    QList<ScannedDevice> devices;
    QString selected;
    std::optional<QString> deviceId; // none: the default Simulator
};

class IosModeTarget : public PipelineFixture, public ::testing::WithParamInterface<IosModeCase>
{
};

// Mode iOS builds for the chosen Apple device; any other choice gives way to the default Simulator.
TEST_P(IosModeTarget, BuildsForAnAppleDeviceOrTheDefaultSimulatorOnly)
{
    flutterProject();
    script->devices = GetParam().devices;
    store->setSelectedId(GetParam().selected);
    store->setMode(u"ios"_s);
    run();
    ASSERT_EQ(script->calls.size(), 1);
    EXPECT_EQ(script->calls.first().runner, u"ios"_s);
    EXPECT_EQ(script->calls.first().deviceId, GetParam().deviceId);
}

// With this computer selected, the listed simulator is not put in its place: the runner gets no
// device id. The Android emulator shows that the emulator flag alone is not enough, because the
// platform has to be Apple's.
INSTANTIATE_TEST_SUITE_P(Choices, IosModeTarget,
                         ::testing::Values(IosModeCase{"iphone", {kLinux, kIPhone}, kIPhone.id, kIPhone.id},
                                           IosModeCase{"simulator", {kLinux, kSimulator}, kSimulator.id, kSimulator.id},
                                           IosModeCase{"this_computer", {kLinux, kSimulator}, kLinux.id, std::nullopt},
                                           IosModeCase{"android_emulator",
                                                       {scanned(u"emulator-5554"_s, u"sdk gphone64"_s,
                                                                u"android-arm64"_s, u"mobile"_s, true)},
                                                       u"emulator-5554"_s,
                                                       std::nullopt},
                                           IosModeCase{"none_listed", {}, QString(), std::nullopt}),
                         CaseName());

TEST_F(RunPipelineTest, ModeIosWithNeitherAnAppleDeviceNorXcodeFailsAndSaysWhy)
{
    // Without this the fixture's fakes include xcrun and xcodebuild, and the same selection would
    // reach the iOS runner, as in the "this_computer" case.
    useToolsWithoutXcode();
    flutterProject();
    script->devices = {kLinux};
    store->setMode(u"ios"_s);
    run();
    const QString text = u"iOS builds need a Mac with Xcode — not available on this computer"_s;
    // The refusal falls on the "build" row, after the scan and before a runner is called. The log
    // gets the same sentence with a "[qel] " prefix.
    expectEarlyFailure(*store, u"build"_s, text, text, {text});
    EXPECT_TRUE(script->calls.isEmpty());
    EXPECT_TRUE(store->jobLogs().contains(u"[qel] "_s + text));
}

TEST_F(RunPipelineTest, GoneSelectionIsReplacedByThePreferredDevice)
{
    flutterProject();
    script->devices = {kPixel};
    // No listed device has this id, so the scan has to replace the selection before the runner
    // gets it.
    store->setSelectedId(u"unplugged"_s);
    run();
    EXPECT_EQ(store->selectedId(), kPixel.id);
    ASSERT_EQ(script->calls.size(), 1);
    EXPECT_EQ(script->calls.first().deviceId, kPixel.id);
}

enum class Path { Native, Ios, Flutter };
// There are two ways to stop. Either the runner itself reports the stop by its exit code, or the
// kill switch is asked to cancel while the runner returns an ordinary failure.
enum class Outcome { StoppedByRunner, StoppedByTicket, Success, FailureWithErrors, FailureWithoutErrors };

struct OutcomeCase {
    const char *name;
    Path path;
    Outcome outcome;
    QString jobStatus;
    QString phase;
    BuildStepState buildState;
    QString buildDetail;
    BuildStepState resultState;
    QString resultDetail; // a success's is followed by the elapsed label
    QString status;
};

class OutcomeTable : public PipelineFixture, public ::testing::WithParamInterface<OutcomeCase>
{
};

// One body for all combinations of runner and outcome. The project and the mode choose the runner:
// Xcode files without a set mode give the native one, a Flutter app in mode iOS the iOS one, and
// analyze the Flutter one.
TEST_P(OutcomeTable, EndsAsTheTableSays)
{
    const OutcomeCase &c = GetParam();
    if (c.path == Path::Native) {
        nativeProject();
    } else {
        flutterProject();
        store->setMode(c.path == Path::Ios ? u"ios"_s : u"analyze"_s);
    }
    const bool ok = c.outcome == Outcome::Success;
    // -2 stands for a stop reported by the runner, 0 for success and 1 for the rest.
    // StoppedByTicket therefore returns 1 with no errors, exactly like FailureWithoutErrors, and
    // only the cancel request tells them apart.
    const qint32 code = c.outcome == Outcome::StoppedByRunner ? -2 : ok ? 0 : 1;
    const QStringList errors = c.outcome == Outcome::FailureWithErrors
                                   ? QStringList{u"lib/main.dart:3:1: Error: Expected ';' after this."_s}
                                   : QStringList{};
    // All three results are set alike, so the expected texts can differ only by the path the run
    // took.
    script->nativeResult = script->iosResult = {
        .ok = ok, .exitCode = code, .logs = {u"runner line"_s}, .errors = errors, .createdPaths = {}};
    script->flutterResult = {.ok = ok, .exitCode = code, .logs = {u"runner line"_s}, .errors = errors};
    script->runnerGate.closed = true;

    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));
    // Must fall between the runner's start and its return. Earlier there would be no call to
    // interrupt, and after the gate opens the session may already have ended.
    if (c.outcome == Outcome::StoppedByTicket)
        BuildProcessKillSwitch::shared().requestCancel();
    script->runnerGate.open();
    awaitTask(std::move(running));

    EXPECT_EQ(store->jobStatus(), c.jobStatus);
    EXPECT_EQ(store->buildPhase(), c.phase);
    EXPECT_EQ(step(u"build"_s).state, c.buildState);
    EXPECT_EQ(step(u"build"_s).detail, c.buildDetail);
    EXPECT_EQ(step(u"result"_s).state, c.resultState);
    if (ok)
        EXPECT_EQ(step(u"result"_s).detail, c.resultDetail + store->buildElapsedLabel());
    else
        EXPECT_EQ(step(u"result"_s).detail, c.resultDetail);
    EXPECT_EQ(store->status(), c.status);
    // The runner's log replaces what was gathered during the run, for a stop and a failure as much
    // as for a success.
    EXPECT_EQ(store->jobLogs(), QStringList{u"runner line"_s});
    EXPECT_EQ(store->jobErrors(), errors);
    EXPECT_FALSE(store->building());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

// The same text as the error handed to the runners above. A failure shows it as the detail of the
// "build" row.
const QString kError = u"lib/main.dart:3:1: Error: Expected ';' after this."_s;
const QString kOk = u"Build successful ✓ · "_s;
constexpr auto F = BuildStepState::Failed;
constexpr auto S = BuildStepState::Success;

// A stop leaves both rows in the Failed state, while the job and the phase say "cancelled"; code
// that tells a stop from a failure has to read the job status, not the rows. Without errors, each
// path has its own fallback detail, such as "See Xcode output". The three stopped outcomes share
// their texts, and the three successes differ in the "build" detail and the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeTable,
    ::testing::Values(
        OutcomeCase{"NativeStoppedByRunner", Path::Native, Outcome::StoppedByRunner, u"cancelled"_s, u"cancelled"_s, F,
                    u"Stopped by user"_s, F, u"Build cancelled"_s, u"Build stopped"_s},
        OutcomeCase{"NativeStoppedByTicket", Path::Native, Outcome::StoppedByTicket, u"cancelled"_s, u"cancelled"_s, F,
                    u"Stopped by user"_s, F, u"Build cancelled"_s, u"Build stopped"_s},
        OutcomeCase{"NativeSuccess", Path::Native, Outcome::Success, u"success"_s, u"completed"_s, S,
                    u"Xcode build ok"_s, S, kOk, u"Build successful (Xcode)"_s},
        OutcomeCase{"NativeFailure", Path::Native, Outcome::FailureWithErrors, u"failed"_s, u"failed"_s, F, kError, F,
                    u"Xcode failed — Fix with AI"_s, u"Build failed"_s},
        OutcomeCase{"NativeFailureWithoutErrors", Path::Native, Outcome::FailureWithoutErrors, u"failed"_s, u"failed"_s,
                    F, u"Xcode build failed"_s, F, u"Xcode failed — Fix with AI"_s, u"Build failed"_s},
        OutcomeCase{"IosStoppedByRunner", Path::Ios, Outcome::StoppedByRunner, u"cancelled"_s, u"cancelled"_s, F,
                    u"Stopped by user"_s, F, u"Build cancelled"_s, u"Build stopped"_s},
        OutcomeCase{"IosStoppedByTicket", Path::Ios, Outcome::StoppedByTicket, u"cancelled"_s, u"cancelled"_s, F,
                    u"Stopped by user"_s, F, u"Build cancelled"_s, u"Build stopped"_s},
        OutcomeCase{"IosSuccess", Path::Ios, Outcome::Success, u"success"_s, u"completed"_s, S, u"iOS / Xcode ok"_s, S,
                    kOk, u"Build successful (iOS + Xcode)"_s},
        OutcomeCase{"IosFailure", Path::Ios, Outcome::FailureWithErrors, u"failed"_s, u"failed"_s, F, kError, F,
                    u"Xcode/iOS failed — Fix with AI"_s, u"Build failed"_s},
        OutcomeCase{"IosFailureWithoutErrors", Path::Ios, Outcome::FailureWithoutErrors, u"failed"_s, u"failed"_s, F,
                    u"See Xcode output"_s, F, u"Xcode/iOS failed — Fix with AI"_s, u"Build failed"_s},
        OutcomeCase{"FlutterStoppedByRunner", Path::Flutter, Outcome::StoppedByRunner, u"cancelled"_s, u"cancelled"_s,
                    F, u"Stopped by user"_s, F, u"Build cancelled"_s, u"Build stopped"_s},
        OutcomeCase{"FlutterStoppedByTicket", Path::Flutter, Outcome::StoppedByTicket, u"cancelled"_s, u"cancelled"_s,
                    F, u"Stopped by user"_s, F, u"Build cancelled"_s, u"Build stopped"_s},
        OutcomeCase{"FlutterSuccess", Path::Flutter, Outcome::Success, u"success"_s, u"completed"_s, S, u"Completed"_s,
                    S, kOk, u"Build successful (local)"_s},
        OutcomeCase{"FlutterFailure", Path::Flutter, Outcome::FailureWithErrors, u"failed"_s, u"failed"_s, F, kError, F,
                    u"Build failed — Fix with AI"_s, u"Build failed"_s},
        OutcomeCase{"FlutterFailureWithoutErrors", Path::Flutter, Outcome::FailureWithoutErrors, u"failed"_s,
                    u"failed"_s, F, u"See output logs"_s, F, u"Build failed — Fix with AI"_s, u"Build failed"_s}),
    CaseName());

TEST_F(RunPipelineTest, StopDuringTheRunnerIsNotMarkedFailedLater)
{
    flutterProject();
    store->setMode(u"analyze"_s);
    // An ordinary failure with an error, so a run that overlooked the stop would turn "cancelled"
    // into "failed" when the runner returns.
    script->flutterResult = {.ok = false, .exitCode = 1, .logs = {}, .errors = {kError}};
    script->runnerGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));

    // Awaited in full while the runner is still held, so the stop is complete before the result
    // arrives.
    awaitTask(store->cancelActiveBuild());
    EXPECT_EQ(store->jobStatus(), u"cancelled"_s);
    script->runnerGate.open();
    awaitTask(std::move(running));

    EXPECT_EQ(store->jobStatus(), u"cancelled"_s);
    EXPECT_EQ(store->buildPhase(), u"cancelled"_s);
    EXPECT_EQ(step(u"result"_s).detail, u"Build cancelled"_s);
}

// In the order in which a run reaches them: the download of the files, the upload of the backup,
// the listing of devices.
enum class StopPhase { WorkingCopy, Backup, DeviceScan };

struct StopCase {
    const char *name;
    StopPhase phase;
};

class StopBeforeTheRunner : public PipelineFixture, public ::testing::WithParamInterface<StopCase>
{
};

// At each of these points the run is waiting for something. When it wakes after the stop, it has
// to notice that it was cancelled before it goes on to the next stage.
TEST_P(StopBeforeTheRunner, EndsCancelledAndStartsNoRunner)
{
    flutterProject();
    const StopPhase phase = GetParam().phase;
    // Held before the run starts, since the request may go out as soon as it does.
    if (phase == StopPhase::WorkingCopy)
        holdNext(kDownload, standin::ScriptedReply::json(200, {{u"files"_s, QJsonArray{}}}));
    else if (phase == StopPhase::Backup)
        holdNext(kUpload);
    else
        script->scanGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    // The scan is scripted and sends no request, so the listing counter shows that the run has
    // arrived there.
    if (phase == StopPhase::DeviceScan)
        ASSERT_TRUE(waitUntil([&] { return script->listCalls == 1; }));
    else
        waitForHeldReply();

    // The stop comes before the held step is released. In the other order the run could go on and
    // reach the runner first.
    awaitTask(store->cancelActiveBuild());
    standIn().releaseHeld();
    script->scanGate.open();
    awaitTask(std::move(running));

    EXPECT_TRUE(script->calls.isEmpty());
    EXPECT_EQ(store->jobStatus(), u"cancelled"_s);
    EXPECT_EQ(store->status(), u"Build stopped"_s);
    EXPECT_FALSE(store->building());
    EXPECT_FALSE(BuildProcessKillSwitch::shared().isActive());
}

INSTANTIATE_TEST_SUITE_P(Phases, StopBeforeTheRunner,
                         ::testing::Values(StopCase{"WhileTheWorkingCopyIsPrepared", StopPhase::WorkingCopy},
                                           StopCase{"WhileTheBackupIsSent", StopPhase::Backup},
                                           StopCase{"WhileDevicesAreScanned", StopPhase::DeviceScan}),
                         CaseName());

TEST_F(RunPipelineTest, NewRunTakesOverAndTheSupersededRunWritesNothing)
{
    flutterProject();
    store->setMode(u"analyze"_s);
    script->runnerGate.closed = true;
    auto first = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));
    const QString firstJob = store->jobId();
    // Copied now, because the second run's call to a runner overwrites the script's handler.
    const LineHandler firstLines = script->lastOnLog;

    // Closed only after the first run has finished scanning, so it holds the second run alone.
    script->scanGate.closed = true;
    auto second = store->runProfessionalBuild(std::nullopt, files.get());
    // The first run listed twice (no device); the second waits in its forced scan.
    ASSERT_TRUE(waitUntil([&] { return script->listCalls == 3; }));
    EXPECT_NE(store->jobId(), firstJob);
    const qint64 secondSession = BuildProcessKillSwitch::shared().currentSession();

    // The first run's runner returns while the second still scans.
    script->runnerGate.open();
    awaitTask(std::move(first));
    // A process can still deliver output after its run was replaced. This line must not show up in
    // the log of the new job.
    firstLines(u"late line of the first run"_s);
    EXPECT_TRUE(store->building());
    EXPECT_EQ(store->jobStatus(), u"running"_s);
    EXPECT_TRUE(BuildProcessKillSwitch::shared().isActive());
    // The first run's ending must not close the session the second has opened, or the second could
    // no longer be stopped through it.
    EXPECT_EQ(BuildProcessKillSwitch::shared().currentSession(), secondSession);
    EXPECT_FALSE(store->jobLogs().contains(u"late line of the first run"_s));

    // The runner's gate was opened above and stays open, so the second run goes through to its end
    // from here.
    script->scanGate.open();
    awaitTask(std::move(second));
    EXPECT_EQ(store->jobStatus(), u"success"_s);
    EXPECT_FALSE(store->building());
}

TEST_F(RunPipelineTest, TakeOverSaysSoInTheLogAndAStaleSessionIsCleared)
{
    flutterProject();
    store->setMode(u"analyze"_s);
    // Pretends that a build is running without starting one, which is enough to take the takeover
    // branch.
    store->setBuilding(true);
    script->runnerGate.closed = true;
    auto taking = store->runProfessionalBuild(std::nullopt, files.get());
    // Can be checked without waiting, because the coroutine runs up to its first suspension inside
    // the call. It then pauses for 10 ms, and building() is false until the new run sets it again.
    EXPECT_TRUE(store->jobLogs().contains(u"[qel] Build already running — stopping it and starting a new one…"_s));
    EXPECT_FALSE(store->building());
    script->runnerGate.open();
    awaitTask(std::move(taking));

    // A session that is open while the store is not building counts as left over, so the log gets
    // a different message from the one for a takeover.
    BuildProcessKillSwitch::shared().beginSession();
    script->runnerGate.closed = true;
    auto clearing = store->runProfessionalBuild(std::nullopt, files.get());
    EXPECT_TRUE(store->jobLogs().contains(u"[qel] Clearing previous toolchain session so Run can proceed…"_s));
    script->runnerGate.open();
    awaitTask(std::move(clearing));
    EXPECT_EQ(store->jobStatus(), u"success"_s);
}

TEST_F(RunPipelineTest, LinesAfterTheOutcomeOnlyGrowTheLog)
{
    flutterProject();
    store->setMode(u"run"_s);
    script->devices = {kPixel};
    script->lines = {u"Launching lib/main.dart on Pixel 7 in debug mode..."_s};
    run();
    ASSERT_EQ(store->jobStatus(), u"success"_s);
    const QString phase = store->buildPhase();
    const QString command = store->currentCommand();
    const QString elapsed = store->buildElapsedLabel();

    // The line contains "xcode", "gradle" and "fix", which would all change the phase during a
    // run. That the phase, command and label stay put shows that a finished run no longer reads
    // its lines.
    script->lastOnLog(u"Reloaded 1 of 512 libraries in 300ms (xcode gradle fix)."_s);

    EXPECT_EQ(store->jobLogs().last(), u"Reloaded 1 of 512 libraries in 300ms (xcode gradle fix)."_s);
    EXPECT_EQ(store->buildPhase(), phase);
    EXPECT_EQ(store->currentCommand(), command);
    EXPECT_EQ(store->buildElapsedLabel(), elapsed);
}

TEST_F(RunPipelineTest, RunnerLinesDriveTheLogPhaseAndCommandUntilTheRunnerLogReplacesThem)
{
    flutterProject();
    store->setMode(u"apk"_s);
    for (int i = 1; i <= 2100; ++i)
        script->lines.append(u"Running Gradle task 'assembleDebug'... %1"_s.arg(i));
    QStringList runnerLog;
    for (int i = 1; i <= 600; ++i)
        runnerLog.append(u"log %1"_s.arg(i));
    script->flutterResult = {.ok = true, .exitCode = 0, .logs = runnerLog, .errors = {}};
    script->runnerGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    // The scripted runner records its call and sends all its lines without pausing in between, so
    // once the call is seen here the lines have arrived too.
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));

    // Trimmed to its last 1500 lines as it passed 2000.
    EXPECT_GE(store->jobLogs().size(), 1500);
    EXPECT_LE(store->jobLogs().size(), 2000);
    EXPECT_EQ(store->jobLogs().last(), u"Running Gradle task 'assembleDebug'... 2100"_s);
    EXPECT_EQ(store->buildPhase(), u"building"_s);
    EXPECT_EQ(store->currentCommand(), u"Running Gradle task 'assembleDebug'... 2100"_s);

    script->runnerGate.open();
    awaitTask(std::move(running));
    // The runner returned 600 lines and the store keeps the last 500, so "log 101" is now the
    // first. None of the streamed Gradle lines are left.
    EXPECT_EQ(store->jobLogs(), runnerLog.mid(100));
}

TEST_F(RunPipelineTest, IosBuildImportsItsCreatedPathsBackAndNothingHostile)
{
    flutterProject(u"app"_s);
    store->setMode(u"ios"_s);
    // These are relative to the Flutter folder "app", so the first one belongs at "app/ios/...".
    // Apart from the absolute one, each hostile path is given a real file below, so that importing
    // it would show.
    script->iosResult.createdPaths = {u"ios/Runner.xcodeproj/project.pbxproj"_s, u"../x"_s, u"/etc/hostname"_s,
                                      u".git/hooks/pre-commit"_s, u"../../outside.txt"_s};
    script->runnerGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));
    // Written while the runner is held, as a build would do it, after the run has prepared the
    // working copy.
    putFile(root, u"app/ios/Runner.xcodeproj/project.pbxproj"_s, "// regenerated\n");
    // This is where "../x" leads from "app". It lies inside the project and must be left out all
    // the same.
    putFile(root, u"x"_s, "not the build's");
    putFile(root, u"app/.git/hooks/pre-commit"_s, "#!/bin/sh\n");
    putFile(projects, u"outside.txt"_s, "outside");
    // What the import placed, before its save's backup reads the rest of the disk back.
    QStringList paths;
    // Serves as the connection's context. It is declared after the list, so it is destroyed first
    // and the connection ends before the list is gone.
    const QObject watching;
    QObject::connect(files.get(), &FilesStore::filesChanged, &watching, [&] {
        // Keeps the first change that brings files and ignores later ones, which could include
        // files that came in by another way.
        if (paths.isEmpty())
            paths = pathsOf(files->files());
    });
    script->runnerGate.open();
    awaitTask(std::move(running));

    EXPECT_TRUE(paths.contains(u"app/ios/Runner.xcodeproj/project.pbxproj"_s));
    EXPECT_FALSE(paths.contains(u"x"_s));
    for (const QString &path : paths) {
        EXPECT_FALSE(path.contains(u".git"_s)) << path.toStdString();
        EXPECT_FALSE(path.contains(u"outside"_s)) << path.toStdString();
        EXPECT_FALSE(path.contains(u"etc"_s)) << path.toStdString();
    }
}

TEST_F(RunPipelineTest, IosBuildWithoutCreatedPathsImportsTheFlutterFoldersIos)
{
    flutterProject(u"app"_s);
    store->setMode(u"ios"_s);
    // The result names no created paths, so the run falls back to importing the whole "ios" folder
    // of the Flutter app.
    script->runnerGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));
    putFile(root, u"app/ios/Podfile"_s, "platform :ios, '13.0'\n");
    putFile(root, u"app/ios/Runner/Info.plist"_s, "<plist/>\n");
    // A folder of the same name at the root. Importing it would mean that "ios" was taken relative
    // to the project and not to "app".
    putFile(root, u"ios/Elsewhere.plist"_s, "<plist/>\n");
    // What the import placed, before its save's backup reads the rest of the disk back.
    QStringList paths;
    const QObject watching;
    QObject::connect(files.get(), &FilesStore::filesChanged, &watching, [&] {
        if (paths.isEmpty())
            paths = pathsOf(files->files());
    });
    script->runnerGate.open();
    awaitTask(std::move(running));

    EXPECT_TRUE(paths.contains(u"app/ios/Podfile"_s));
    EXPECT_TRUE(paths.contains(u"app/ios/Runner/Info.plist"_s));
    EXPECT_FALSE(paths.contains(u"ios/Elsewhere.plist"_s));
}

// A set-aside folder past its time whose file the project still holds would be thinned; not while
// the build works in the working copy, whose repairs may replace that file, but once it has ended.
TEST_F(RunPipelineTest, AnExpiredSetAsideFolderOutlastsTheBuildAndIsThinnedOnceItEnded)
{
    flutterProject();
    const QString expired = u".qel/backup/20200101-000000/lib/main.dart"_s;
    // The content equals that of the project's lib/main.dart, which makes this copy one that may
    // be thinned.
    putFile(root, expired, "void main() {}\n");
    store->setMode(u"analyze"_s);
    script->runnerGate.closed = true;
    auto running = store->runProfessionalBuild(std::nullopt, files.get());
    ASSERT_TRUE(waitUntil([&] { return script->calls.size() == 1; }));
    // Every disk job the run queued so far (the download, its writes, the backup) has ended.
    files->mirror().onDisk([](const WorkingCopy &) { return true; }).waitForFinished();
    // Makes sure that the project's file is on disk with the same content; otherwise the copy
    // could have survived just because nothing matched it.
    ASSERT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() {}\n");
    EXPECT_TRUE(isFileAt(root, expired)) << "thinned while the build ran";

    script->runnerGate.open();
    awaitTask(std::move(running));
    // Waits, because the thinning may finish after the run itself has returned.
    EXPECT_TRUE(waitUntil([&] { return !isFileAt(root, expired); })) << "never thinned after the build";
}

TEST_F(RunPipelineTest, WorkingCopyIsWrittenAndBackedUpBeforeTheRunner)
{
    flutterProject();
    store->setMode(u"analyze"_s);
    run();
    EXPECT_EQ(step(u"install"_s), (BuildStep{u"install"_s, u"Local project"_s, BuildStepState::Success, localLabel}));
    EXPECT_TRUE(isFileAt(root, u"pubspec.yaml"_s));
    // At least one, since other saves may send a backup as well.
    EXPECT_GE(count(kUpload), 1);
    ASSERT_EQ(script->calls.size(), 1);
    EXPECT_EQ(script->calls.first().projectRoot, root);
}

} // namespace
