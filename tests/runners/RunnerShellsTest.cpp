/*
 * Runs a scripted fake tool through the Flutter, Next and Xcode runners and checks the exit code,
 * the lines passed on and which processes survive. RunnerShells holds what the three share: its
 * tests run once per Shell value, and runIn picks the runner and reduces its result to one code.
 * FlutterRunProcess covers the success and failure hints, which runIn leaves empty. Both fixtures
 * lean on the process-wide BuildProcessKillSwitch and put its kill grace back after each test.
 * Tests that stop a running child wait for its ready line first, then request the cancel, then
 * await the result.
 */
#include "workspace/runners/RunnerShells.h"

#include "common/ChildProcess.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/runners/RunnerResults.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using StopTicket = BuildProcessKillSwitch::StopTicket;

// Compared as a whole line, so a change to the runners' wording, even of the dash, has to be made
// here too.
const QString kStoppedLine = u"[qel] Stopped — build cancelled by user"_s;
const QStringList kFailHints = {u"BUILD FAILED"_s, u"Failed to build"_s, u"Error:"_s, u"Exception:"_s,
                                u"Could not find"_s};

enum class Shell { Flutter, Next, Xcode };

// Lines a run passed on; shared, since a handed-off child keeps passing them after the test.
using Lines = std::shared_ptr<QStringList>;

// The handler holds its own reference to the list, so a child that still talks after the fixture
// is gone appends to live memory.
LineHandler collectInto(const Lines &lines)
{
    return [lines](const QString &line) { lines->append(line); };
}

// The strings, lists and ticket are taken by value because the coroutine's frame must own them
// across co_await, when the caller's temporaries are already gone. Flutter's runner returns a
// struct, of which only the code is kept, so all three can be compared alike.
QCoro::Task<qint32> runIn(Shell shell, QString executable, QStringList args, std::chrono::milliseconds timeout,
                          Lines lines, std::optional<StopTicket> stop = std::nullopt)
{
    const QString cwd = QDir::tempPath();
    switch (shell) {
    case Shell::Flutter: {
        const LocalFlutterRunner::ProcOut out = co_await LocalFlutterRunner::runProcess(
            executable, args, cwd, timeout, collectInto(lines), QStringList(), QStringList(), stop);
        co_return out.code;
    }
    case Shell::Next:
        co_return co_await LocalNextRunner::run(executable, args, cwd, timeout, collectInto(lines), stop);
    case Shell::Xcode:
        co_return co_await LocalXcodeRunner::shell(executable, args, cwd, timeout, collectInto(lines), stop);
    }
    Q_UNREACHABLE();
}

class RunnerShells : public ::testing::TestWithParam<Shell>
{
protected:
    // The kill switch is shared by the whole test process: an open session or a shortened grace
    // left here would change how the next test's children are stopped.
    void TearDown() override
    {
        BuildProcessKillSwitch::shared().endSession();
        BuildProcessKillSwitch::shared().setKillGrace(ChildProcess::kKillGrace);
    }

    // Without a ticket the run is given none and depends on the runner's own default. Tests that
    // need a run made of several processes pass the same ticket to each call.
    QCoro::Task<qint32> runFake(QStringList args, std::chrono::milliseconds timeout = 20s,
                                std::optional<StopTicket> stop = std::nullopt)
    {
        return runIn(GetParam(), m_fake, std::move(args), timeout, m_lines, stop);
    }
    bool saw(const QString &line) const { return m_lines->contains(line); }

    const QString m_fake = fakeTool(u"qel-fake-tool"_s);
    Lines m_lines = std::make_shared<QStringList>();
};

TEST_P(RunnerShells, ReportsTheToolsOwnExitStatus)
{
    EXPECT_EQ(awaitTask(runFake({u"exit"_s, u"0"_s})), 0);
    EXPECT_EQ(awaitTask(runFake({u"exit"_s, u"1"_s})), 1);
    EXPECT_TRUE(saw(u"exiting with 1"_s));
}

