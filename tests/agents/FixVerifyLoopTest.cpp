/*
 * Runs the classify, fix and validate loop against scripted callbacks and checks the outcome, the
 * progress lines and the exact calls it made. A test fills the shared Script, agentsOf wraps it
 * into the loop's callbacks, the loop is awaited to its end, and the test then reads the Outcome
 * next to the recorded calls. The script must be filled before the run, because answers are taken
 * from the front of its lists while the loop asks for them. Expected issues mostly come from the
 * real classifier and repair ordering, so the tests pin the loop's decisions. The last tests call
 * the fingerprint functions directly, without a loop.
 */
#include "AgentTestSupport.h"

#include "agents/AgentCancelGate.h"
#include "agents/ClassifyAgent.h"
#include "agents/FixVerifyLoop.h"

#include "support/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Category = IssueCategory;
using Kind = FrameworkKind;
using Outcome = FixVerifyLoop::Outcome;
using Validation = FrameworkValidator::Result;

// Classifies as Dart, a category whose clean check is followed by a full verification, so a
// successful run with it makes two validation calls.
const QString kDartError = u"lib/main.dart:3:1: Error: Expected ';' after this."_s;
// Classifies as Signing, where one clean validation ends the run; tests use it when no second
// verification should follow.
const QString kSigningError = u"error: Signing for \"Runner\" requires a development team."_s;

Validation clean()
{
    return {true, {}, {u"No issues found!"_s}, ValidationMode::QuickAnalyze, Kind::Flutter};
}

// Without logs the errors serve as the output too. So failing({x}) carries x in both lists,
// failing({}, {y}) is a failure with output but no errors, and failing({}, {}) has neither; the
// loop treats these three differently.
Validation failing(const QStringList &errors, const QStringList &logs = {})
{
    return {false, errors, logs.isEmpty() ? errors : logs, ValidationMode::QuickAnalyze, Kind::Flutter};
}

// The caller's steps, scripted: each fix and validation answers the next scripted value (a fix
// that changed the project and a clean validation when the script has run out) after a turn of
// the event loop, and every call is recorded.
struct Script {
    // The arguments of one fix call, kept by value so they can be compared after the run: the
    // issue chosen for this call, and the whole list the loop held at that moment, which shows its
    // rotation.
    struct FixCall {
        int index = 0;
        int total = 0;
        FrameworkIssue issue;
        QList<FrameworkIssue> issues;
        QStringList logs;
    };

    // Answers are removed as they are used, so a test that wants to compare call counts with the
    // script's length needs its own copy, as UnchangedFixTest has in its parameter.
    QList<bool> fixes;
    QList<Validation> validations;
    // Both hooks run inside the step, after the call is recorded and before its answer is taken. A
    // stop requested here therefore arrives while the loop is waiting for that step.
    std::function<void()> duringFix;
    std::function<void()> duringValidation;

    QList<FixCall> fixCalls;
    // A category stands for the check made after fixing an issue of that category, nullopt for the
    // full verification.
    QList<std::optional<Category>> validateCalls;
    QStringList progress;
};

// Parameters are taken by value because a coroutine keeps them in its own frame; references could
// dangle once the body is suspended.
QCoro::Task<bool> scriptedFix(std::shared_ptr<Script> script, Script::FixCall call)
{
    // A real suspension, even of zero length, makes the loop resume from the event loop instead of
    // getting its answer within the call.
    co_await QCoro::sleepFor(0ms);
    script->fixCalls.append(call);
    if (script->duringFix)
        script->duringFix();
    co_return script->fixes.isEmpty() ? true : script->fixes.takeFirst();
}

// Works like scriptedFix, but an exhausted script answers with a clean result. A test that expects
// failure to the end must therefore script each validation that will be asked for.
QCoro::Task<Validation> scriptedValidation(std::shared_ptr<Script> script, std::optional<Category> category)
{
    co_await QCoro::sleepFor(0ms);
    script->validateCalls.append(category);
    if (script->duringValidation)
        script->duringValidation();
    co_return script->validations.isEmpty() ? clean() : script->validations.takeFirst();
}

