/*
 * Issues built by hand go into RootCauseEngine::analyze, and the causes that come back are checked
 * for their order, the issue that represents them and the issues they absorb as a cascade. Causes
 * claim issues in order of priority, so an issue absorbed by an earlier cause no longer founds one
 * of its own; most expectations here follow from that. repairOrder reduces the same result to one
 * issue per cause, and planText turns finished causes into text. The tests share no state, but the
 * order inside the input lists matters, since it breaks ties and sets the order within a cascade.
 */
#include "AgentTestSupport.h"

#include "agents/RootCauseEngine.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Category = IssueCategory;
using Kind = RootCauseEngine::Kind;
using RootCauseEngine::Cause;

// Reduces issues to their ids in list order, keeping duplicates, so that a comparison covers order
// and count but no other field.
QStringList idsOf(const QList<FrameworkIssue> &issues)
{
    QStringList ids;
    for (const FrameworkIssue &i : issues)
        ids.append(i.id);
    return ids;
}

// Reduces causes to their kinds in ranked order, so that one comparison checks the number of
// causes and their ranking together.
QList<Kind> kindsOf(const QList<Cause> &causes)
{
    QList<Kind> kinds;
    for (const Cause &cause : causes)
        kinds.append(cause.kind);
    return kinds;
}

TEST(RootCauseAnalysisTest, NoIssuesGiveNoCausesNoOrderAndNoPlan)
{
    EXPECT_TRUE(RootCauseEngine::analyze({}).isEmpty());
    EXPECT_TRUE(RootCauseEngine::repairOrder({}).isEmpty());
    // The issue count of 4 must not produce a header on its own: without causes the plan is empty
    // text.
    EXPECT_EQ(RootCauseEngine::planText({}, 4), QString());
}

// The subject cut from the first message is foo. The second message names it too, so it joins the
// cascade although it lies in another file.
TEST(RootCauseAnalysisTest, RepeatedSymbolInTwoFilesIsOneCauseWithACascade)
{
    const FrameworkIssue first = issue(Category::Dart, u"Undefined name 'foo'."_s, u"lib/main.dart"_s, 3);
    const FrameworkIssue second = issue(Category::Dart, u"Undefined name 'foo'."_s, u"lib/other.dart"_s, 9);

    const QList<Cause> causes = RootCauseEngine::analyze({first, second});

    ASSERT_EQ(causes.size(), 1);
    const Cause &cause = causes.first();
    // A cause has no id of its own making; it carries that of its representative issue.
    EXPECT_EQ(cause.id, first.id);
    EXPECT_EQ(cause.kind, Kind::UndefinedSymbol);
    // The title is the label of the kind, the message and, when there is one, the path in
    // parentheses.
    EXPECT_EQ(cause.title, u"Undefined symbol: Undefined name 'foo'. (lib/main.dart)"_s);
    EXPECT_DOUBLE_EQ(cause.confidence, 0.85);
    EXPECT_EQ(cause.primary, QList<FrameworkIssue>{first});
    EXPECT_EQ(cause.cascade, QList<FrameworkIssue>{second});
    EXPECT_EQ(cause.representative(), first);
    EXPECT_EQ(cause.impact(), 2);
    // The summary appends the rest to the title: 0.85 becomes 85%, the impact of 2 is one primary
    // plus one cascading issue.
    EXPECT_EQ(cause.summary(),
              u"Undefined symbol: Undefined name 'foo'. (lib/main.dart) — 85% confidence, 2 issue(s), 1 cascading"_s);
    // The cascading issue is left out of the repair order, as repairing the cause is expected to
    // resolve it.
    EXPECT_EQ(idsOf(RootCauseEngine::repairOrder({first, second})), QStringList{first.id});
}

// Four entries hold two distinct issues. The syntax error founds the cause, the other issue of its
// file joins once, and the impact is 2 rather than 4.
TEST(RootCauseAnalysisTest, CopiesOfOneIssueCountOnce)
{
    const FrameworkIssue syntax = issue(Category::Dart, u"Expected ';' after this"_s, u"lib/a.dart"_s, 2);
    const FrameworkIssue same = issue(Category::Dart, u"Undefined name 'x'"_s, u"lib/a.dart"_s, 5);

    const QList<Cause> causes = RootCauseEngine::analyze({syntax, same, syntax, same});

    ASSERT_EQ(causes.size(), 1);
    EXPECT_EQ(causes.first().cascade, QList<FrameworkIssue>{same});
    EXPECT_EQ(causes.first().impact(), 2);
}

