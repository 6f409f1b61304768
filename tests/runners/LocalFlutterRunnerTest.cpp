/*
 * Runs LocalFlutterRunner against a fake flutter and checks the exit code, the errors, the logs,
 * the commands that ran and the state of the device lock. Environment variables choose how the
 * fake's pub get and main step behave, so they are set before run() starts the task and waits for
 * its result. The steps build on each other: Flutter is looked up, the lock is taken, pub get
 * runs, then the mode's main command, and a failure or a Stop keeps the later ones from starting.
 * A launched app outlives the result, so the tests that leave one running end it through a quit
 * file.
 */
#include "workspace/runners/LocalFlutterRunner.h"

#include "runners/RunnerFixture.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Held without the "[qel] " prefix, because result.errors carries the bare text. The tests add the
// prefix where a line is expected to have it.
const QString kNoFlutter = u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s;
const QString kNoLock = u"Could not acquire Flutter/device lock"_s;
const QString kStoppedLine = u"[qel] Stopped — build cancelled by user"_s;

// Short limits, so a test never waits a real one.
LocalFlutterRunner::Limits shortLimits()
{
    // These bound a step that hangs and are not waited out otherwise. The timeout cases lower one
    // of them to 300 ms.
    return {.pubGet = 20s, .build = 20s, .run = 20s, .lockWait = 20s};
}

class LocalFlutterRunnerTest : public RunnerFixture
{
protected:
    LocalFlutterRunner::Result run(const QString &mode, std::optional<QString> deviceId = std::nullopt,
                                   LocalFlutterRunner::Limits limits = shortLimits())
    {
        return awaitTask(LocalFlutterRunner::run(projectPath(), std::move(deviceId), mode, collect(), limits));
    }
    // The app a "run" left running ends, and its last line shows it did.
    void quitApp()
    {
        // Opening the temporary QFile creates an empty file, which is the whole signal. It works
        // only if the test pointed QEL_FAKE_FLUTTER_QUIT at this path before the run.
        QFile(scratchPath(u"quit"_s)).open(QIODevice::WriteOnly);
        EXPECT_TRUE(waitUntil([this] { return saw(u"Application finished."_s); }));
    }
};

TEST_F(LocalFlutterRunnerTest, AnalyzeRunsPubGetThenTheAnalyzerAndFreesTheLock)
{
    const LocalFlutterRunner::Result result = run(u"Analyze"_s);

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(toolCalls(), (QStringList{u"flutter pub get"_s, u"flutter analyze --no-fatal-infos"_s}));
    EXPECT_TRUE(result.logs.contains(u"[qel] $ flutter analyze --no-fatal-infos"_s));
    EXPECT_TRUE(result.logs.contains(u"No issues found! (ran in 1.2s)"_s));
    EXPECT_EQ(result.logs.first(), u"[qel] Local Flutter project: "_s + projectPath());
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
}

struct CommandCase {
    const char *name;
    QString mode;
    std::optional<QString> deviceId;
    QString expectedMainStep;
};

class FlutterMainStep : public LocalFlutterRunnerTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(FlutterMainStep, RunsTheModesCommandLine)
{
    const CommandCase &c = GetParam();
    // The number after the colon is the exit code. With 0 the main step ends at once and succeeds,
    // so the "run" cases leave no app behind to quit.
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"quiet-fail:0"_s);

    const LocalFlutterRunner::Result result = run(c.mode, c.deviceId);

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(toolCalls(), (QStringList{u"flutter pub get"_s, c.expectedMainStep}));
    EXPECT_TRUE(result.logs.contains(u"[qel] $ "_s + c.expectedMainStep));
}

// A build ignores the device, an empty device id counts as none, and a mode without a command of
// its own falls back to "flutter run". That command has --no-pub because pub get has already run.
INSTANTIATE_TEST_SUITE_P(
    Modes, FlutterMainStep,
    ::testing::Values(CommandCase{"Apk", u"apk"_s, u"emulator-5554"_s, u"flutter build apk --debug"_s},
                      CommandCase{"RunOnDevice", u"run"_s, u"emulator-5554"_s,
                                  u"flutter run --no-pub -d emulator-5554"_s},
                      CommandCase{"RunWithoutDevice", u"run"_s, std::nullopt, u"flutter run --no-pub"_s},
                      CommandCase{"RunWithEmptyDevice", u"run"_s, u""_s, u"flutter run --no-pub"_s},
                      CommandCase{"OtherModeRuns", u"profile"_s, u"linux"_s, u"flutter run --no-pub -d linux"_s}),
    CaseName());

