/*
 * Drives ValidateAgent::run with a validator that answers from a script, and checks the mode
 * requested of it, the log line announcing that choice and the result handed back. A table pairs a
 * project kind, the last category and the force flag with the mode and the exact line expected.
 * The scripted validator suspends once before it logs and answers, which lets a test look at the
 * state between the agent's announcement and the validator's own line.
 */
#include "AgentTestSupport.h"

#include "agents/ValidateAgent.h"

#include "support/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Category = IssueCategory;
using Kind = FrameworkKind;
using Result = FrameworkValidator::Result;

// Answers with a scripted result after a turn of the event loop, as a real validator resumes
// after its tool; records what it was asked and reports its own progress line.
class ScriptedValidator final : public FrameworkValidator
{
public:
    struct Call {
        Kind kind;
        ValidationMode mode;
    };

    // Set before run is called; validate returns a copy, so this stays intact for comparison with
    // the result.
    Result reply;
    QList<Call> calls;

    QCoro::Task<Result> validate(Kind kind, ValidationMode mode, LineHandler onLog) override
    {
        // Recorded before the suspension, so a test can read the request while the task is still
        // pending.
        calls.append({kind, mode});
        // Even a zero sleep gives control back to the caller; without it both log lines would
        // already be there when run returned.
        co_await QCoro::sleepFor(0ms);
        // Names the mode asked for, not reply.mode, so the line shows the agent's request even
        // where the two differ.
        onLog(u"[validate] scripted "_s + rawValue(mode));
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        co_return Result(reply);
    }
};

// lastCategory is empty when no category led to the validation; the decision line then stops after
// the mode, without an "after" part.
struct ModeCase {
    std::string name;
    Kind kind;
    std::optional<Category> lastCategory;
    bool force;
    ValidationMode expected;
    QString decisionLine;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ModeCase's namespace; a
// failure then prints the case's name instead of the struct's bytes.
void PrintTo(const ModeCase &c, std::ostream *out)
{
    *out << c.name;
}

class ValidateAgentModeTest : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(ValidateAgentModeTest, AnnouncesItsChoiceThenHandsTheWorkToTheValidator)
{
    const ModeCase &c = GetParam();
    ScriptedValidator validator;
    // Carries the case's own mode and kind, so a result that was rebuilt or dropped on the way
    // back would not compare equal.
    validator.reply = {true, {}, {u"log"_s}, c.expected, c.kind};
    QStringList lines;

    const Result result = awaitTask(ValidateAgent::run(c.kind, c.lastCategory, c.force, validator,
                                                       [&lines](const QString &line) { lines.append(line); }));