// Equal messages are one report even across files, so the second lint founds no cause. Lint has no
// cascade rule either, so that issue appears nowhere in the result, and the impacts of the causes
// need not add up to the number of issues.
TEST(RootCauseAnalysisTest, ARepeatedIssueWithoutCascadeRuleBelongsToNoCause)
{
    const QList<FrameworkIssue> issues{
        issue(Category::Dart, u"prefer_const_constructors"_s, u"lib/a.dart"_s, 1),
        issue(Category::Dart, u"prefer_const_constructors"_s, u"lib/b.dart"_s, 1),
    };
    const QList<Cause> causes = RootCauseEngine::analyze(issues);
    ASSERT_EQ(causes.size(), 1);
    EXPECT_EQ(causes.first().kind, Kind::Lint);
    EXPECT_TRUE(causes.first().cascade.isEmpty());
    EXPECT_EQ(RootCauseEngine::repairOrder(issues), QList<FrameworkIssue>{issues.first()});
}

// A toolchain cause has three ways to take an issue: it has no path, it is a toolchain issue
// itself, or it lies in the same app folder.
TEST(RootCauseAnalysisTest, AToolchainCauseTakesEveryPathlessIssueAndEveryToolchainIssue)
{
    // The path gives the app folder passenger, which is what later draws in the issue from
    // passenger/lib.
    const FrameworkIssue tool = issue(Category::Xcode, u"CocoaPods not installed"_s, u"passenger/ios/Podfile"_s);
    const FrameworkIssue pathless = issue(Category::Dart, u"Expected ';' after this"_s);
    // Its own wording makes this a toolchain issue, so it joins in spite of a path outside the
    // passenger folder.
    const FrameworkIssue otherTool = issue(Category::Dart, u"flutter: command not found"_s, u"lib/x.dart"_s);
    const FrameworkIssue inFolder =
        issue(Category::Dart, u"Too many positional arguments"_s, u"passenger/lib/a.dart"_s);
    // It has a path, is an API issue and lies under driver, so none of the three ways applies and
    // it stays a cause.
    const FrameworkIssue elsewhere = issue(Category::Dart, u"Too few positional arguments"_s, u"driver/lib/a.dart"_s);

    // The pathless issue comes first on purpose: priority 1 lets the toolchain cause claim it
    // before its syntax kind, priority 7, has a turn.
    const QList<Cause> causes = RootCauseEngine::analyze({pathless, tool, elsewhere, otherTool, inFolder});

    ASSERT_EQ(causes.size(), 2);
    EXPECT_EQ(causes[0].kind, Kind::Toolchain);
    EXPECT_EQ(causes[0].representative(), tool);
    // The cascade keeps the input order. The parentheses are needed because the preprocessor would
    // otherwise split the macro arguments at the commas between the braces.
    EXPECT_EQ(causes[0].cascade, (QList<FrameworkIssue>{pathless, otherTool, inFolder}));
    EXPECT_EQ(causes[1].representative(), elsewhere);
}

// A syntax error claims its file whatever the kind of the other issues, here a type error and a
// lint, because a file that does not parse makes further reports on it doubtful.
TEST(RootCauseAnalysisTest, ASyntaxCauseTakesEveryIssueOfItsFileAndNothingWithoutAPath)
{
    const FrameworkIssue broken = issue(Category::Dart, u"Unterminated string literal"_s, u"lib/a.dart"_s, 4);
    const FrameworkIssue typeError = issue(Category::Dart, u"A value of type 'int'"_s, u"lib/a.dart"_s, 8);
    const FrameworkIssue lint = issue(Category::Dart, u"unused import"_s, u"lib/a.dart"_s, 1);
    const FrameworkIssue otherFile = issue(Category::Dart, u"A value of type 'double'"_s, u"lib/b.dart"_s, 8);
    // Two issues without a path must not count as being in the same file, or this one would
    // swallow the pathless type error below.
    const FrameworkIssue pathlessSyntax = issue(Category::Dart, u"Syntax error somewhere"_s);
    const FrameworkIssue pathlessType = issue(Category::Dart, u"can't be assigned"_s);

    const QList<Cause> causes =
        RootCauseEngine::analyze({typeError, lint, broken, otherFile, pathlessSyntax, pathlessType});

    EXPECT_EQ(kindsOf(causes), (QList<Kind>{Kind::Syntax, Kind::Syntax, Kind::Type, Kind::Type}));
    // Both syntax causes have priority 7. This one has impact 3 and scores 0.97 × 3 × 0.4 = 1.164,
    // against 0.776 for the lone pathless one.
    EXPECT_EQ(causes[0].representative(), broken);
    EXPECT_EQ(causes[0].cascade, (QList<FrameworkIssue>{typeError, lint}));
    EXPECT_EQ(causes[1].representative(), pathlessSyntax);
    EXPECT_TRUE(causes[1].cascade.isEmpty());
}