TEST_P(RunnerShells, ToolThatRunsPastItsTimeOutIsEndedWithMinusOne)
{
    EXPECT_EQ(awaitTask(runFake({u"hang"_s, u"--long"_s}, 300ms)), RunnerExit::TimedOut);
    // Keeps only the lines with the runner's own prefix, so what the fake printed before it was
    // ended does not count.
    const QStringList own = m_lines->filter(u"[qel]"_s);
    switch (GetParam()) {
    case Shell::Flutter:
        EXPECT_TRUE(own.isEmpty());
        break;
    case Shell::Next:
        EXPECT_EQ(own, QStringList{u"[qel] Timed out"_s});
        break;
    case Shell::Xcode:
        EXPECT_EQ(own, QStringList{u"[qel] Timed out: "_s + m_fake + u" hang --long"_s});
        break;
    }
}

TEST_P(RunnerShells, StopOfTheRunEndsItWithMinusTwo)
{
    auto run = runFake({u"hang"_s});
    // The task starts when it is called, so it can be watched before it is awaited. Without this
    // wait the Stop could arrive before the child runs, which is a different case.
    ASSERT_TRUE(waitUntil([&] { return saw(u"ready"_s); }));
    BuildProcessKillSwitch::shared().requestCancel();
    EXPECT_EQ(awaitTask(std::move(run)), RunnerExit::Stopped);
    EXPECT_EQ(m_lines->count(kStoppedLine), 1);
}

TEST_P(RunnerShells, ChildThatIgnoresTerminateIsInterruptedAfterTheStopGrace)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(u"interrupted"_s);
    auto run = runFake({u"ignore-term"_s, marker});
    ASSERT_TRUE(waitUntil([&] { return saw(u"ready"_s); }));
    QElapsedTimer clock;
    clock.start();
    BuildProcessKillSwitch::shared().requestCancel();
    EXPECT_EQ(awaitTask(std::move(run)), RunnerExit::Stopped);
    // The run may report its result before the child has handled the interrupt, so the marker file
    // is waited for rather than checked once.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_GE(clock.elapsed(), 190); // the 200 ms grace, less what a coarse timer may take off
}

// A kill grace shorter than the runners' 0.2 s stop grace: the kill still waits for the interrupt,
// and a whole grace after it, as it does when a busy machine held up the event loop past both.
TEST_P(RunnerShells, AStopKillsNoChildBeforeItsInterrupt)
{
    // A kill after 100 ms would come before the interrupt at 200 ms, and a killed child cannot
    // write its marker, so the marker shows the order was kept.
    BuildProcessKillSwitch::shared().setKillGrace(100ms);
    QTemporaryDir folder;
    const QString marker = folder.filePath(u"interrupted"_s);
    auto run = runFake({u"ignore-term"_s, marker});
    ASSERT_TRUE(waitUntil([&] { return saw(u"ready"_s); }));
    BuildProcessKillSwitch::shared().requestCancel();
    EXPECT_EQ(awaitTask(std::move(run)), RunnerExit::Stopped);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
}

TEST_P(RunnerShells, StopBetweenTwoProcessesOfARunReachesTheSecond)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    killSwitch.beginSession();
    // The ticket is drawn before the Stop and stands for the whole run. The session is closed
    // before the second process is launched, so the Stop has to reach it through the ticket and
    // not through an open session.
    const StopTicket run = killSwitch.stopTicket();
    EXPECT_EQ(awaitTask(runFake({u"exit"_s, u"0"_s}, 20s, run)), 0);
    killSwitch.requestCancel();
    killSwitch.endSession();

    EXPECT_EQ(awaitTask(runFake({u"lines"_s, u"launched"_s}, 20s, run)), RunnerExit::Stopped);
    // The fake prints its arguments as lines, so a missing "launched" shows that the second
    // process did no work, not merely that its result was replaced.
    EXPECT_FALSE(saw(u"launched"_s));
    EXPECT_TRUE(saw(kStoppedLine));

    // A run that begins after the Stop is not touched by it.
    EXPECT_EQ(awaitTask(runFake({u"lines"_s, u"launched"_s})), 0);
    EXPECT_TRUE(saw(u"launched"_s));
}

