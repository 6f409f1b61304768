/*
 * Drives the poll loop over a recorded world, whose ports write their calls as text into one list
 * in order. A test sets the device job, the session, the chat or the web job by hand, lets the
 * loop take turns, then reads the calls, the session's and the terminal's lines, or the layout.
 * RunActions works on the same ports and state as the loop, so a run begun through it is one the
 * loop can see. Tests either await single turns or start the loop itself with chosen pauses and
 * cancel its token to end it. The last test checks the log limit of a real BuildSessionStore.
 */
#include "workspace/orchestration/PollLoop.h"

#include "agents/AgentCancelGate.h"
#include "support/RecordingProcessKiller.h"
#include "support/RecordingRunPorts.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The poll loop over a recorded world; each test drives its turns one by one.
class PollLoopTest : public ::testing::Test
{
protected:
    // Waits for the whole turn, so its calls are recorded when this returns. The answer tells
    // whether the loop goes on: it is false once the token is cancelled.
    bool turn() { return awaitTask(loop.turn(token)); }
    // Matches the start of the recorded text: a bare name counts the calls whatever their
    // arguments, and a longer prefix narrows them down.
    qsizetype count(const QString &prefix) const { return world.callsStartingWith(prefix).size(); }

    // A run the build session shows, whose device job failed.
    void failRun(const QStringList &errors)
    {
        // The job takes the id of the run the session shows. With another id the turn would take
        // it for a job the session has left and tell nothing of its failure.
        world.devices.id = actions.beginValidationRun()->id();
        world.devices.status = u"failed"_s;
        world.devices.errors = errors;
    }

    RecordingProcessKiller killer;
    // Stands before actions and loop, which are built from its ports: members are made in the
    // order declared and destroyed in reverse, so the world, the state and the gate outlast both
    // of their users.
    RecordingRunWorld world;
    WorkspaceState state{u"flutter"_s};
    AgentCancelGate gate;
    BuildProcessKillSwitch killSwitch;
    RunActions actions{world.ports(), state, gate, killSwitch};
    PollLoop loop{world.ports(), state, actions};
    CancelTokenPtr token = CancelToken::create();
};

TEST_F(PollLoopTest, WithNoRunATurnOnlyMaintainsAndPolls)
{
    ASSERT_TRUE(turn());
    // The whole list is compared, so a narration, a refresh or a repair too many fails the test,
    // and so does another order.
    EXPECT_EQ(world.calls,
              (QStringList{u"devices.maintain"_s, u"environment.maintain"_s, u"session.pollNextIfNeeded(flutter)"_s}));
}

// A project the service no longer has: the turn keeps this computer's devices and asks the
// service nothing, neither the environment's status nor the web job.
TEST_F(PollLoopTest, ForAProjectTheServiceLacksATurnAsksItNothing)
{
    world.files.readOnly = u"The service no longer has this project"_s;
    ASSERT_TRUE(turn());
    EXPECT_EQ(world.calls, QStringList{u"devices.maintain"_s});
}

