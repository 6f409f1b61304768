/*
 * Exercises RunActions against a recorded world and checks what it did from an ordered log of port
 * calls plus the state left behind. A test first sets what the world will answer (trees on disk,
 * issue scans, pipeline or runner results), then awaits an action and reads back the log, the
 * session, the device job, the terminal, the cancel gate and the kill switch. Hooks such as
 * duringPipeline and duringRunner fire while a run is under way, which is how tests stop a run or
 * let a newer one replace it halfway. The parameterised fixtures extend the same base fixture, and
 * GoogleTest builds a new one for each case, so no log or state carries over.
 */
#include "workspace/orchestration/RunActions.h"

#include "agents/AgentCancelGate.h"
#include "support/RecordingProcessKiller.h"
#include "support/RecordingRunPorts.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/orchestration/DevServerRoad.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Path and severity are what vary between issues; the line number and message are fixed, so the
// tests tell issues apart by those two alone.
EditorIssue issueAt(const QString &path, const QString &severity = EditorIssue::error)
{
    return EditorIssue::make(path, 1, u"Unmatched closing bracket ')'"_s, severity);
}

QStringList numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

// The run actions over a recorded world, the app-wide switches made for the test.
class RunActionsTest : public ::testing::Test
{
protected:
    // Matches a whole log entry, arguments and closing parenthesis included, so
    // "devices.runPipeline" would not match an entry that carries arguments.
    bool called(const QString &call) const { return world.calls.contains(call); }
    // Matches whatever arguments follow the prefix, which makes it the stronger check when a test
    // wants to show that a call did not happen at all.
    bool calledStartingWith(const QString &prefix) const { return !world.callsStartingWith(prefix).isEmpty(); }

    RecordingProcessKiller killer;
    RecordingRunWorld world;
    WorkspaceState state{u"flutter"_s};
    AgentCancelGate gate;
    BuildProcessKillSwitch killSwitch;
    // Must stay the last member: it is built from the world's ports, the state, the gate and the
    // kill switch declared above it, and is destroyed before them because members go in reverse
    // order.
    RunActions actions{world.ports(), state, gate, killSwitch};
};

// Compares the entire log with one expected list, so an added, missing or reordered step fails the
// test. The gate goes up before the session, chat, device and agent steps, and the user is told
// that Run is ready only after the build processes and the live run have been dealt with.
TEST_F(RunActionsTest, StopAllTakesItsStepsInOrder)
{
    world.devices.logs = numberedLines(u"job line "_s, 10);
    world.chat.isBusy = true;
    state.setFixVerifyRunning(true);
    // Starts on Issues so that the move to Output checked below is a visible change.
    state.layout().setBottomTab(BottomTab::Issues);
    // The two signals are written into the same list as the port calls, which puts their position
    // among the other steps under test as well.
    QObject::connect(&gate, &AgentCancelGate::changed, &gate,
                     [this] { world.calls.append(gate.isCancelled() ? u"gate.raised"_s : u"gate.lowered"_s); });
    QObject::connect(&killSwitch, &BuildProcessKillSwitch::stopped, &killSwitch,
                     [this] { world.calls.append(u"killSwitch.stopped"_s); });

    awaitTask(actions.stopAllAgents());

    const QStringList expected = {
        u"terminal: [qel] Stop all agents — cancelling builds, chat, and fix loops…"_s,
        u"gate.raised"_s,
        u"session.building=false"_s,
        u"session.fixing=false"_s,
        u"session.status=cancelled"_s,
        u"chat.stop"_s,
        u"files.detectAll(flutter)"_s,
        u"devices.cancelActiveBuild"_s,
        u"agents.stopAll"_s,
        u"killSwitch.stopped"_s,
        u"liveRun.detach(kill)"_s,
        u"terminal: job line 4"_s,
        u"terminal: job line 5"_s,
        u"terminal: job line 6"_s,
        u"terminal: job line 7"_s,
        u"terminal: job line 8"_s,
        u"terminal: job line 9"_s,
        u"terminal: job line 10"_s,
        u"terminal: [qel] Stop — cancelling build (killed 0 process group(s))…"_s,
        u"chat.pushActivity(build: All agents stopped — Run is ready again)"_s,
        u"chat.assistant(Stopped. All agents and builds were cancelled.)"_s,
    };
    EXPECT_EQ(world.calls, expected);
    EXPECT_TRUE(gate.isCancelled());
    EXPECT_TRUE(state.repairSettled());
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_FALSE(world.buildSession.isFixing());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Output);
    // The reset after the device stop leaves a fresh idle session.
    EXPECT_FALSE(killSwitch.isActive());
    // The counter still reads 0 in tests where no toolchain session was opened, so 1 means that it
    // moved on exactly once during the stop.
    EXPECT_EQ(killSwitch.currentSession(), 1);
}

// The trees and the readOnly text are the inputs; tellsService is the expected answer. An empty
// readOnly text means the service still has the project.
struct StopScopeCase {
    const char *name;
    QList<FrameworkKind> trees;
    QString readOnly; // why the service no longer has the project
    bool tellsService;
};

// WithParamInterface does not itself derive from testing::Test, so it can be added to a fixture
// that already does. The other parameterised fixtures below are put together the same way.
class StopAllScope : public RunActionsTest, public ::testing::WithParamInterface<StopScopeCase>
{
};

// Stop all sweeps the project's own folder, and asks the service to cancel a Flutter build only
// in a project that has Flutter, and that the service still has.
TEST_P(StopAllScope, StaysInTheProject)
{
    world.files.trees = GetParam().trees;
    world.files.readOnly = GetParam().readOnly;

    awaitTask(actions.stopAllAgents());

    // Expected in every case, also where the service is not told: the sweep of the local folder
    // does not depend on the project's frameworks or on the service.
    EXPECT_EQ(world.devices.stopFolder, world.files.root);
    EXPECT_EQ(world.devices.stopToldService, GetParam().tellsService);
}