TEST_P(RunnerShells, AStopEndsARunThatBeganBeforeTheCurrentSession)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    // Drawn before beginSession, so the ticket belongs to no session of this test; the Stop below
    // must still end its run and bar its next process.
    const StopTicket earlier = killSwitch.stopTicket();
    auto run = runFake({u"hang"_s}, 20s, earlier);
    ASSERT_TRUE(waitUntil([&] { return saw(u"ready"_s); }));
    killSwitch.beginSession(); // a newer build opens its session meanwhile
    killSwitch.requestCancel();
    EXPECT_EQ(awaitTask(std::move(run)), RunnerExit::Stopped) << "not the status of the signal";

    EXPECT_EQ(awaitTask(runFake({u"lines"_s, u"launched"_s}, 20s, earlier)), RunnerExit::Stopped);
    EXPECT_FALSE(saw(u"launched"_s)) << "no next process of that run starts";
}

// A tool that leaves a child deaf to SIGTERM and SIGINT behind, in its group or in a session of
// its own: neither a Stop nor the time-out lets that child outlive the run.
TEST_P(RunnerShells, NoProcessOfARunOutlivesAStopOrItsTimeOut)
{
    BuildProcessKillSwitch &killSwitch = BuildProcessKillSwitch::shared();
    killSwitch.setKillGrace(300ms);
    QTemporaryDir folder;
    // Four rounds: a Stop and a time-out, each with both kinds of grandchild. Each round has its
    // own pid file, so a pid from an earlier round is never read.
    for (const bool stop : {true, false}) {
        for (const QString &scenario : {u"deaf-grandchild"_s, u"setsid-grandchild"_s}) {
            const QString pidFile = folder.filePath(scenario + (stop ? u".stop"_s : u".timeout"_s));
            // The rounds share one list of lines, so a "ready" from an earlier round would end the
            // wait at once; only a higher count proves that this child is up.
            const qsizetype readyBefore = m_lines->count(u"ready"_s);
            // With a Stop the limit is 20 s, so the time-out cannot be what ends the run.
            // Otherwise 1.5 s leaves the fake time to start its grandchild first.
            auto run = runFake({scenario, pidFile}, stop ? 20s : 1500ms);
            ASSERT_TRUE(waitUntil([&] { return m_lines->count(u"ready"_s) > readyBefore; }));
            const qint64 grandchild = pidInFile(pidFile);
            // Makes sure there is a process to outlive the run; without it the last check could
            // pass with nothing ever started.
            ASSERT_TRUE(isProcessAlive(grandchild)) << scenario.toStdString();
            if (stop)
                killSwitch.requestCancel();
            EXPECT_EQ(awaitTask(std::move(run)), stop ? RunnerExit::Stopped : RunnerExit::TimedOut);
            EXPECT_TRUE(waitForExit(grandchild))
                << scenario.toStdString() << (stop ? " after a Stop" : " after the time-out");
        }
    }
}

TEST_P(RunnerShells, MissingToolIsReportedOnceWith127)
{
    const QString missing = u"/nonexistent/bin/flutter"_s;
    // Calls runIn directly because runFake is bound to the fake tool. Comparing whole lists below
    // also proves that the failure is reported once and that nothing else is passed on.
    EXPECT_EQ(awaitTask(runIn(GetParam(), missing, {}, 20s, m_lines)), RunnerExit::NotLaunched);
    const QString description = u"The file “flutter” doesn’t exist."_s;
    switch (GetParam()) {
    case Shell::Flutter:
        EXPECT_EQ(*m_lines, QStringList{u"[qel] Failed to start flutter: "_s + description});
        break;
    case Shell::Next:
        EXPECT_EQ(*m_lines, QStringList{description});
        break;
    case Shell::Xcode:
        EXPECT_EQ(*m_lines, QStringList{u"[qel] Failed to start "_s + missing + u": "_s + description});
        break;
    }
}