FixVerifyLoop::Agents agentsOf(const std::shared_ptr<Script> &script)
{
    // The initialisers are positional: fix, validate, progress. The lambdas are plain functions
    // that hand a copy of the shared pointer to the coroutine, so a suspended step doesn't depend
    // on the lambda's captures still existing.
    return {
        [script](int index, int total, FrameworkIssue issue, QList<FrameworkIssue> issues, QStringList logs) {
            return scriptedFix(script, {index, total, std::move(issue), std::move(issues), std::move(logs)});
        },
        [script](std::optional<Category> category) { return scriptedValidation(script, category); },
        [script](const QString &line) { script->progress.append(line); },
    };
}

// Gives the text form that Outcome::remaining holds. The order is kept, so comparing the two also
// checks the order of the open issues.
QStringList displayOf(const QList<FrameworkIssue> &issues)
{
    QStringList lines;
    for (const FrameworkIssue &issue : issues)
        lines.append(issue.display());
    return lines;
}

// Distinct Dart compile errors, one per file.
QStringList dartErrors(int count)
{
    // For i = 0 this gives lib/screen_0.dart:1:5, for i = 1 lib/screen_1.dart:2:5. Path and line
    // both differ, so the errors remain separate issues.
    QStringList errors;
    for (int i = 0; i < count; ++i)
        errors.append(u"lib/screen_%1.dart:%2:5: Error: Expected ';' after this."_s.arg(i).arg(i + 1));
    return errors;
}

// The bare messages, without the category tag of the display text, so they can be fed back in as a
// tool's error lines and classified again.
QStringList messagesOf(const QList<FrameworkIssue> &issues)
{
    QStringList lines;
    for (const FrameworkIssue &issue : issues)
        lines.append(issue.message);
    return lines;
}

// The lines with the first one moved to the end, that many times.
QStringList rotated(QStringList lines, int times)
{
    // With a, b, c, one turn gives b, c, a and two give c, a, b. The list must not be empty when
    // times is above zero, since takeFirst needs an element.
    for (int i = 0; i < times; ++i)
        lines.append(lines.takeFirst());
    return lines;
}

// GoogleTest builds a new fixture for each test, so the script and the stop switch start fresh and
// nothing carries over between tests.
class FixVerifyLoopTest : public ::testing::Test
{
protected:
    // The errors are passed as the logs too, and the evidence argument keeps its default; tests
    // about a failed run call runWithAgents themselves. Four cycles are more than the repeat
    // limits of two and three, so a stuck loop stops before its budget does.
    Outcome run(const QStringList &errors, int maxCycles = 4, Kind kind = Kind::Flutter,
                const QList<EditorIssue> &editorIssues = {})
    {
        // The temporary agents live until the end of this full expression, so they outlast the
        // awaited run.
        return awaitTask(
            FixVerifyLoop::runWithAgents(maxCycles, kind, errors, errors, editorIssues, agentsOf(script), stopSwitch));
    }

    // Applies the real classifier with the same lines as errors and logs, as run does, so expected
    // texts follow the classifier's wording.
    QList<FrameworkIssue> classified(const QStringList &errors) const
    {
        return ClassifyAgent::classify(Kind::Flutter, errors, errors);
    }

    // Three validations that each report the build's issues in the order the loop holds them
    // after its rotations; returns the repair order of the issues.
    QStringList failRotatingThrice(const QStringList &errors)
    {
        // Fingerprints depend on order, so a repeat only counts if the validation lists the issues
        // as the loop holds them. The loop starts with the repair order and moves the first issue
        // to the end after the first and the second repeat, hence zero, one and two turns.
        const QStringList order = messagesOf(RootCauseEngine::repairOrder(classified(errors)));
        script->validations = {failing(order), failing(rotated(order, 1)), failing(rotated(order, 2))};
        return order;
    }

    // Shared with the callbacks, which write the records that the test reads after the run.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    AgentCancelGate stopSwitch;
};

TEST_F(FixVerifyLoopTest, NothingClassifiableIsCleanWithoutAnyStep)
{
    // With the default evidence, output without a recognised issue means there is nothing to do.
    // The same kind of input marked as a failed run is handled differently in the next test.
    const Outcome outcome = run({u"Resolving dependencies..."_s});

    EXPECT_EQ(outcome, (Outcome{true, 0, 0, {}, u"Clean — nothing to fix."_s}));
    EXPECT_EQ(script->progress, QStringList{u"ClassifyAgent: no blocking Flutter issues — already clean."_s});
    EXPECT_TRUE(script->fixCalls.isEmpty());
    EXPECT_TRUE(script->validateCalls.isEmpty());
}

