/*
 * Drives buildFlutterIosWith from start to end against fake tools whose behaviour is scripted
 * through QEL_FAKE_* environment variables. A test sets those variables, may adjust m_limits or
 * arm a stop on a log line with stopWhenSeen, and then calls build(), which blocks until the run
 * ends. It then compares the Result, the collected lines and the recorded tool calls with what the
 * run should have done. FlutterDeviceGate and LiveRunSession are shared objects that outlive a
 * run, so many tests also check that no claim on the device stays behind.
 */
#include "workspace/runners/LocalXcodeRunner.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"

#include "IosProjectFixture.h"
#include "RunnerFixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::LocalXcodeRunner {
namespace {

class IosBuildFlutterTest : public test::RunnerFixture
{
protected:
    IosBuildFlutterTest()
    {
        writeProjectFile(u"pubspec.yaml"_s, "name: demo_app\n");
        setEnv("QEL_FAKE_ARGS_LOG", scratchPath(u"args"_s));
        setEnv("QEL_FAKE_FLUTTER_QUIT", scratchPath(u"quit"_s));
        setEnv("QEL_FAKE_FLUTTER_POKE", scratchPath(u"poke"_s));
    }
    // Creates the file whose path the constructor put in QEL_FAKE_FLUTTER_QUIT. This body runs
    // before the base fixture's destructor, so the scratch folder can still be used here.
    ~IosBuildFlutterTest() override { QFile(scratchPath(u"quit"_s)).open(QIODevice::WriteOnly); }

    // Waits up to 60 s for the run. Without a device id the run goes to the default simulator; a
    // missing simulator flag leaves the choice to the id.
    Result build(const QString &mode, std::optional<QString> deviceId = std::nullopt,
                 std::optional<bool> simulator = std::nullopt)
    {
        const LineHandler lines = collect();
        // Copies m_alsoOnLine now, so a test has to set it before calling build(). Collecting
        // comes first: by the time the extra handler reacts to a line, saw() can already find it.
        const LineHandler onLog = [lines, also = m_alsoOnLine](const QString &line) {
            lines(line);
            sendLine(also, line);
        };
        return test::awaitTask(buildFlutterIosWith(m_root, deviceId, mode, simulator, std::nullopt, onLog, m_limits),
                               60s);
    }
    // The arguments logged by the fake xcodebuild. An empty list therefore means that the explicit
    // pass never ran.
    QStringList arguments() const { return test::fileLines(scratchPath(u"args"_s)); }

    // Read only when build() is called, so a test can point it at another project folder first.
    QString m_root = projectPath();
    IosToolLimits m_limits = shortLimits();
    // Called with every line after it was collected.
    LineHandler m_alsoOnLine;
    // A device build signs with, and remembers, the team it finds.
    test::RememberedTeamCleared m_team;

private:
    // Static because it initialises a member while the fixture is still being constructed. Limits
    // not set here keep the defaults of IosToolLimits.
    static IosToolLimits shortLimits()
    {
        IosToolLimits limits;
        limits.staleLockWait = 500ms;
        limits.launchSettle = 100ms;
        limits.launchPoll = 20ms;
        limits.teamListing = 2s;
        return limits;
    }
};

const QString kStoppedAtLock = u"Build stopped while waiting for the device lock — tap Run again"_s;

// The fixture writes only pubspec.yaml, so an Info.plist among the created paths shows that the
// run made ios/ itself.
TEST_F(IosBuildFlutterTest, SimulatorBuildCreatesThePlatformAndRunsTheExplicitPass)
{
    const Result result = build(u"ios"_s);
    EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.createdPaths.contains(u"ios/Runner/Info.plist"_s));
    EXPECT_TRUE(toolCalls().contains(u"flutter build ios --simulator --debug --no-codesign"_s));
    const QStringList passed = arguments();
    // An assertion that ends the test, because at() below must not be called on a shorter list.
    ASSERT_EQ(passed.size(), 15);
    EXPECT_EQ(passed.at(0), u"-project"_s);
    EXPECT_EQ(passed.at(1), projectPath(u"ios/Runner.xcodeproj"_s));
    EXPECT_EQ(passed.last(), u"build"_s);
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
}

// The gate is asked twice: whether it is busy at all, and whether sim-7 still has an owner.
TEST_F(IosBuildFlutterTest, PubGetFailureEndsTheRunAndReleasesTheLock)
{
    setEnv("QEL_FAKE_FLUTTER_PUB", u"fail:1"_s);
    const Result result = build(u"ios"_s, u"sim-7"_s, true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, 1) << result.logs.join(u"\n"_s).toStdString();
    EXPECT_TRUE(result.errors.contains(u"flutter pub get failed (exit 1)"_s));
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    EXPECT_FALSE(FlutterDeviceGate::shared().ownerOf(u"sim-7"_s));
}

