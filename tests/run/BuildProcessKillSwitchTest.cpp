#include "workspace/run/BuildProcessKillSwitch.h"

#include "common/ChildProcess.h"

#include "run/RunTestSupport.h"
#include "support/RecordingProcessKiller.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qel;
using namespace std::chrono_literals;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A fresh switch, with every signal and sweep recorded (and carried out).
class BuildProcessKillSwitchTest : public ::testing::Test
{
protected:
    RecordingProcessKiller m_killer;
    BuildProcessKillSwitch m_killSwitch;
    QTemporaryDir m_folder;
};

TEST_F(BuildProcessKillSwitchTest, NumbersSessionsAndKeepsTheStopMarkAfterTheLatchIsCleared)
{
    EXPECT_EQ(m_killSwitch.beginSession(), 1);
    EXPECT_EQ(m_killSwitch.beginSession(), 2);
    EXPECT_TRUE(m_killSwitch.isActive());

    EXPECT_EQ(m_killSwitch.requestCancel(), 0);
    EXPECT_TRUE(m_killSwitch.isCancelled());
    EXPECT_TRUE(m_killSwitch.wasStopped(2));
    EXPECT_FALSE(m_killSwitch.wasStopped(1));

    m_killSwitch.endSession();
    EXPECT_FALSE(m_killSwitch.isCancelled());
    EXPECT_FALSE(m_killSwitch.isActive());
    EXPECT_EQ(m_killSwitch.currentSession(), 2);
    EXPECT_TRUE(m_killSwitch.wasStopped(2));

    EXPECT_EQ(m_killSwitch.beginSession(), 3);
    EXPECT_FALSE(m_killSwitch.wasStopped(3));
}

TEST_F(BuildProcessKillSwitchTest, TicketLearnsOfEveryStopAfterItWasTakenWhateverTheSession)
{
    m_killSwitch.requestCancel(); // a Stop while idle
    m_killSwitch.endSession();
    const BuildProcessKillSwitch::StopTicket idleRun = m_killSwitch.stopTicket();
    EXPECT_FALSE(m_killSwitch.wasStopped(idleRun));

    m_killSwitch.beginSession();
    EXPECT_FALSE(m_killSwitch.wasStopped(idleRun)) << "a new session is no Stop";
    const BuildProcessKillSwitch::StopTicket sessionRun = m_killSwitch.stopTicket();
    m_killSwitch.requestCancel();
    m_killSwitch.endSession();
    EXPECT_TRUE(m_killSwitch.wasStopped(sessionRun));
    EXPECT_TRUE(m_killSwitch.wasStopped(idleRun)) << "a run from before the session ends too";

    m_killSwitch.beginSession();
    EXPECT_FALSE(m_killSwitch.wasStopped(m_killSwitch.stopTicket()));
    EXPECT_TRUE(m_killSwitch.wasStopped(sessionRun));
}

TEST_F(BuildProcessKillSwitchTest, ForceResetSweepsTheToolchainsAndLeavesAFreshIdleSession)
{
    const BuildProcessKillSwitch::StopTicket earlierRun = m_killSwitch.stopTicket();

    EXPECT_EQ(m_killSwitch.forceResetForNewBuild(), 0);
    EXPECT_FALSE(m_killSwitch.isCancelled());
    EXPECT_FALSE(m_killSwitch.isActive());
    EXPECT_EQ(m_killSwitch.currentSession(), 1);
    EXPECT_TRUE(m_killSwitch.wasStopped(earlierRun));
    ASSERT_EQ(m_killer.sweeps().size(), 1);
    EXPECT_EQ(m_killer.sweeps().first(),
              (QStringList{u"flutter build"_s, u"flutter run"_s, u"flutter assemble"_s, u"flutter_tools.snapshot run"_s,
                           u"flutter_tools.snapshot build"_s, u"xcodebuild"_s, u"pod install"_s, u"npm run build"_s,
                           u"npm run dev"_s, u"next build"_s, u"next dev"_s}));
}