// Configuration issues join each other across folders, while a code error outside the app folder
// remains a separate cause.
TEST(RootCauseAnalysisTest, AConfigurationCauseTakesTheOtherConfigurationIssues)
{
    const FrameworkIssue top = issue(Category::Pubspec, u"pubspec.yaml is malformed"_s, u"pubspec.yaml"_s);
    const FrameworkIssue project = issue(Category::Xcode, u"project.pbxproj damaged"_s, u"ios/Runner.xcodeproj"_s);
    const FrameworkIssue code = issue(Category::Dart, u"Undefined name 'a'"_s, u"lib/a.dart"_s);

    const QList<Cause> causes = RootCauseEngine::analyze({code, project, top});

    EXPECT_EQ(kindsOf(causes), (QList<Kind>{Kind::Config, Kind::UndefinedSymbol}));
    // Both configuration issues could lead. The one that comes first in the input does, so
    // swapping them would swap representative and cascade.
    EXPECT_EQ(causes[0].representative(), project);
    EXPECT_EQ(causes[0].cascade, QList<FrameworkIssue>{top});
}

// Two rules work side by side: a message that names the subject joins from any file, and code
// errors join when they share the file of the dependency issue.
TEST(RootCauseAnalysisTest, ADependencyCauseTakesWhatMentionsItsPackageAndTheCodeErrorsOfItsFile)
{
    // The message also has the wording of a broken import, but the pubspec hint is tested earlier,
    // which makes it a dependency issue with priority 2.
    const FrameworkIssue dependency =
        issue(Category::Dart, u"Target of URI doesn't exist: 'package:http/http.dart'. Add it to your pubspec"_s,
              u"lib/api.dart"_s, 1);
    // Written in capitals to show that the subject package:http/http.dart is found without regard
    // to case.
    const FrameworkIssue mention =
        issue(Category::Dart, u"Undefined class 'Client' from PACKAGE:HTTP/HTTP.DART"_s, u"lib/other.dart"_s, 4);
    const FrameworkIssue symbol = issue(Category::Dart, u"Undefined name 'get'"_s, u"lib/api.dart"_s, 7);
    const FrameworkIssue type = issue(Category::Dart, u"A value of type 'Response'"_s, u"lib/api.dart"_s, 8);
    const FrameworkIssue api = issue(Category::Dart, u"Too few positional arguments"_s, u"lib/api.dart"_s, 9);
    // Same file, but a lint is no code error in the sense of this rule, so it survives as the
    // second cause.
    const FrameworkIssue lint = issue(Category::Dart, u"unused_field"_s, u"lib/api.dart"_s, 10);

    const QList<Cause> causes = RootCauseEngine::analyze({symbol, type, lint, api, mention, dependency});

    ASSERT_EQ(kindsOf(causes), (QList<Kind>{Kind::Dependency, Kind::Lint}));
    EXPECT_EQ(causes[0].representative(), dependency);
    // The subject is the import target, lower-cased; the undefined-symbol candidates were claimed
    // before the analysis reached them.
    EXPECT_EQ(causes[0].cascade, (QList<FrameworkIssue>{symbol, type, api, mention}));
    EXPECT_EQ(causes[1].representative(), lint);
}