TEST_F(FixVerifyLoopTest, AFailedRunWhoseOutputClassifiesToNothingIsOneIssueQuotingItsLastErrors)
{
    script->validations = {failing({}, {u"..."_s})};
    // The expected message leaves out the progress line at the top and the blank entry, and joins
    // the other three lines with newlines in their original order.
    const QStringList errors{u"Resolving dependencies..."_s, u"something went sideways"_s, u"   "_s,
                             u"the tool gave up"_s, u"exit 1"_s};

    const Outcome outcome = awaitTask(FixVerifyLoop::runWithAgents(
        4, Kind::Flutter, errors, errors, {}, agentsOf(script), stopSwitch, FixVerifyLoop::Evidence::FailedRun));

    // ASSERT, not EXPECT: first() on an empty list is invalid, so the test has to end here if no
    // fix was asked for.
    ASSERT_FALSE(script->fixCalls.isEmpty());
    EXPECT_EQ(
        script->fixCalls.first().issue,
        FrameworkIssue::make(Category::Unknown, Kind::Flutter, u"something went sideways\nthe tool gave up\nexit 1"_s));
    EXPECT_NE(outcome.summary, u"Clean — nothing to fix."_s);
}

// A validation that finds the toolchain gone (a fix cannot bring it back) ends the run there: no
// further fix, with the tool's own words and how to get it as the summary.
TEST_F(FixVerifyLoopTest, AValidationThatFindsAToolMissingEndsTheRunWithoutAnotherFix)
{
    const QString missing = u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s;
    // The second answer is there to spare: a loop that went on would find it and record a second
    // call, which the size checks below would catch.
    script->fixes = {true, true};
    script->validations = {failing({missing})};

    const Outcome outcome = run({kDartError});

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(script->fixCalls.size(), 1);
    EXPECT_EQ(script->validateCalls.size(), 1);
    EXPECT_EQ(outcome.remaining, QStringList{missing});
    EXPECT_TRUE(outcome.summary.startsWith(missing)) << outcome.summary.toStdString();
    EXPECT_TRUE(outcome.summary.contains(u"docs.flutter.dev"_s)) << outcome.summary.toStdString();
}

TEST_F(FixVerifyLoopTest, AFailedRunWithoutAnyOutputIsStillAFailure)
{
    // Neither errors nor logs exist to quote, so the issue falls back to a fixed message. The
    // FailedRun evidence is what keeps the empty input from counting as clean.
    script->validations = {failing({}, {})};

    const Outcome outcome = awaitTask(FixVerifyLoop::runWithAgents(1, Kind::Flutter, {}, {}, {}, agentsOf(script),
                                                                   stopSwitch, FixVerifyLoop::Evidence::FailedRun));

    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(script->fixCalls.size(), 1);
    EXPECT_EQ(script->fixCalls.first().issue.message, u"Build failed — see Output logs"_s);
}

TEST_F(FixVerifyLoopTest, CleanValidationOfACategoryThatNeedsNoQuickCheckEndsAtOnce)
{
    script->fixes = {true};

    const Outcome outcome = run({kSigningError});

    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 1);
    EXPECT_EQ(outcome.fixedCount, 1);
    EXPECT_TRUE(outcome.remaining.isEmpty());
    EXPECT_EQ(outcome.summary, u"✓ Flutter project clean with no blocking issues.\n\n## What I fixed\n"
                               "- Completed 1 targeted fix(es) across 1 classify→fix→validate cycle(s)\n\n## Why\n"
                               "- ValidateAgent used fast analyze mid-loop, then one final full verify for Flutter"_s);
    // One entry and no nullopt: the clean Signing check was enough and no full verification
    // followed.
    EXPECT_EQ(script->validateCalls, QList<std::optional<Category>>{Category::Signing});
    ASSERT_EQ(script->fixCalls.size(), 1);
    // The index counts from zero while the total is a count, so the only issue is 0 of 1.
    EXPECT_EQ(script->fixCalls.first().index, 0);
    EXPECT_EQ(script->fixCalls.first().total, 1);
    EXPECT_EQ(script->fixCalls.first().logs, QStringList{kSigningError});
    // Guards at(1) and the slice of the last two lines below against a list that is too short.
    ASSERT_GE(script->progress.size(), 4);
    EXPECT_EQ(script->progress.first(),
              u"Qel agents · Flutter: 1 typed issue(s). Classify → Root cause → Plan → Fix → Validate…"_s);
    EXPECT_TRUE(script->progress.at(1).startsWith(u"ROOT CAUSE ANALYSIS — 1 reported issue(s)"_s));
    EXPECT_EQ(script->progress.mid(script->progress.size() - 2),
              (QStringList{u"FixAgent applied patch — ValidateAgent running…"_s,
                           u"✓ ValidateAgent passed — Flutter is clean."_s}));
}

