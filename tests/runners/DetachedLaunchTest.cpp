/*
 * Checks a flutter run that is started and, once its launch is confirmed, left attached. A fake
 * flutter plays the tool: environment variables pick its behaviour, and files that a test creates
 * make a running one speak or quit. The result says whether the launch succeeded and carries the
 * process only if the app is still running. The stop switch is shared, so a launch holds a ticket
 * from it, and a test arranges its stop before it awaits the launch.
 */
#include "workspace/runners/DetachedLaunch.h"

#include "RunnerFixture.h"

#include <QFile>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::LocalXcodeRunner {
namespace {

class DetachedLaunchTest : public test::RunnerFixture
{
protected:
    DetachedLaunchResult launch(const QString &deviceId, std::chrono::milliseconds automation = 20s)
    {
        // The two long limits aren't meant to be reached here, while the short settle and poll
        // times keep a confirmed launch quick.
        return launchWith(deviceId, {.timeout = 20s, .automationStuck = automation, .settle = 100ms, .poll = 20ms});
    }
    DetachedLaunchResult launchWith(const QString &deviceId, DetachedLaunchLimits limits,
                                    const QString &executable = test::fakeToolsFolder() + u"/flutter"_s)
    {
        const DetachedLaunchHints hints{.success = {u"Flutter run key commands"_s},
                                        .weakProgress = {u"Running Xcode build"_s},
                                        .failure = {u"BUILD FAILED"_s}};
        const QStringList arguments{u"run"_s, u"--no-pub"_s, u"-d"_s, deviceId};
        // The 30 s wait is longer than the 20 s timeout, so a launch that gets stuck is ended by
        // its own limit and still gives a result to check.
        return test::awaitTask(shellDetachedSuccess(executable, arguments, projectPath(), collect(), hints, limits,
                                                    BuildProcessKillSwitch::shared().stopTicket()),
                               30s);
    }
};

TEST_F(DetachedLaunchTest, ConfirmedLaunchKeepsTheAppRunningAndTalking)
{
    setEnv("QEL_FAKE_FLUTTER_QUIT", scratchPath(u"quit"_s));
    setEnv("QEL_FAKE_FLUTTER_POKE", scratchPath(u"poke"_s));
    DetachedLaunchResult result = launch(u"sim-1"_s);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.errors.isEmpty());
    ASSERT_TRUE(result.process && result.process->isRunning());
    EXPECT_TRUE(result.process->takesInput());
    // Whole lines, their CR LF ends gone.
    EXPECT_TRUE(saw(u"Flutter run key commands."_s));
    EXPECT_TRUE(saw(u"[qel] Launch confirmed — leaving flutter run attached for hot reload"_s));

    // letRun() takes over the process, so result.process must not be used from here on. The
    // QPointer turns null when the object is deleted, which lets the test see the app end without
    // owning it.
    const QPointer<ChildProcess> app = ChildProcess::letRun(std::move(result.process));
    // Opening for writing creates the file, which is the signal to the fake tool. The launch has
    // already returned, so the line that follows shows that output still reaches the handler.
    QFile(scratchPath(u"poke"_s)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::waitUntil([this] { return saw(u"app still talking"_s); }));
    QFile(scratchPath(u"quit"_s)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::waitUntil([&app] { return app.isNull(); }));
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(DetachedLaunchTest, StopEndsTheLaunchAndLeavesNoProcess)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    stopWhenSeen(u"working..."_s);
    const DetachedLaunchResult result = launch(u"sim-1"_s);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.process);
    EXPECT_TRUE(saw(u"[qel] Stopped — build cancelled by user"_s));
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(DetachedLaunchTest, AutomationStallIsReportedAndEnded)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"automation"_s);
    const DetachedLaunchResult result = launch(u"sim-1"_s, 200ms);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.automationStuck);
    EXPECT_TRUE(result.sawInstall);
    EXPECT_FALSE(result.process);
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(DetachedLaunchTest, StopAfterTheSuccessLineNeverConfirms)
{
    setEnv("QEL_FAKE_FLUTTER_QUIT", scratchPath(u"quit"_s));
    stopWhenSeen(u"Flutter run key commands."_s);
    // Ten seconds of settling keep the launch open after the success line, so the stop arrives
    // before it can be confirmed. With the 100 ms of launch() it might come too late.
    const DetachedLaunchResult result =
        launchWith(u"sim-1"_s, {.timeout = 20s, .automationStuck = 20s, .settle = 10s, .poll = 20ms});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.process);
    EXPECT_TRUE(saw(u"[qel] Stopped — build cancelled by user"_s));
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(DetachedLaunchTest, DeadlineEndsTheLaunchUnconfirmed)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    const DetachedLaunchResult result =
        launchWith(u"sim-1"_s, {.timeout = 300ms, .automationStuck = 20s, .settle = 100ms, .poll = 20ms});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.automationStuck);
    EXPECT_FALSE(result.process);
    EXPECT_TRUE(saw(u"[qel] flutter run timed out waiting for confirmed launch (Dart VM)"_s));
    EXPECT_TRUE(test::waitUntil([this] { return nothingLeftRunning(); }));
}

