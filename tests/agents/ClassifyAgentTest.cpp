/*
 * Feeds build-log lines, whole logs and editor findings to ClassifyAgent and checks the issues
 * that come back. Two tables take one line at a time: the first checks the category that
 * categorize gives it, the second the path and line number that classify reads out of it. The
 * tests after them cover what happens between lines: a location borrowed from the logs, wrapper
 * lines that give way, editor errors that join in, repeats that merge, and the ranked list that is
 * cut to forty.
 */
#include "AgentTestSupport.h"

#include "agents/ClassifyAgent.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Category = IssueCategory;
using Kind = FrameworkKind;

// One line for categorize and the category it must get. Several Dart rows run as NextJs on
// purpose: Flutter's fallback is Dart as well, so under Flutter they would pass even if their text
// matched no rule.
struct CategoryCase {
    std::string name;
    QString line;
    Category expected;
    // Rows that leave this out run as Flutter. "Link broken" and "R8: failed" rely on that: they
    // match no rule for their words and end in Flutter's fallback, Dart.
    Kind kind = Kind::Flutter;
};

// GoogleTest prints a parameter through this overload; without it a failing case would show the
// struct as raw bytes.
void PrintTo(const CategoryCase &c, std::ostream *out)
{
    *out << c.name;
}

class CategorizeTest : public ::testing::TestWithParam<CategoryCase>
{
};

// The rules are tried in order, so texts that fit two of them pin which comes first. "no such
// module 'Flutter'" is FlutterModule, although the same words about 'Alamofire' give Swift, and
// "android/app/lib.dart:3: gradle" is Dart, although an android/app path without a Dart file gives
// Gradle.
TEST_P(CategorizeTest, TakesTheCategoryOfTheFirstRowThatApplies)
{
    const CategoryCase &c = GetParam();
    // The kind can decide alone: "Something went wrong" is Dart for Flutter, Swift for Swift,
    // Gradle for Android and Unknown for NextJs.
    EXPECT_EQ(ClassifyAgent::categorize(c.line, c.kind), c.expected);
}