// A Next.js tree beside Flutter does not prevent the service call. A project without Flutter
// prevents it, and so does a non-empty readOnly text even when Flutter is there.
INSTANTIATE_TEST_SUITE_P(
    Projects, StopAllScope,
    ::testing::Values(StopScopeCase{"Flutter", {FrameworkKind::Flutter}, {}, true},
                      StopScopeCase{"FlutterBesideNextJs", {FrameworkKind::Flutter, FrameworkKind::NextJs}, {}, true},
                      StopScopeCase{"NextJs", {FrameworkKind::NextJs}, {}, false},
                      StopScopeCase{"FlutterTheServiceNoLongerHas",
                                    {FrameworkKind::Flutter},
                                    u"The service no longer has this project."_s,
                                    false}),
    CaseName());

// Stop all leaves the gate raised. runLocalFramework respects the raised gate and returns without
// a single port call, while runBuild counts as a new run: it lowers the gate, clears the settled
// flag and gets as far as the pipeline.
TEST_F(RunActionsTest, AfterStopAllOnlyANewRunLowersTheSwitch)
{
    awaitTask(actions.stopAllAgents());
    // Drops the entries of the stop itself, so that the empty log expected next speaks for the
    // framework run alone.
    world.calls.clear();
    awaitTask(actions.runLocalFramework(FrameworkKind::Flutter));
    EXPECT_TRUE(world.calls.isEmpty()) << "a chat's framework run during a Stop starts nothing";

    awaitTask(actions.runBuild());
    EXPECT_FALSE(gate.isCancelled());
    EXPECT_FALSE(state.repairSettled());
    EXPECT_TRUE(called(u"devices.runPipeline"_s));
}

TEST_F(RunActionsTest, TwoTreesOpenThePickerAndBuildNothing)
{
    world.files.trees = {FrameworkKind::Flutter, FrameworkKind::NextJs};
    // Begins with a focus other than Balanced, so the check at the end proves that opening the
    // picker changed it.
    state.layout().setLayoutFocus(LayoutFocus::Editor);

    awaitTask(actions.runBuild());

    const WorkspaceSheets &sheets = state.sheets();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::FrameworkPicker));
    EXPECT_EQ(sheets.frameworkPickerTargets(), world.files.trees);
    // Both trees are offered as targets but just Flutter is ticked, so confirming the picker
    // unchanged would not select both.
    EXPECT_EQ(sheets.pickerSelected(), QSet<FrameworkKind>{FrameworkKind::Flutter});
    EXPECT_FALSE(sheets.runBothSequentially());
    // An assertion rather than an expectation, because first() on the next line needs a non-empty
    // list.
    ASSERT_EQ(world.chat.assistantLines.size(), 1);
    EXPECT_TRUE(world.chat.assistantLines.first().startsWith(
        u"This project has multiple isolated frameworks: Flutter + Next.js.\n\nChoose which"_s));
    EXPECT_FALSE(calledStartingWith(u"devices.runPipeline"_s));
    EXPECT_FALSE(calledStartingWith(u"runner."_s));
    // The picker comes before any session work: until a framework has been chosen, the session is
    // not reset for a run.
    EXPECT_FALSE(calledStartingWith(u"session.resetForRun"_s));
    EXPECT_EQ(state.layout().layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(world.terminal.cwd, world.files.root);
    EXPECT_EQ(world.terminal.lines.first(), u"[qel] Project folder: ~/QEL-Projects/p1"_s);
}

TEST_F(RunActionsTest, WithNoTreeOnDiskTheDetectedKindRunsAndItsFailureIsRepairedAsThatKind)
{
    // Detection is asked with "flutter" but answers Swift, and the answer wins: the session label,
    // the repair source and the source kept for the poll loop all follow it.
    world.files.detected = FrameworkKind::Swift;
    world.devices.outcome = {.status = u"failed"_s, .logs = {u"xcodebuild: error: x"_s}, .errors = {u"error: x"_s}};

    awaitTask(actions.runBuild());

    EXPECT_TRUE(called(u"files.detect(flutter)"_s));
    EXPECT_TRUE(called(u"session.resetForRun(Swift / Xcode)"_s));
    EXPECT_EQ(world.followUps.repairSources, QStringList{u"swift"_s});
    // The failed job's id is remembered together with the repair that was started for it; a
    // failure that starts no repair leaves the earlier id alone, as a later test shows.
    EXPECT_EQ(state.lastFixVerifyJobId(), world.devices.id);
    EXPECT_EQ(actions.deviceJobRepairSource(), u"swift"_s) << "the poll loop repairs it as the same kind";
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
}

// The mode is the device run mode; devServer says whether a Next.js tree should start its server
// in that mode or be built instead.
struct ModeCase {
    std::string name;
    QString mode;
    bool devServer;
};

class RunModeTest : public RunActionsTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(RunModeTest, ANextTreeStartsTheDevServerOnlyInRunOrDevMode)
{
    world.devices.runMode = GetParam().mode;
    // A subfolder rather than the project root, so the test also shows that the runner is given
    // the folder of the Node project.
    world.files.nodeRoot = world.files.root + u"/web"_s;
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    // The two expectations are opposites, so each mode must lead to exactly one of startDev and
    // build.
    EXPECT_EQ(called(u"runner.startDev("_s + *world.files.nodeRoot + u')'), GetParam().devServer);
    EXPECT_EQ(called(u"runner.build("_s + *world.files.nodeRoot + u')'), !GetParam().devServer);
}

