/*
 * Drives the repair roads (Fix, the automatic repair loop and the project health checks) against
 * recording ports and scripted agents. Each test prepares evidence, validations, findings or a
 * loop outcome in the recorded world, awaits a repair, then compares the strings collected in the
 * world's call list with the order it expects, along with the flags and tabs in the shared
 * workspace state. The repair and the run actions share one state and one cancel gate, so a Stop
 * or a newer run started through the run actions reaches a repair already under way. Hooks inside
 * the scripted agents let a test step in halfway through a validation, a fix or a health check,
 * and clearing the call list there or before the act limits the asserts to what follows.
 */
#include "workspace/orchestration/RepairActions.h"

#include "agents/AgentCancelGate.h"
#include "agents/ClassifyAgent.h"
#include "support/RecordingProcessKiller.h"
#include "support/RecordingRunPorts.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/SessionLogEcho.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Serves both as the message of a scripted issue and as an error line in the evidence. The file
// and the line number 3 in the text agree with the location that dartIssue gives its issue.
const QString kDartError = u"lib/main.dart:3:5: Error: Expected ';' after this."_s;

// Counts from 1 up to and including the given count, so the number in the last line tells how many
// there are: the prefix "log " with 3 gives "log 1", "log 2", "log 3". The tests of limits rely on
// this to see which end of a list was cut.
QStringList numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

// The kind, file and line are fixed and only the message varies. Next.js tests script this Flutter
// issue too, since they look at the calls around the loop and not at the issue's own kind.
FrameworkIssue dartIssue(const QString &message)
{
    return FrameworkIssue::make(IssueCategory::Dart, FrameworkKind::Flutter, message, u"lib/main.dart"_s, 3);
}

// The calls from the first that starts with `from` on.
QStringList callsFrom(const QStringList &calls, const QString &from)
{
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls.at(i).startsWith(from))
            return calls.mid(i);
    }
    // No match gives an empty list, so a comparison with a non-empty expected list fails instead
    // of passing by accident. A caller that takes the first element has to assert that the list is
    // not empty beforehand.
    return {};
}

// The repair actions over a recorded world; the app-wide switches are made for the test.
class RepairActionsTest : public ::testing::Test
{
protected:
    // Matches a whole recorded call, arguments included. The prefix form below suits calls whose
    // arguments vary, and also proves that a call was made with no arguments of any kind.
    bool called(const QString &call) const { return world.calls.contains(call); }
    bool calledStartingWith(const QString &prefix) const { return !world.callsStartingWith(prefix).isEmpty(); }
    // A loop of one cycle over these issues that ends with this outcome.
    void scriptLoop(QList<FrameworkIssue> issues, bool ok = false, const QString &summary = u"summary"_s)
    {
        // Only the verdict and the summary are set; the other fields of the outcome keep their
        // defaults, and a test that needs one sets it on the scripted loop afterwards. A second
        // call replaces the whole script, which lets a test run several repairs in a row.
        FixVerifyLoop::Outcome outcome;
        outcome.ok = ok;
        outcome.summary = summary;
        world.agents.scriptedLoop =
            RecordingRepairAgents::ScriptedLoop{.issues = std::move(issues), .outcome = outcome};
    }

public:
    // The members are public because the case tables further down hold lambdas outside the class
    // that reach into the fixture, for instance to cancel the gate or to begin a newer run.
    RecordingProcessKiller killer;
    RecordingRunWorld world;
    WorkspaceState state{u"flutter"_s};
    AgentCancelGate gate;
    BuildProcessKillSwitch killSwitch;
    // Members are constructed in the order they are declared, so the world, the state, the gate
    // and the kill switch have to stand above the two action objects built from them. The repair
    // takes the run actions as well and therefore comes last. Destruction goes the other way
    // round.
    RunActions runActions{world.ports(), state, gate, killSwitch};
    RepairActions repair{world.ports(), world.agents, state, gate, runActions};
    // A run begun while another one's work went on.
    QPointer<RunControl> newer;
};

// Each case raises just one of the two guards, so that a guard which stopped working cannot hide
// behind the other.
struct EntryGuardCase {
    std::string name;
    bool repairRunning;
    bool chatBusy;
};

class RepairEntryGuardTest : public RepairActionsTest, public ::testing::WithParamInterface<EntryGuardCase>
{
};

TEST_P(RepairEntryGuardTest, ARepairRefusedByAGuardLeavesNoTrace)
{
    state.setFixVerifyRunning(GetParam().repairRunning);
    world.chat.isBusy = GetParam().chatBusy;
    // The latch, the tab and the hidden chat are set to the opposite of what a repair leaves or
    // shows on its way: the local heals test below ends with the chat visible and the Issues tab
    // in front. A repair that slipped past its guard would therefore show up here as well as in
    // the calls.
    state.setRepairSettled(true);
    state.layout().setBottomTab(BottomTab::Terminal);
    state.layout().setShowChat(false);

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_TRUE(world.calls.isEmpty()) << world.calls.join(u'\n').toStdString();
    EXPECT_TRUE(state.repairSettled());
    // The flag has to keep the value it had before. In the repair_running case it belongs to the
    // other repair, and a refused one that cleared it on its way out would let a third one start
    // beside the first.
    EXPECT_EQ(state.fixVerifyRunning(), GetParam().repairRunning);
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Terminal);
    EXPECT_FALSE(state.layout().showChat());
}

INSTANTIATE_TEST_SUITE_P(Guards, RepairEntryGuardTest,
                         ::testing::Values(EntryGuardCase{"repair_running", true, false},
                                           EntryGuardCase{"chat_busy", false, true}),
                         CaseName());