// The rows follow the order of the rules. The text of a new row must fit no earlier rule, or it
// tests that one instead: "View.swift:1: error: unable to find module 'Charts'" has a Swift
// location and still comes out as Imports. The last argument names the tests, and GoogleTest
// refuses names that repeat.
INSTANTIATE_TEST_SUITE_P(
    Rows, CategorizeTest,
    ::testing::Values(
        // 1 to 4: the build-log classifier's repair triggers.
        CategoryCase{"DirectorySync", u"error: lib/main.dart couldn't be saved: Is a directory"_s, Category::Sync},
        CategoryCase{"FlutterModule", u"Runner/AppDelegate.swift:2:8: error: no such module 'Flutter'"_s,
                     Category::FlutterModule},
        CategoryCase{"Signing", u"error: Signing for \"Runner\" requires a development team."_s, Category::Signing},
        CategoryCase{"MalformedXcodeProject", u"The project indicates a malformed project."_s, Category::Xcode},
        // 5: xcconfig.
        CategoryCase{"BaseConfiguration", u"Unable to open base configuration reference file"_s, Category::Xcconfig},
        CategoryCase{"XcconfigFile", u"error: Debug.xcconfig: unknown key"_s, Category::Xcconfig},
        CategoryCase{"FlutterFlutterFolder", u"error: missing Flutter/Flutter/Generated"_s, Category::Xcconfig},
        // 6: pubspec.
        CategoryCase{"Pubspec", u"Error on line 3 of pubspec.yaml"_s, Category::Pubspec},
        CategoryCase{"PubGet", u"pub get failed (1)"_s, Category::Pubspec},
        CategoryCase{"VersionSolving", u"Because app requires x, version solving failed."_s, Category::Pubspec},
        // 7: navigation.
        CategoryCase{"NavigationTarget", u"error: unknown navigation target"_s, Category::Navigation},
        CategoryCase{"NoMatchingScreen", u"No matching screen for /a"_s, Category::Navigation},
        CategoryCase{"NoMatchingPage", u"no matching page"_s, Category::Navigation},
        CategoryCase{"InvalidHref", u"Invalid href passed to router"_s, Category::Navigation},
        CategoryCase{"RouteNotFound", u"Route not found: /b"_s, Category::Navigation},
        CategoryCase{"NoRouteMatched", u"No route matched location /c"_s, Category::Navigation},
        CategoryCase{"LinkTo404", u"Link /about gives 404"_s, Category::Navigation},
        CategoryCase{"LinkMissing", u"Link target missing"_s, Category::Navigation},
        CategoryCase{"LinkAloneIsNoNavigation", u"Link broken"_s, Category::Dart},
        // 8: imports.
        CategoryCase{"UriDoesNotExist", u"error • uri_does_not_exist"_s, Category::Imports},
        CategoryCase{"ModuleNotFound", u"Module not found: Can't resolve './a'"_s, Category::Imports},
        CategoryCase{"CannotFindModule", u"Cannot find module 'react'"_s, Category::Imports},
        CategoryCase{"ErrModuleNotFound", u"code: 'ERR_MODULE_NOT_FOUND'"_s, Category::Imports},
        CategoryCase{"UnresolvedImport", u"unresolved import"_s, Category::Imports},
        CategoryCase{"TargetOfUri", u"lib/a.dart:1:8: Error: Target of URI doesn't exist"_s, Category::Imports},
        CategoryCase{"SwiftModuleIsAnImportFirst", u"View.swift:1: error: unable to find module 'Charts'"_s,
                     Category::Imports},
        CategoryCase{"CouldNotResolve", u"Could not resolve 'dep'"_s, Category::Imports},
        // 9: Dart.
        CategoryCase{"DartLocation", u"lib/main.dart:12:7: Error: oops"_s, Category::Dart, Kind::NextJs},
        CategoryCase{"DartBeforeGradle", u"android/app/lib.dart:3: gradle"_s, Category::Dart, Kind::NextJs},
        CategoryCase{"TheMethod", u"Error: The method 'x' isn't defined"_s, Category::Dart, Kind::NextJs},
        CategoryCase{"UndefinedNamedParameter", u"UNDEFINED_NAMED_PARAMETER"_s, Category::Dart, Kind::NextJs},
        CategoryCase{"UndefinedClass", u"undefined_class"_s, Category::Dart, Kind::NextJs},
        // 10: Gradle.
        CategoryCase{"Gradle", u"FAILURE: Gradle task failed"_s, Category::Gradle},
        CategoryCase{"AndroidFolder", u"in android/app/build"_s, Category::Gradle},
        CategoryCase{"Aapt", u"AAPT: error: resource not linked"_s, Category::Gradle},
        CategoryCase{"R8InCapitals", u"R8 failed"_s, Category::Gradle},
        CategoryCase{"R8NeedsItsBlank", u"R8: failed"_s, Category::Dart},
        // 11: TypeScript.
        CategoryCase{"TsError", u"TSError: nope"_s, Category::NextTsc},
        CategoryCase{"TsPosition", u"app/x.ts(3,4): bad"_s, Category::NextTsc},
        CategoryCase{"TsxPosition", u"app/page.tsx(4,2): error TS2322"_s, Category::NextTsc},
        CategoryCase{"TypeScript", u"TypeScript found problems"_s, Category::NextTsc},
        CategoryCase{"CannotFindName", u"Cannot find name 'x'"_s, Category::NextTsc},
        CategoryCase{"IsNotAssignable", u"Type 'a' is not assignable to type 'b'"_s, Category::NextTsc},
        CategoryCase{"Tsc", u"tsc exited with 2"_s, Category::NextTsc},
        CategoryCase{"NoExportedMember", u"Module has no exported member 'Y'"_s, Category::NextTsc},
        // 12: Next.js build.
        CategoryCase{"NextJs", u"Next.js build worker exited"_s, Category::NextBuild},
        CategoryCase{"FailedToCompile", u"Failed to compile."_s, Category::NextBuild},
        CategoryCase{"Elifecycle", u"ELIFECYCLE Command failed"_s, Category::NextBuild},
        CategoryCase{"NpmErr", u"npm ERR! code 1"_s, Category::NextBuild},
        CategoryCase{"MissingScript", u"Missing script: \"build\""_s, Category::NextBuild},
        // 13: Swift.
        CategoryCase{"SwiftLocation", u"/Users/a/App/View.swift:3:1: error: x"_s, Category::Swift},
        CategoryCase{"SwiftCompiler", u"Swift Compiler Error"_s, Category::Swift},
        CategoryCase{"NoSuchModule", u"error: no such module 'Alamofire'"_s, Category::Swift},
        // 14: assets.
        CategoryCase{"AssetNotFound", u"Asset not found: images/a.png"_s, Category::Assets},
        CategoryCase{"AssetError", u"Error loading asset images/b.png"_s, Category::Assets, Kind::NextJs},
        CategoryCase{"AssetAlone", u"asset bundle built"_s, Category::Unknown, Kind::NextJs},
        // 15: by the project's kind.
        CategoryCase{"FlutterFallback", u"Something went wrong"_s, Category::Dart, Kind::Flutter},
        CategoryCase{"NextFallbackWithError", u"Something went wrong: ERROR"_s, Category::NextBuild, Kind::NextJs},
        CategoryCase{"NextFallbackWithoutError", u"Something went wrong"_s, Category::Unknown, Kind::NextJs},
        CategoryCase{"SwiftFallback", u"Something went wrong"_s, Category::Swift, Kind::Swift},
        CategoryCase{"AndroidFallback", u"Something went wrong"_s, Category::Gradle, Kind::Android}),
    CaseName());