// "dev" is accepted in any of the letter cases tried, but "run" only in lower case: "Run" falls
// through to a build, like "analyze".
INSTANTIATE_TEST_SUITE_P(Modes, RunModeTest,
                         ::testing::Values(ModeCase{"run", u"run"_s, true}, ModeCase{"dev", u"dev"_s, true},
                                           ModeCase{"DEV", u"DEV"_s, true}, ModeCase{"Dev", u"Dev"_s, true},
                                           ModeCase{"analyze", u"analyze"_s, false}, ModeCase{"apk", u"apk"_s, false},
                                           ModeCase{"ios", u"ios"_s, false},
                                           ModeCase{"Run_capitalised", u"Run"_s, false}),
                         CaseName());

// firstScan is what the check before the build finds and afterFix what is left once Smart Fix has
// run. smartFix and builds are the expected decisions: whether the fix is called, and whether the
// pipeline starts in the end.
struct GateCase {
    std::string name;
    QList<EditorIssue> firstScan;
    QList<EditorIssue> afterFix;
    bool smartFix;
    bool builds;
    QString terminalLine; // expected among the terminal's lines, when not empty
};

class PreBuildGateTest : public RunActionsTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(PreBuildGateTest, OnlyErrorsInSourceOrBuildOutputHoldTheRunBack)
{
    const GateCase &gateCase = GetParam();
    // The scans are listed in the order they are used, so the second list matters only in the
    // cases where the first one triggers the fix.
    world.followUps.scans = {gateCase.firstScan, gateCase.afterFix};
    awaitTask(actions.runLocalFramework(FrameworkKind::Flutter));
    EXPECT_EQ(called(u"fixDiscoveredIssues"_s), gateCase.smartFix);
    EXPECT_EQ(called(u"devices.runPipeline"_s), gateCase.builds);
    if (!gateCase.terminalLine.isEmpty()) {
        EXPECT_TRUE(world.terminal.lines.contains(gateCase.terminalLine))
            << world.terminal.lines.join(u'\n').toStdString();
    }
    if (!gateCase.builds) {
        EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
        EXPECT_TRUE(called(u"chat.pushActivity(error: Build paused until Smart Fix clears remaining issues)"_s));
        // The paused run's session ends, so the toolbar offers Run again.
        EXPECT_FALSE(world.buildSession.isBuilding());
        EXPECT_FALSE(world.buildSession.isFixing());
        // Comparing the full list of marks shows that the paused run is marked failed exactly
        // once, and that the count in its text leaves out issues that do not hold a build back.
        EXPECT_EQ(world.callsStartingWith(u"session.markFailed("_s),
                  QStringList{u"session.markFailed(Build paused — 2 issue(s) remain)"_s});
    }
}

// The pause comes after the session was reset for Next.js but before the runner is reached. The
// session must therefore be ended again, while the kill switch's counter stays at 0 because no
// toolchain session was opened.
TEST_F(RunActionsTest, APausedNextRunEndsItsSessionAndStartsNoBuild)
{
    // Both scans return the same error, so the fix changed nothing and the run has to pause.
    world.followUps.scans = {{issueAt(u"app/page.tsx"_s)}, {issueAt(u"app/page.tsx"_s)}};
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    EXPECT_TRUE(called(u"session.resetForRun(Next.js)"_s));
    EXPECT_FALSE(calledStartingWith(u"runner."_s));
    EXPECT_FALSE(world.buildSession.isBuilding());
    EXPECT_EQ(killSwitch.currentSession(), 0);
}

// The three errors count, including the one at "project", which names no file; the five warnings
// do not. That gives the "3 issue(s)" expected in the pre-build line.
const QList<EditorIssue> threeErrorsFiveWarnings = {
    issueAt(u"lib/a.dart"_s),
    issueAt(u"lib/b.dart"_s),
    issueAt(u"project"_s),
    issueAt(u"lib/c.dart"_s, EditorIssue::warning),
    issueAt(u"lib/d.dart"_s, EditorIssue::warning),
    issueAt(u"lib/e.dart"_s, EditorIssue::warning),
    issueAt(u"README.md"_s, EditorIssue::warning),
    issueAt(u"lib/f.dart"_s, EditorIssue::warning),
};

// Errors in README.md and notes.txt do not count as source, so they trigger no fix. In the last
// case three errors remain after the fix, but README.md is left out again, which makes "2 issue(s)
// remain" and pauses the build.
INSTANTIATE_TEST_SUITE_P(
    Gate, PreBuildGateTest,
    ::testing::Values(
        GateCase{"no_issues", {}, {}, false, true, u"[build] Flutter — isolated local toolchain (no Vercel)"_s},
        GateCase{"warnings_alone", {issueAt(u"lib/a.dart"_s, EditorIssue::warning)}, {}, false, true, {}},
        GateCase{"readme_step_is_no_source", {issueAt(u"README.md"_s), issueAt(u"notes.txt"_s)}, {}, false, true, {}},
        GateCase{"smart_fix_clears_all",
                 threeErrorsFiveWarnings,
                 {},
                 true,
                 true,
                 u"[qel] Pre-build check: 3 issue(s) — Smart Fix first…"_s},
        GateCase{"two_remain",
                 threeErrorsFiveWarnings,
                 {issueAt(u"lib/a.dart"_s), issueAt(u"lib/b.dart"_s), issueAt(u"README.md"_s)},
                 true,
                 false,
                 u"[qel] Build paused — 2 issue(s) remain. Hover red lines for Why, then Fix with AI."_s}),
    CaseName());