// Here sharing a file is not enough: an issue joins only if its message contains the subject of
// the cause.
TEST(RootCauseAnalysisTest, MissingSymbolAndRemovedApiCausesTakeTheIssuesThatNameTheirSubject)
{
    const FrameworkIssue missing = issue(Category::Dart, u"The method 'fetchAll' isn't defined"_s, u"lib/a.dart"_s);
    // The subject is fetchall in lower case, so the type name FetchAll matches although it is
    // spelled differently and the issue has no path.
    const FrameworkIssue returned = issue(Category::Dart, u"A value of type 'FetchAll' can't be returned"_s);
    const FrameworkIssue unrelated = issue(Category::Dart, u"A value of type 'int'"_s, u"lib/a.dart"_s);
    // The subject legacy_ui comes from the quoted name after the word package.
    const FrameworkIssue removed = issue(Category::Dart, u"package 'legacy_ui' was removed"_s, u"lib/b.dart"_s);
    const FrameworkIssue user = issue(Category::Dart, u"Undefined name 'legacy_ui'"_s, u"lib/c.dart"_s);

    // The removed API has priority 6 and claims the undefined name before undefined symbols,
    // priority 7, are reached. In the reverse order that issue would found its own cause.
    const QList<Cause> causes = RootCauseEngine::analyze({missing, returned, unrelated, user, removed});

    ASSERT_EQ(kindsOf(causes), (QList<Kind>{Kind::Api, Kind::UndefinedSymbol, Kind::Type}));
    EXPECT_EQ(causes[0].representative(), removed);
    EXPECT_EQ(causes[0].cascade, QList<FrameworkIssue>{user});
    EXPECT_EQ(causes[1].representative(), missing);
    EXPECT_EQ(causes[1].cascade, QList<FrameworkIssue>{returned});
    EXPECT_EQ(causes[2].representative(), unrelated);
}

// Each pair shares a file and nearly the same wording, the strongest hint there could be, and
// still ends as two causes.
TEST(RootCauseAnalysisTest, NavigationTypeLintAndUnknownCausesHaveNoCascade)
{
    for (const FrameworkIssue &primary : {issue(Category::Navigation, u"No matching page"_s, u"app/a.tsx"_s),
                                          issue(Category::Dart, u"A value of type 'x'"_s, u"app/a.tsx"_s),
                                          issue(Category::Dart, u"prefer_final"_s, u"app/a.tsx"_s),
                                          issue(Category::Dart, u"Something broke"_s, u"app/a.tsx"_s)}) {
        SCOPED_TRACE(primary.message.toStdString());
        // The added word keeps the messages distinct; identical ones would be merged into one
        // report and leave a single cause.
        const FrameworkIssue sameFile = issue(Category::Unknown, primary.message + u" again"_s, u"app/a.tsx"_s);
        const QList<Cause> causes = RootCauseEngine::analyze({primary, sameFile});
        // Stops the round before the two index accesses below could run past the end of a shorter
        // list.
        ASSERT_EQ(causes.size(), 2);
        EXPECT_TRUE(causes[0].cascade.isEmpty());
        EXPECT_TRUE(causes[1].cascade.isEmpty());
    }
}

// One build wrapper line together with the name its generated test gets; googletest requires such
// names to be unique and made of letters, digits or underscores.
struct WrapperCase {
    std::string name;
    QString wrapper;
};

class WrapperLineTest : public ::testing::TestWithParam<WrapperCase>
{
};

// A line that merely announces a failed build says nothing to repair. An unclassified cause would
// rank at priority 7, before type (8) and lint (9), yet this one has to come last.
TEST_P(WrapperLineTest, RanksBelowTheErrorsItIntroduces)
{
    const FrameworkIssue wrapper = issue(Category::NextBuild, GetParam().wrapper, {});
    const FrameworkIssue typeError =
        issue(Category::NextTsc, u"Type error: Type 'string' is not assignable to type 'number'."_s, u"app/page.tsx"_s);
    const FrameworkIssue lint = issue(Category::NextTsc, u"warning: unused variable 'x'"_s, u"app/page.tsx"_s);

    const QList<FrameworkIssue> order = RootCauseEngine::repairOrder({wrapper, typeError, lint});

    // Three entries mean that nothing was absorbed, so with the first and last place checked the
    // lint must be in the middle.
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order.first().id, typeError.id);
    EXPECT_EQ(order.last().id, wrapper.id);
}

// The spellings cover a closing full stop, none at all, and a leading prompt sign.
INSTANTIATE_TEST_SUITE_P(Wrappers, WrapperLineTest,
                         ::testing::Values(WrapperCase{"failed_to_compile", u"Failed to compile."_s},
                                           WrapperCase{"build_failed", u"Build failed"_s},
                                           WrapperCase{"build_error_occurred", u"> Build error occurred"_s}),
                         CaseName());