// One log line and the location classify must read out of it.
struct LocationCase {
    std::string name;
    QString line;
    std::optional<QString> path;
    // Can be empty while the path is set: the file was recognised, but the digits after it gave no
    // usable number. 99999999999999999999 does not fit into 64 bits, so that case keeps lib/a.dart
    // and has no line.
    std::optional<qint64> number;
};

void PrintTo(const LocationCase &c, std::ostream *out)
{
    *out << c.name;
}

class ClassifyLocationTest : public ::testing::TestWithParam<LocationCase>
{
};

// Where the compilers print it: at the start of the line, after the analyzer's words, in
// TypeScript's parentheses.
TEST_P(ClassifyLocationTest, TakesTheFileReferenceTheCompilerPrints)
{
    const LocationCase &c = GetParam();
    // The logs are empty and no editor findings are passed, so a location can come only from the
    // line itself.
    const QList<FrameworkIssue> issues = ClassifyAgent::classify(Kind::Flutter, {c.line}, {});
    // first() needs a non-empty list, so a wrong count has to end the test here; EXPECT would let
    // it run on.
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().message, c.line);
    EXPECT_EQ(issues.first().path, c.path);
    EXPECT_EQ(issues.first().line, c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, ClassifyLocationTest,
    ::testing::Values(
        LocationCase{"DartWithColumn", u"lib/main.dart:12:7: Error: Expected ';'"_s, u"lib/main.dart"_s, 12},
        // Without the project's folder no absolute path is known to lie inside it.
        LocationCase{"AbsoluteSwiftOfNoKnownProject", u"/Users/me/App/Sources/View.swift:3:1: error: x"_s, std::nullopt,
                     std::nullopt},
        LocationCase{"WholeTsxName", u"page.tsx:5 error: bad"_s, u"page.tsx"_s, 5},
        LocationCase{"Hyphens", u"app/my-page.js:40: error: x"_s, u"app/my-page.js"_s, 40},
        LocationCase{"TypeScriptPosition", u"app/page.tsx(4,2): error TS2322: x"_s, u"app/page.tsx"_s, 4},
        LocationCase{"TypeScriptPositionWithoutError", u"app/page.tsx(4,2): x"_s, std::nullopt, std::nullopt},
        LocationCase{"AnalyzerBullets", u"  error • Undefined name 'x' • lib/main.dart:30:15 • undefined_identifier"_s,
                     u"lib/main.dart"_s, 30},
        LocationCase{"BlankInPath", u"src/my app/a.dart:3: error: x"_s, u"src/my app/a.dart"_s, 3},
        LocationCase{"TextBeforePath", u"Error in lib/a.dart:3: x"_s, u"lib/a.dart"_s, 3},
        LocationCase{"JsonIsKnown", u"package.json:3: error: x"_s, u"package.json"_s, 3},
        LocationCase{"PythonIsKnown", u"main.py:3: error: x"_s, u"main.py"_s, 3},
        LocationCase{"UnknownExtension", u"main.rb:3: error: x"_s, std::nullopt, std::nullopt},
        LocationCase{"ExtensionCaseMatters", u"lib/a.DART:3: error: x"_s, std::nullopt, std::nullopt},
        LocationCase{"LineTooLargeForAnInteger", u"lib/a.dart:99999999999999999999: error: x"_s, u"lib/a.dart"_s,
                     std::nullopt},
        LocationCase{"OtherDigitsAreNoNumber", u"lib/a.dart:\u0663: error: x"_s, u"lib/a.dart"_s, std::nullopt}),
    CaseName());