TEST_F(RunActionsTest, APipelineSuccessRunsTheHealthChecksWithoutADeployOffer)
{
    // A hundred lines are more than either limit below: 80 of them reach the terminal and a tail
    // of 40 is passed on for the chat's narration.
    world.devices.outcome = {.status = u"success"_s, .logs = numberedLines(u"log "_s, 100), .errors = {}};
    awaitTask(actions.runLocalFramework(FrameworkKind::Flutter));
    EXPECT_TRUE(state.lastLocalBuildOk());
    EXPECT_TRUE(called(u"runProjectHealthChecks"_s));
    // A device pipeline ends with the health checks; the deploy offer belongs to the Next.js roads
    // tested further down.
    EXPECT_FALSE(calledStartingWith(u"offerDeployAfterSuccess"_s));
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    EXPECT_EQ(world.callsStartingWith(u"terminal: log "_s).size(), 80);
    EXPECT_EQ(world.chat.narratedTails.last().split(u'\n').size(), 40);
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Output);
}

TEST_F(RunActionsTest, APipelineFailureDuringARepairStartsNoSecondRepair)
{
    world.devices.outcome = {.status = u"failed"_s, .logs = {}, .errors = {u"error: x"_s}};
    // With a repair already running, a new failure must neither start another one nor replace the
    // remembered job id. The id "earlier" would be overwritten if the failure were taken up.
    state.setFixVerifyRunning(true);
    state.setLastFixVerifyJobId(u"earlier"_s);
    awaitTask(actions.runLocalFramework(FrameworkKind::Android));
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    EXPECT_EQ(state.lastFixVerifyJobId(), u"earlier"_s);
}

TEST_F(RunActionsTest, AStoppedPipelineOffersNoRepairNoHealthCheck)
{
    world.devices.outcome = {.status = u"failed"_s, .logs = {}, .errors = {u"error: x"_s}};
    // The gate goes up while the pipeline is running, and the pipeline then still reports "failed"
    // with an error. The stop takes precedence over that result, so the failure is neither marked
    // nor repaired.
    world.devices.duringPipeline = [this] { gate.requestCancel(); };
    awaitTask(actions.runLocalFramework(FrameworkKind::Flutter));
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    EXPECT_FALSE(called(u"runProjectHealthChecks"_s));
    EXPECT_FALSE(calledStartingWith(u"session.markFailed"_s));
}

TEST_F(RunActionsTest, StopDuringTheFirstTreeKeepsTheSecondFromStarting)
{
    // The stop runs to its end inside the first tree's pipeline. The raised gate must then be
    // noticed before the second tree begins, otherwise Next.js would start right after the user
    // stopped everything.
    world.devices.duringPipeline = [this] { awaitTask(actions.stopAllAgents()); };
    awaitTask(actions.runSelectedFrameworks({FrameworkKind::Flutter, FrameworkKind::NextJs}));
    EXPECT_TRUE(called(u"chat.pushActivity(build: Local Flutter — isolated tree)"_s));
    // The prefix ends before the rest of the message, so a differently worded Next.js start would
    // be caught too.
    EXPECT_FALSE(calledStartingWith(u"chat.pushActivity(build: Local Next.js"_s));
    EXPECT_FALSE(calledStartingWith(u"runner."_s));
}

// The result is what the runner returns. expectedFollowUps lists calls that must appear in the
// log; their order is not checked.
struct NextCase {
    std::string name;
    LocalNextRunner::Result result;
    QString expectedMark; // the session call that records the outcome
    QStringList expectedFollowUps;
};

class NextBuildTest : public RunActionsTest, public ::testing::WithParamInterface<NextCase>
{
};

TEST_P(NextBuildTest, EndsWithTheOutcomeItsFollowUpAndTheSessionClosed)
{
    world.files.nodeRoot = world.files.root;
    world.buildResult = GetParam().result;
    QStringList followUps;
    world.followUps.duringRepair = [&] {
        followUps.append(u"repair while session open: %1"_s.arg(killSwitch.isActive()));
    };

    awaitTask(actions.runNextBuildFromChat(true));

    EXPECT_TRUE(called(GetParam().expectedMark)) << world.calls.join(u'\n').toStdString();
    for (const QString &call : GetParam().expectedFollowUps)
        EXPECT_TRUE(called(call)) << call.toStdString();
    // Catches calls that begin with "deploy". The offer begins with "offerDeploy", so it is not
    // affected and is expected in the success case.
    EXPECT_FALSE(calledStartingWith(u"deploy"_s)) << "a build never deploys";
    // A counter of 1 together with an inactive switch means that the build opened one toolchain
    // session and closed it again, on success as well as on failure.
    EXPECT_EQ(killSwitch.currentSession(), 1);
    EXPECT_FALSE(killSwitch.isActive());
    EXPECT_EQ(world.buildSession.errorLines, GetParam().result.errors);
    EXPECT_EQ(state.lastLocalBuildOk(), GetParam().result.ok);
}

// The failure mark takes the first error line, so "first", "second", "third" gives
// markFailed(first). With no error lines it falls back to "Next build failed", and the repair is
// started either way.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, NextBuildTest,
    ::testing::Values(
        NextCase{"success",
                 {.ok = true, .logs = {}, .errors = {}},
                 u"session.markSucceeded"_s,
                 {u"runProjectHealthChecks"_s, u"offerDeployAfterSuccess(Next.js)"_s,
                  u"chat.assistant(✓ Next.js build succeeded on this computer (local only).\n\nProject folder: "
                  "~/QEL-Projects/p1)"_s}},
        NextCase{"failure_without_error_lines",
                 {.ok = false, .logs = {}, .errors = {}},
                 u"session.markFailed(Next build failed)"_s,
                 {u"runFixVerifyLoop(next)"_s}},
        NextCase{"failure_with_three_errors",
                 {.ok = false, .logs = {}, .errors = {u"first"_s, u"second"_s, u"third"_s}},
                 u"session.markFailed(first)"_s,
                 {u"runFixVerifyLoop(next)"_s}}),
    CaseName());

struct StopCase {
    std::string name;
    bool stopAll; // else a Stop of the build alone
};