// The service no longer has the project: a repair asked for, by a control or after a failed run,
// asks the agents for nothing and the chat says why.
TEST_F(RepairActionsTest, ARepairOfAProjectTheServiceLacksSaysWhyAndStartsNothing)
{
    world.files.readOnly = u"The service no longer has this project."_s;
    // The job's error gives the repair something to work on, so that the refusal can only come
    // from the read-only reason and not from a lack of evidence. The reason is a sentence because
    // the chat repeats it word for word after "Nothing was repaired: ".
    world.devices.errors = {u"lib/main.dart:1:1: Error: Expected ';' after this."_s};

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_EQ(world.chat.assistantLines,
              QStringList{u"Nothing was repaired: The service no longer has this project."_s});
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_TRUE(world.callsStartingWith(u"agents."_s).isEmpty()) << world.calls.join(u'\n').toStdString();
    EXPECT_TRUE(world.callsStartingWith(u"session.fixing"_s).isEmpty());
}

// Fix treats a busy chat differently from the loop itself, which leaves no trace at all: it
// refreshes the issues, detects the framework and brings the chat and the Issues tab forward. It
// also clears the settled latch although no repair begins, so a later automatic repair is not held
// back by it.
TEST_F(RepairActionsTest, FixWhileTheChatIsBusyOnlyShowsTheIssuesAndClearsTheLatch)
{
    world.chat.isBusy = true;
    state.setRepairSettled(true);
    state.layout().setBottomTab(BottomTab::Terminal);

    awaitTask(repair.fixFromLogs());

    // The whole list is compared, which also rules out any agent call. The detection has a single
    // argument here, while the one made by the loop carries a second, the source of the repair.
    EXPECT_EQ(world.calls, (QStringList{u"refreshIssues"_s, u"files.detect(flutter)"_s}));
    EXPECT_TRUE(state.layout().showChat());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
    EXPECT_FALSE(state.repairSettled());
    EXPECT_FALSE(state.fixVerifyRunning());
}

// Nothing failed and nothing to go on (a live dev server checks no types): the type check runs
// first, and what it finds is what the loop repairs; "clean" only after it found nothing.
TEST_F(RepairActionsTest, FixOnANextProjectWithNothingToGoOnChecksTypesFirst)
{
    world.files.detected = FrameworkKind::NextJs;
    const QString typeError = u"app/page.tsx(3,7): error TS2322: Type 'string' is not assignable to type 'number'."_s;
    // The same line stands in the errors and in the logs of the scripted result. Neither the
    // device job nor the session is given an error, so the line can reach the loop only by way of
    // the type check.
    world.agents.validations = {validationResult(false, {typeError}, {typeError})};

    awaitTask(repair.fixFromLogs());

    const QStringList fromCheck = callsFrom(world.calls, u"agents.validate"_s);
    ASSERT_FALSE(fromCheck.isEmpty()) << world.calls.join(u'\n').toStdString();
    EXPECT_EQ(fromCheck.first(), u"agents.validate(nextjs, TypeScript)"_s);
    // Searching within the calls that follow the check, and not in the whole list, proves the
    // order: a loop that started before the type check would not be found here.
    EXPECT_FALSE(callsFrom(fromCheck, u"agents.loop"_s).isEmpty());
    EXPECT_EQ(world.agents.loopErrors, QStringList{typeError});
}

// A type check that cannot run (no package.json) gives a fix nothing to aim at.
TEST_F(RepairActionsTest, ATypeCheckThatCannotRunFixesNothingAndSaysWhy)
{
    world.files.detected = FrameworkKind::NextJs;
    const QString cannot = u"No package.json — cannot validate Next.js"_s;
    // The validation fails with an error line of its own, just as a real type error would, so the
    // repair has to tell "could not run" from "ran and found something". Handing this line to the
    // loop would set the agents on a fault that is not in the code.
    world.agents.validations = {validationResult(false, {cannot}, {cannot})};

    awaitTask(repair.fixFromLogs());

    EXPECT_FALSE(calledStartingWith(u"agents.loop"_s));
    EXPECT_TRUE(called(u"chat.assistant(No check could run, so nothing was fixed: "_s + cannot + u')'));
    EXPECT_FALSE(state.fixVerifyRunning());
    // The latch is set although nothing was repaired. The health checks below show its effect:
    // findings are still reported while it is set, but start no repair.
    EXPECT_TRUE(state.repairSettled());
}

// A newer run (a Run pressed, a chat build) takes the session while Fix's type check runs: the
// repair ends there, and with it its busy marks, so that Fix is offered again and the toolbar
// shows Run; its check's later lines and verdict reach neither the terminal nor the newer session.
TEST_F(RepairActionsTest, ARepairWhoseTypeCheckANewerRunOvertookEndsItsBusyMarks)
{
    world.files.detected = FrameworkKind::NextJs;
    const QString typeError = u"app/page.tsx(3,7): error TS2322: Type 'string' is not assignable to type 'number'."_s;
    world.agents.validations = {validationResult(false, {typeError}, {typeError})};
    world.agents.validationLines = {u"[validate] TypeScript check (quick)…"_s};
    world.agents.validationLinesAfter = {typeError};
    // The hook begins the newer run while the validation is still under way, which is when a
    // pressed Run would take the session. The calls are cleared straight after it, so whatever the
    // loop at the end finds was recorded after the takeover and comes from the repair that lost
    // the session.
    world.agents.duringValidation = [this] {
        newer = runActions.beginRun(gate.beginWork(), u"Next.js"_s);
        world.calls.clear();
    };

    awaitTask(repair.fixFromLogs());

    ASSERT_TRUE(newer);
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_FALSE(world.buildSession.isFixing());
    EXPECT_FALSE(state.repairSettled()) << "the newer run's failure is repaired again";
    EXPECT_FALSE(calledStartingWith(u"agents.loop"_s));
    EXPECT_FALSE(world.terminal.lines.contains(typeError));
    EXPECT_FALSE(world.buildSession.lines.contains(typeError));
    // The check goes by prefix because no verdict, error list or chat line of any wording may come
    // from the overtaken repair. Calls of other kinds are allowed, such as the one that ends the
    // fixing mark.
    for (const QString &call : std::as_const(world.calls)) {
        EXPECT_FALSE(call.startsWith(u"session.mark"_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"session.errors"_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"chat."_s)) << call.toStdString();
    }
    // Ending the old repair must not end the newer run with it. The pointer only watches the run
    // and does not own it, so the test deletes the run itself.
    EXPECT_TRUE(newer->goesOn());
    delete newer.data();
}