struct OutcomeCase {
    const char *name;
    QString mode;
    QString pubScenario;
    QString mainScenario;
    bool shortPubGet;
    bool shortMainStep;
    bool ok;
    // The tool's own code when it ended by itself, -1 when its limit ran out.
    qint32 exitCode;
    QString lastError;
    qsizetype toolCallCount;
};

class FlutterOutcome : public LocalFlutterRunnerTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(FlutterOutcome, EndsWithItsCodeAndError)
{
    const OutcomeCase &c = GetParam();
    setEnv("QEL_FAKE_FLUTTER_PUB", c.pubScenario);
    setEnv("QEL_FAKE_FLUTTER_MAIN", c.mainScenario);
    LocalFlutterRunner::Limits limits = shortLimits();
    if (c.shortPubGet)
        limits.pubGet = 300ms;
    // Lowers the build limit and not the run limit, so a case that sets this needs a building mode
    // such as apk.
    if (c.shortMainStep)
        limits.build = 300ms;

    const LocalFlutterRunner::Result result = run(c.mode, std::nullopt, limits);

    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.exitCode, c.exitCode);
    ASSERT_FALSE(result.errors.isEmpty());
    EXPECT_EQ(result.errors.last(), c.lastError);
    EXPECT_EQ(toolCalls().size(), c.toolCallCount);
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
}

// The last error is the tool's error line if it printed one, else its last line of output:
// "something went sideways" for exit 3, "working..." for a hang. A failed pub get is named as
// such, and the call count of 1 shows that the main step never started.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FlutterOutcome,
    ::testing::Values(OutcomeCase{"ApkBuildFails", u"apk"_s, u"ok"_s, u"fail:1"_s, false, false, false, 1,
                                  u"lib/main.dart:3:1: Error: Expected ';' after this."_s, 2},
                      OutcomeCase{"FailureWithoutErrorLineNamesTheLastLine", u"analyze"_s, u"ok"_s, u"quiet-fail:3"_s,
                                  false, false, false, 3, u"something went sideways"_s, 2},
                      OutcomeCase{"PubGetFails", u"analyze"_s, u"fail:1"_s, u"ok"_s, false, false, false, 1,
                                  u"flutter pub get failed (exit 1)"_s, 1},
                      OutcomeCase{"PubGetTimesOut", u"analyze"_s, u"hang"_s, u"ok"_s, true, false, false, -1,
                                  u"flutter pub get timed out"_s, 1},
                      OutcomeCase{"MainStepTimesOut", u"apk"_s, u"ok"_s, u"hang"_s, false, true, false, -1,
                                  u"working..."_s, 2}),
    CaseName());

TEST_F(LocalFlutterRunnerTest, WithoutFlutterSaysSoAndTakesNoLock)
{
    withoutTools();

    const LocalFlutterRunner::Result result = run(u"run"_s, u"emulator-5554"_s);

    EXPECT_FALSE(result.ok);
    // 127 is the code a shell gives for a command it cannot find.
    EXPECT_EQ(result.exitCode, 127);
    EXPECT_EQ(result.logs, QStringList{kNoFlutter});
    EXPECT_EQ(result.errors, QStringList{kNoFlutter});
    EXPECT_EQ(lines(), QStringList{u"[qel] "_s + kNoFlutter});
    // A device was given, so a sweep of earlier runs would be due; the missing tool ends the run
    // before it.
    EXPECT_TRUE(m_killer.sweeps().isEmpty());
}

TEST_F(LocalFlutterRunnerTest, RunLeavesTheAppRunningStillReadWithTheLockFree)
{
    setEnv("QEL_FAKE_FLUTTER_QUIT", scratchPath(u"quit"_s));
    setEnv("QEL_FAKE_FLUTTER_POKE", scratchPath(u"poke"_s));

    const LocalFlutterRunner::Result result = run(u"run"_s, u"emulator-5554"_s);

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(FlutterDeviceGate::shared().isBusy());
    EXPECT_EQ(FlutterDeviceGate::shared().ownerOf(u"emulator-5554"_s), std::nullopt);
    EXPECT_FALSE(m_killer.sweeps().isEmpty()) << "earlier runs on the device are ended first";

    // The result was returned before the app prints this line, so the line reaches the caller's
    // handler but not result.logs.
    QFile(scratchPath(u"poke"_s)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitUntil([this] { return saw(u"app still talking"_s); }));
    EXPECT_FALSE(result.logs.contains(u"app still talking"_s));
    quitApp();
}

TEST_F(LocalFlutterRunnerTest, RepeatedErrorsStandOnceAndAtMostForty)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"repeat-errors"_s);

    const LocalFlutterRunner::Result result = run(u"apk"_s);

    EXPECT_EQ(result.exitCode, 1);
    // The repeated error takes one of the 40 places, which leaves 39 for other errors.
    ASSERT_EQ(result.errors.size(), 40);
    EXPECT_EQ(result.errors.count(u"error: the same thing broke"_s), 1);
    EXPECT_EQ(result.errors.last(), u"error: distinct failure 38"_s);
}