class StoppedWebRunTest : public RunActionsTest, public ::testing::WithParamInterface<StopCase>
{
protected:
    // Stop all raises the gate, while a stop of the build goes through the kill switch alone. The
    // web runs must notice both, so every test of this fixture runs once with each.
    void stop()
    {
        if (GetParam().stopAll)
            gate.requestCancel();
        else
            killSwitch.requestCancel();
    }
};

TEST_P(StoppedWebRunTest, ANextBuildStoppedWhileItRunsEndsCancelled)
{
    world.files.nodeRoot = world.files.root;
    // A stopped runner comes back as a failure with the error "Cancelled". It must not be treated
    // as a build error: no failure mark, no chat message and no repair.
    world.buildResult = {.ok = false, .logs = {}, .errors = {u"Cancelled"_s}};
    world.duringRunner = [this] { stop(); };
    awaitTask(actions.runNextBuildFromChat(false));
    EXPECT_EQ(world.buildSession.statusText, u"cancelled"_s);
    EXPECT_FALSE(world.buildSession.building);
    EXPECT_TRUE(world.chat.assistantLines.isEmpty());
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    // The prefix covers both markSucceeded and markFailed, since a cancelled run is neither.
    EXPECT_FALSE(calledStartingWith(u"session.mark"_s));
    EXPECT_FALSE(killSwitch.isActive());
}

TEST_P(StoppedWebRunTest, ADevServerStoppedWhileItStartsEndsCancelled)
{
    // The runner reports success although the stop came while it was starting. The stop still
    // decides, so no preview is opened and neither health checks nor a deploy offer follow.
    world.devResult = {.ok = true, .logs = {}, .errors = {}};
    world.duringRunner = [this] { stop(); };
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    EXPECT_EQ(world.devices.status, u"cancelled"_s);
    EXPECT_FALSE(world.devices.isBuilding);
    EXPECT_FALSE(called(u"runProjectHealthChecks"_s));
    EXPECT_FALSE(calledStartingWith(u"offerDeployAfterSuccess"_s));
    EXPECT_FALSE(called(u"liveRun.openWebPreview"_s));
    EXPECT_FALSE(killSwitch.isActive());
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedWebRunTest,
                         ::testing::Values(StopCase{"stop_all", true}, StopCase{"stop_of_the_build", false}),
                         CaseName());

// ok is the result the earlier run's runner returns after the newer run has already taken the
// session.
struct TakenOverCase {
    std::string name;
    bool devServer; // else the Next.js build
    bool ok;
    bool stopped; // the newer run's start stopped the build processes
};

class TakenOverWebRunTest : public RunActionsTest, public ::testing::WithParamInterface<TakenOverCase>
{
};

// A newer run takes the session while the runner works: whatever way the earlier ends, it writes
// nothing into the session, starts no repair, no health check and no deploy offer.
TEST_P(TakenOverWebRunTest, EndsWithoutAWordInTheNewerRunsSession)
{
    const TakenOverCase &taken = GetParam();
    world.files.nodeRoot = world.files.root;
    const LocalNextRunner::Result result{.ok = taken.ok, .logs = {}, .errors = {u"Error: boom"_s}};
    world.buildResult = result;
    world.devResult = result;
    // "run" leads to the development server and "analyze" to the build, so one test covers both
    // roads.
    world.devices.runMode = taken.devServer ? u"run"_s : u"analyze"_s;
    // Stays at -1 if the hook never fires. The assertion after the run then stops the test,
    // instead of letting it inspect a log in which no takeover happened.
    qsizetype runnerEnded = -1;
    world.duringRunner = [&] {
        // Starting another run is what takes the session away from the one still waiting for its
        // runner.
        actions.beginValidationRun();
        if (taken.stopped)
            killSwitch.requestCancel();
        // Taken last in the hook, so whatever the newer run's own start wrote to the log is not
        // held against the earlier run.
        runnerEnded = world.calls.size();
    };

    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));

    ASSERT_GE(runnerEnded, 0);
    const QStringList after = world.calls.mid(runnerEnded);
    for (const QString &call : after) {
        EXPECT_FALSE(call.startsWith(u"session."_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"runFixVerifyLoop"_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"runProjectHealthChecks"_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"offerDeployAfterSuccess"_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"chat.assistant"_s)) << call.toStdString();
    }
    // Even a build that succeeded after the takeover must not be recorded as the last good local
    // build.
    EXPECT_FALSE(state.lastLocalBuildOk());
    EXPECT_FALSE(killSwitch.isActive());
}

INSTANTIATE_TEST_SUITE_P(Ends, TakenOverWebRunTest,
                         ::testing::Values(TakenOverCase{"build_succeeds", false, true, false},
                                           TakenOverCase{"build_fails", false, false, false},
                                           TakenOverCase{"build_cancelled", false, false, true},
                                           TakenOverCase{"server_comes_up", true, true, false},
                                           TakenOverCase{"server_fails", true, false, false},
                                           TakenOverCase{"server_cancelled", true, false, true}),
                         CaseName());

// start is the runner's answer to the restart and pageStatus the HTTP status of the page check
// that follows. jobStatus is expected both on the device job and in the build session.
struct RestartCase {
    std::string name;
    bool sessionShowsTheServer;
    LocalNextRunner::Result start;
    int pageStatus;
    bool stopped;
    QString jobStatus;

    // GoogleTest finds this through argument-dependent lookup and prints the case's name in
    // failure messages instead of the raw bytes of the struct.
    friend void PrintTo(const RestartCase &c, std::ostream *out) { *out << c.name; }
};

class RestartDevTest : public RunActionsTest, public ::testing::WithParamInterface<RestartCase>
{
};