TEST_P(RunnerShells, PassesEveryLineOnAndOnlyTheXcodeShellDropsEmptyOnes)
{
    EXPECT_EQ(awaitTask(runFake({u"lines"_s, u"x"_s, QString(), u"y"_s})), 0);
    // The null QString reaches the fake as an empty argument and comes back as an empty line:
    // three lines for Flutter and Next, two for Xcode.
    const QStringList expected =
        GetParam() == Shell::Xcode ? QStringList{u"x"_s, u"y"_s} : QStringList{u"x"_s, QString(), u"y"_s};
    EXPECT_EQ(*m_lines, expected);
}

TEST_P(RunnerShells, GivesTheToolItsRunnersEnvironment)
{
    EXPECT_EQ(awaitTask(runFake({u"env"_s, u"PATH"_s, u"HOME"_s, u"CI"_s, u"LANG"_s})), 0);
    const QString home = QDir::homePath();
    const QString inheritedPath = qEnvironmentVariable("PATH");
    // Ends in a colon so the inherited PATH, or "/usr/bin:" for Xcode, can follow directly. Order
    // matters: the runner's folders must come before the inherited ones to win the lookup.
    const QString flutterPath =
        home + u"/development/flutter/bin:"_s + home + u"/flutter/bin:/opt/homebrew/bin:/usr/local/bin:"_s;
    switch (GetParam()) {
    case Shell::Flutter:
        EXPECT_TRUE(saw(u"PATH="_s + flutterPath + inheritedPath));
        EXPECT_TRUE(saw(u"HOME="_s + home));
        EXPECT_TRUE(saw(u"CI=true"_s));
        break;
    case Shell::Next:
        EXPECT_TRUE(saw(u"PATH=/opt/homebrew/bin:/usr/local/bin:"_s + inheritedPath));
        break;
    case Shell::Xcode:
        EXPECT_TRUE(saw(u"PATH="_s + flutterPath + u"/usr/bin:"_s + inheritedPath));
        EXPECT_TRUE(saw(u"HOME="_s + home));
        EXPECT_TRUE(saw(u"CI=true"_s));
        EXPECT_TRUE(saw(u"LANG=en_US.UTF-8"_s));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, RunnerShells, ::testing::Values(Shell::Flutter, Shell::Next, Shell::Xcode),
                         [](const ::testing::TestParamInfo<Shell> &info) {
                             switch (info.param) {
                             case Shell::Flutter:
                                 return std::string("FlutterRunProcess");
                             case Shell::Next:
                                 return std::string("NextRun");
                             case Shell::Xcode:
                                 return std::string("XcodeShell");
                             }
                             Q_UNREACHABLE();
                         });

// Tests the hints that runIn passes as empty lists, and so needs the whole ProcOut and not just
// its code.
class FlutterRunProcess : public ::testing::Test
{
protected:
    // No test here opens a session, so only the grace has to be put back.
    void TearDown() override { BuildProcessKillSwitch::shared().setKillGrace(ChildProcess::kKillGrace); }

    QCoro::Task<LocalFlutterRunner::ProcOut> run(QStringList args, QStringList successHints)
    {
        return LocalFlutterRunner::runProcess(m_fake, std::move(args), QDir::tempPath(), 20s, collectInto(m_lines),
                                              std::move(successHints), kFailHints);
    }
    bool saw(const QString &line) const { return m_lines->contains(line); }

    const QString m_fake = fakeTool(u"qel-fake-tool"_s);
    Lines m_lines = std::make_shared<QStringList>();
    QTemporaryDir m_folder;
};

TEST_F(FlutterRunProcess, CharacterAndHintCutByTheToolsWritesArriveWhole)
{
    EXPECT_EQ(awaitTask(run({u"split-check"_s}, {u"✓ Built"_s})).code, 0);
    // The check mark takes three bytes in UTF-8, so a write can end inside it. Equality with a
    // single line rules out both replacement characters and a line broken in two.
    EXPECT_EQ(*m_lines, QStringList{u"✓ Built"_s});

    // The fake stays alive until this file exists, so the run returns 0 through the success hint
    // while its child is still running. Creating the file then lets the child leave, and its
    // "leaving" line shows that it was still being read.
    const QString leave = m_folder.filePath(u"leave"_s);
    const LocalFlutterRunner::ProcOut out = awaitTask(run({u"split-hint"_s, leave}, {u"To hot reload"_s}));
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.sawSuccessHint);
    EXPECT_FALSE(out.sawFailHint);
    EXPECT_TRUE(saw(u"To hot reload"_s));
    QFile(leave).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitUntil([&] { return saw(u"leaving"_s); }));
}