TEST_F(FixVerifyLoopTest, CleanQuickAnalysisLeadsToExactlyOneFullVerification)
{
    // Nothing is scripted, so the fix reports a change and both validations are clean.
    const Outcome outcome = run({kDartError});

    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.fixedCount, 1);
    EXPECT_EQ(script->validateCalls, (QList<std::optional<Category>>{Category::Dart, std::nullopt}));
    EXPECT_TRUE(script->progress.contains(u"FixAgent applied patch — ValidateAgent running…"_s));
    EXPECT_EQ(script->progress.mid(script->progress.size() - 2),
              (QStringList{u"ValidateAgent: analyze clean — final full verify (once)…"_s,
                           u"✓ ValidateAgent passed — Flutter is clean."_s}));
}

TEST_F(FixVerifyLoopTest, FailedFullVerificationWithoutOutputBecomesTheGeneralIssue)
{
    // The first answer goes to the quick check, the second to the full verification. The third
    // validation, after the second fix, finds the list empty and is clean.
    script->validations = {clean(), failing({}, {u"..."_s})};

    const Outcome outcome = run({kDartError});

    ASSERT_EQ(script->fixCalls.size(), 2);
    const FrameworkIssue general = script->fixCalls.at(1).issue;
    EXPECT_EQ(general,
              FrameworkIssue::make(Category::Unknown, Kind::Flutter, u"Full verify failed after analyze was clean"_s));
    // The general issue is the only one in the list now; the Dart issue is gone because its quick
    // check was clean.
    EXPECT_EQ(script->fixCalls.at(1).total, 1);
    // The general issue prefers no quick check: its clean validation ends the run.
    EXPECT_EQ(script->validateCalls, (QList<std::optional<Category>>{Category::Dart, std::nullopt, Category::Unknown}));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 2);
}

TEST_F(FixVerifyLoopTest, FailedValidationThatClassifiesToNothingIsConfirmedNextCycle)
{
    script->fixes = {true};
    // The failure has output but no errors, so no issue is left to fix. The second cycle then
    // makes only a full verification, which gives two cycles but one fix. A failure that does
    // carry an error line becomes a general issue instead.
    script->validations = {failing({}, {u"..."_s}), clean()};

    const Outcome outcome = run({kSigningError});

    EXPECT_EQ(outcome, (Outcome{true,
                                2,
                                1,
                                {},
                                u"✓ Flutter clean after 1 fix(es) and 2 agent cycle(s).\n\n## What I fixed\n"
                                "- ClassifyAgent → FixAgent → ValidateAgent until zero blocking issues\n\n## Why\n"
                                "- Each issue was fixed alone and re-validated with the correct local toolchain"_s,
                                true}));
    EXPECT_TRUE(script->progress.contains(u"ValidateAgent: confirming clean build…"_s));
    EXPECT_EQ(script->validateCalls, (QList<std::optional<Category>>{Category::Signing, std::nullopt}));
    EXPECT_EQ(script->fixCalls.size(), 1);
}

TEST_F(FixVerifyLoopTest, SameSingleIssueTwiceIsStuckAtTheLimitOfTwo)
{
    script->fixes = {true, true};
    // Both validations repeat the issue the run began with, so the count goes to 1/2 and then 2/2.
    // A single issue has no other to rotate to, and the loop stops after two of its four cycles.
    script->validations = {failing({kDartError}), failing({kDartError})};

    const Outcome outcome = run({kDartError});

    const QList<FrameworkIssue> open = classified({kDartError});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 2);
    // Both fixes changed files, so both count although the issue is still there; fixedCount counts
    // changes made, not issues cleared.
    EXPECT_EQ(outcome.fixedCount, 2);
    EXPECT_EQ(outcome.remaining, displayOf(open));
    EXPECT_EQ(outcome.summary,
              u"Repair stopped after 2 cycles — 1 Flutter issue(s) remain.\n\nRemaining:\n1. [Dart compile] "_s
                  + open.first().message
                  + u"\n\n## What I fixed\n- 2 fix(es) changed the project's files; ValidateAgent still failing on the "
                    "same fingerprint"
                    "\n\n## Why\n- Same issue 2× after local heal — root cause was not cleared on disk (e.g. "
                    "Pods/Flutter still missing). Install CocoaPods / Xcode tools if needed, then rebuild."_s);
    EXPECT_TRUE(script->progress.contains(u"Same root cause after heal (1/2) — not rotating (would loop forever)…"_s));
    EXPECT_EQ(script->progress.mid(script->progress.size() - 2),
              (QStringList{u"Same root cause after heal (2/2) — not rotating (would loop forever)…"_s,
                           u"Stuck on the same root cause — stopping (no fake “fixed” claims)."_s}));
}