// Reduces the issues to their messages in list order, so one comparison checks both which lines
// were kept and how they were ranked.
QStringList messagesOf(const QList<FrameworkIssue> &issues)
{
    QStringList messages;
    for (const FrameworkIssue &i : issues)
        messages.append(i.message);
    return messages;
}

// Next.js prints the file and line on the log line above its message.
TEST(ClassifyAgentTest, AMessageWithoutAFileTakesTheLocationJustAboveIt)
{
    const QString message = u"Type error: Type 'string' is not assignable to type 'number'."_s;
    const QStringList logs{u"Failed to compile."_s, u"./app/page.tsx:2:9"_s, message, u"> 2 |   const count = 1;"_s};
    const QList<FrameworkIssue> issues = ClassifyAgent::classify(Kind::NextJs, {message}, logs);
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().path, u"app/page.tsx"_s);
    EXPECT_EQ(issues.first().line, 2);

    const QString missing = u"Module not found: Can't resolve '../components/Widget'"_s;
    // Here the line above names a file without a number, so the path is taken and the line stays
    // empty instead of becoming 0. The '../components/Widget' inside the message is what could not
    // be found and must not be taken for the file at fault.
    const QList<FrameworkIssue> module =
        ClassifyAgent::classify(Kind::NextJs, {missing}, {u"Failed to compile."_s, u"./app/page.tsx"_s, missing});
    ASSERT_EQ(module.size(), 1);
    EXPECT_EQ(module.first().path, u"app/page.tsx"_s);
    EXPECT_EQ(module.first().line, std::nullopt);
}