TEST_F(FlutterRunProcess, ChildLeftRunningAfterItsSuccessHintKeepsBeingReadUntilItExits)
{
    const QString go = m_folder.filePath(u"go"_s);
    QElapsedTimer clock;
    clock.start();
    const LocalFlutterRunner::ProcOut out = awaitTask(run({u"hint-then-flood"_s, go}, {u"To hot reload"_s}));
    // The success hint does not end the run at once: the child is watched for a while longer
    // before it is handed off.
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_EQ(out.code, 0);
    EXPECT_FALSE(out.timedOut);
    EXPECT_TRUE(out.sawSuccessHint);
    EXPECT_FALSE(out.sawFailHint);

    // About 1 MB after the hand-off: more than a pipe holds, so an unread child would stall.
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return saw(u"flood done"_s); }));
    // 16384 lines of 64 characters make 1,048,576 bytes without the line ends. "flood done" comes
    // after them, so the count is complete and shows that no line was lost.
    EXPECT_EQ(m_lines->count(u"0123456789012345678901234567890123456789012345678901234567890123"_s), 16384);
}

// The time-out's interrupt, 0.4 s after its terminate, comes before any kill too.
TEST_F(FlutterRunProcess, ATimeOutKillsNoChildBeforeItsInterrupt)
{
    BuildProcessKillSwitch::shared().setKillGrace(100ms);
    const QString marker = m_folder.filePath(u"interrupted"_s);
    // Long enough for the child to set up its handlers first.
    const LocalFlutterRunner::ProcOut out = awaitTask(LocalFlutterRunner::runProcess(
        m_fake, {u"ignore-term"_s, marker}, QDir::tempPath(), underLoad(1s), collectInto(m_lines)));
    EXPECT_EQ(out.code, RunnerExit::TimedOut);
    // If the child had not set up its handlers in time, a missing marker would say nothing about
    // the order of interrupt and kill.
    ASSERT_TRUE(saw(u"ready"_s));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
}

TEST_F(FlutterRunProcess, FailureHintTerminatesTheChildAfterItsGrace)
{
    QElapsedTimer clock;
    clock.start();
    const LocalFlutterRunner::ProcOut out = awaitTask(run({u"fail-hint"_s}, {u"To hot reload"_s}));
    EXPECT_GE(clock.elapsed(), 760); // 0.8 s, less what a coarse timer may take off
    // The code is the number of the signal that ended the child, not one of the RunnerExit values,
    // because neither a Stop nor the time-out was involved. Callers learn the cause from
    // sawFailHint.
    EXPECT_EQ(out.code, SIGTERM);
    EXPECT_FALSE(out.timedOut);
    EXPECT_FALSE(out.sawSuccessHint);
    EXPECT_TRUE(out.sawFailHint);
}

} // namespace