// The counterpart to the wrapper lines: with a file and a reason after the phrase, the line keeps
// priority 7 and goes before the type error at 8, although it comes later in the input.
TEST(RootCauseAnalysisTest, AnUnclassifiedLineWithDetailStillRanksByItsKind)
{
    const FrameworkIssue unknown = issue(Category::Unknown, u"Failed to compile app/page.tsx: odd thing"_s, {});
    const FrameworkIssue typeError = issue(Category::NextTsc, u"Type error: a value of type 'x'"_s, u"app/a.tsx"_s);
    EXPECT_EQ(RootCauseEngine::repairOrder({typeError, unknown}).first().id, unknown.id);
}

// Score decides only within one priority. The factor is 0.4 at priority 7 and 0.5 at priority 6,
// and a cause with a single issue enters with 2.
TEST(RootCauseAnalysisTest, CausesOfOnePriorityAreOrderedByScore)
{
    const FrameworkIssue syntax = issue(Category::Dart, u"Expected ';' after this"_s, u"lib/s.dart"_s);
    const FrameworkIssue symbol = issue(Category::Dart, u"Undefined name 'foo'"_s, u"lib/a.dart"_s);
    const FrameworkIssue symbolAgain = issue(Category::Dart, u"Undefined name 'foo'"_s, u"lib/b.dart"_s);
    // Worded differently from the other two, so it is not merged as a repeat but joins because it
    // contains foo, which brings the impact to 3.
    const FrameworkIssue symbolThird = issue(Category::Dart, u"foo is undefined"_s, u"lib/c.dart"_s);
    const FrameworkIssue api = issue(Category::Dart, u"'x' was removed"_s, u"lib/d.dart"_s);

    // Impact 3 against 1: 0.85 × 3 × 0.4 = 1.02 beats 0.97 × 2 × 0.4 = 0.776.
    const QList<Cause> ranked = RootCauseEngine::analyze({syntax, symbol, symbolAgain, symbolThird, api});
    ASSERT_EQ(kindsOf(ranked), (QList<Kind>{Kind::Api, Kind::UndefinedSymbol, Kind::Syntax}));
    EXPECT_NEAR(ranked[1].score(), 1.02, 1e-12);
    EXPECT_NEAR(ranked[2].score(), 0.776, 1e-12);
    // The result is 0.84, less than the 1.02 of the undefined symbol, and still this cause stands
    // first because priority 6 goes before 7.
    EXPECT_NEAR(ranked[0].score(), 0.84 * 2 * 0.5, 1e-12);

    // Equal impact: the more confident syntax cause first, whatever the input order.
    EXPECT_EQ(kindsOf(RootCauseEngine::analyze({symbol, syntax})), (QList<Kind>{Kind::Syntax, Kind::UndefinedSymbol}));
}

// Navigation and import path share priority 5 and confidence 0.90, so equal impact gives equal
// scores. Running the list both ways shows that the sort is stable and not settled by kind or
// message.
TEST(RootCauseAnalysisTest, CausesOfEqualPriorityAndScoreKeepTheirInputOrder)
{
    const FrameworkIssue page = issue(Category::Navigation, u"No matching page /a"_s);
    const FrameworkIssue import = issue(Category::Imports, u"unresolved import b"_s);
    const FrameworkIssue route = issue(Category::Navigation, u"route /c"_s);
    EXPECT_EQ(RootCauseEngine::repairOrder({page, import, route}), (QList<FrameworkIssue>{page, import, route}));
    EXPECT_EQ(RootCauseEngine::repairOrder({route, import, page}), (QList<FrameworkIssue>{route, import, page}));
}