TEST_F(PollLoopTest, AFailedRunIsNarratedOnceShownOnIssuesAndRepairedOnceAsTheKindThatRan)
{
    // The first turn sees the job running and opens the Output tab, so the later failure is a
    // change of status and the move to the Issues tab is the failure's doing.
    world.devices.id = actions.beginValidationRun()->id();
    world.devices.status = u"running"_s;
    world.devices.logs = {u"a"_s};
    ASSERT_TRUE(turn());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Output);

    // The run was a Next.js dev server start in the meantime.
    world.files.nodeRoot = world.files.root;
    world.devResult = {.ok = false, .logs = {}, .errors = {u"Error: boom"_s}};
    state.setRepairSettled(true); // the run itself starts no repair
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    // Has to be lifted again before the next turn, which would otherwise start no repair. It was
    // set during the run because repairSources is not cleared below and would keep a repair the
    // run had started.
    state.setRepairSettled(false);
    world.calls.clear();
    // Read after the dev server start: this is the job the turn has to remember as repaired.
    const QString run = world.devices.id;
    world.devices.logs.clear();
    for (int i = 1; i <= 50; ++i)
        world.devices.logs.append(u"log %1"_s.arg(i));

    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"chat.observeBuildStatus(failed, 1 error(s)"_s), 1);
    // The chat gets the last 40 of the 50 log lines: 50 - 40 + 1 = 11, so the tail begins at "log
    // 11".
    EXPECT_EQ(world.chat.narratedTails.last().split(u'\n').first(), u"log 11"_s);
    EXPECT_EQ(count(u"refreshIssues"_s), 1);
    EXPECT_TRUE(state.layout().showBottom());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
    EXPECT_EQ(world.callsStartingWith(u"session.markFailed"_s), QStringList{u"session.markFailed(Error: boom)"_s});
    // The state was made for "flutter", yet the repair's source is "next": it follows the run that
    // failed, not the kind the workspace was opened with.
    EXPECT_EQ(world.followUps.repairSources, QStringList{u"next"_s});
    EXPECT_EQ(state.lastFixVerifyJobId(), run);

    // Nothing changes between these turns, and the job still says "failed". The counts stay at one
    // only if the loop remembers the status it told and the job it repaired.
    ASSERT_TRUE(turn());
    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"chat.observeBuildStatus"_s), 1);
    EXPECT_EQ(count(u"session.markFailed"_s), 1);
    EXPECT_EQ(world.followUps.repairSources.size(), 1);
}

TEST_F(PollLoopTest, AFailureWithoutErrorLinesOpensTheOutputTab)
{
    failRun({});
    // Hidden first, so that the pane's opening is the turn's doing. With no error line the Issues
    // tab would have nothing of this failure to show.
    state.layout().setShowBottom(false);
    ASSERT_TRUE(turn());
    EXPECT_TRUE(state.layout().showBottom());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Output);
}

TEST_F(PollLoopTest, ASuccessIsNarratedAndMarkedOnceAndLeavesThePane)
{
    world.devices.id = actions.beginValidationRun()->id();
    world.devices.status = u"success"_s;
    // A hidden pane on the Terminal tab is what a failure would change in both respects, so any
    // move made for a success shows up here.
    state.layout().setShowBottom(false);
    state.layout().setBottomTab(BottomTab::Terminal);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"chat.observeBuildStatus(success"_s), 1);
    EXPECT_EQ(count(u"refreshIssues"_s), 1);
    EXPECT_EQ(count(u"session.markSucceeded"_s), 1);
    EXPECT_FALSE(state.layout().showBottom());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Terminal);
}

TEST_F(PollLoopTest, OnlyTheLast80Of300NewLinesAreEchoedAndNoneTwice)
{
    // These five lines are echoed and then cleared from the terminal, so the loop starts the real
    // check with a count above zero.
    world.buildSession.addLines(5);
    ASSERT_TRUE(turn());
    world.terminal.lines.clear();

    world.buildSession.addLines(300);
    ASSERT_TRUE(turn());
    ASSERT_EQ(world.terminal.lines.size(), 80);
    EXPECT_EQ(world.terminal.lines.first(), u"line 226"_s);
    EXPECT_EQ(world.terminal.lines.last(), u"line 305"_s);
    EXPECT_EQ(state.lastObservedLogCount(), 305);

    ASSERT_TRUE(turn());
    EXPECT_EQ(world.terminal.lines.size(), 80);
}