TEST_F(IosBuildFlutterTest, SimulatorBuildIsRetriedAfterModuleHeal)
{
    // One step for each flutter build: the first prints the module error and exits with 1, the
    // second succeeds. The heal between them is what leads to the count of 2 below.
    writeProjectFile(u"steps"_s, "say:1:Swift Compiler Error: no such module 'Flutter'\nok\n");
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"seq:"_s + projectPath(u"steps"_s));
    const Result result = build(u"ios"_s);
    EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(toolCalls().count(u"flutter build ios --simulator --debug --no-codesign"_s), 2);
    EXPECT_TRUE(saw(u"[qel] $ flutter build ios --simulator --debug --no-codesign (retry after ModuleHeal)"_s));
}

TEST_F(IosBuildFlutterTest, FailedModuleHealIsReportedAndNotRetried)
{
    setEnv("QEL_FAKE_FLUTTER_CREATE", u"no-plist"_s); // every ios/ made lacks its Info.plist
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"say:1:Swift Compiler Error: no such module 'Flutter'"_s);
    setEnv("QEL_FAKE_XCODEBUILD", u"fail:65"_s);
    const Result result = build(u"ios"_s);
    EXPECT_FALSE(result.ok);
    // This is the 1 from the scripted flutter build, not the 65 set for xcodebuild: a failed heal
    // leaves the build's own exit code in place.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains(u"ModuleHeal failed — ios/ still not in a clean Flutter 3.41 buildable state"_s))
        << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(toolCalls().count(u"flutter build ios --simulator --debug --no-codesign"_s), 1);
}

TEST_F(IosBuildFlutterTest, DeviceBuildThatFailsOnSigningIsNotRetried)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"say:65:error: Signing for \"Runner\" requires a development team."_s);
    // The false flag and the 8-16 hex id select a physical device, so the command counted below
    // has neither --simulator nor --no-codesign.
    const Result result = build(u"ipa"_s, u"00008030-001A2B3C4D5E6F70"_s, false);
    const QString message = u"Physical device build needs Apple signing (Development Team). Open "
                            u"ios/Runner.xcworkspace in Xcode → Signing & Capabilities, or select an iOS Simulator in "
                            u"Devices."_s;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, 65);
    // The advice appears twice: logged with the [qel] prefix, and in the errors without it.
    EXPECT_TRUE(saw(u"[qel] "_s + message));
    EXPECT_TRUE(result.errors.contains(message));
    EXPECT_EQ(toolCalls().count(u"flutter build ios --debug"_s), 1);
    EXPECT_TRUE(arguments().isEmpty()); // a device gets no explicit pass
}

TEST_F(IosBuildFlutterTest, ConfirmedAppThatAlreadyEndedIsNotHandedOff)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"say:0:Flutter run key commands."_s);
    // The fake prints the confirmation and exits with 0 straight away. A settle time of 10 s,
    // instead of the fixture's 100 ms, leaves room for that exit to be noticed before any
    // hand-off.
    m_limits.launchSettle = 10s;
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(saw(u"[qel] App confirmed running on device ✓ (sim-1) — Dart VM / hot reload ready"_s));
    EXPECT_FALSE(LiveRunSession::shared().isLive());
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    EXPECT_FALSE(FlutterDeviceGate::shared().ownerOf(u"sim-1"_s));
}

TEST_F(IosBuildFlutterTest, StopDuringTheBuildFiresNoRung)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    stopWhenSeen(u"working..."_s);
    const Result result = build(u"ios"_s);
    EXPECT_FALSE(result.ok);
    // A stopped run reports -2, the code for which the repair ladder picks no rung. That is why
    // the build is counted once although it did not succeed.
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(toolCalls().count(u"flutter build ios --simulator --debug --no-codesign"_s), 1);
    EXPECT_TRUE(arguments().isEmpty()); // no explicit xcodebuild pass
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    // Polled, since the tool processes may take a moment to disappear after the result has
    // arrived.
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(IosBuildFlutterTest, StopDuringThePreflightEndsTheRunBeforeTheLock)
{
    // This line is logged before the lock is asked for, so the stop has to end the run with no
    // tool started and the gate untouched.
    stopWhenSeen(u"[qel] Ensuring no other Flutter session is targeting sim-1…"_s);
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(result.errors, QStringList{kStoppedAtLock});
    EXPECT_EQ(result.logs.last(), u"[qel] "_s + kStoppedAtLock);
    EXPECT_FALSE(saw(u"[qel] Acquiring Flutter/device lock…"_s));
    EXPECT_TRUE(toolCalls().isEmpty());
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
}