// A missing tool is no fault of the code: it is said with how to get the tool, and neither a local
// heal nor a fix is tried.
TEST_F(RepairActionsTest, AFailureForAMissingToolIsSaidAndNotRepaired)
{
    const QString missing = u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s;
    world.devices.status = u"failed"_s;
    // The missing tool arrives by the same road as a compile error, as an error line of a failed
    // job, so only its text sets it apart. The chat line is matched by its beginning, which leaves
    // room for the advice that follows it.
    world.devices.errors = {missing};

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_FALSE(calledStartingWith(u"agents.localHeals"_s));
    EXPECT_FALSE(calledStartingWith(u"agents.loop"_s));
    EXPECT_FALSE(calledStartingWith(u"chat.assistant(Repairing"_s));
    EXPECT_FALSE(world.callsStartingWith(u"chat.assistant("_s + missing).isEmpty())
        << world.calls.join(u'\n').toStdString();
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_TRUE(state.repairSettled());
}

// Errors and logs are expected separately because each falls back on its own. In
// flutter_job_without_errors_mixes_sources the job has logs but no errors, so the loop gets the
// session's errors together with the job's logs.
struct EvidenceCase {
    std::string name;
    FrameworkKind kind;
    QStringList jobErrors;
    QStringList jobLogs;
    QStringList expectedErrors;
    QStringList expectedLogs;
};

class RepairEvidenceTest : public RepairActionsTest, public ::testing::WithParamInterface<EvidenceCase>
{
};

TEST_P(RepairEvidenceTest, TheLoopIsHandedTheKindsEvidence)
{
    const EvidenceCase &evidence = GetParam();
    world.files.detected = evidence.kind;
    world.devices.errors = evidence.jobErrors;
    world.devices.logs = evidence.jobLogs;
    // The session and the job use different words for the same kind of line, so the lists handed
    // to the loop show which source each of them came from.
    world.buildSession.errorLines = {u"session error"_s};
    world.buildSession.lines = {u"session log"_s};
    // A failed status keeps the Next.js case from being type-checked before the loop. The result
    // of such a check would take the place of the session's lines that this test wants to see
    // handed on.
    world.buildSession.statusText = u"failed"_s;
    scriptLoop({dartIssue(kDartError)});

    awaitTask(repair.runFixVerifyLoop(u"hint"_s));

    // The first argument is the kind the workspace state was made with, the second is the text
    // passed to the loop. The word "hint" names no framework, so the kind under repair comes from
    // the scripted detection.
    EXPECT_TRUE(called(u"files.detect(flutter, hint)"_s));
    EXPECT_EQ(world.agents.loopErrors, evidence.expectedErrors);
    EXPECT_EQ(world.agents.loopLogs, evidence.expectedLogs);
    // Only the Flutter cases of this table try local heals; the Next.js and Android ones go to the
    // loop without them.
    EXPECT_EQ(calledStartingWith(u"agents.localHeals"_s), evidence.kind == FrameworkKind::Flutter);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepairEvidenceTest,
                         ::testing::Values(EvidenceCase{"next_takes_the_session_even_with_a_job",
                                                        FrameworkKind::NextJs,
                                                        {u"job error"_s},
                                                        {u"job log"_s},
                                                        {u"session error"_s},
                                                        {u"session log"_s}},
                                           EvidenceCase{"flutter_takes_the_job",
                                                        FrameworkKind::Flutter,
                                                        {u"job error"_s},
                                                        {u"job log"_s},
                                                        {u"job error"_s},
                                                        {u"job log"_s}},
                                           EvidenceCase{"flutter_job_without_errors_mixes_sources",
                                                        FrameworkKind::Flutter,
                                                        {},
                                                        {u"job log"_s},
                                                        {u"session error"_s},
                                                        {u"job log"_s}},
                                           EvidenceCase{"android_without_a_job_takes_the_session",
                                                        FrameworkKind::Android,
                                                        {},
                                                        {},
                                                        {u"session error"_s},
                                                        {u"session log"_s}}),
                         CaseName());

TEST_F(RepairActionsTest, OnlyTheFirst24EditorErrorsReachTheLoopInOrder)
{
    QList<EditorIssue> issues;
    // Warnings and errors alternate, 60 issues in all, so the filter and the limit are told apart.
    // Cutting first and filtering later would leave 12 errors; taking the first 24 entries
    // unfiltered would begin with "warning 1" and end with "error 12". Filtering first and then
    // cutting gives "error 1" to "error 24".
    for (int i = 1; i <= 30; ++i) {
        issues.append(EditorIssue::make(u"lib/a.dart"_s, i, u"warning %1"_s.arg(i), u"warning"_s));
        issues.append(EditorIssue::make(u"lib/a.dart"_s, i, u"error %1"_s.arg(i)));
    }
    state.setEditorIssues(issues);
    scriptLoop({dartIssue(kDartError)});

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    const QList<EditorIssue> &handed = world.agents.loopEditorIssues;
    ASSERT_EQ(handed.size(), 24);
    EXPECT_EQ(handed.first().message, u"error 1"_s);
    EXPECT_EQ(handed.last().message, u"error 24"_s);
}