// The tools' words around a failure give way to the line that names the fault; alone, they stay.
TEST(ClassifyAgentTest, WrapperLinesAreNoIssueWhileASpecificErrorExists)
{
    const QString typeError = u"Type error: Type 'string' is not assignable to type 'number'."_s;
    // All three speak of a failure without saying what is wrong. In the first, "Failed to
    // compile." is glued to the progress text before it, so a test for the bare sentence would
    // miss it.
    const QStringList wrappers{u"Linting and checking validity of types  ...Failed to compile."_s,
                               u"npm ERR! Lifecycle script `build` failed with error:"_s,
                               u"npm ERR! Error: command failed"_s};
    // A single specific error among the four lines is enough to drop all three wrappers.
    EXPECT_EQ(messagesOf(ClassifyAgent::classify(Kind::NextJs, wrappers + QStringList{typeError}, {})),
              QStringList{typeError});
    // Alone they stay, npm's two lines of one failure as one issue.
    QStringList alone = messagesOf(ClassifyAgent::classify(Kind::NextJs, wrappers, {}));
    // Sorting takes the ranking out of the comparison. The expected two are already in sorted
    // order, because a capital L comes before a small n.
    alone.sort();
    // Of npm's two lines the earlier one stays and stands for the failure.
    EXPECT_EQ(alone, wrappers.first(2));

    // An editor error is specific too.
    const QList<EditorIssue> editor{EditorIssue::make(u"app/page.tsx"_s, 2, u"Unbalanced braces"_s)};
    // The finding comes in through the last argument and leaves as "path:line — message". It
    // displaces the wrappers just as a build line does.
    EXPECT_EQ(messagesOf(ClassifyAgent::classify(Kind::NextJs, wrappers, {}, editor)),
              QStringList{u"app/page.tsx:2 — Unbalanced braces"_s});
}

TEST(ClassifyAgentTest, NothingToReportGivesNoIssues)
{
    EXPECT_TRUE(ClassifyAgent::classify(Kind::Flutter, {}, {}).isEmpty());
    // Progress text, an ordinary log line and an editor finding of warning severity: if one of
    // them passed as an error, the list would not be empty.
    EXPECT_TRUE(ClassifyAgent::classify(Kind::Flutter, {u"Running pod install..."_s}, {u"Done."_s},
                                        {EditorIssue::make(u"lib/a.dart"_s, 3, u"unused"_s, EditorIssue::warning)})
                    .isEmpty());
}

TEST(ClassifyAgentTest, TakesTheLogsErrorLinesOnlyWhenTheErrorLinesHoldNone)
{
    const QStringList logs{u"Resolving dependencies..."_s, u"lib/a.dart:3:1: Error: from the log"_s};
    // "ok" is no error, so the log is searched. It is filtered as well: "Resolving
    // dependencies..." does not come out.
    EXPECT_EQ(messagesOf(ClassifyAgent::classify(Kind::Flutter, {u"ok"_s}, logs)),
              QStringList{u"lib/a.dart:3:1: Error: from the log"_s});
    // One usable error line is enough to leave the log's own error out altogether.
    EXPECT_EQ(messagesOf(ClassifyAgent::classify(Kind::Flutter, {u"lib/b.dart:1:1: Error: own"_s}, logs)),
              QStringList{u"lib/b.dart:1:1: Error: own"_s});
}

TEST(ClassifyAgentTest, DropsTheAnalyzersCountAndInfoLinesOnlyAtTheStart)
{
    // Folder collisions pass the error scrubber even as info lines.
    const QStringList errors{
        u"3 issues found. error: analysis"_s,  u"1 ISSUE FOUND error:"_s,
        u"\u0663 issues found error:"_s, // Arabic-Indic three
        u"Analysis error: 3 issues found."_s,  u" 2 issues found error:"_s,
        u"INFO • main couldn't be saved"_s,    u"info · app couldn't be saved"_s,
        u"  info • other couldn't be saved"_s,
    };
    // Three of the eight lines stay. A count at the very start is dropped in any case of letters
    // and also with an Arabic-Indic digit, but a blank or other words before it keep the line. The
    // indented info line comes first because a folder collision ranks as sync, 95, while the other
    // two score 55 + 10 = 65 and keep their order.
    EXPECT_EQ(messagesOf(ClassifyAgent::classify(Kind::Flutter, errors, {})),
              (QStringList{u"  info • other couldn't be saved"_s, u"Analysis error: 3 issues found."_s,
                           u" 2 issues found error:"_s}));
}