// Only a fix that changed a file counts: in the numbers, the progress lines and the summary.
TEST_F(FixVerifyLoopTest, FixesThatChangedNothingAreNeverCalledFixes)
{
    script->fixes = {false};
    // These answers stay unused, because the loop ends at the fix that changed nothing, before a
    // validation starts.
    script->validations = {failing({kDartError}), failing({kDartError})};

    const Outcome outcome = run({kDartError});

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.fixedCount, 0);
    EXPECT_TRUE(outcome.summary.contains(u"## What I fixed\n- No fix changed a file"_s))
        << outcome.summary.toStdString();
    EXPECT_TRUE(script->progress.filter(u"FixAgent applied patch"_s).isEmpty());
    EXPECT_EQ(script->progress.filter(u"FixAgent made no file changes"_s).size(), 1);
}

// One run of the loop: the scripted answers, then the expected cycle and fix counts. There is one
// validation fewer than there are fixes, since the last fix is not checked.
struct UnchangedCase {
    std::string name;
    QList<bool> fixes; // the last one changes no file
    QList<Validation> validations;
    int cycles;
    int fixed;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UnchangedFixTest : public FixVerifyLoopTest, public ::testing::WithParamInterface<UnchangedCase>
{
};

// The same files would fail the same way: the loop ends at the fix that changed nothing, checks
// nothing again and says why, however many cycles its budget had left.
TEST_P(UnchangedFixTest, AFixThatChangesNoFileEndsTheLoopWithoutAnotherCheck)
{
    const UnchangedCase &c = GetParam();
    script->fixes = c.fixes;
    script->validations = c.validations;

    const Outcome outcome = run({kDartError});

    const QList<FrameworkIssue> open = classified({kDartError});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.cycles, c.cycles);
    EXPECT_EQ(outcome.fixedCount, c.fixed);
    // Compared with the parameter's list, because the script's own list has been emptied by the
    // run.
    EXPECT_EQ(script->fixCalls.size(), c.fixes.size());
    EXPECT_EQ(script->validateCalls.size(), c.fixes.size() - 1) << "a fix that changed nothing was checked";
    EXPECT_EQ(outcome.remaining, displayOf(open));
    // arg applies to the literal alone, before the message is appended, so a percent sign in the
    // message can't be taken for a placeholder.
    EXPECT_TRUE(outcome.summary.startsWith(
        u"Repair stopped after %1 cycle(s): the fix for [Dart compile] changed no file, so nothing was checked "
        "again. 1 issue(s) remain:\n\n1. [Dart compile] "_s.arg(c.cycles)
        + open.first().message))
        << outcome.summary.toStdString();
    EXPECT_EQ(script->progress.last(), u"FixAgent made no file changes — stopping: checking the same files again would "
                                       "only repeat the failure."_s);
}

// In the second case the first fix changes a file, its check fails with the same error, and the
// second fix changes nothing: two cycles, one counted fix and one validation.
INSTANTIATE_TEST_SUITE_P(Fixes, UnchangedFixTest,
                         ::testing::Values(UnchangedCase{"first_fix", {false}, {}, 1, 0},
                                           UnchangedCase{
                                               "after_one_that_changed", {true, false}, {failing({kDartError})}, 2, 1}),
                         CaseName());

// A loop left with nothing to choose before its budget is spent names the cycles it ran.
TEST_F(FixVerifyLoopTest, ALoopThatEndsBeforeItsBudgetNamesTheCyclesItRan)
{
    const QString busy = u"Run pipeline busy — validation not run"_s;
    script->fixes = {true};
    // The line is no recognised build error, but it is reported as an error, so it becomes a
    // general issue for cycle two. That cycle's check fails the same way and the run ends with two
    // of four cycles used, which is why the summary must not speak of a spent budget.
    script->validations = {failing({busy}), failing({busy})};

    const Outcome outcome = run({kSigningError});

    EXPECT_EQ(outcome.cycles, 2);
    EXPECT_EQ(outcome.summary, u"Repair stopped after 2 cycle(s). 1 issue(s) remain:\n\n1. [General] "_s + busy);
}