TEST_F(RepairActionsTest, LocalHealsThatClearTheProjectEndTheRepairWithoutLoopOrBackup)
{
    world.devices.status = u"failed"_s;
    // The heals report changed files and no failing validation is scripted, so the quick check
    // after them passes and the repair has nothing left for the loop.
    world.agents.healsChangeFiles = true;
    world.agents.validationLines = {u"  [validate] flutter analyze"_s};
    state.setRepairSettled(false);

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    // The list is complete, so a call that is absent from it counts too: there is neither a loop
    // nor a backup. The fixing mark encloses the whole repair and the building mark only the
    // validation. The files are reloaded and the editor synchronised before the validation, so
    // that it checks the healed text.
    const QStringList expected = {
        u"session.fixing=true"_s,
        u"files.detect(flutter, flutter)"_s,
        u"refreshIssues"_s,
        u"chat.pushActivity(fix: Qel agents · Flutter: local heals first, then classify → fix → validate)"_s,
        u"chat.assistant(Repairing Flutter: apply every local heal in one pass, then only send leftover root causes "
        "to the model.)"_s,
        u"agents.localHeals"_s,
        u"files.reloadFromLocal(keep)"_s,
        u"syncEditorFromSelection"_s,
        u"files.ensureLocalReady"_s,
        u"session.building=true"_s,
        u"agents.validate(flutter, "_s + label(IssueCategory::Dart) + u')',
        u"terminal:   [validate] flutter analyze"_s,
        u"session.building=false"_s,
        u"session.markSucceeded"_s,
        u"chat.observeBuildStatus(success, 0 error(s), 0/0)"_s,
        u"chat.assistant(✓ Local heals cleared the project — no cloud repair needed.)"_s,
        u"refreshIssues(selected)"_s,
        u"session.fixing=false"_s,
    };
    EXPECT_EQ(world.calls, expected) << world.calls.join(u'\n').toStdString();
    // The two leading spaces have to survive in the session's log just as they do in the terminal
    // call above, where they follow the one space after the colon.
    EXPECT_EQ(world.buildSession.lines, QStringList{u"  [validate] flutter analyze"_s}) << "kept as it came";
    EXPECT_TRUE(state.repairSettled());
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_TRUE(state.layout().showChat());
    EXPECT_TRUE(state.layout().showBottom());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
}

TEST_F(RepairActionsTest, AFailedQuickAnalysisAfterLocalHealsBecomesTheLoopsEvidence)
{
    world.agents.healsChangeFiles = true;
    world.agents.validations = {validationResult(false, {kDartError}, {u"analyze log"_s})};
    // The job's own error dates from before the heals. It has to give way to the result of the
    // analysis, or the loop would go after faults that the heals may already have removed.
    world.devices.errors = {u"job error"_s};
    scriptLoop({dartIssue(kDartError)});

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_EQ(world.agents.loopErrors, QStringList{kDartError});
    EXPECT_EQ(world.agents.loopLogs, QStringList{u"analyze log"_s});
    // Reading with value gives an empty string when the session has no errors, so a failure shows
    // up as a mismatch and not as an access beyond the end of the list.
    EXPECT_EQ(world.buildSession.errorLines.value(0), kDartError);
}

TEST_F(RepairActionsTest, TheFixStepNumbersTheIssueAndWritesThroughTheWorkspace)
{
    world.files.detected = FrameworkKind::Android;
    // At 250 characters the message is longer than the 200 that the timeline step below shows, so
    // the cut becomes visible. The fix agent still gets the issue with its full display text.
    const QString longMessage = QString(250, u'x');
    const FrameworkIssue issue = FrameworkIssue::make(IssueCategory::Gradle, FrameworkKind::Android, longMessage);
    scriptLoop({issue, FrameworkIssue::make(IssueCategory::Gradle, FrameworkKind::Android, u"second"_s),
                FrameworkIssue::make(IssueCategory::Gradle, FrameworkKind::Android, u"third"_s)});
    world.agents.fixWrites = u"android/app/build.gradle"_s;

    awaitTask(repair.runFixVerifyLoop(u"android"_s));

    // The numbering differs by receiver: the chat and the timeline count from 1 and say 1/3, while
    // the agent gets the index 0 of 3. After the agent has written its file, the workspace opens
    // it, reloads from disk, synchronises the editor and makes the local copy ready, so that later
    // steps see the new text.
    const QStringList expected = {
        u"chat.observeBuildStatus(fixing, 1 error(s), 1/3)"_s,
        u"session.timeline(fix, android: FixAgent 1/3 ["_s + label(IssueCategory::Gradle) + u"]: "_s
            + QString(200, u'x') + u')',
        u"agents.fix(0/3 "_s + issue.display() + u')',
        u"openAIFile(android/app/build.gradle)"_s,
        u"files.reloadFromLocal(keep)"_s,
        u"syncEditorFromSelection"_s,
        u"files.ensureLocalReady"_s,
    };
    const QStringList fromFix = callsFrom(world.calls, u"chat.observeBuildStatus(fixing"_s);
    EXPECT_EQ(fromFix.mid(0, expected.size()), expected) << world.calls.join(u'\n').toStdString();
}

TEST_F(RepairActionsTest, ProgressGoesToChatTerminalAndTimeline)
{
    scriptLoop({dartIssue(kDartError)});
    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));
    // A progress message of several lines goes to the chat and the timeline whole. The terminal
    // gets only the first line, marked with [agent], because one call there stands for one line.
    const QStringList expected = {
        u"chat.pushActivity(fix: Cycle 1/4 · FixAgent\nsecond line)"_s,
        u"terminal: [agent] Cycle 1/4 · FixAgent"_s,
        u"session.timeline(fix, flutter: Cycle 1/4 · FixAgent\nsecond line)"_s,
    };
    EXPECT_EQ(callsFrom(world.calls, u"chat.pushActivity(fix: Cycle"_s).mid(0, 3), expected);
}