TEST(ClassifyAgentTest, AddsEachEditorErrorThatNoBuildLineReports)
{
    // Only two of these eight come out, main.dart and b.dart. Severity is compared with its case,
    // so "Error" is passed over just like the warning.
    const QList<EditorIssue> editor{
        EditorIssue::make(u"lib/main.dart"_s, 12, u"Expected ';'"_s),
        EditorIssue::make(u"lib/b.dart"_s, std::nullopt, u"Unbalanced braces"_s),
        EditorIssue::make(u"lib/c.dart"_s, 4, u"a warning"_s, EditorIssue::warning),
        EditorIssue::make(u"lib/d.dart"_s, 4, u"capital severity"_s, u"Error"_s),
        // Already inside a build line, or holding one.
        EditorIssue::make(u"lib/e.dart"_s, 2, u"Undefined name 'x'"_s),
        EditorIssue::make(u"lib/f.dart"_s, 1, u"Error bad — and more"_s),
        // The program's own narration is noise.
        EditorIssue::make(u"[qel] lib/g.dart"_s, 1, u"noise"_s),
        // Repeats of an editor text added just before.
        EditorIssue::make(u"lib/main.dart"_s, 12, u"Expected ';'"_s),
    };
    // The repeat test works in both directions. The first line contains the whole text of the
    // e.dart finding; the second is itself contained in "lib/f.dart:1 — Error bad — and more".
    const QStringList errors{u"Compiler: lib/e.dart:2 — Undefined name 'x' (error:)"_s, u"f.dart:1 — Error bad"_s};

    const QList<FrameworkIssue> issues = ClassifyAgent::classify(Kind::Flutter, errors, {}, editor);

    // A path and "error:": 80; build lines before editor texts of equal score (a path: 70).
    EXPECT_EQ(messagesOf(issues), (QStringList{errors[0], errors[1], u"lib/main.dart:12 — Expected ';'"_s,
                                               u"lib/b.dart — Unbalanced braces"_s}));
    // The words before the path, "Compiler: ", are not part of it.
    EXPECT_EQ(issues[0].path, u"lib/e.dart"_s);
    EXPECT_EQ(issues[0].line, 2);
    // This text scores 55 + 15 = 70, the same as errors[1], and so stands behind it. lib/b.dart
    // has no location to add to its 55 and closes the list.
    EXPECT_EQ(issues[2].path, u"lib/main.dart"_s);
    EXPECT_EQ(issues[2].line, 12);
    EXPECT_EQ(issues[2].category, Category::Dart);
    // Without a line number the path part has no ".dart:" and gives no location.
    EXPECT_EQ(issues[3].path, std::nullopt);
    EXPECT_EQ(issues[3].line, std::nullopt);
}

TEST(ClassifyAgentTest, CutsALongEditorTextAfterItsRepeatTest)
{
    const QString message = QString(u'm').repeated(700);
    // 15 characters of place and 700 of message make 715.
    const QString whole = u"lib/a.dart:1 — "_s + message;
    // A build line holding the first 500 characters of the text, but not all of it.
    const QString buildLine = u"error: "_s + whole.left(500);

    const QList<FrameworkIssue> withLine =
        ClassifyAgent::classify(Kind::Flutter, {buildLine}, {}, {EditorIssue::make(u"lib/a.dart"_s, 1, message)});
    // Two issues show that the whole text was compared. Had it been cut to 500 first, the build
    // line would contain all of it and the finding would count as already reported.
    ASSERT_EQ(withLine.size(), 2);
    const QList<FrameworkIssue> alone =
        ClassifyAgent::classify(Kind::Flutter, {}, {}, {EditorIssue::make(u"lib/a.dart"_s, 1, message)});
    ASSERT_EQ(alone.size(), 1);
    // Only the message that leaves classify is cut, from 715 characters to 500.
    EXPECT_EQ(alone.first().message, whole.left(500));
}