TEST_F(BuildProcessKillSwitchTest, StopTerminatesTheRunningRegisteredGroupsWithTheirChildren)
{
    m_killSwitch.beginSession();
    const QString pidFile = m_folder.filePath(u"grandchild.pid"_s);
    const ChildProcessPtr running = startFake({u"grandchild"_s, pidFile}).process;
    const ChildProcessPtr exited = startFake({u"exit"_s, u"0"_s}).process;
    ASSERT_TRUE(awaitExit(*exited));
    m_killSwitch.registerProcess(running.get());
    m_killSwitch.registerProcess(running.get());
    m_killSwitch.registerProcess(exited.get());
    const qint64 grandchild = pidInFile(pidFile);

    EXPECT_EQ(m_killSwitch.requestCancel(), 1);
    EXPECT_EQ(m_killer.groupSignals().first(), std::pair(running->processId(), SIGTERM));
    ASSERT_TRUE(awaitExit(*running));
    EXPECT_EQ(running->exitCode(), SIGTERM);
    EXPECT_TRUE(waitForExit(grandchild));
}

// A tool that leaves a child deaf to SIGTERM and SIGINT, in its group or in a session of its own:
// the Stop kills it after the kill grace, also though the tool itself ended at once.
TEST_F(BuildProcessKillSwitchTest, StopKillsWhatAToolLeftBehindAfterTheKillGrace)
{
    m_killSwitch.setKillGrace(300ms);
    for (const QString &scenario : {u"deaf-grandchild"_s, u"setsid-grandchild"_s}) {
        m_killSwitch.beginSession();
        const QString pidFile = m_folder.filePath(scenario + u".pid"_s);
        const ChildProcessPtr tool = startFake({scenario, pidFile}).process;
        m_killSwitch.registerProcess(tool.get());
        const qint64 grandchild = pidInFile(pidFile);
        ASSERT_TRUE(isProcessAlive(grandchild)) << scenario.toStdString();

        EXPECT_EQ(m_killSwitch.requestCancel(), 1);
        ASSERT_TRUE(awaitExit(*tool));
        EXPECT_EQ(tool->exitCode(), SIGTERM);
        EXPECT_TRUE(waitForExit(grandchild)) << scenario.toStdString();
        m_killSwitch.endSession();
    }
}

TEST_F(BuildProcessKillSwitchTest, SurvivorOfTheTerminateIsInterruptedAfterTheDelay)
{
    m_killSwitch.beginSession();
    const QString marker = m_folder.filePath(u"interrupted"_s);
    const ChildProcessPtr stubborn = startFake({u"ignore-term"_s, marker}).process;
    m_killSwitch.registerProcess(stubborn.get());

    QElapsedTimer clock;
    clock.start();
    m_killSwitch.requestCancel();
    m_killSwitch.endSession(); // the device pipeline closes its session right after a Stop
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    // Coarse timers may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), (BuildProcessKillSwitch::kInterruptDelay * 95 / 100).count());
    EXPECT_TRUE(awaitExit(*stubborn));
}

// The kill counts from the interrupt, however short the grace: a grace that ran out before the
// interrupt came (a short one here; in the app, an event loop a busy machine held up past both)
// never kills the tool before its handler ran.
TEST_F(BuildProcessKillSwitchTest, TheKillComesAWholeGraceAfterTheInterrupt)
{
    m_killSwitch.setKillGrace(BuildProcessKillSwitch::kInterruptDelay / 2);
    m_killSwitch.beginSession();
    const QString marker = m_folder.filePath(u"interrupted"_s);
    const ChildProcessPtr stubborn = startFake({u"ignore-term"_s, marker}).process;
    m_killSwitch.registerProcess(stubborn.get());

    m_killSwitch.requestCancel();
    ASSERT_TRUE(awaitExit(*stubborn));
    EXPECT_FALSE(stubborn->crashed()) << "killed with signal " << stubborn->exitCode();
    EXPECT_TRUE(QFile::exists(marker));
}