TEST_F(PollLoopTest, LinesAddedAfterALogTrimAreEchoedOnceAndNewOnesAfterAReset)
{
    world.buildSession.addLines(1990);
    ASSERT_TRUE(turn());
    world.terminal.lines.clear();
    // The session cuts its log to 1500 lines: the count of lines goes on.
    world.buildSession.addLines(20);
    // The loop has seen 1990 lines and the count is now 2010, so 20 are new. The length of the
    // shortened log would be below 1990 and make it look as if nothing had been added.
    ASSERT_TRUE(turn());
    ASSERT_EQ(world.terminal.lines.size(), 20);
    EXPECT_EQ(world.terminal.lines.first(), u"line 1991"_s);

    world.terminal.lines.clear();
    // The reset empties the log but not the count: the next three lines are 2011 to 2013. If the
    // count began again at zero, 3 would lie below the 2010 already seen and the new run's first
    // lines would be lost.
    world.buildSession.resetForRun(u"Flutter"_s);
    world.buildSession.addLines(3);
    ASSERT_TRUE(turn());
    EXPECT_EQ(world.terminal.lines, (QStringList{u"line 2011"_s, u"line 2012"_s, u"line 2013"_s}));
}

struct RunLinesCase {
    std::string name;
    FrameworkKind kind;
    // Tells a Next.js development server ("run") from a production build ("analyze"); the kind
    // alone does not decide whether the lines reach the terminal.
    QString mode;
    // How often each line shows in the terminal: a development server's lines go to the Output only.
    qsizetype inTerminal;
};

class RunLinesOnceTest : public PollLoopTest, public ::testing::WithParamInterface<RunLinesCase>
{
};