// Restart Dev is a run of its own in a fresh session, whatever the session showed: it takes over
// the device job, clears the last success, and ends on the road of every development server, a
// success only once the page answered.
TEST_P(RestartDevTest, IsARunOfItsOwnThatSucceedsOnlyOnceThePageAnswered)
{
    const RestartCase &restart = GetParam();
    world.files.nodeRoot = world.files.root;
    // A first, ordinary start puts a successful server into the session, so the restart has an old
    // success to clear. The assertion below confirms this starting point.
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    ASSERT_EQ(world.devices.status, u"success"_s);
    state.setLastLocalBuildOk(true);
    // Another run takes the session over and is deleted at once, so the session no longer belongs
    // to the server when the restart begins.
    if (!restart.sessionShowsTheServer)
        delete actions.beginValidationRun();
    // The answers are changed only after the first start, which must succeed whatever the case
    // expects of the restart.
    world.devResult = restart.start;
    world.pageAnswer = {.status = restart.pageStatus, .text = {}};
    if (restart.stopped)
        world.duringRunner = [this] { gate.requestCancel(); };
    // The first start made the same kinds of calls, such as the preview, so its entries have to go
    // before the restart is judged by the log.
    world.calls.clear();

    // A QPointer turns null when the run is destroyed, which is how the test later sees that the
    // start ended it. The id is copied now because the run cannot be asked for it afterwards.
    const QPointer<RunControl> run = actions.beginDevServerRestart();
    const QString id = run->id();
    EXPECT_EQ(world.devices.id, id);
    EXPECT_EQ(world.devices.stack, StackLabels::of(FrameworkKind::NextJs));
    EXPECT_TRUE(world.devices.isBuilding);
    EXPECT_EQ(actions.sessionRun(), id);
    EXPECT_FALSE(state.lastLocalBuildOk()) << "the last success still counts";
    EXPECT_NE(world.buildSession.statusText, u"success"_s) << "the last success still shows";
    const bool up = awaitTask(DevServerRoad::restarted(&actions.devServers(), run, world.files.root, {}));

    // The result says whether the server process came up, not whether its page works: with a page
    // status of 500 it is still true, although the job ends as failed.
    EXPECT_EQ(up, restart.start.ok);
    EXPECT_FALSE(run) << "the start ended the run";
    EXPECT_EQ(world.devices.status, restart.jobStatus);
    EXPECT_FALSE(world.devices.isBuilding);
    EXPECT_FALSE(killSwitch.isActive());
    EXPECT_EQ(world.buildSession.statusText, restart.jobStatus);
    // The page is requested only from a server that came up and was not stopped meanwhile;
    // otherwise there is nothing to check.
    EXPECT_EQ(calledStartingWith(u"runner.requestPage("_s), restart.start.ok && !restart.stopped);
    const bool succeeded = restart.jobStatus == "success"_L1;
    EXPECT_EQ(!world.callsStartingWith(u"runProjectHealthChecks"_s).isEmpty(), succeeded);
    EXPECT_EQ(!world.callsStartingWith(u"offerDeployAfterSuccess"_s).isEmpty(), succeeded);
    // A failed start and a failing page both count as a failure of the DevServer step, while a
    // cancelled restart does not.
    EXPECT_EQ(actions.failedStep() == RunStep::DevServer, restart.jobStatus == "failed"_L1);
    EXPECT_TRUE(world.callsStartingWith(u"liveRun.openWebPreview"_s).isEmpty())
        << "the user's tab shows the server already";
}

// "page_throws" has a good start but a page answering 500, so it ends as failed. "stopped" has the
// same kind of failed start as "fails", but the raised gate turns the outcome into cancelled.
INSTANTIATE_TEST_SUITE_P(
    Ends, RestartDevTest,
    ::testing::Values(
        RestartCase{"comes_up", true, {.ok = true, .logs = {}, .errors = {}}, 200, false, u"success"_s},
        RestartCase{"page_throws", true, {.ok = true, .logs = {}, .errors = {}}, 500, false, u"failed"_s},
        RestartCase{"fails", true, {.ok = false, .logs = {}, .errors = {u"Error: boom"_s}}, 200, false, u"failed"_s},
        RestartCase{"stopped", true, {.ok = false, .logs = {}, .errors = {u"Cancelled"_s}}, 200, true, u"cancelled"_s},
        RestartCase{"beside_another_run_in_the_session",
                    false,
                    {.ok = true, .logs = {}, .errors = {}},
                    200,
                    false,
                    u"success"_s}),
    CaseName());

TEST_F(RunActionsTest, TheBuildTabNamesTheProjectsStackUntilARunNamesItsOwn)
{
    world.files.detected = FrameworkKind::NextJs;
    actions.showProjectStack();
    EXPECT_EQ(world.devices.stack, StackLabels::of(FrameworkKind::NextJs));

    // A job id marks the device job as belonging to a run. The detected kind is still Next.js, so
    // the second call would overwrite Flutter if it ignored that id.
    world.devices.id = u"local-00000001"_s;
    world.devices.stack = StackLabels::of(FrameworkKind::Flutter);
    actions.showProjectStack();
    EXPECT_EQ(world.devices.stack, StackLabels::of(FrameworkKind::Flutter)) << "a run's own stack stays";
}

TEST_F(RunActionsTest, LeavingTheProjectEndsItsRunTheLiveRunAndTheLocalAgents)
{
    world.files.nodeRoot = world.files.root;
    world.buildResult = {.ok = false, .logs = {}, .errors = {u"Cancelled"_s}};
    // The project is left while the runner is still working, so the build returns into a run that
    // has already been ended and must close as cancelled instead of starting a repair.
    world.duringRunner = [this] { actions.endRuns(); };
    awaitTask(actions.runNextBuildFromChat(false));
    EXPECT_TRUE(gate.isCancelled()) << "its agent work stops";
    EXPECT_TRUE(called(u"liveRun.detach(kill)"_s));
    EXPECT_TRUE(called(u"agents.stopAll"_s));
    EXPECT_EQ(world.buildSession.statusText, u"cancelled"_s);
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    EXPECT_FALSE(killSwitch.isActive());
}

