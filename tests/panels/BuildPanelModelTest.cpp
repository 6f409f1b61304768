/*
 * Checks BuildPanelModel::make(), which turns one Input into the title, status, facts, steps and
 * button states a build panel shows, with no widget involved. Every Input starts from
 * freshWorkspace(), and each test sets only the fields it studies, so a difference in the result
 * comes from those. Tables of cases cover the title, the facts, the buttons and the look of a
 * step; the step's icon and tone come from static functions and need no Input.
 */
#include "workspace/panels/BuildPanelModel.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using Fact = BuildPanelModel::Fact;
using Input = BuildPanelModel::Input;

// Only the three labels are named; the remaining fields keep their defaults, which stand for a
// workspace where nothing has run yet.
Input freshWorkspace()
{
    return {.frameworkLabel = u"Flutter"_s, .runtimeLabel = u"Dart"_s, .packageManagerLabel = u"pub"_s};
}

TEST(BuildPanelModelTest, ANewWorkspaceShowsTheBareTitleTheFactsOfAFlutterRunAndTheHint)
{
    const BuildPanelModel model = BuildPanelModel::make(freshWorkspace());
    EXPECT_EQ(model.title, u"BUILD"_s);
    // The label and its trailing space stay even when there is no status to put after them.
    EXPECT_EQ(model.status, u"Status: "_s);
    // The lists are compared in order, so moving a row breaks this test as much as changing its
    // text.
    const QList<Fact> facts{{u"Framework"_s, u"Flutter"_s},
                            {u"Runtime"_s, u"Dart"_s},
                            {u"Package manager"_s, u"pub"_s},
                            {u"Elapsed"_s, u"—"_s}};
    EXPECT_EQ(model.facts, facts);
    EXPECT_TRUE(model.steps.isEmpty());
    EXPECT_FALSE(model.busy);
    EXPECT_EQ(model.startTitle, u"Start"_s);
    EXPECT_TRUE(model.startEnabled);
    EXPECT_TRUE(model.retryEnabled);
    // The only button that is off at the start: there are neither errors nor logs to send.
    EXPECT_FALSE(model.sendErrorsEnabled);
    EXPECT_TRUE(model.fixEnabled);
}

struct TitleCase {
    std::string name;
    QString jobId;
    QString jobStatus;
    QString buildPhase;
    QString title;
    QString status;
};

class BuildPanelTitleTest : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(BuildPanelTitleTest, CutsTheJobIdAndPrefersThePhaseOverTheStatus)
{
    const TitleCase &c = GetParam();
    Input input = freshWorkspace();
    input.jobId = c.jobId;
    input.jobStatus = c.jobStatus;
    input.buildPhase = c.buildPhase;
    const BuildPanelModel model = BuildPanelModel::make(input);
    EXPECT_EQ(model.title, c.title);
    EXPECT_EQ(model.status, c.status);
}

// The id is cut to its first eight characters, so "local-3f2a9c1d" becomes "local-3f", while the
// four of "job7" stay whole. A phase that is set wins even over a finished job: "cancelled" hides
// "success". With an empty phase the job's status is shown.
INSTANTIATE_TEST_SUITE_P(
    Titles, BuildPanelTitleTest,
    ::testing::Values(
        TitleCase{"noJob", {}, {}, {}, u"BUILD"_s, u"Status: "_s},
        TitleCase{"localRunIdCutToEight", u"local-3f2a9c1d"_s, u"running"_s, u"building"_s, u"BUILD #local-3f"_s,
                  u"Status: building"_s},
        TitleCase{"shortIdWhole", u"job7"_s, u"failed"_s, {}, u"BUILD #job7"_s, u"Status: failed"_s},
        TitleCase{"phaseWinsOverStatus", u"x"_s, u"success"_s, u"cancelled"_s, u"BUILD #x"_s, u"Status: cancelled"_s},
        TitleCase{"statusWhenNoPhase", u"x"_s, u"cancelled"_s, {}, u"BUILD #x"_s, u"Status: cancelled"_s}),
    CaseName());

struct FactsCase {
    std::string name;
    QString command;
    QString elapsed;
    int attempt;
    int maxAttempts;
    QList<Fact> tail; // the facts after "Package manager"
};

class BuildPanelFactsTest : public ::testing::TestWithParam<FactsCase>
{
};

TEST_P(BuildPanelFactsTest, ShowsTheCommandAndAttemptRowsOnlyWhenThereIsSomethingToShow)
{
    const FactsCase &c = GetParam();
    Input input = freshWorkspace();
    input.currentCommand = c.command;
    input.elapsed = c.elapsed;
    input.attempt = c.attempt;
    input.maxAttempts = c.maxAttempts;
    const QList<Fact> facts = BuildPanelModel::make(input).facts;
    // Stops here if the fixed rows are missing, since the comparison below starts behind them.
    ASSERT_GE(facts.size(), 3);
    // Index 3 skips Framework, Runtime and Package manager, which the first test already covers.
    EXPECT_EQ(facts.mid(3), c.tail);
}