TEST_P(RunLinesOnceTest, EachLineReachesTheOutputOnceAndTheTerminalAtMostOnceAcrossTurns)
{
    world.devices.id = u"local-1"_s;
    world.devices.runMode = GetParam().mode;
    world.files.nodeRoot = world.files.root;
    world.runnerLines = {u"▲ Next.js 14.2.3"_s, u"✓ Ready in 1.2s"_s};
    // The outcome carries the same lines the runner prints, so a path that appended both would
    // show each of them twice.
    world.devices.outcome.logs = world.runnerLines;
    ASSERT_TRUE(turn());
    awaitTask(actions.runLocalFramework(GetParam().kind));
    // Several turns, since a line mirrored or echoed afresh each time would be counted three
    // times.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(turn());
    // A range-for over a shared Qt list that is not const copies it first; as_const reads it in
    // place.
    for (const QString &line : std::as_const(world.runnerLines)) {
        EXPECT_EQ(world.buildSession.lines.count(line), 1) << line.toStdString();
        EXPECT_EQ(world.terminal.lines.count(line), GetParam().inTerminal) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunLinesOnceTest,
                         ::testing::Values(RunLinesCase{"next_dev_server", FrameworkKind::NextJs, u"run"_s, 0},
                                           RunLinesCase{"next_production_build", FrameworkKind::NextJs, u"analyze"_s,
                                                        1},
                                           RunLinesCase{"run_pipeline", FrameworkKind::Flutter, u"run"_s, 1}),
                         CaseName());

// The server's lines keep their place among the session's in the Output; the terminal gets the
// session's other lines once and none of the server's.
TEST_F(PollLoopTest, ALiveDevServersLaterLinesComeOnceAfterTheLinesWaitingForTheEcho)
{
    world.runnerLines = {u"✓ Ready"_s};
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    ASSERT_TRUE(turn());
    world.buildSession.appendLog(u"web job line"_s);
    // The run has returned but its server lives on and still uses the handler it was given. The
    // line arrives while "web job line" waits for its echo, so marking everything up to here as
    // echoed would lose that one.
    world.runnerOnLog(u"○ Compiling /page"_s);
    ASSERT_TRUE(turn());
    ASSERT_TRUE(turn());
    const QString checked = u"[qel] Page check: GET http://localhost:3000/ answered HTTP 200"_s;
    const QStringList shown{u"✓ Ready"_s, checked, u"web job line"_s, u"○ Compiling /page"_s};
    EXPECT_EQ(world.buildSession.lines, shown);
    // "web job line" was written to the session alone and so is missing from the device log.
    EXPECT_EQ(world.devices.logs, (QStringList{u"✓ Ready"_s, checked, u"○ Compiling /page"_s}));
    EXPECT_EQ(world.terminal.lines.count(u"web job line"_s), 1);
    EXPECT_FALSE(world.terminal.lines.contains(u"✓ Ready"_s));
    EXPECT_FALSE(world.terminal.lines.contains(u"○ Compiling /page"_s));
}

TEST_F(PollLoopTest, ALiveActionLineLeavesNoLineOfTheAttachedAppOutOrTwice)
{
    world.devices.id = actions.beginValidationRun()->id();
    world.devices.status = u"success"_s;
    world.devices.logs = {u"app 1"_s};
    ASSERT_TRUE(turn());
    world.devices.appendLog(u"app 2"_s);
    // At this point "app 2" is in the device log but not yet in the session. The action's line has
    // to bring it along first, or the order would break, and the next turn must then mirror only
    // "app 3".
    actions.showDeviceLine(u"[qel] Hot reload · Reloaded"_s);
    world.devices.appendLog(u"app 3"_s);
    ASSERT_TRUE(turn());
    ASSERT_TRUE(turn());
    const QStringList all{u"app 1"_s, u"app 2"_s, u"[qel] Hot reload · Reloaded"_s, u"app 3"_s};
    EXPECT_EQ(world.buildSession.lines, all);
    EXPECT_EQ(world.terminal.lines, all);
}

TEST_F(PollLoopTest, ANextBuildAfterADevServerRunShowsOnlyItsOwnLines)
{
    world.files.nodeRoot = world.files.root;
    world.devices.runMode = u"run"_s;
    world.runnerLines = {u"> next dev"_s, u"✓ Ready in 1.2s"_s};
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    ASSERT_TRUE(turn());
    // Copied before the build starts, as the build's own run may put its handler in place of the
    // server's.
    const LineHandler server = world.runnerOnLog;

    world.runnerLines = {u"> next build"_s, u"✓ Compiled successfully"_s};
    awaitTask(actions.runNextBuildFromChat(false));
    // The server goes on talking while the build's session is shown.
    server(u"○ Compiling /page"_s);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(turn());

    // The build owns the session now, so three turns must mirror nothing of the server's device
    // log into it, neither the old lines nor the one just added.
    EXPECT_EQ(world.buildSession.lines, (QStringList{u"> next build"_s, u"✓ Compiled successfully"_s}));
    EXPECT_EQ(world.buildSession.statusText, u"success"_s);
    // The server's lines stay in its run's device log, never in the terminal.
    EXPECT_EQ(world.devices.logs, (QStringList{u"> next dev"_s, u"✓ Ready in 1.2s"_s,
                                               u"[qel] Page check: GET http://localhost:3000/ answered HTTP 200"_s,
                                               u"○ Compiling /page"_s}));
    EXPECT_FALSE(world.terminal.lines.contains(u"> next dev"_s));
    EXPECT_FALSE(world.terminal.lines.contains(u"○ Compiling /page"_s));
}

TEST_F(PollLoopTest, AGenerationsChangedFilesLeaveTheSessionNotFixing)
{
    world.chat.finishRequest({u"lib/a.dart"_s});
    ASSERT_TRUE(turn());
    EXPECT_FALSE(world.buildSession.fixing);

    // The second request is like the first but for its path; the running repair alone decides that
    // the session stays fixing.
    state.setFixVerifyRunning(true);
    world.chat.finishRequest({u"lib/b.dart"_s});
    ASSERT_TRUE(turn());
    EXPECT_TRUE(world.buildSession.fixing) << "a repair's own request keeps it fixing until the repair ends";
}

TEST_F(PollLoopTest, EachChatRequestsChangedPathsAreRecordedOnce)
{
    world.chat.currentPhase = u"Writing files"_s;
    world.chat.finishRequest({u"lib/a.dart"_s, u"lib/b.dart"_s});
    // The chat is busy again when the turn comes, so its phase goes along with the paths. The
    // second turn finds the same finished request and records nothing.
    world.chat.isBusy = true;
    ASSERT_TRUE(turn());
    ASSERT_TRUE(turn());
    EXPECT_EQ(world.callsStartingWith(u"session.ingestAiFix"_s),
              QStringList{u"session.ingestAiFix(Writing files, lib/a.dart,lib/b.dart, 0 error(s))"_s});

    // A request without changed paths adds no record, while the one after it does, though
    // "lib/a.dart" was recorded before: requests are told apart, not paths. That makes 1 + 0 + 1 =
    // 2.
    world.chat.finishRequest({});
    ASSERT_TRUE(turn());
    world.chat.finishRequest({u"lib/a.dart"_s});
    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"session.ingestAiFix"_s), 2);
}