TEST_F(RunActionsTest, NoPackageJsonStartsNoBuildAndOpensNoSession)
{
    // No Node root is set here, so the build gives up before it opens a toolchain session; the
    // counter of 0 below proves that. The same message goes to the terminal, with a "[next]"
    // prefix, and to the chat without it.
    awaitTask(actions.runNextBuildFromChat(false));
    const QString message = u"No package.json in downloaded project — generate a Next.js app first."_s;
    EXPECT_TRUE(world.terminal.lines.contains(u"[next] "_s + message));
    EXPECT_EQ(world.chat.assistantLines, QStringList{message});
    EXPECT_EQ(killSwitch.currentSession(), 0);
    EXPECT_FALSE(calledStartingWith(u"runner."_s));
    EXPECT_FALSE(world.buildSession.isBuilding());
}

TEST_F(RunActionsTest, AStopRaisedBeforeANextBuildIsClearedByIt)
{
    world.files.nodeRoot = world.files.root;
    // Unlike runLocalFramework, which does nothing while the gate is raised, a Next.js build asked
    // for from the chat counts as a new run and goes ahead.
    gate.requestCancel();
    awaitTask(actions.runNextBuildFromChat(false));
    EXPECT_TRUE(called(u"runner.build(/home/user/QEL-Projects/p1)"_s));
    EXPECT_TRUE(called(u"session.markSucceeded"_s));
}

TEST_F(RunActionsTest, TheNextBuildKeepsEveryLineOfItsOutputInTheSession)
{
    world.files.nodeRoot = world.files.root;
    // An indented line and an empty one are included because trimming or skipping blank lines
    // would lose them; the session must hold the output exactly as it came.
    world.runnerLines = {u"  indented"_s, QString(), u"done"_s};
    awaitTask(actions.runNextBuildFromChat(false));
    EXPECT_EQ(world.buildSession.lines, world.runnerLines);
    EXPECT_EQ(world.terminal.cwd, world.files.root);
}

TEST_F(RunActionsTest, ALiveDevServerOpensThePreviewThenChecksAndOffersDeploy)
{
    // The result carries 50 log lines of its own next to the one line streamed while running. Only
    // the streamed line and the page check may show up in the session and the device log.
    world.devResult = {.ok = true, .logs = numberedLines(u"dev "_s, 50), .errors = {}};
    world.runnerLines = {u"ready on http://localhost:3000"_s};
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    EXPECT_EQ(world.devices.status, u"success"_s);
    EXPECT_EQ(world.devices.stack, StackLabels::of(FrameworkKind::NextJs));
    const QStringList shown{u"ready on http://localhost:3000"_s,
                            u"[qel] Page check: GET http://localhost:3000/ answered HTTP 200"_s};
    EXPECT_EQ(world.devices.logs, shown);
    EXPECT_EQ(world.buildSession.lines, shown);
    // The server's lines go to the Output (the session and the device log); the terminal keeps the
    // user's commands, and the runner's log is not shown there afterwards either.
    EXPECT_FALSE(world.terminal.lines.contains(u"ready on http://localhost:3000"_s));
    EXPECT_TRUE(world.callsStartingWith(u"terminal: dev "_s).isEmpty());
    const qsizetype preview = world.calls.indexOf(u"liveRun.openWebPreview"_s);
    const qsizetype health = world.calls.indexOf(u"runProjectHealthChecks"_s);
    const qsizetype offer = world.calls.indexOf(u"offerDeployAfterSuccess(Next.js)"_s);
    // indexOf gives -1 for a missing entry, so requiring the preview at 0 or later and the others
    // after it proves both that the three calls are there and that they come in this order.
    EXPECT_TRUE(preview >= 0 && preview < health && health < offer);
    EXPECT_FALSE(killSwitch.isActive());
}

TEST_F(RunActionsTest, ADevServerFailureWhileRepairsAreSettledOnlyShowsTheIssues)
{
    world.devResult = {.ok = false, .logs = {}, .errors = {u"Error: port in use"_s}};
    // Settled repairs still let the failure and its errors be shown, but they keep the repair loop
    // from starting.
    state.setRepairSettled(true);
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    EXPECT_EQ(world.devices.status, u"failed"_s);
    EXPECT_EQ(world.devices.errors, world.devResult.errors);
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
}

TEST_F(RunActionsTest, AStaleSessionIsClearedOnlyWhenNoDeviceBuildRuns)
{
    // Leaves a toolchain session open with no run behind it. While a device build is reported as
    // running, the session may be its own and must be left alone.
    killSwitch.beginSession();
    world.devices.isBuilding = true;
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    EXPECT_FALSE(world.terminal.lines.contains(u"[qel] Clearing stale toolchain session…"_s));

    // The terminal's lines add up over the test, so the case that expects no message has to come
    // before this one.
    killSwitch.beginSession();
    world.devices.isBuilding = false;
    awaitTask(actions.runLocalFramework(FrameworkKind::NextJs));
    EXPECT_TRUE(world.terminal.lines.contains(u"[qel] Clearing stale toolchain session…"_s));
}

struct MirrorCase {
    std::string name;
    QString status;
    QStringList errors;
    QString expectedMark; // empty: none
};

class MirrorTest : public RunActionsTest, public ::testing::WithParamInterface<MirrorCase>
{
};