TEST_F(FixVerifyLoopTest, SeveralIssuesRotateAndAreStuckAtTheLimitOfThree)
{
    const QStringList errors = dartErrors(3);
    const QStringList order = failRotatingThrice(errors);
    ASSERT_EQ(order.size(), 3);

    const Outcome outcome = run(errors);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 3);
    ASSERT_EQ(script->fixCalls.size(), 3);
    // The second fix sees the list turned once: the issue tried first has moved to the end and the
    // next one is at the front.
    EXPECT_EQ(displayOf(script->fixCalls.at(1).issues), displayOf(classified(rotated(order, 1))));
    EXPECT_EQ(displayOf(script->fixCalls.at(2).issues), displayOf(classified(rotated(order, 2))));
    EXPECT_TRUE(script->progress.contains(u"Same failure fingerprint (1/3) — rotating to next issue…"_s));
    EXPECT_TRUE(script->progress.contains(u"Same failure fingerprint (2/3) — rotating to next issue…"_s));
    EXPECT_TRUE(script->progress.contains(u"Same failure fingerprint (3/3) — rotating to next issue…"_s));
    // Two turns, not three: the third repeat reaches the limit and ends the run with the list as
    // the third fix saw it.
    EXPECT_EQ(outcome.remaining, displayOf(classified(rotated(order, 2))));
    EXPECT_TRUE(outcome.summary.startsWith(u"Repair stopped after 3 cycles — 3 Flutter issue(s) remain."_s));
    EXPECT_TRUE(outcome.summary.contains(u"- Same issue 3× after local heal"_s));
}

TEST_F(FixVerifyLoopTest, ChangedFingerprintStartsTheRepeatCountAgain)
{
    const QString other = u"lib/other.dart:9:2: Error: Expected ';' after this."_s;
    // Against the issue held before each check these are: same (1/2), changed, same (1/2),
    // changed. The count restarts at each change, so 1/2 appears twice, 2/2 is never reached and
    // all four cycles are used.
    script->validations = {failing({kDartError}), failing({other}), failing({other}), failing({kDartError})};

    const Outcome outcome = run({kDartError});

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 4);
    EXPECT_EQ(script->progress.filter(u"Same root cause after heal (1/2)"_s).size(), 2);
    EXPECT_TRUE(script->progress.filter(u"(2/2)"_s).isEmpty());
    EXPECT_TRUE(script->progress.contains(u"ValidateAgent: 0 cleared, 1 left across 1 root cause(s). Next "
                                          "[Dart compile]: "_s
                                          + classified({other}).first().message));
    // The budget is spent: the final report lists what is still open.
    const QList<FrameworkIssue> open = classified({kDartError});
    EXPECT_EQ(outcome.remaining, displayOf(open));
    EXPECT_EQ(outcome.summary,
              u"Repair budget reached (4 cycles). 1 issue(s) remain:\n\n1. [Dart compile] "_s + open.first().message);
}

TEST_F(FixVerifyLoopTest, BudgetOfZeroReportsTheRepairOrderedIssues)
{
    const QStringList errors = dartErrors(2);

    const Outcome outcome = run(errors, 0);

    // With no cycle to run, the final report classifies the repair-ordered messages once more,
    // with the original lines as logs. The expectation takes the same two steps, since the second
    // pass might affect the result.
    const QList<FrameworkIssue> open =
        ClassifyAgent::classify(Kind::Flutter, messagesOf(RootCauseEngine::repairOrder(classified(errors))), errors);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 0);
    EXPECT_EQ(outcome.fixedCount, 0);
    EXPECT_EQ(outcome.remaining, displayOf(open));
    EXPECT_TRUE(script->fixCalls.isEmpty());
    EXPECT_TRUE(script->validateCalls.isEmpty());
}

TEST_F(FixVerifyLoopTest, FinalReportWhoseIssuesNoLongerClassifyIsClean)
{
    // An editor error counts in the first classification only; as an error line of its own it
    // is no build error.
    const QList<EditorIssue> editor{EditorIssue::make(u"lib/main.dart"_s, 4, u"Unbalanced braces"_s)};

    // The editor issue is the only input. The summary differs from the one for a run with nothing
    // to fix, which shows that the loop got past its first classification before reporting clean.
    const Outcome outcome = run({}, 0, Kind::Flutter, editor);

    EXPECT_EQ(outcome, (Outcome{true, 0, 0, {}, u"✓ Flutter clean."_s}));
}