    // Asserted, because first() below needs a non-empty list.
    ASSERT_EQ(validator.calls.size(), 1);
    EXPECT_EQ(validator.calls.first().kind, c.kind);
    EXPECT_EQ(validator.calls.first().mode, c.expected);
    // Comparing the whole list fixes order and count at once: the agent's line, then the
    // validator's, and nothing else.
    EXPECT_EQ(lines, (QStringList{c.decisionLine, u"[validate] scripted "_s + rawValue(c.expected)}));
    EXPECT_EQ(result, validator.reply);
}

// Force wins over the category: Flutter after Dart gives quickAnalyze, the same with force gives
// fullBuild, and the line still names Dart. Without force, an empty category gives fullBuild;
// Dart, Pubspec, NextTsc, Assets, Sync, Imports and Navigation give quickAnalyze, and the other
// categories listed, Unknown among them, give fullBuild. A change to the wording of a label breaks
// its row as surely as a change of mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, ValidateAgentModeTest,
    ::testing::Values(
        ModeCase{"FlutterAfterDart", Kind::Flutter, Category::Dart, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Flutter · mode=quickAnalyze · after Dart compile"_s},
        ModeCase{"ForcedNextJs", Kind::NextJs, std::nullopt, true, ValidationMode::FullBuild,
                 u"[agent:validate] Next.js · mode=fullBuild"_s},
        ModeCase{"ForcedStillNamesTheCategory", Kind::Flutter, Category::Dart, true, ValidationMode::FullBuild,
                 u"[agent:validate] Flutter · mode=fullBuild · after Dart compile"_s},
        ModeCase{"FinalVerification", Kind::Swift, std::nullopt, false, ValidationMode::FullBuild,
                 u"[agent:validate] Swift / Xcode · mode=fullBuild"_s},
        ModeCase{"AfterPubspec", Kind::Android, Category::Pubspec, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Android · mode=quickAnalyze · after pubspec / deps"_s},
        ModeCase{"AfterTypeScript", Kind::NextJs, Category::NextTsc, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Next.js · mode=quickAnalyze · after TypeScript"_s},
        ModeCase{"AfterAssets", Kind::Flutter, Category::Assets, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Flutter · mode=quickAnalyze · after Assets"_s},
        ModeCase{"AfterSync", Kind::Flutter, Category::Sync, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Flutter · mode=quickAnalyze · after Disk sync / folder marker"_s},
        ModeCase{"AfterImports", Kind::NextJs, Category::Imports, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Next.js · mode=quickAnalyze · after Imports / modules"_s},
        ModeCase{"AfterNavigation", Kind::NextJs, Category::Navigation, false, ValidationMode::QuickAnalyze,
                 u"[agent:validate] Next.js · mode=quickAnalyze · after Navigation / links"_s},
        ModeCase{"AfterXcode", Kind::Flutter, Category::Xcode, false, ValidationMode::FullBuild,
                 u"[agent:validate] Flutter · mode=fullBuild · after Xcode / pbxproj"_s},
        ModeCase{"AfterXcconfig", Kind::Flutter, Category::Xcconfig, false, ValidationMode::FullBuild,
                 u"[agent:validate] Flutter · mode=fullBuild · after iOS xcconfig"_s},
        ModeCase{"AfterGradle", Kind::Android, Category::Gradle, false, ValidationMode::FullBuild,
                 u"[agent:validate] Android · mode=fullBuild · after Gradle / Android"_s},
        ModeCase{"AfterNextBuild", Kind::NextJs, Category::NextBuild, false, ValidationMode::FullBuild,
                 u"[agent:validate] Next.js · mode=fullBuild · after Next.js build"_s},
        ModeCase{"AfterSwift", Kind::Swift, Category::Swift, false, ValidationMode::FullBuild,
                 u"[agent:validate] Swift / Xcode · mode=fullBuild · after Swift compile"_s},
        ModeCase{"AfterSigning", Kind::Flutter, Category::Signing, false, ValidationMode::FullBuild,
                 u"[agent:validate] Flutter · mode=fullBuild · after Code signing"_s},
        ModeCase{"AfterFlutterModule", Kind::Flutter, Category::FlutterModule, false, ValidationMode::FullBuild,
                 u"[agent:validate] Flutter · mode=fullBuild · after Flutter module / CocoaPods"_s},
        ModeCase{"AfterUnknown", Kind::Flutter, Category::Unknown, false, ValidationMode::FullBuild,
                 u"[agent:validate] Flutter · mode=fullBuild · after General"_s}),
    CaseName());

TEST(ValidateAgentTest, ReturnsAFailedValidationExactlyAsTheValidatorProducedIt)
{
    ScriptedValidator validator;
    // A Swift project is built in full whatever was asked: the result says what ran.
    validator.reply = {false,
                       {u"View.swift:3: error: x"_s, u"** BUILD FAILED **"_s},
                       {u"$ xcodebuild"_s, u"View.swift:3: error: x"_s},
                       ValidationMode::FullBuild,
                       Kind::Swift};
    QStringList lines;

    const Result result = awaitTask(ValidateAgent::run(Kind::Swift, Category::Dart, false, validator,
                                                       [&lines](const QString &line) { lines.append(line); }));

    // The request is quickAnalyze while the reply says FullBuild; an agent that wrote its own
    // choice into the result would fail the next check.
    EXPECT_EQ(validator.calls.first().mode, ValidationMode::QuickAnalyze);
    EXPECT_EQ(result, validator.reply);
    // One line from the agent and one from the validator: the two entries in the reply's own log
    // are not sent through the handler again.
    EXPECT_EQ(lines.size(), 2);
}

TEST(ValidateAgentTest, AnnouncesTheChoiceBeforeTheValidatorResumes)
{
    ScriptedValidator validator;
    QStringList lines;
    // A QCoro task starts running when it is called and returns at its first suspension, here the
    // validator's sleep, so the checks below see the halfway state.
    QCoro::Task<Result> running = ValidateAgent::run(Kind::Flutter, std::nullopt, false, validator,
                                                     [&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(lines, QStringList{u"[agent:validate] Flutter · mode=fullBuild"_s});
    EXPECT_EQ(validator.calls.size(), 1);
    // Finished before the test ends, because the handler writes to the local lines and the
    // validator is a local too. The task can only be moved, not copied.
    awaitTask(std::move(running));
    EXPECT_EQ(lines.size(), 2);
}

} // namespace