TEST_P(MirrorTest, MarksAFinishedRunOncePerRunAndStatus)
{
    // The device job must carry the id of the run the session shows, otherwise the mirror ignores
    // it and there would be nothing to mark.
    world.devices.id = actions.beginValidationRun()->id();
    world.devices.status = GetParam().status;
    world.devices.errors = GetParam().errors;
    world.devices.logs = {u"a"_s};
    actions.syncBuildSessionFromDevices();
    // The second call stands for a repeated poll with nothing new: the logs are passed to the
    // session again, so two ingest calls are expected, but the outcome is marked once.
    actions.syncBuildSessionFromDevices();
    EXPECT_EQ(world.callsStartingWith(u"session.ingestFlutter("_s + world.devices.id).size(), 2);
    const QStringList marks = world.callsStartingWith(u"session.mark"_s);
    if (GetParam().expectedMark.isEmpty())
        EXPECT_TRUE(marks.isEmpty());
    else
        EXPECT_EQ(marks, QStringList{GetParam().expectedMark});
}

// The failure text prefers a line that reads as an error: "Resolving dependencies..." is passed
// over for the line with "Error: Expected ';'". Without such a line "just words" is used, and with
// no errors at all a general text. Running and cancelled jobs get no mark.
INSTANTIATE_TEST_SUITE_P(
    Mirror, MirrorTest,
    ::testing::Values(
        MirrorCase{"running", u"running"_s, {}, {}},
        MirrorCase{"success", u"success"_s, {}, u"session.markSucceeded"_s},
        MirrorCase{"failed_without_errors", u"failed"_s, {}, u"session.markFailed(Build failed — see Output logs)"_s},
        MirrorCase{"failed_real_error_after_chatter",
                   u"failed"_s,
                   {u"Resolving dependencies..."_s, u"lib/main.dart:3:1: Error: Expected ';'"_s},
                   u"session.markFailed(lib/main.dart:3:1: Error: Expected ';')"_s},
        MirrorCase{"failed_without_a_real_error", u"failed"_s, {u"just words"_s}, u"session.markFailed(just words)"_s},
        MirrorCase{"cancelled", u"cancelled"_s, {u"Build cancelled by user"_s}, {}}),
    CaseName());

TEST_F(RunActionsTest, MirroringWithoutARunCallsNothing)
{
    actions.syncBuildSessionFromDevices();
    EXPECT_TRUE(world.calls.isEmpty());
}

TEST_F(RunActionsTest, AStopAllWithoutADeviceRunIsNotMirrored)
{
    world.devices.status = u"cancelled"_s;
    // Status, logs and errors are all filled in, but there is no job id, so the cancelled state
    // left by a stop is not taken for the outcome of a run.
    world.devices.logs = {u"[qel] Stop — cancelling build (killed 0 process group(s))…"_s};
    world.devices.errors = {u"Build cancelled by user"_s};
    actions.syncBuildSessionFromDevices();
    EXPECT_TRUE(world.calls.isEmpty());
}

TEST_F(RunActionsTest, ANewRunIsMarkedAgainThoughItsStatusRepeats)
{
    world.devices.id = actions.beginValidationRun()->id();
    world.devices.status = u"success"_s;
    actions.syncBuildSessionFromDevices();
    // The status stays "success" and only the id changes. Marking must depend on both, or the
    // second run's success would be mistaken for the one already marked.
    world.devices.id = actions.beginValidationRun()->id();
    actions.syncBuildSessionFromDevices();
    EXPECT_EQ(world.callsStartingWith(u"session.markSucceeded"_s).size(), 2);
}

TEST_F(RunActionsTest, TheDeviceJobOfAnotherRunNeverFeedsTheSession)
{
    world.devices.id = u"local-earlier"_s;
    world.devices.status = u"success"_s;
    world.devices.logs = {u"[qel] Flutter root: /p1"_s};
    actions.beginValidationRun();
    actions.syncBuildSessionFromDevices();
    // The line comes from the job of another run, so it is still shown in the terminal but kept
    // out of the session, just as that job's status and logs are.
    actions.showDeviceLine(u"app still talking"_s);
    EXPECT_TRUE(world.callsStartingWith(u"session."_s).isEmpty()) << world.calls.join(u'\n').toStdString();
    EXPECT_TRUE(world.buildSession.lines.isEmpty());
    EXPECT_TRUE(world.terminal.lines.contains(u"app still talking"_s));
}

// server selects which of the two show methods is called, and shownRun whether the line carries
// the id of the run in the session. The last two fields say where the line should appear.
struct LineCase {
    const char *name;
    bool server;
    bool shownRun;
    bool inTerminal;
    bool inSession;
};

class RunLineTest : public RunActionsTest, public ::testing::WithParamInterface<LineCase>
{
};

// The terminal keeps the user's commands: a development server's requests go to the Output only.
TEST_P(RunLineTest, GoesWhereItsKindBelongs)
{
    const LineCase &test = GetParam();
    const QString shown = actions.beginValidationRun()->id();
    // Any id other than that of the run just begun will do; it makes the line come from a run the
    // session does not show.
    const QString run = test.shownRun ? shown : u"local-other"_s;
    const QString line = u"GET / 200 in 12ms"_s;
    if (test.server)
        actions.showServerLine(run, line);
    else
        actions.showRunLine(run, line);
    EXPECT_EQ(world.terminal.lines.contains(line), test.inTerminal);
    EXPECT_EQ(world.buildSession.lines.contains(line), test.inSession);
}

// The run's id decides about the session and the kind of line about the terminal. So a server line
// of another run appears in neither, while a runner line of another run still reaches the
// terminal.
INSTANTIATE_TEST_SUITE_P(RunActions, RunLineTest,
                         ::testing::Values(LineCase{"server_line_of_the_shown_run", true, true, false, true},
                                           LineCase{"server_line_of_another_run", true, false, false, false},
                                           LineCase{"runner_line_of_the_shown_run", false, true, true, true},
                                           LineCase{"runner_line_of_another_run", false, false, true, false}),
                         CaseName());

} // namespace
