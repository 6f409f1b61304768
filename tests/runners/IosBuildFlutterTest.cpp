#include "workspace/runners/LocalXcodeRunner.h"
#include "workspace/runners/LocalXcodeRunnerInternal.h"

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
    ~IosBuildFlutterTest() override { QFile(scratchPath(u"quit"_s)).open(QIODevice::WriteOnly); }

    Result build(const QString &mode, std::optional<QString> deviceId = std::nullopt,
                 std::optional<bool> simulator = std::nullopt)
    {
        IosToolLimits limits;
        limits.staleLockWait = 500ms;
        limits.launchSettle = 100ms;
        limits.launchPoll = 20ms;
        limits.teamListing = 2s;
        return test::awaitTask(
            buildFlutterIosWith(projectPath(), deviceId, mode, simulator, std::nullopt, collect(), limits), 60s);
    }
    QStringList arguments() const
    {
        QFile file(scratchPath(u"args"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
};

TEST_F(IosBuildFlutterTest, SimulatorBuildCreatesThePlatformAndRunsTheExplicitPass)
{
    const Result result = build(u"ios"_s);
    EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.createdPaths.contains(u"ios/Runner/Info.plist"_s));
    EXPECT_TRUE(toolCalls().contains(u"flutter build ios --simulator --debug --no-codesign"_s));
    const QStringList passed = arguments();
    ASSERT_EQ(passed.size(), 15);
    EXPECT_EQ(passed.at(0), u"-project"_s);
    EXPECT_EQ(passed.at(1), projectPath(u"ios/Runner.xcodeproj"_s));
    EXPECT_EQ(passed.last(), u"build"_s);
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
}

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
    writeProjectFile(u"steps"_s, "say:1:Swift Compiler Error: no such module 'Flutter'\nok\n");
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"seq:"_s + projectPath(u"steps"_s));
    const Result result = build(u"ios"_s);
    EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(toolCalls().count(u"flutter build ios --simulator --debug --no-codesign"_s), 2);
    EXPECT_TRUE(saw(u"[qel] $ flutter build ios --simulator --debug --no-codesign (retry after ModuleHeal)"_s));
}

TEST_F(IosBuildFlutterTest, StopDuringTheBuildFiresNoRung)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    stopWhenSeen(u"working..."_s);
    const Result result = build(u"ios"_s);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(toolCalls().count(u"flutter build ios --simulator --debug --no-codesign"_s), 1);
    EXPECT_TRUE(arguments().isEmpty()); // no explicit xcodebuild pass
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
}

TEST_F(IosBuildFlutterTest, ConfirmedLaunchIsHandedToTheGateAndTheLiveRun)
{
    const Result result = build(u"run"_s, u"sim-1"_s, true);
    ASSERT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_TRUE(saw(u"[qel] App confirmed running on device ✓ (sim-1) — Dart VM / hot reload ready"_s));
    EXPECT_TRUE(FlutterDeviceGate::shared().ownerOf(u"sim-1"_s).value_or(QString()).startsWith(u"lingering:"_s));
    EXPECT_TRUE(LiveRunSession::shared().isLive());
    // The app's later lines still arrive.
    QFile(scratchPath(u"poke"_s)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::waitUntil([this] { return saw(u"app still talking"_s); }));
}

} // namespace
} // namespace qel::LocalXcodeRunner