TEST_F(LocalFlutterRunnerTest, BlankLinesReachNeitherTheLogNorTheCaller)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"quiet-fail:1"_s);

    const LocalFlutterRunner::Result result = run(u"apk"_s);

    // A line goes two ways, into the result's log and to the caller's handler, so both are
    // checked. Whitespace alone counts as blank.
    for (const QStringList &list : {result.logs, lines()})
        EXPECT_FALSE(std::any_of(list.cbegin(), list.cend(), [](const QString &l) { return l.trimmed().isEmpty(); }));
}

TEST_F(LocalFlutterRunnerTest, IosModesInAnyCaseGoToTheIosBuild)
{
    setEnv("QEL_FAKE_FLUTTER_QUIT", scratchPath(u"quit"_s));
    for (const QString &mode : {u"ipa"_s, u"IOS"_s}) {
        // Both modes get the same device, but only the ios one may use it.
        const LocalFlutterRunner::Result result = run(mode, u"00008110-000A"_s);
        EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    }
    EXPECT_TRUE(saw(u"[qel] iOS build via Flutter + Xcode · "_s + projectPath()));
    // "ipa" only builds; "ios" with a device launches on it.
    EXPECT_TRUE(toolCalls().contains(u"flutter build ios --simulator --debug --no-codesign"_s));
    EXPECT_TRUE(toolCalls().contains(u"flutter run --no-pub -d 00008110-000A"_s));
    QFile(scratchPath(u"quit"_s)).open(QIODevice::WriteOnly);
}

TEST_F(LocalFlutterRunnerTest, StopDuringPubGetEndsTheRunBeforeTheMainStep)
{
    setEnv("QEL_FAKE_FLUTTER_PUB", u"hang"_s);
    stopWhenSeen(u"working..."_s);

    const LocalFlutterRunner::Result result = run(u"apk"_s);

    EXPECT_FALSE(result.ok);
    // -2 stands for a Stop. The pub get error below carries the same code, which tells it apart
    // from a failure of the tool.
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(result.errors.last(), u"flutter pub get failed (exit -2)"_s);
    EXPECT_EQ(toolCalls(), QStringList{u"flutter pub get"_s});
}

TEST_F(LocalFlutterRunnerTest, StopBetweenPubGetAndTheMainStepStartsNoFurtherProcess)
{
    // The command is announced before its process starts, so a Stop on this line falls between the
    // two. The tool log must then hold pub get alone.
    stopWhenSeen(u"[qel] $ flutter build apk --debug"_s);

    const LocalFlutterRunner::Result result = run(u"apk"_s);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_TRUE(result.logs.contains(kStoppedLine));
    EXPECT_EQ(toolCalls(), QStringList{u"flutter pub get"_s});
}

TEST_F(LocalFlutterRunnerTest, StopDuringTheMainStepEndsItCancelled)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    stopWhenSeen(u"working..."_s);

    const LocalFlutterRunner::Result result = run(u"apk"_s);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_TRUE(result.logs.contains(kStoppedLine));
}

TEST_F(LocalFlutterRunnerTest, StopWhileWaitingForTheLockGivesNoLease)
{
    FlutterDeviceGate &gate = FlutterDeviceGate::shared();
    // The test takes the lock itself, so the run below has to wait for it.
    const std::optional<FlutterDeviceGate::Lease> held =
        awaitTask(gate.acquire(std::nullopt, BuildProcessKillSwitch::shared().stopTicket()));
    ASSERT_TRUE(held);
    auto stopOnWait = collect();
    const LineHandler onLog = [stopOnWait](const QString &line) {
        stopOnWait(line);
        // The run's own first "[qel] " line already asks for the Stop, while the lock is still
        // held here.
        if (line.startsWith(u"[qel] "_s))
            BuildProcessKillSwitch::shared().requestCancel();
    };

    const LocalFlutterRunner::Result result =
        awaitTask(LocalFlutterRunner::run(projectPath(), std::nullopt, u"analyze"_s, onLog, shortLimits()));

    EXPECT_FALSE(result.ok);
    // The code is -3 and not -2: without a lease the run reports the lock, even though a Stop
    // ended the wait.
    EXPECT_EQ(result.exitCode, -3);
    EXPECT_EQ(result.errors, QStringList{kNoLock});
    EXPECT_EQ(result.logs.last(), u"[qel] "_s + kNoLock);
    EXPECT_TRUE(toolCalls().isEmpty());
    // The gate is shared by the whole process, so a lease kept here would hold up later tests.
    gate.release(*held);
}

} // namespace