TEST_F(FixVerifyLoopTest, StopBeforeTheFirstCycleCancelsWithTheOrderedIssues)
{
    // The stop is already set when the loop starts, so no cycle is counted and the open issues are
    // the first classification in repair order.
    stopSwitch.requestCancel();
    const QStringList errors = dartErrors(2);

    const Outcome outcome = run(errors);

    EXPECT_EQ(outcome, (Outcome{false, 0, 0, displayOf(RootCauseEngine::repairOrder(classified(errors))),
                                u"Cancelled — all agents stopped by user."_s}));
    EXPECT_EQ(script->progress.last(), u"Stopped by user — cancelling all agents."_s);
    EXPECT_TRUE(script->validateCalls.isEmpty());
}

TEST_F(FixVerifyLoopTest, StopDuringAFixStartsNoValidation)
{
    script->fixes = {true};
    script->duringFix = [this] { stopSwitch.requestCancel(); };

    const Outcome outcome = run({kDartError});

    // The fix had finished when the stop was noticed, so its cycle and its change still count, and
    // the issue stays open because nothing checked it.
    EXPECT_EQ(outcome, (Outcome{false, 1, 1, displayOf(classified({kDartError})),
                                u"Cancelled — all agents stopped by user."_s}));
    EXPECT_TRUE(script->validateCalls.isEmpty());
    EXPECT_EQ(script->progress.last(), u"Stopped by user — cancelling all agents."_s);
}

TEST_F(FixVerifyLoopTest, StopDuringTheQuickAnalysisStartsNoFullVerification)
{
    // The hook fires in the first validation, which still answers clean. The loop announces the
    // full verification, then notices the stop and doesn't start it, so the Dart check is the only
    // recorded call.
    script->duringValidation = [this] { stopSwitch.requestCancel(); };

    const Outcome outcome = run({kDartError});

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.summary, u"Cancelled — all agents stopped by user."_s);
    EXPECT_EQ(script->validateCalls, QList<std::optional<Category>>{Category::Dart});
    EXPECT_EQ(script->progress.mid(script->progress.size() - 2),
              (QStringList{u"ValidateAgent: analyze clean — final full verify (once)…"_s,
                           u"Stopped by user — cancelling all agents."_s}));
}

TEST_F(FixVerifyLoopTest, StopDuringAValidationEndsAtTheNextCycle)
{
    // A different error keeps the loop going after the check. The stop is noticed before the
    // second cycle is counted, so cycles stays at one.
    script->validations = {failing({u"lib/other.dart:9:2: Error: Expected ';' after this."_s})};
    script->duringValidation = [this] { stopSwitch.requestCancel(); };

    const Outcome outcome = run({kDartError});

    EXPECT_EQ(outcome.cycles, 1);
    EXPECT_EQ(outcome.summary, u"Cancelled — all agents stopped by user."_s);
    EXPECT_EQ(script->validateCalls.size(), 1);
}

TEST_F(FixVerifyLoopTest, FailedValidationIsNeverReportedCleanWhenItsOutputClassifiesToNothing)
{
    const QString busy = u"Run pipeline busy — validation not run"_s;
    // The test relies on the classifier not recognising this line. If that changes, the run would
    // no longer reach the case meant here, so the assertion stops it first.
    ASSERT_TRUE(ClassifyAgent::classify(Kind::Flutter, {busy}, {busy}).isEmpty());
    script->validations = {failing({busy}), failing({busy})};

    const Outcome outcome = run({kSigningError}, 2);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.cycles, 2);
    const FrameworkIssue general = FrameworkIssue::make(Category::Unknown, Kind::Flutter, busy);
    EXPECT_EQ(outcome.remaining, QStringList{general.display()});
    EXPECT_EQ(outcome.summary, u"Repair budget reached (2 cycles). 1 issue(s) remain:\n\n1. [General] "_s + busy);
}