TEST(ClassifyAgentTest, RanksByCategoryPathAndErrorWordKeepingTheOrderOfEqualScores)
{
    const QStringList errors{
        u"Error: loading asset a.png"_s,                                            // assets 40 + 10
        u"the build failed mysteriously"_s,                                         // unknown 10
        u"ios/Runner.xcodeproj/project.pbxproj:1: indicates a malformed project"_s, // xcode 80 + 15
        u"lib couldn't be saved"_s,                                                 // sync 95
        u"lib/x.dart:1: couldn't be saved: error: is a directory"_s,                // sync 95 + 15 + 10
    };
    // NextJs is needed for the second line: it names no error and falls through to Unknown, where
    // Flutter's fallback would make it Dart.
    const QList<FrameworkIssue> issues = ClassifyAgent::classify(Kind::NextJs, errors, {});
    // The totals are 120 for errors[4], 95 for errors[2] and errors[3], 50 for errors[0] and 10
    // for errors[1].
    EXPECT_EQ(messagesOf(issues), (QStringList{errors[4], errors[2], errors[3], errors[0], errors[1]}));
    EXPECT_EQ(issues[1].category, Category::Xcode);
    EXPECT_EQ(issues[3].category, Category::Assets);
    EXPECT_EQ(issues[4].category, Category::Unknown);

    const QList<FrameworkIssue> swapped = ClassifyAgent::classify(Kind::NextJs, {errors[3], errors[2]}, {});
    // The same two lines of 95 in the other order come out in the other order, so it is the input
    // that settles a tie and not the category.
    EXPECT_EQ(messagesOf(swapped), (QStringList{errors[3], errors[2]}));
}

TEST(ClassifyAgentTest, KeepsOneIssuePerCategoryPathAndMessageStartTheHigherScored)
{
    // 100 characters in common; only the second says "error:", after them.
    const QString start = u"lib/a.dart:1: Error "_s + QString(u'x').repeated(80);
    // The third line has the same wording as the first but another path, which is enough to keep
    // it apart.
    const QStringList errors{
        start + u" plain tail"_s,
        start + u" then error: tail"_s,
        u"lib/b.dart:1: Error "_s + QString(u'x').repeated(80) + u" plain tail"_s,
    };
    // The first two agree in category, path and their first 100 characters and become one issue.
    // The later one wins with 55 + 15 + 10 = 80 against 70, so a merge that kept whichever came
    // first would fail here.
    EXPECT_EQ(messagesOf(ClassifyAgent::classify(Kind::Flutter, errors, {})), (QStringList{errors[1], errors[2]}));
}

TEST(ClassifyAgentTest, KeepsTheFortyMostUrgentOfFiftyLines)
{
    QStringList errors;
    // The number keeps the messages apart; equal ones would merge and leave fewer than forty.
    for (int i = 0; i < 45; ++i)
        errors.append(u"Something failed: error: %1."_s.arg(i)); // dart 55 + 10
    // These come last in the input but score higher, so cutting the list before ranking it would
    // lose them.
    for (int i = 0; i < 5; ++i)
        errors.append(u"lib/f%1.dart:1: error: bad"_s.arg(i)); // dart 55 + 15 + 10
    const QList<FrameworkIssue> issues = ClassifyAgent::classify(Kind::Flutter, errors, {});
    ASSERT_EQ(issues.size(), 40);
    // The five lines of 80 take places 0 to 4. The lines of 65 follow in input order in places 5
    // to 39, which is errors[0] to errors[34]; errors[35] to errors[44] fall off the end.
    EXPECT_EQ(issues[0].message, errors[45]);
    EXPECT_EQ(issues[4].message, errors[49]);
    EXPECT_EQ(issues[5].message, errors[0]);
    EXPECT_EQ(issues[39].message, errors[34]);
}

} // namespace