// The fix timeline tells what repairs did: an ordinary reply that wrote files is none of it.
TEST_F(PollLoopTest, AnOrdinaryRepliesFilesStayOutOfTheFixTimeline)
{
    world.chat.changesRepaired = false;
    world.chat.finishRequest({u"app/page.js"_s});
    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"session.ingestAiFix"_s), 0);

    // The same path again, now from a repair. A total of one also shows that the ordinary reply's
    // files were not kept back and recorded late.
    world.chat.changesRepaired = true;
    world.chat.finishRequest({u"app/page.js"_s});
    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"session.ingestAiFix"_s), 1);
}

TEST_F(PollLoopTest, AnIdleChatsPhaseDoesNotBecomeTheSessionsStatus)
{
    // The request ended and its follow-up build already finished: the phase tells that build's end.
    world.chat.currentPhase = u"Build succeeded ✓"_s;
    world.chat.finishRequest({u"lib/a.dart"_s});
    ASSERT_TRUE(turn());
    // The first argument is empty because the chat is idle; a busy chat's phase would stand there.
    EXPECT_EQ(world.callsStartingWith(u"session.ingestAiFix"_s),
              QStringList{u"session.ingestAiFix(, lib/a.dart, 0 error(s))"_s});
}

// Each value is one reason to start no repair, set by itself on top of a failed job with an error
// line.
enum class Guard { RepairRunning, RepairSettled, ChatBusy, BuildRunning, SessionBuilding, SameJobRepaired, NoJobId };

struct GuardCase {
    std::string name;
    Guard guard;
};

class RepairGuardTest : public PollLoopTest, public ::testing::WithParamInterface<GuardCase>
{
};

TEST_P(RepairGuardTest, NoAutomaticRepairStarts)
{
    failRun({u"error: x"_s});
    switch (GetParam().guard) {
    case Guard::RepairRunning:
        state.setFixVerifyRunning(true);
        break;
    case Guard::RepairSettled:
        state.setRepairSettled(true);
        break;
    case Guard::ChatBusy:
        world.chat.isBusy = true;
        break;
    case Guard::BuildRunning:
        world.devices.isBuilding = true;
        break;
    case Guard::SessionBuilding:
        // A Next.js build runs: it owns the session, whatever job failed before it.
        actions.beginValidationRun();
        world.buildSession.building = true;
        break;
    case Guard::SameJobRepaired:
        // Stands for a repair already done for this job: without this memory a failure that
        // remains would be repaired again on every turn.
        state.setLastFixVerifyJobId(world.devices.id);
        break;
    case Guard::NoJobId:
        world.devices.id.clear();
        break;
    }
    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"runFixVerifyLoop"_s), 0);
}

INSTANTIATE_TEST_SUITE_P(Guards, RepairGuardTest,
                         ::testing::Values(GuardCase{"repair_running", Guard::RepairRunning},
                                           GuardCase{"repair_settled", Guard::RepairSettled},
                                           GuardCase{"chat_busy", Guard::ChatBusy},
                                           GuardCase{"build_running", Guard::BuildRunning},
                                           GuardCase{"session_building", Guard::SessionBuilding},
                                           GuardCase{"same_job_repaired_already", Guard::SameJobRepaired},
                                           GuardCase{"no_job_id", Guard::NoJobId}),
                         CaseName());