// The attempt row depends on the maximum and not on the attempt: 0 of 0 gives no row, but 0 of 3
// shows "1/3". An empty elapsed time becomes a dash, so that row stays in either case. A command
// goes before the elapsed time and keeps characters such as < and & as they are.
INSTANTIATE_TEST_SUITE_P(
    Facts, BuildPanelFactsTest,
    ::testing::Values(
        FactsCase{"nothingYet", {}, {}, 0, 0, {{u"Elapsed"_s, u"—"_s}}},
        FactsCase{"startOfARun", {}, u"00:00"_s, 1, 12, {{u"Elapsed"_s, u"00:00"_s}, {u"Attempt"_s, u"1/12"_s}}},
        FactsCase{
            "attemptZeroCountsAsOne", {}, u"01:05"_s, 0, 3, {{u"Elapsed"_s, u"01:05"_s}, {u"Attempt"_s, u"1/3"_s}}},
        FactsCase{"commandWhileRunning",
                  u"flutter build apk --debug <a & b>"_s,
                  u"00:42"_s,
                  2,
                  12,
                  {{u"Current command"_s, u"flutter build apk --debug <a & b>"_s},
                   {u"Elapsed"_s, u"00:42"_s},
                   {u"Attempt"_s, u"2/12"_s}}}),
    CaseName());

// startEnabled is the expected value for Retry as well, so the two buttons are held to the same
// rule.
struct ButtonsCase {
    std::string name;
    bool pipelineBusy;
    bool chatBusy;
    bool runPending;
    bool fixRunning;
    bool hasErrors;
    bool hasLogs;
    QString startTitle;
    bool startEnabled;
    bool sendErrorsEnabled;
    bool fixEnabled;
};

class BuildPanelButtonsTest : public ::testing::TestWithParam<ButtonsCase>
{
};

TEST_P(BuildPanelButtonsTest, DisablesEachButtonWhileItsWorkRuns)
{
    const ButtonsCase &c = GetParam();
    Input input = freshWorkspace();
    input.pipelineBusy = c.pipelineBusy;
    input.chatBusy = c.chatBusy;
    input.runPending = c.runPending;
    input.fixRunning = c.fixRunning;
    input.hasJobErrors = c.hasErrors;
    input.hasJobLogs = c.hasLogs;
    const BuildPanelModel model = BuildPanelModel::make(input);
    // busy follows the pipeline alone; a chat answer or a run just asked for is not copied into
    // it.
    EXPECT_EQ(model.busy, c.pipelineBusy);
    EXPECT_EQ(model.startTitle, c.startTitle);
    EXPECT_EQ(model.startEnabled, c.startEnabled);
    EXPECT_EQ(model.retryEnabled, c.startEnabled);
    EXPECT_EQ(model.sendErrorsEnabled, c.sendErrorsEnabled);
    EXPECT_EQ(model.fixEnabled, c.fixEnabled);
}

// Start is off while the pipeline is busy or a run is pending, but its title changes only with the
// pipeline: "runAskedNotReturned" still reads "Start" while disabled. Sending errors needs errors
// or logs, either is enough, and stops while the chat answers; a build by itself does not stop it.
// Fix is off while the chat answers or a repair loop runs, as "building" against "repairLoopRuns"
// shows.
INSTANTIATE_TEST_SUITE_P(
    Buttons, BuildPanelButtonsTest,
    ::testing::Values(
        ButtonsCase{"idleWithoutOutput", false, false, false, false, false, false, u"Start"_s, true, false, true},
        ButtonsCase{"idleWithLogsOnly", false, false, false, false, false, true, u"Start"_s, true, true, true},
        ButtonsCase{"idleWithErrorsOnly", false, false, false, false, true, false, u"Start"_s, true, true, true},
        ButtonsCase{"building", true, false, false, false, true, true, u"Working…"_s, false, true, true},
        ButtonsCase{"chatAnswering", true, true, false, false, true, true, u"Working…"_s, false, false, false},
        ButtonsCase{"runAskedNotReturned", false, false, true, false, false, false, u"Start"_s, false, false, true},
        ButtonsCase{"repairLoopRuns", true, false, false, true, true, true, u"Working…"_s, false, true, false}),
    CaseName());

struct StepLookCase {
    std::string name;
    BuildStepState state;
    QString icon;
    PanelTone tone;
};

class BuildStepLookTest : public ::testing::TestWithParam<StepLookCase>
{
};

TEST_P(BuildStepLookTest, GivesEachStateItsSymbolAndColour)
{
    EXPECT_EQ(BuildPanelModel::stepIcon(GetParam().state), GetParam().icon);
    EXPECT_EQ(BuildPanelModel::stepTone(GetParam().state), GetParam().tone);
}

// No two states share an icon or a tone, so a state can be recognised from its symbol without
// relying on colour.
INSTANTIATE_TEST_SUITE_P(
    States, BuildStepLookTest,
    ::testing::Values(StepLookCase{"pending", BuildStepState::Pending, u"circle"_s, PanelTone::Faint},
                      StepLookCase{"running", BuildStepState::Running, u"arrow.triangle.2.circlepath"_s,
                                   PanelTone::Accent},
                      StepLookCase{"success", BuildStepState::Success, u"checkmark.circle.fill"_s, PanelTone::Success},
                      StepLookCase{"failed", BuildStepState::Failed, u"xmark.circle.fill"_s, PanelTone::Danger},
                      StepLookCase{"skipped", BuildStepState::Skipped, u"minus.circle"_s, PanelTone::Muted}),
    CaseName());

TEST(BuildPanelModelTest, KeepsTheStepsInTheirOrder)
{
    Input input = freshWorkspace();
    // The second step has an empty last field, so the comparison also shows that a step without it
    // is passed on and not left out.
    input.steps = {{u"analyze"_s, u"Analyzing project"_s, BuildStepState::Success, u"ok"_s},
                   {u"install"_s, u"Local project"_s, BuildStepState::Running, {}}};
    EXPECT_EQ(BuildPanelModel::make(input).steps, input.steps);
}

} // namespace