struct ValidateCase {
    std::string name;
    FrameworkKind kind;
    FrameworkValidator::Result result;
    QString mark;        // the build session's verdict
    QString status;      // as the chat hears it
    bool mirrorsDevices; // the device job the validation ran
};

class ValidateStepTest : public RepairActionsTest, public ::testing::WithParamInterface<ValidateCase>
{
};

TEST_P(ValidateStepTest, NarratesTheValidationWithItsLast30Lines)
{
    // The result's errors, logs and verdict lead to everything expected below. The case adds only
    // the wording of the session's verdict, the status the chat hears, and whether the device job
    // is copied into the session.
    const ValidateCase &validateCase = GetParam();
    world.files.detected = validateCase.kind;
    // The failed run's job is not the validation's: only a job the validation runs is mirrored.
    world.devices.id = u"local-00000001"_s;
    world.devices.status = u"failed"_s;
    // The hook gives the devices a new job id while the validation runs, which is how the repair
    // can tell that job from the failed one set before. The hook acts in the Next.js case too, and
    // there the job must still not be copied into the session.
    world.agents.duringValidation = [this] {
        world.devices.id = u"local-00000002"_s;
        world.devices.status = u"running"_s;
    };
    world.agents.validations = {validateCase.result};
    world.agents.validationLines = {u"[validate] start"_s};
    // A failed run's repair: a Next.js project is not type-checked before the loop.
    world.buildSession.statusText = u"failed"_s;
    scriptLoop({FrameworkIssue::make(IssueCategory::Unknown, validateCase.kind, u"broken"_s)});

    awaitTask(repair.runFixVerifyLoop(rawValue(validateCase.kind)));

    const qsizetype errors = validateCase.result.errors.size();
    QStringList expected = {
        u"files.ensureLocalReady"_s,
        u"session.building=true"_s,
        u"session.status=verifying"_s,
        u"chat.observeBuildStatus(running, 0 error(s), 0/0)"_s,
        u"agents.validate("_s + rawValue(validateCase.kind) + u", "_s + label(IssueCategory::Unknown) + u')',
        u"terminal: [validate] start"_s,
        u"session.building=false"_s,
        u"session.errors=%1"_s.arg(errors),
    };
    if (validateCase.mirrorsDevices)
        expected.append(u"session.ingestFlutter(local-00000002, running, 0 line(s), 0 error(s), 0/0)"_s);
    // The verdict comes after the copied job, so that the job's state "running" cannot overwrite
    // it. A failure is marked with its first error, or with "Android validate failed" when the
    // validation gave no errors.
    expected +=
        {validateCase.mark, u"chat.observeBuildStatus(%1, %2 error(s), 0/0)"_s.arg(validateCase.status).arg(errors),
         u"refreshIssues(selected)"_s};
    const QStringList fromValidation = callsFrom(world.calls, u"files.ensureLocalReady"_s);
    EXPECT_EQ(fromValidation.mid(0, expected.size()), expected) << world.calls.join(u'\n').toStdString();
    // The chat gets at most the last 30 log lines. With 45 lines the tail starts at index 15, so
    // it runs from "log 16" to "log 45"; with 31 it starts at "log 2". With 3 the difference is
    // -27, which the maximum raises to 0, so all three are kept.
    const QStringList tail = validateCase.result.logs.mid(std::max<qsizetype>(0, validateCase.result.logs.size() - 30));
    EXPECT_EQ(world.chat.narratedTails.last(), tail.join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Verdicts, ValidateStepTest,
                         ::testing::Values(ValidateCase{"failed_with_errors", FrameworkKind::Flutter,
                                                        validationResult(false, {u"error: a"_s, u"error: b"_s},
                                                                         numberedLines(u"log "_s, 45)),
                                                        u"session.markFailed(error: a)"_s, u"failed"_s, true},
                                           ValidateCase{"failed_without_errors", FrameworkKind::Android,
                                                        validationResult(false, {}, numberedLines(u"log "_s, 3)),
                                                        u"session.markFailed(Android validate failed)"_s, u"failed"_s,
                                                        true},
                                           ValidateCase{"next_passes_without_mirroring", FrameworkKind::NextJs,
                                                        validationResult(true, {}, numberedLines(u"log "_s, 31)),
                                                        u"session.markSucceeded"_s, u"success"_s, false}),
                         CaseName());

TEST_F(RepairActionsTest, ValidationLinesInTheBuildSessionLogAreBounded)
{
    // 3995 old lines and 10 new ones make 4005, so at least 5 have to go to stay within 4000. The
    // last line must still be the newest, which means that the cut is made at the old end. The
    // size is checked as an upper bound because a trim may drop more than it has to.
    world.buildSession.lines = numberedLines(u"old "_s, 3995);
    world.agents.validationLines = numberedLines(u"validate "_s, 10);
    scriptLoop({dartIssue(kDartError)});

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_LE(world.buildSession.lines.size(), 4000);
    EXPECT_EQ(world.buildSession.lines.last(), u"validate 10"_s);
}

// Each validation's output reaches the terminal once, however the poll loop's echo of the build
// session's log turns around and after it.
TEST_F(RepairActionsTest, EachValidationsLinesReachTheTerminalOnce)
{
    // This second echo reads the same session log and writes to the same terminal as the repair
    // does. Without an agreement about what has been shown already, each validation line would
    // appear twice.
    SessionLogEcho pollEcho(world.ports().buildSession, world.ports().terminal, state);
    world.devices.status = u"failed"_s;
    QStringList validationLines;
    for (int repairRun = 1; repairRun <= 3; ++repairRun) {
        // The run number is part of each line, so the 12 lines of the three repairs all differ and
        // a count of 1 is meaningful. Two lines come before the echo's turn in the middle of the
        // validation and two after it, and the echo takes another turn once the repair is over.
        const QStringList lines = numberedLines(u"npm run %1 · "_s.arg(repairRun), 4);
        validationLines += lines;
        world.agents.validationLines = lines.mid(0, 2);
        world.agents.validationLinesAfter = lines.mid(2);
        world.agents.duringValidation = [&pollEcho] { pollEcho.echoNew(); };
        scriptLoop({dartIssue(kDartError)});
        awaitTask(repair.runFixVerifyLoop(u"flutter"_s));
        pollEcho.echoNew();
    }

    for (const QString &line : std::as_const(validationLines))
        EXPECT_EQ(world.terminal.lines.count(line), 1) << line.toStdString();
}

struct ClosingCase {
    std::string name;
    bool ok;
    QStringList tail; // the last calls, in order
    BottomTab tab;
};

class RepairClosingTest : public RepairActionsTest, public ::testing::WithParamInterface<ClosingCase>
{
};

TEST_P(RepairClosingTest, EveryEndReportsThenClosesTheRun)
{
    world.files.detected = FrameworkKind::NextJs;
    scriptLoop({dartIssue(kDartError)}, GetParam().ok, u"## the summary"_s);
    // A clean end is one whose check ran and passed.
    world.agents.scriptedLoop->outcome.checked = GetParam().ok;

    awaitTask(repair.runFixVerifyLoop(u"next"_s));

    // Only the end of the call list is compared, because the steps before it depend on the loop
    // and are covered by other tests. The closing order matters: the backup and the refreshed
    // issues come before the report, and the fixing mark is taken back last.
    const QStringList &tail = GetParam().tail;
    EXPECT_EQ(world.calls.mid(world.calls.size() - tail.size()), tail) << world.calls.join(u'\n').toStdString();
    EXPECT_EQ(state.layout().bottomTab(), GetParam().tab);
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_TRUE(state.repairSettled());
}

// Both ends back up the files and show the summary. Only the clean one marks the session as
// succeeded and turns to the Output tab; with issues left the session gets no such mark and the
// Issues tab comes forward.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RepairClosingTest,
    ::testing::Values(ClosingCase{"clean",
                                  true,
                                  {u"files.backupToCloud"_s, u"refreshIssues"_s, u"chat.assistant(## the summary)"_s,
                                   u"chat.pushActivity(build: Agents complete — Next.js clean)"_s,
                                   u"session.markSucceeded"_s, u"session.fixing=false"_s},
                                  BottomTab::Output},
                      ClosingCase{"issues_remain",
                                  false,
                                  {u"files.backupToCloud"_s, u"refreshIssues"_s, u"chat.assistant(## the summary)"_s,
                                   u"chat.pushActivity(fix: Agents finished with remaining issues)"_s,
                                   u"session.fixing=false"_s},
                                  BottomTab::Issues}),
    CaseName());