TEST_F(DetachedLaunchTest, FailureAfterSuccessIsAFailureListedOnce)
{
    // The second line both begins with "error:" and holds the failure hint, yet it must be listed
    // once. The long settle time keeps the launch open until that line has come.
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"say:0:Flutter run key commands.\nerror: BUILD FAILED for Runner"_s);
    const DetachedLaunchResult result =
        launchWith(u"sim-1"_s, {.timeout = 20s, .automationStuck = 20s, .settle = 10s, .poll = 20ms});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.process);
    EXPECT_EQ(result.errors, QStringList{u"error: BUILD FAILED for Runner"_s});
}

TEST_F(DetachedLaunchTest, AppThatEndsBeforeItSettledIsOkWithoutAProcess)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"say:0:Flutter run key commands."_s);
    const DetachedLaunchResult result =
        launchWith(u"sim-1"_s, {.timeout = 20s, .automationStuck = 20s, .settle = 10s, .poll = 20ms});
    // An app that ends by itself while settling still counts as launched, but there is no process
    // to hand over and no confirmation is logged.
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.process);
    EXPECT_EQ(lines(), QStringList{u"Flutter run key commands."_s});
}

TEST_F(DetachedLaunchTest, ToolThatCannotStartIsOneErrorAndNoLine)
{
    const DetachedLaunchResult result =
        launchWith(u"sim-1"_s, {.timeout = 20s, .automationStuck = 20s}, scratchPath(u"no-such-flutter"_s));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(DetachedLaunchTest, StoppedRunStartsNoLaunch)
{
    // Taken before the cancel, as a run already under way would hold it. A ticket taken afterwards
    // would not stand for the run that was stopped.
    const BuildProcessKillSwitch::StopTicket ticket = BuildProcessKillSwitch::shared().stopTicket();
    BuildProcessKillSwitch::shared().requestCancel();
    const DetachedLaunchResult result =
        test::awaitTask(shellDetachedSuccess(test::fakeToolsFolder() + u"/flutter"_s, {u"run"_s}, projectPath(),
                                             collect(), {}, {.timeout = 20s, .automationStuck = 20s}, ticket));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(toolCalls().isEmpty());
    EXPECT_EQ(lines(), QStringList{u"[qel] Stopped — build cancelled by user"_s});
}

TEST_F(DetachedLaunchTest, HostileDeviceIdReachesTheToolUnchanged)
{
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"fail:1"_s);
    // Holds both kinds of quotes, blanks and two forms of shell command substitution. Were the
    // argument passed through a shell, touch could create the file "ran"; as one element of the
    // argument list the text stays whole.
    const QString id = u"a\"b' $(touch %1) `touch %1`"_s.arg(scratchPath(u"ran"_s));
    const DetachedLaunchResult result = launch(id);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(toolCalls(), QStringList{u"flutter run --no-pub -d "_s + id});
    EXPECT_FALSE(QFile::exists(scratchPath(u"ran"_s)));
}

} // namespace
} // namespace qel::LocalXcodeRunner