TEST_F(FixVerifyLoopTest, LongMessagesAreCutInTheCycleAndNextLines)
{
    // At 300 characters the tail makes both messages longer than either cut, 220 in the cycle line
    // and 160 in the line about the next issue.
    const QString tail = QString(300, u'x');
    const QString first = u"lib/a.dart:1:1: Error: "_s + tail;
    const QString second = u"lib/b.dart:2:2: Error: "_s + tail;
    // The other file changes the fingerprint, which makes the loop write the line about the next
    // issue instead of the one about a repeat.
    script->validations = {failing({second})};

    run({first}, 1);

    // value(0) gives an empty string when no line matches, so a missing line fails a check instead
    // of reading past the end.
    const QString cycleLine = script->progress.filter(u"Cycle 1/1 · FixAgent [Dart compile] ("_s).value(0);
    ASSERT_FALSE(cycleLine.isEmpty());
    EXPECT_TRUE(cycleLine.endsWith(u"open):\n• "_s + classified({first}).first().message.left(220)));
    const QString nextLine = script->progress.filter(u"ValidateAgent: 0 cleared"_s).value(0);
    EXPECT_TRUE(nextLine.endsWith(u"[Dart compile]: "_s + classified({second}).first().message.left(160)));
}

TEST_F(FixVerifyLoopTest, SummariesListTwelveIssuesWhileRemainingHoldsThemAll)
{
    const QStringList errors = dartErrors(14);
    // This call also scripts the three failing validations, so it has to come before run.
    ASSERT_EQ(failRotatingThrice(errors).size(), 14);

    const Outcome outcome = run(errors);

    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.remaining.size(), 14);
    EXPECT_TRUE(outcome.summary.contains(u"\n12. [Dart compile] "_s));
    EXPECT_FALSE(outcome.summary.contains(u"\n13. "_s));
}

struct FingerprintCase {
    std::string name;
    QStringList a;
    QStringList b;
    bool equal;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FingerprintCase; a failure then prints the case's name.
void PrintTo(const FingerprintCase &c, std::ostream *out)
{
    *out << c.name;
}

class FingerprintTest : public ::testing::TestWithParam<FingerprintCase>
{
};

TEST_P(FingerprintTest, IgnoresCaseBlanksAndWhatLiesBeyondItsBounds)
{
    // Only equality is compared here, so these cases hold whatever the exact text of a fingerprint
    // is.
    const FingerprintCase &c = GetParam();
    EXPECT_EQ(FixVerifyLoop::fingerprint(c.a) == FixVerifyLoop::fingerprint(c.b), c.equal);
}

// Exactly 160 characters: one appended character lies just outside the bound, while left(159) plus
// one puts the difference at the last position that still counts.
const QString kLong = QString(160, u'a');
// One more than the eight lines that count, so replacing the ninth leaves the fingerprint
// unchanged.
const QStringList kNine{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s};

INSTANTIATE_TEST_SUITE_P(
    Rules, FingerprintTest,
    ::testing::Values(FingerprintCase{"LetterCase", {u"Error A"_s}, {u"error a"_s}, true},
                      FingerprintCase{"Blanks", {u"  error a\n"_s}, {u"error a"_s}, true},
                      FingerprintCase{"Beyond160", {kLong + u"x"_s}, {kLong + u"y"_s}, true},
                      FingerprintCase{"Within160", {kLong.left(159) + u"x"_s}, {kLong.left(159) + u"y"_s}, false},
                      FingerprintCase{"BeyondEight", kNine, kNine.first(8) + QStringList{u"other"_s}, true},
                      FingerprintCase{"Order", {u"a"_s, u"b"_s}, {u"b"_s, u"a"_s}, false}),
    CaseName());

TEST(FixVerifyLoopFingerprintTest, JoinsTheCutLinesWithBars)
{
    // No lines give an empty string. In the next check each line is trimmed and lowercased, and
    // the bar stands only between lines, not at the end.
    EXPECT_EQ(FixVerifyLoop::fingerprint({}), QString());
    EXPECT_EQ(FixVerifyLoop::fingerprint({u" A "_s, u"B"_s}), u"a|b"_s);
    // Issues are compared by tag, location and message together, so the same message in another
    // file or line gives another fingerprint. The second issue has no file, and its entry goes
    // straight from the tag to the message.
    const QList<FrameworkIssue> issues{issue(Category::Dart, u"X"_s, u"lib/a.dart"_s, 2),
                                       issue(Category::Unknown, u"Y"_s)};
    EXPECT_EQ(FixVerifyLoop::fingerprintIssues(issues), u"[dart compile] lib/a.dart:2 — x|[general] y"_s);
}

} // namespace