TEST_F(RepairActionsTest, AStopMidLoopStillEndsWithTheClosingSteps)
{
    world.devices.errors = {kDartError};
    // The Stop arrives while the first fix is at work. That fix is still counted, but the
    // validation which would normally follow it must not begin.
    world.agents.duringFix = [this] { gate.requestCancel(); };

    awaitTask(repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_EQ(world.callsStartingWith(u"agents.fix"_s).size(), 1);
    EXPECT_FALSE(calledStartingWith(u"agents.validate"_s)) << "no validation starts after a Stop";
    // A stopped repair still backs up the files, refreshes the issues and takes back the fixing
    // mark. Skipping these steps would leave the fix's changes without a backup and the session
    // showing a repair that no longer runs.
    const QStringList tail = {
        u"chat.pushActivity(fix: Stopped by user — cancelling all agents.)"_s,
        u"terminal: [agent] Stopped by user — cancelling all agents."_s,
        u"session.timeline(fix, flutter: Stopped by user — cancelling all agents.)"_s,
        u"files.backupToCloud"_s,
        u"refreshIssues"_s,
        u"chat.assistant(Cancelled — all agents stopped by user.)"_s,
        u"chat.pushActivity(fix: Agents finished with remaining issues)"_s,
        u"session.fixing=false"_s,
    };
    EXPECT_EQ(world.calls.mid(world.calls.size() - tail.size()), tail) << world.calls.join(u'\n').toStdString();
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_TRUE(state.repairSettled());
}

struct AfterStopCase {
    std::string name;
    bool fixButton;
    bool repairs;
};

class RepairAfterStopTest : public RepairActionsTest, public ::testing::WithParamInterface<AfterStopCase>
{
};

TEST_P(RepairAfterStopTest, OnlyAnExplicitFixBeginsNewAgentWork)
{
    // Stop all leaves the gate cancelled, which is the state both callers start from. Fix is the
    // user's own request and opens the gate again; the automatic loop has to find it closed, say
    // that it was cancelled and leave it closed.
    awaitTask(runActions.stopAllAgents());
    world.calls.clear();
    world.devices.errors = {kDartError};

    awaitTask(GetParam().fixButton ? repair.fixFromLogs() : repair.runFixVerifyLoop(u"flutter"_s));

    EXPECT_EQ(calledStartingWith(u"agents.fix"_s), GetParam().repairs);
    EXPECT_EQ(world.chat.assistantLines.last() == u"Cancelled — all agents stopped by user."_s, !GetParam().repairs);
    EXPECT_EQ(gate.isCancelled(), !GetParam().repairs);
}

INSTANTIATE_TEST_SUITE_P(Callers, RepairAfterStopTest,
                         ::testing::Values(AfterStopCase{"fix_button", true, true},
                                           AfterStopCase{"automatic", false, false}),
                         CaseName());

TEST_F(RepairActionsTest, ARunWindingDownAfterStopAllLeavesTheNextRunsFlagsAlone)
{
    world.devices.errors = {kDartError};
    world.agents.holdFixes = true;
    scriptLoop({dartIssue(kDartError)}, true);
    // The task runs up to the held fix as soon as it is called, without being awaited, so the
    // count of held fixes can be checked on the next line. Keeping the task in a variable lets the
    // test finish the two repairs in an order of its choice.
    QCoro::Task<> first = repair.fixFromLogs();
    ASSERT_EQ(world.agents.heldFixes(), 1);

    awaitTask(runActions.stopAllAgents());
    QCoro::Task<> second = repair.fixFromLogs();
    ASSERT_EQ(world.agents.heldFixes(), 2) << "the Fix after Stop all repairs";
    world.calls.clear();

    // Index 0 is the fix of the stopped repair. It is released while the second repair is still
    // held, so the stale one winds down at the moment when its closing steps could do harm:
    // clearing the running flag or the fixing mark, or setting the latch, all of which now belong
    // to the second.
    world.agents.releaseFix(0);
    awaitTask(std::move(first));
    EXPECT_TRUE(world.calls.isEmpty()) << "the stale run touches nothing: " << world.calls.join(u'\n').toStdString();
    EXPECT_TRUE(state.fixVerifyRunning());
    EXPECT_TRUE(world.buildSession.isFixing());
    EXPECT_FALSE(state.repairSettled());

    world.agents.releaseFix(1);
    awaitTask(std::move(second));
    EXPECT_TRUE(called(u"session.markSucceeded"_s));
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_FALSE(world.buildSession.isFixing());
    EXPECT_TRUE(state.repairSettled());
}

// The first two findings point at something a repair can change, a failing route and an absent
// schema file. The third is about a setting that only the user can supply, so it is reported but
// starts no repair.
const QString kRouteFinding = u"API /api/users returned 500: Internal Server Error"_s;
const QString kSchemaFinding = u"Prisma referenced but prisma/schema.prisma not found"_s;
const QString kDatabaseFinding =
    u"DATABASE_URL missing — add it in Environment / .env before APIs that need Postgres will work"_s;

struct HealthCase {
    std::string name;
    QStringList findings;
    std::optional<QString> nodeRoot;
    bool repairRunning;
    bool settled;
    // With a node root the repair is started as "next", without one as "flutter"; the text shows
    // up as the second argument of the detection.
    std::optional<QString> repairSource; // none: no repair starts
};

class HealthCheckTest : public RepairActionsTest, public ::testing::WithParamInterface<HealthCase>
{
};

TEST_P(HealthCheckTest, FindingsAreReportedAndTheRepairableOnesRepaired)
{
    const HealthCase &health = GetParam();
    world.agents.healthLines = {u"[health] checking"_s};
    world.agents.healthFindings = health.findings;
    world.files.nodeRoot = health.nodeRoot;
    world.files.detected = health.nodeRoot ? FrameworkKind::NextJs : FrameworkKind::Flutter;
    state.setFixVerifyRunning(health.repairRunning);
    state.setRepairSettled(health.settled);
    state.layout().setBottomTab(BottomTab::Terminal);
    scriptLoop({dartIssue(kDartError)});
    const QPointer<RunControl> run = runActions.beginRun(gate.beginWork(), u"Next.js"_s);
    const RunEnd end(run);
    // Beginning the run leaves calls of its own. They are dropped so that the expected list can
    // start with the health check.
    world.calls.clear();

    awaitTask(repair.runProjectHealthChecks(run));

    QStringList expected = {u"agents.health("_s + health.nodeRoot.value_or(u"no node root"_s) + u')',
                            u"terminal: [health] checking"_s};
    // Clean checks leave a single line in the chat's activity and do not move the user away from
    // the tab in front. With findings the Issues tab comes forward, whether or not a repair
    // follows.
    if (health.findings.isEmpty()) {
        expected.append(u"chat.pushActivity(build: Health: DB/API checks clean)"_s);
        EXPECT_EQ(world.calls, expected);
        EXPECT_EQ(state.layout().bottomTab(), BottomTab::Terminal);
        return;
    }
    expected.append(u"chat.pushActivity(fix: Health: %1 DB/API issue(s))"_s.arg(health.findings.size()));
    EXPECT_EQ(world.calls.mid(0, expected.size()), expected);
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
    const QString message = world.chat.assistantLines.value(0);
    EXPECT_TRUE(message.startsWith(u"ProjectHealthAgent found issues to manage:\n\n1. "_s + health.findings.first()));
    EXPECT_TRUE(message.endsWith(u"\n\nSet DATABASE_URL in Environment when credentials are missing.\nCode/API 500s "
                                 "can be fixed with Fix — agents will classify and repair until green."_s));
    // The line breaks add up to the number of findings plus 4: two after the heading, one between
    // each pair of findings, two before the closing advice and one inside it. Two findings give 2
    // + 1 + 3 = 6, so the count shows that each finding takes exactly one line.
    EXPECT_EQ(message.count(u'\n'), health.findings.size() + 4);
    // The detection is the first sign that a repair got past its guards, so its absence stands for
    // "no repair was started".
    EXPECT_EQ(calledStartingWith(u"files.detect("_s), health.repairSource.has_value());
    if (!health.repairSource)
        return;
    EXPECT_TRUE(called(u"files.detect(flutter, "_s + *health.repairSource + u')'));
    // The findings reach the loop as error lines that classification keeps.
    const FrameworkKind kind = world.files.detected;
    // Each line is classified by itself, so one finding that the classifier would drop cannot hide
    // behind another that it keeps.
    for (const QString &error : std::as_const(world.agents.loopErrors)) {
        EXPECT_TRUE(error.startsWith(u"error: "_s));
        EXPECT_FALSE(ClassifyAgent::classify(kind, {error}, {}).isEmpty()) << error.toStdString();
    }
    // An empty list would let the loop above pass without checking anything.
    EXPECT_FALSE(world.agents.loopErrors.isEmpty());
}

// The cases repair_running and repair_settled use a finding that would otherwise be repaired, so
// the flag alone holds the repair back. The unreachable route carries no status number and still
// counts as repairable.
INSTANTIATE_TEST_SUITE_P(
    Reports, HealthCheckTest,
    ::testing::Values(HealthCase{"clean", {}, std::nullopt, false, false, std::nullopt},
                      HealthCase{"configuration_only", {kDatabaseFinding}, std::nullopt, false, false, std::nullopt},
                      HealthCase{"route_with_node_root",
                                 {kDatabaseFinding, kRouteFinding},
                                 u"/home/user/QEL-Projects/p1/web"_s,
                                 false,
                                 false,
                                 u"next"_s},
                      HealthCase{"unreachable_route",
                                 {u"API /api/items unreachable"_s},
                                 u"/home/user/QEL-Projects/p1"_s,
                                 false,
                                 false,
                                 u"next"_s},
                      HealthCase{
                          "schema_without_node_root", {kSchemaFinding}, std::nullopt, false, false, u"flutter"_s},
                      HealthCase{"repair_running", {kRouteFinding}, std::nullopt, true, false, std::nullopt},
                      HealthCase{"repair_settled", {kRouteFinding}, std::nullopt, false, true, std::nullopt}),
    CaseName());

// What happens to the checked run while the checks run.
struct EndedCheckCase {
    std::string name;
    std::function<void(RepairActionsTest &, QPointer<RunControl> &)> meanwhile;

    // GoogleTest finds this function through the type of its argument. Without it a failing case
    // would be printed as the raw bytes of the structure.
    friend void PrintTo(const EndedCheckCase &c, std::ostream *out) { *out << c.name; }
};

class HealthCheckOfAnEndedRunTest : public RepairActionsTest, public ::testing::WithParamInterface<EndedCheckCase>
{
};

// The checks belong to the run that succeeded: once it is stopped, taken over or gone, neither
// their lines nor their report, nor a repair, land anywhere.
TEST_P(HealthCheckOfAnEndedRunTest, NeitherTheLinesNorTheReportLand)
{
    // A line, a repairable finding, a node root and a scripted loop are all in place, so for a run
    // that goes on there would be terminal output, a report and a repair. Their absence below is
    // then due to the run's end alone.
    world.agents.healthLines = {u"[health] ✓ DB config + API probes look healthy"_s};
    world.agents.healthFindings = {kRouteFinding};
    world.files.nodeRoot = u"/home/user/QEL-Projects/p1"_s;
    scriptLoop({dartIssue(kDartError)});
    QPointer<RunControl> run = runActions.beginRun(gate.beginWork(), u"Next.js"_s);
    const RunEnd end(run);
    world.agents.duringHealth = [this, &run] { GetParam().meanwhile(*this, run); };
    world.calls.clear();

    awaitTask(repair.runProjectHealthChecks(run));

    // The one call left is the start of the check itself, recorded before the hook ended the run.
    EXPECT_EQ(world.calls, QStringList{u"agents.health(/home/user/QEL-Projects/p1)"_s});
    EXPECT_TRUE(world.terminal.lines.isEmpty());
    EXPECT_TRUE(world.chat.assistantLines.isEmpty());
    EXPECT_FALSE(state.fixVerifyRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HealthCheckOfAnEndedRunTest,
    ::testing::Values(
        // What Stop all does to the runs it finds.
        EndedCheckCase{"stopped", [](RepairActionsTest &t, QPointer<RunControl> &) { t.gate.requestCancel(); }},
        EndedCheckCase{"a_newer_run_took_the_session",
                       [](RepairActionsTest &t, QPointer<RunControl> &) {
                           t.newer = t.runActions.beginRun(t.gate.beginWork(), std::nullopt);
                       }},
        EndedCheckCase{"the_run_is_gone", [](RepairActionsTest &, QPointer<RunControl> &run) { delete run.data(); }}),
    CaseName());

TEST(RepairableFindings, RouteFailuresAndThePrismaSchemaOnly)
{
    // The missing DATABASE_URL finding mentions APIs and the placeholder one mentions a setting,
    // yet neither may pass, so the word API alone is not enough to be repairable.
    const QStringList findings = {kDatabaseFinding,
                                  kRouteFinding,
                                  u"DATABASE_URL looks like a placeholder in .env"_s,
                                  kSchemaFinding,
                                  u"The PRISMA SCHEMA is stale"_s,
                                  u"route returned 503"_s};
    // The four findings kept stay in their order. The schema is recognised in capitals as well,
    // and a route by its failure status even without the word API in front.
    EXPECT_EQ(RepairActions::repairableFindings(findings),
              (QStringList{kRouteFinding, kSchemaFinding, u"The PRISMA SCHEMA is stale"_s, u"route returned 503"_s}));
    // Bare, a finding is no error line the classifier keeps.
    EXPECT_TRUE(ClassifyAgent::classify(FrameworkKind::NextJs, {kRouteFinding}, {}).isEmpty());
    EXPECT_TRUE(ClassifyAgent::classify(FrameworkKind::Flutter, {kSchemaFinding}, {}).isEmpty());
}

} // namespace