TEST(RootCauseAnalysisTest, TitleAndGroupingCutsCountCharactersNotCodeUnits)
{
    // A family emoji is one character of eight code units.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;

    // Held by value, because the list returned by analyze is gone at the end of the statement and
    // a reference into it would dangle. Of 150 families 140 remain; a cut after 140 code units
    // would end inside the eighteenth. The label is not counted.
    const Cause cause = RootCauseEngine::analyze({issue(Category::Dart, family.repeated(150))}).constFirst();
    EXPECT_EQ(cause.title, u"Unclassified: "_s + family.repeated(140));

    // Messages alike in their first 120 characters are one report of the same thing.
    const auto causesOf = [](const QString &common) {
        return RootCauseEngine::analyze(
            {issue(Category::Dart, common + u'a', u"a.dart"_s), issue(Category::Dart, common + u'b', u"b.dart"_s)});
    };
    // The differing letter is character 121 and falls outside the compared part.
    EXPECT_EQ(causesOf(family.repeated(120)).size(), 1);
    // One family fewer makes the letter character 120, which still counts, so the reports stay
    // apart.
    EXPECT_EQ(causesOf(family.repeated(119)).size(), 2);
}

// The three issues have no cascade, so that part is missing from the summary, and without a path
// the parentheses are missing too.
TEST(RootCauseAnalysisTest, SummaryShowsTheConfidenceInWholePercent)
{
    const auto summaryOf = [](const FrameworkIssue &i) { return RootCauseEngine::analyze({i}).constFirst().summary(); };
    EXPECT_EQ(summaryOf(issue(Category::Dart, u"command not found"_s)),
              u"Toolchain / environment: command not found — 93% confidence, 1 issue(s)"_s);
    EXPECT_EQ(summaryOf(issue(Category::Dart, u"Unterminated string"_s, u"lib/a.dart"_s)),
              u"Parse failure: Unterminated string (lib/a.dart) — 97% confidence, 1 issue(s)"_s);
    EXPECT_EQ(summaryOf(issue(Category::Dart, u"odd"_s)), u"Unclassified: odd — 60% confidence, 1 issue(s)"_s);
}

// The first four issues form one cause around alpha, the type error is the second, and five lints
// follow, which makes seven causes from ten issues.
TEST(RootCauseAnalysisTest, PlanListsTheFirstFiveCausesWithWhatTheyResolve)
{
    const QList<FrameworkIssue> issues{
        issue(Category::Dart, u"Undefined name 'alpha'"_s, u"lib/a.dart"_s),
        issue(Category::Dart, u"alpha again"_s),
        issue(Category::Dart,
              u"ALPHA once more, and a long message that runs on well past the eightieth character of it"_s),
        issue(Category::Dart, u"still alpha"_s),
        issue(Category::Dart, u"A value of type 'b'"_s),
        issue(Category::Dart, u"prefer_c"_s),
        issue(Category::Dart, u"unused d"_s),
        issue(Category::Dart, u"warning e"_s),
        issue(Category::Dart, u"warning f"_s),
        issue(Category::Dart, u"warning g"_s),
    };
    const QList<Cause> causes = RootCauseEngine::analyze(issues);
    ASSERT_EQ(causes.size(), 7);
    // The seed is a qsizetype because its type becomes that of the running sum. The total is 4 + 6
    // × 1 = 10, so each issue is counted once.
    EXPECT_EQ(std::accumulate(causes.cbegin(), causes.cend(), qsizetype(0),
                              [](qsizetype sum, const Cause &c) { return sum + c.impact(); }),
              issues.size());

    // The 12 in the header is the argument, not a count of the ten issues. Five of the seven
    // causes are listed, and of the three cascading messages two, each cut to 80 characters. Type
    // precedes lint despite its lower confidence, as 8 goes before 9. The prefix of the first
    // literal and the suffix of the last apply to the whole joined text.
    EXPECT_EQ(RootCauseEngine::planText(causes, 12),
              u"ROOT CAUSE ANALYSIS — 12 reported issue(s) → 7 root cause(s)\n"
              "  1. Undefined symbol: Undefined name 'alpha' (lib/a.dart) — 85% confidence, 4 issue(s), 3 cascading\n"
              "     resolves: alpha again · ALPHA once more, and a long message that runs on well past the "
              "eightieth charact\n"
              "  2. Type contract: A value of type 'b' — 75% confidence, 1 issue(s)\n"
              "  3. Lint: prefer_c — 80% confidence, 1 issue(s)\n"
              "  4. Lint: unused d — 80% confidence, 1 issue(s)\n"
              "  5. Lint: warning e — 80% confidence, 1 issue(s)\n"
              "Plan: repair cause 1 with the smallest safe change, re-validate, then re-classify what is genuinely "
              "left."_s);
}

} // namespace