// The device job of a run a newer one took over (an earlier development server that fails while a
// chat build runs, say) tells the chat nothing, refreshes nothing and moves no tab.
TEST_F(PollLoopTest, TheStatusOfAJobTheSessionNoLongerShowsIsNotTold)
{
    world.devices.id = actions.beginValidationRun()->id();
    world.devices.status = u"running"_s;
    ASSERT_TRUE(turn());
    // The session moves on to a new run while the device job keeps the first one's id, so the
    // failure set below belongs to a run no longer shown.
    actions.beginValidationRun();
    world.devices.status = u"failed"_s;
    world.devices.errors = {u"Error: boom"_s};
    state.layout().setBottomTab(BottomTab::Output);
    // The first turn rightly told of the running job; its calls must not count against the second.
    world.calls.clear();

    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"chat.observeBuildStatus"_s), 0);
    EXPECT_EQ(count(u"refreshIssues"_s), 0);
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Output);
    EXPECT_EQ(count(u"runFixVerifyLoop"_s), 0);
}

// The setup takes the base fixture because WebJobTest is declared later and is itself
// parameterised by this struct. The rows therefore cast to WebJobTest to reach its helpers.
struct WebJobCase {
    std::string name;
    // What the session shows when the service reports the job.
    std::function<void(PollLoopTest &)> before;
    QString status;
    bool taken;

    // GoogleTest finds this by argument lookup and prints the case's name; otherwise it would
    // print the struct's raw bytes.
    friend void PrintTo(const WebJobCase &c, std::ostream *out) { *out << c.name; }
};

class WebJobTest : public PollLoopTest, public ::testing::WithParamInterface<WebJobCase>
{
public:
    // Deleting the returned run ends it and leaves the session idle but still showing that run.
    // beginLiveRun drops the pointer instead, so its run stays under way.
    void showEndedRun() { delete actions.beginValidationRun(); }
    void beginLiveRun() { actions.beginValidationRun(); }
    // Needs webJobId to be set already. A failed assertion here leaves only this helper, which is
    // why the test asks HasFatalFailure afterwards.
    void takeRunningJob()
    {
        world.buildSession.webJobStatus = u"running"_s;
        ASSERT_TRUE(turn());
        ASSERT_EQ(actions.sessionRun(), world.buildSession.webJobId);
    }
    WorkspaceState &workspaceState() { return state; }
};