TEST_F(IosBuildFlutterTest, StopDuringTheLockWaitEndsTheRun)
{
    // Another run takes the device the moment this one asks for it.
    m_alsoOnLine = [](const QString &line) {
        // Claims sim-1 from inside the line handler, so the run finds the device taken when it
        // tries to lock it.
        if (line == u"[qel] Acquiring Flutter/device lock…"_s)
            FlutterDeviceGate::shared().acquire(u"sim-1"_s, BuildProcessKillSwitch::shared().stopTicket());
    };
    // The waiting line shows that the run has met the other claim, so the stop lands inside the
    // wait and not before it.
    stopWhenSeen(u"[qel] Another Flutter session finishing — waiting briefly…"_s);
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(result.errors, QStringList{kStoppedAtLock});
    EXPECT_FALSE(saw(u"[qel] Device lock acquired — preparing iOS project…"_s));
    EXPECT_TRUE(toolCalls().isEmpty());
}

// The same stop as during a build, but in run mode: besides no second launch, there must be no
// live session and no lingering owner of sim-1.
TEST_F(IosBuildFlutterTest, StopDuringTheLaunchEndsItWithoutRungOrHandOff)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    stopWhenSeen(u"working..."_s);
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(toolCalls().count(u"flutter run --no-pub -d sim-1"_s), 1);
    EXPECT_FALSE(LiveRunSession::shared().isLive());
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    EXPECT_FALSE(FlutterDeviceGate::shared().ownerOf(u"sim-1"_s));
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(IosBuildFlutterTest, StopDuringTheExplicitPassEndsTheRun)
{
    // Only xcodebuild hangs here. The flutter build before it succeeds, so the stop arrives in the
    // explicit pass.
    setEnv("QEL_FAKE_XCODEBUILD", u"hang"_s);
    stopWhenSeen(u"working..."_s);
    const Result result = build(u"ios"_s);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(IosBuildFlutterTest, AutomationStallIsAFailureWithExitZero)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"automation"_s);
    // Shortened so that the stall is declared after 300 ms.
    m_limits.simulatorAutomation = 300ms;
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    EXPECT_FALSE(result.ok);
    // Exit code 0 together with ok == false: callers must read ok, as the exit code alone would
    // pass this launch as a success.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.errors.contains(
        u"Launch blocked by Xcode Automation — allow Qel → Xcode, unlock the phone, then retry once"_s));
    EXPECT_TRUE(saw(u"[qel] Stuck on Xcode Automation while launching sim-1."_s));
    EXPECT_TRUE(saw(u"[qel] Allow: Settings → Privacy & Security → Automation → Qel → Xcode."_s));
    EXPECT_EQ(toolCalls().count(u"flutter run --no-pub -d sim-1"_s), 1); // no rung
    EXPECT_TRUE(toolCalls().contains(u"open -a Simulator"_s));
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(IosBuildFlutterTest, HostileProjectPathReachesEveryToolUnchanged)
{
    // Holds both quote characters and both forms of command substitution. If a shell ever expanded
    // the path, touch would leave a file named "ran" in its working folder, which the loop at the
    // end looks for in the likely places.
    const QString hostile = u"it's \"mine\" $(touch ran) `touch ran`"_s;
    writeProjectFile(hostile + u"/pubspec.yaml"_s, "name: demo_app\n");
    m_root = projectPath(hostile);

    const Result result = build(u"ios"_s);
    EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    // value() yields an empty string when the list is too short, so a missing pass fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(arguments().value(1), m_root + u"/ios/Runner.xcodeproj"_s);
    EXPECT_TRUE(QFile::exists(m_root + u"/ios/Runner/Info.plist"_s));
    for (const QString &folder : QStringList{projectPath(), m_root, m_root + u"/ios"_s})
        EXPECT_FALSE(QFile::exists(folder + u"/ran"_s)) << folder.toStdString();
}

TEST_F(IosBuildFlutterTest, ConfirmedLaunchIsHandedToTheGateAndTheLiveRun)
{
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    ASSERT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_TRUE(saw(u"[qel] App confirmed running on device ✓ (sim-1) — Dart VM / hot reload ready"_s));
    // After the hand-off the device stays owned, now under a "lingering:" name. With no owner,
    // value_or gives an empty string and the check fails.
    EXPECT_TRUE(FlutterDeviceGate::shared().ownerOf(u"sim-1"_s).value_or(QString()).startsWith(u"lingering:"_s));
    EXPECT_TRUE(LiveRunSession::shared().isLive());
    // The app's later lines still arrive.
    QFile(scratchPath(u"poke"_s)).open(QIODevice::WriteOnly);
    // Creating the poke file makes the fake, still running, print once more. Seeing that line
    // proves that output keeps reaching the log handler after build() has returned.
    EXPECT_TRUE(test::waitUntil([this] { return saw(u"app still talking"_s); }));
}

} // namespace
} // namespace qel::LocalXcodeRunner