// Stop all stops the device build, closes its session and resets the switch for the next Run,
// one right after the other: the interrupt still reaches the stopped tool.
TEST_F(BuildProcessKillSwitchTest, AResetRightAfterAStopKeepsTheInterruptThatFollows)
{
    m_killSwitch.setKillGrace(60s);
    m_killSwitch.beginSession();
    const QString marker = m_folder.filePath(u"interrupted"_s);
    const ChildProcessPtr stubborn = startFake({u"ignore-term"_s, marker}).process;
    m_killSwitch.registerProcess(stubborn.get());

    m_killSwitch.requestCancel();
    m_killSwitch.endSession();
    m_killSwitch.forceResetForNewBuild();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 10s));
    EXPECT_TRUE(awaitExit(*stubborn));
}

// Runs overlap: the end of one (its session closed) forgets its own processes and no other's, so
// a later Stop still reaches the others.
TEST_F(BuildProcessKillSwitchTest, EndingASessionForgetsOnlyTheProcessesRegisteredInIt)
{
    const qint64 analysis = m_killSwitch.beginSession();
    const ChildProcessPtr analyzing = startFake({u"hang"_s}).process;
    m_killSwitch.registerProcess(analyzing.get(), analysis);
    const qint64 build = m_killSwitch.beginSession();
    const ChildProcessPtr building = startFake({u"hang"_s}).process;
    m_killSwitch.registerProcess(building.get(), build);

    m_killSwitch.endSession(analysis);
    EXPECT_TRUE(m_killSwitch.isActive()) << "the current session is the build's";
    m_killSwitch.endSession(build);
    EXPECT_FALSE(m_killSwitch.isActive());
    const ChildProcessPtr unattributed = startFake({u"hang"_s}).process;
    m_killSwitch.registerProcess(unattributed.get());

    EXPECT_EQ(m_killSwitch.requestCancel(), 1);
    ASSERT_TRUE(awaitExit(*unattributed));
    EXPECT_TRUE(analyzing->isRunning());
    EXPECT_TRUE(building->isRunning());
}

TEST_F(BuildProcessKillSwitchTest, TicketsTakenInAScopeBelongToItsSessionAndOthersToNone)
{
    const qint64 session = m_killSwitch.beginSession();
    EXPECT_EQ(m_killSwitch.stopTicket().session, 0);
    {
        const BuildProcessKillSwitch::SessionScope scope(m_killSwitch, session);
        EXPECT_EQ(m_killSwitch.stopTicket().session, session);
        m_killSwitch.beginSession();
        EXPECT_EQ(m_killSwitch.stopTicket().session, session) << "a newer session is another run's";
    }
    EXPECT_EQ(m_killSwitch.stopTicket().session, 0);
}

// Leaving a project ends its runs' processes, whatever their session, and sweeps nothing else.
TEST_F(BuildProcessKillSwitchTest, EndingEveryRunStopsEveryRegisteredProcessWithoutTheSweep)
{
    const BuildProcessKillSwitch::StopTicket run = m_killSwitch.ticketOf(m_killSwitch.beginSession());
    const ChildProcessPtr first = startFake({u"hang"_s}).process;
    m_killSwitch.registerProcess(first.get(), run.session);
    const ChildProcessPtr second = startFake({u"hang"_s}).process;
    m_killSwitch.registerProcess(second.get());

    EXPECT_EQ(m_killSwitch.endEveryRun(), 2);
    EXPECT_TRUE(m_killSwitch.wasStopped(run));
    EXPECT_FALSE(m_killSwitch.isActive());
    EXPECT_TRUE(m_killer.sweeps().isEmpty());
    EXPECT_TRUE(awaitExit(*first));
    EXPECT_TRUE(awaitExit(*second));
}

} // namespace