// The service's web build job is a run of its own: it ends only the session that shows it, and
// takes an idle session over only while it is under way.
TEST_P(WebJobTest, TheServicesJobFeedsOnlyTheSessionThatShowsIt)
{
    const WebJobCase &job = GetParam();
    world.buildSession.webJobId = u"web-1"_s;
    job.before(*this);
    if (HasFatalFailure())
        return;
    world.buildSession.webJobStatus = job.status;
    // Drops the takeWebJob call that takeRunningJob causes, so only the turn under test is
    // counted.
    world.calls.clear();

    ASSERT_TRUE(turn());
    EXPECT_EQ(count(u"session.takeWebJob"_s), job.taken ? 1 : 0);
    if (!job.taken) {
        // The prefix covers markFailed and markSucceeded alike: a job that is not taken may not
        // end the session either way.
        EXPECT_TRUE(world.callsStartingWith(u"session.mark"_s).isEmpty());
    }
    // Holds for the finished job too: a session it ended goes on showing "web-1".
    EXPECT_EQ(actions.sessionRun() == u"web-1"_s, job.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, WebJobTest,
    ::testing::Values(
        WebJobCase{"under_way_takes_an_idle_session", [](PollLoopTest &) {}, u"running"_s, true},
        WebJobCase{"under_way_after_an_ended_run", [](PollLoopTest &t) { static_cast<WebJobTest &>(t).showEndedRun(); },
                   u"queued"_s, true},
        WebJobCase{"finished_never_ends_the_session_of_a_local_run",
                   [](PollLoopTest &t) { static_cast<WebJobTest &>(t).showEndedRun(); }, u"success"_s, false},
        WebJobCase{"finished_failure_never_ends_it_either",
                   [](PollLoopTest &t) { static_cast<WebJobTest &>(t).showEndedRun(); }, u"failed"_s, false},
        WebJobCase{"under_way_waits_while_a_local_run_is",
                   [](PollLoopTest &t) { static_cast<WebJobTest &>(t).beginLiveRun(); }, u"running"_s, false},
        WebJobCase{"under_way_waits_while_a_repair_runs",
                   [](PollLoopTest &t) { static_cast<WebJobTest &>(t).workspaceState().setFixVerifyRunning(true); },
                   u"running"_s, false},
        WebJobCase{"the_job_the_session_shows_ends_it",
                   [](PollLoopTest &t) { static_cast<WebJobTest &>(t).takeRunningJob(); }, u"success"_s, true}),
    CaseName());

TEST_F(PollLoopTest, TurnsQuicklyWhileBusyAndSlowlyWhenIdle)
{
    QSignalSpy turns(&loop, &PollLoop::turnStarted);
    // The first pause is for a busy session, the second for an idle one; an hour means that no
    // further turn comes within the test.
    loop.setPauses(5ms, 1h);
    world.buildSession.fixing = true;
    QCoro::Task<> running = loop.run(token);
    EXPECT_TRUE(waitUntil([&] { return turns.count() >= 3; }));
    world.buildSession.fixing = false;
    const qsizetype idleFrom = turns.count();
    // One more turn is allowed, since the short pause may still be running when fixing ends. A
    // second one would have to wait out the hour.
    EXPECT_FALSE(waitUntil([&] { return turns.count() > idleFrom + 1; }, 200ms)) << "the idle pause holds";
    token->cancel();
    awaitTask(std::move(running));
}

TEST_F(PollLoopTest, TheLoopsFirstTurnLeavesTheEnvironmentTheOpenSequenceJustReadAlone)
{
    QSignalSpy turns(&loop, &PollLoop::turnStarted);
    loop.setPauses(1ms, 1ms);
    QCoro::Task<> running = loop.run(token);
    ASSERT_TRUE(waitUntil([&] { return count(u"session.pollNextIfNeeded"_s) >= 3; }));
    token->cancel();
    awaitTask(std::move(running));
    // The first turn makes two calls and the second three, with environment.maintain only in the
    // second. A turn awaited directly does maintain the environment at once, so leaving it out
    // belongs to the loop's start.
    EXPECT_EQ(world.calls.mid(0, 5),
              (QStringList{u"devices.maintain"_s, u"session.pollNextIfNeeded(flutter)"_s, u"devices.maintain"_s,
                           u"environment.maintain"_s, u"session.pollNextIfNeeded(flutter)"_s}));
}

TEST_F(PollLoopTest, CancellingDuringThePauseEndsTheLoopWithoutAnotherTurn)
{
    QSignalSpy turns(&loop, &PollLoop::turnStarted);
    // Both pauses are an hour, so the loop surely rests after its first turn, busy or idle. If
    // cancelling did not wake it, the wait below could not finish in time.
    loop.setPauses(1h, 1h);
    QCoro::Task<> running = loop.run(token);
    ASSERT_TRUE(waitUntil([&] { return turns.count() == 1; }));
    token->cancel();
    awaitTask(std::move(running));
    EXPECT_EQ(turns.count(), 1);
    EXPECT_FALSE(turn()) << "a cancelled loop's turn says it ends";
}

TEST(BuildSessionRawLogTest, DirectAppendsKeepTheLastThreeThousandOfFourThousandAndOne)
{
    BuildSessionStore session(u"p1"_s);
    for (int i = 1; i <= 4001; ++i)
        session.appendRawLog(u"line %1"_s.arg(i));
    EXPECT_EQ(session.logs().size(), 3000);
    EXPECT_EQ(session.logs().first(), u"line 1002"_s);
    EXPECT_EQ(session.logAppendCount(), 4001u);
    session.resetForRun(u"next.js"_s);
    // The poll loop's echo relies on this rule: it finds new lines by how far the count has grown
    // since its last turn.
    EXPECT_EQ(session.logAppendCount(), 4001u) << "a new session never lowers the count";
}

} // namespace
