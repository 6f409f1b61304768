/*
 * Tables of cases pin the rules that the grouping of issues rests on: the fixed properties of the
 * kinds, the kind a message is given, the subject cut out of it, and the app folder derived from a
 * path. Kind and subject are asked for directly, one issue at a time, while the folder rule is
 * observed through the cascade that analyze builds. Each parameterized suite pairs a case struct
 * with an empty fixture and one test body, so a new rule usually needs just another row. Many rows
 * hold wording that fits two rules, and their expected value records which of them goes first.
 */
#include "AgentTestSupport.h"

#include "agents/RootCauseEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using Category = IssueCategory;
using Kind = RootCauseEngine::Kind;

// The order of the list is not the order of priority: API incompatibility stands after two kinds
// of priority 7 but has 6, and the unknown kind closes the list with 7. Priorities are also
// shared, 5 by two kinds and 7 by three, which leaves the ranking between those to the score.
TEST(RootCauseKindTest, TheTwelveKindsInOrderWithPriorityLabelAndConfidence)
{
    // One line of the expected table; its position is checked as well, against the same index in
    // allKinds.
    struct Row {
        Kind kind;
        QString raw;
        int priority;
        QString label;
        double confidence;
    };
    const std::vector<Row> table{
        {Kind::Toolchain, u"toolchain"_s, 1, u"Toolchain / environment"_s, 0.93},
        {Kind::Dependency, u"dependency"_s, 2, u"Dependency resolution"_s, 0.92},
        {Kind::Config, u"config"_s, 3, u"Project configuration"_s, 0.92},
        {Kind::MissingFile, u"missingFile"_s, 4, u"Missing file"_s, 0.90},
        {Kind::ImportPath, u"importPath"_s, 5, u"Import path"_s, 0.90},
        {Kind::Navigation, u"navigation"_s, 5, u"Navigation / links"_s, 0.90},
        {Kind::Syntax, u"syntax"_s, 7, u"Parse failure"_s, 0.97},
        {Kind::UndefinedSymbol, u"undefinedSymbol"_s, 7, u"Undefined symbol"_s, 0.85},
        {Kind::Api, u"api"_s, 6, u"API incompatibility"_s, 0.84},
        {Kind::Type, u"type"_s, 8, u"Type contract"_s, 0.75},
        {Kind::Lint, u"lint"_s, 9, u"Lint"_s, 0.80},
        {Kind::Unknown, u"unknown"_s, 7, u"Unclassified"_s, 0.60},
    };
    // Has to be fatal, since the loop indexes allKinds with the bounds of this table and a shorter
    // list would be read past its end.
    ASSERT_EQ(RootCauseEngine::allKinds.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row &row = table[i];
        // Adds the raw value to failure messages, which would otherwise look alike for all the
        // rows.
        SCOPED_TRACE(row.raw.toStdString());
        EXPECT_EQ(RootCauseEngine::allKinds[i], row.kind);
        EXPECT_EQ(RootCauseEngine::rawValue(row.kind), row.raw);
        EXPECT_EQ(RootCauseEngine::priority(row.kind), row.priority);
        EXPECT_EQ(RootCauseEngine::label(row.kind), row.label);
        EXPECT_DOUBLE_EQ(RootCauseEngine::confidence(row.kind), row.confidence);
        // Closes the round trip: the text given for a kind must lead back to the same kind.
        EXPECT_EQ(RootCauseEngine::kindFromRawValue(row.raw), row.kind);
    }
    // The lookup is exact. A capital T here, and a small f in the next check, are enough to find
    // nothing.
    EXPECT_EQ(RootCauseEngine::kindFromRawValue(u"Toolchain"), std::nullopt);
    EXPECT_EQ(RootCauseEngine::kindFromRawValue(u"missingfile"), std::nullopt);
    // Empty text gives no kind at all, not the unknown kind, so a caller can tell the two apart.
    EXPECT_EQ(RootCauseEngine::kindFromRawValue(u""), std::nullopt);
}

// An issue reduced to the two things that vary between the cases, category and message, with the
// kind they must lead to.
struct KindCase {
    std::string name;
    Category category;
    QString message;
    Kind expected;
};

// googletest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be shown as a dump of its bytes.
void PrintTo(const KindCase &c, std::ostream *out)
{
    *out << c.name;
}

// Empty because the base class already supplies GetParam(); the type exists to give the suite its
// name and parameter type.
class RootCauseKindRuleTest : public ::testing::TestWithParam<KindCase>
{
};

// The rules form a chain in which the first match decides, so moving one changes the kind of
// messages that fit several.
TEST_P(RootCauseKindRuleTest, GivesTheKindOfTheFirstRuleThatApplies)
{
    const KindCase &c = GetParam();
    // Path and line are the same for each case, so differing results come from category and
    // message alone. The bare $(inherited) case shows this: it stays unknown although the path
    // given here is a Dart file, because the file name has to be in the message.
    EXPECT_EQ(RootCauseEngine::kind(issue(c.category, c.message, u"lib/main.dart"_s, 3)), c.expected);
}

// Several rows guard the order of the rules. An xcode-select line with the word malformed is
// toolchain, not configuration, because rule 1 precedes 3. A missing module is a dependency even
// in the imports category, as rule 2 precedes 7. The unused import of go_router contains route and
// so becomes navigation at 6, long before the lint rule at 14. Rows with an empty message show
// what the category alone decides: dependency for pubspec, xcconfig and Gradle, but unknown for
// Sync.
INSTANTIATE_TEST_SUITE_P(
    Rules, RootCauseKindRuleTest,
    ::testing::Values(
        // 1: the toolchain itself is missing.
        KindCase{"CommandNotFound", Category::Dart, u"zsh: command not found: flutter"_s, Kind::Toolchain},
        KindCase{"CommandNotFoundInCapitals", Category::Dart, u"Command Not Found: flutter"_s, Kind::Toolchain},
        KindCase{"SdkNotFound", Category::Gradle, u"Android SDK not found"_s, Kind::Toolchain},
        KindCase{"CocoapodsNotInstalled", Category::Xcode, u"CocoaPods not installed."_s, Kind::Toolchain},
        KindCase{"UnableToLocateXcode", Category::Unknown, u"Unable to locate Xcode"_s, Kind::Toolchain},
        KindCase{"XcodeSelectBeforeMalformed", Category::Xcconfig, u"xcode-select: error: malformed path"_s,
                 Kind::Toolchain},
        KindCase{"DeveloperPath", Category::Unknown, u"invalid developer path"_s, Kind::Toolchain},
        // 2: dependency resolution, before the category is looked at.
        KindCase{"VersionSolvingOfPubspecIssue", Category::Pubspec, u"version solving failed"_s, Kind::Dependency},
        KindCase{"Eresolve", Category::NextBuild, u"npm ERR! code ERESOLVE"_s, Kind::Dependency},
        KindCase{"NoMatchingVersions", Category::Unknown, u"http ^9.0.0 doesn't match any versions"_s,
                 Kind::Dependency},
        KindCase{"DependsOn", Category::Unknown, u"app depends on http any"_s, Kind::Dependency},
        KindCase{"NotFoundInPubspec", Category::Dart, u"'dio' not found in the pubspec"_s, Kind::Dependency},
        KindCase{"AddItToPubspec", Category::Dart, u"Try adding it: add it to your pubspec"_s, Kind::Dependency},
        KindCase{"CannotFindModuleIsNeverAnImportPath", Category::Imports, u"Cannot find module './utils'"_s,
                 Kind::Dependency},
        KindCase{"NoModuleNamed", Category::Unknown, u"No module named requests"_s, Kind::Dependency},
        // 3: configuration categories decide between two kinds.
        KindCase{"MalformedPubspec", Category::Pubspec, u"pubspec.yaml is malformed"_s, Kind::Config},
        KindCase{"UnparsableXcconfig", Category::Xcconfig, u"Could not parse Debug.xcconfig"_s, Kind::Config},
        KindCase{"GradleIssueEvenWhenUnused", Category::Gradle, u"unused import in build.gradle"_s, Kind::Dependency},
        KindCase{"EmptyPubspecMessage", Category::Pubspec, QString(), Kind::Dependency},
        KindCase{"EmptyXcconfigMessage", Category::Xcconfig, QString(), Kind::Dependency},
        KindCase{"EmptyGradleMessage", Category::Gradle, QString(), Kind::Dependency},
        // 4: broken Dart sources and xcconfig text in a Dart file.
        KindCase{"ExpectedExecutable", Category::Dart, u"error • EXPECTED_EXECUTABLE"_s, Kind::Syntax},
        KindCase{"MissingDigit", Category::Dart, u"missing_digit"_s, Kind::Syntax},
        KindCase{"ExponentialNotation", Category::Dart, u"Bad exponential notation"_s, Kind::Syntax},
        KindCase{"InheritedInDartFile", Category::Dart, u"$(inherited) found in lib/app.dart"_s, Kind::Syntax},
        KindCase{"InheritedAlone", Category::Dart, u"$(inherited)"_s, Kind::Unknown},
        // 5: damaged configuration.
        KindCase{"Malformed", Category::Dart, u"malformed manifest"_s, Kind::Config},
        KindCase{"InvalidJson", Category::NextBuild, u"Invalid JSON in package.json"_s, Kind::Config},
        KindCase{"Pbxproj", Category::Xcode, u"project.pbxproj is damaged"_s, Kind::Config},
        KindCase{"CouldNotParse", Category::Dart, u"Could not parse app.json"_s, Kind::Config},
        KindCase{"InvalidConfig", Category::NextBuild, u"Invalid config in next.config.js"_s, Kind::Config},
        // 6: navigation, "route" as a plain substring.
        KindCase{"NavigationCategoryEmptyMessage", Category::Navigation, QString(), Kind::Navigation},
        KindCase{"NoMatchingPage", Category::Unknown, u"No matching page for /home"_s, Kind::Navigation},
        KindCase{"NavigationTarget", Category::Unknown, u"Unknown navigation target"_s, Kind::Navigation},
        KindCase{"RouterInALintWarning", Category::Dart, u"warning: unused import 'package:go_router'"_s,
                 Kind::Navigation},
        // 7: imports, and imports into the per-role app trees.
        KindCase{"ImportsCategoryEmptyMessage", Category::Imports, QString(), Kind::ImportPath},
        KindCase{"TargetOfUri", Category::Dart, u"Target of URI doesn't exist: 'x.dart'"_s, Kind::ImportPath},
        KindCase{"CantResolve", Category::NextBuild, u"Module not found: Can't resolve './a'"_s, Kind::ImportPath},
        KindCase{"UnresolvedImport", Category::Swift, u"unresolved import"_s, Kind::ImportPath},
        KindCase{"UriDoesNotExist", Category::Dart, u"uri_does_not_exist"_s, Kind::ImportPath},
        KindCase{"PassengerFolder", Category::Imports, u"import of passenger/lib/a.dart"_s, Kind::Config},
        KindCase{"DriverFolder", Category::Imports, u"import of driver/lib/a.dart"_s, Kind::Config},
        KindCase{"PassengerPackage", Category::Dart, u"Target of URI doesn't exist: 'package:passenger_app/a.dart'"_s,
                 Kind::Config},
        KindCase{"DriverPackage", Category::Imports, u"package:driver_app/main.dart"_s, Kind::Config},
        KindCase{"WidgetTest", Category::Imports, u"test/widget_test.dart imports a lost file"_s, Kind::Config},
        // 8: missing files; the import wording stopped at 7.
        KindCase{"NoSuchFile", Category::Unknown, u"No such file or directory"_s, Kind::MissingFile},
        KindCase{"DoesNotExist", Category::Dart, u"File lib/a.dart does not exist"_s, Kind::MissingFile},
        KindCase{"DeclaredButMissing", Category::Assets, u"asset declared but missing"_s, Kind::MissingFile},
        // 9 and 10: parse failures.
        KindCase{"ExpectedSemicolon", Category::Dart, u"Expected ';' after this"_s, Kind::Syntax},
        KindCase{"ExpectedIdentifier", Category::Dart, u"Expected an identifier"_s, Kind::Syntax},
        KindCase{"ExpectedBrace", Category::Dart, u"Expected to find '}'"_s, Kind::Syntax},
        KindCase{"ExpectedBracketFallsThrough", Category::Dart, u"Expected to find ']'"_s, Kind::Unknown},
        KindCase{"Unterminated", Category::Dart, u"Unterminated string literal"_s, Kind::Syntax},
        KindCase{"SyntaxError", Category::NextBuild, u"SyntaxError: Syntax error in page"_s, Kind::Syntax},
        // 11: undefined symbols.
        KindCase{"GetterIsntDefined", Category::Dart, u"The getter 'count' isn't defined for the type 'Foo'"_s,
                 Kind::UndefinedSymbol},
        KindCase{"UndefinedName", Category::Dart, u"Undefined name 'Foo'"_s, Kind::UndefinedSymbol},
        KindCase{"UndefinedClass", Category::Dart, u"Undefined class 'Bar'"_s, Kind::UndefinedSymbol},
        KindCase{"CannotFindName", Category::NextTsc, u"Cannot find name 'useState'"_s, Kind::UndefinedSymbol},
        KindCase{"IsNotDefined", Category::NextBuild, u"ReferenceError: x is not defined"_s, Kind::UndefinedSymbol},
        // 12: API changes.
        KindCase{"NoExportedMember", Category::NextTsc, u"Module has no exported member 'X'"_s, Kind::Api},
        KindCase{"InvalidOverride", Category::Dart, u"'build' isn't a valid override"_s, Kind::Api},
        KindCase{"TooManyPositional", Category::Dart, u"Too many positional arguments"_s, Kind::Api},
        KindCase{"TooFewPositional", Category::Dart, u"Too few positional arguments"_s, Kind::Api},
        KindCase{"NamedParameter", Category::Dart, u"No named parameter with the name 'x'"_s, Kind::Api},
        KindCase{"WasRemoved", Category::Dart, u"'headline6' was removed"_s, Kind::Api},
        // 13: type contracts.
        KindCase{"CantBeAssigned", Category::Dart, u"The argument can't be assigned to 'int'"_s, Kind::Type},
        KindCase{"IsNotAssignable", Category::NextTsc, u"Type 'x' is not assignable to 'y'"_s, Kind::Type},
        KindCase{"AValueOfType", Category::Dart, u"A value of type 'String'"_s, Kind::Type},
        // 14 and 15.
        KindCase{"Warning", Category::Dart, u"Warning: deprecated member"_s, Kind::Lint},
        KindCase{"PreferLint", Category::Dart, u"prefer_const_constructors"_s, Kind::Lint},
        KindCase{"Unused", Category::Dart, u"The value of 'x' isn't used: unused_local_variable"_s, Kind::Lint},
        KindCase{"NothingApplies", Category::Dart, u"Something broke"_s, Kind::Unknown},
        KindCase{"EmptyMessageOfAnotherCategory", Category::Sync, QString(), Kind::Unknown}),
    CaseName());

// A message and the subject expected from it, in lower case as the engine returns it.
struct SubjectCase {
    std::string name;
    QString message;
    // No value means that the message has no subject, which is kept distinct from a subject of no
    // characters.
    std::optional<QString> expected;
};

// Same purpose as the printer for the kind cases: a failure shows the name of the case in place of
// raw bytes.
void PrintTo(const SubjectCase &c, std::ostream *out)
{
    *out << c.name;
}

// Carries the parameter type for the subject cases and needs no set-up, since the function under
// test works on a single issue.
class RootCauseSubjectTest : public ::testing::TestWithParam<SubjectCase>
{
};

// Lower case matters beyond this test, because causes look for their subject in other messages
// without regard to case; HomePage, for instance, has to come out as homepage.
TEST_P(RootCauseSubjectTest, CutsTheLowerCasedSubjectOutOfTheMessage)
{
    const SubjectCase &c = GetParam();
    // Category and missing path are the same throughout, so the subject can come from nothing but
    // the message. Comparing optionals covers the cases without a subject in the same check.
    EXPECT_EQ(RootCauseEngine::subject(issue(Category::Dart, c.message)), c.expected);
}

// The expressions are tried in order, so an undefined name wins over a package named later in the
// same message: Dio gives dio, not dio_x. With several quoted names the one after the keyword
// counts, count and not Foo in the getter case. An unquoted module name ends at the blank, so
// "flask.ext now" gives flask.ext. Empty quotes must give nothing, because an empty subject is
// contained in any message and would draw in unrelated issues.
INSTANTIATE_TEST_SUITE_P(
    Expressions, RootCauseSubjectTest,
    ::testing::Values(
        SubjectCase{"UndefinedName", u"Undefined name 'Foo'."_s, u"foo"_s},
        SubjectCase{"UndefinedClass", u"error: Undefined class 'HomePage'"_s, u"homepage"_s},
        SubjectCase{"Getter", u"The getter 'count' isn't defined for the type 'Foo'"_s, u"count"_s},
        SubjectCase{"Setter", u"The setter 'value' isn't defined"_s, u"value"_s},
        SubjectCase{"Method", u"The method 'fetchAll' isn't defined for the type 'Api'"_s, u"fetchall"_s},
        SubjectCase{"Function", u"The function 'run' isn't defined"_s, u"run"_s},
        SubjectCase{"CannotFindName", u"Cannot find name 'useState'"_s, u"usestate"_s},
        SubjectCase{"TargetOfUri", u"Target of URI doesn't exist: 'package:app/x.dart'"_s, u"package:app/x.dart"_s},
        SubjectCase{"CantResolve", u"Module not found: Can't resolve './Button'"_s, u"./button"_s},
        SubjectCase{"CannotFindModule", u"Cannot find module 'React'"_s, u"react"_s},
        SubjectCase{"NoModuleNamedBare", u"No module named requests"_s, u"requests"_s},
        SubjectCase{"NoModuleNamedQuoted", u"No module named 'requests'"_s, u"requests"_s},
        SubjectCase{"NoModuleNamedUpToTheBlank", u"No module named flask.ext now"_s, u"flask.ext"_s},
        SubjectCase{"Package", u"Because app requires package 'HTTP' 9.0"_s, u"http"_s},
        SubjectCase{"FirstExpressionWinsOverPackage", u"Undefined name 'Dio' from package 'dio_x'"_s, u"dio"_s},
        SubjectCase{"EmptyQuotesGiveNothing", u"Undefined name ''"_s, std::nullopt},
        SubjectCase{"NoSubject", u"Something broke"_s, std::nullopt}),
    CaseName());

// The folder rule shows in the cascade of a configuration cause: another issue joins it when its
// path begins with the nested app folder of the cause's path.
struct FolderCase {
    // Becomes part of the generated test name, so it has to be unique within the suite and free of
    // blanks and punctuation.
    std::string name;
    // Absent, empty and made of slashes are three separate cases, and none of them may yield a
    // folder.
    std::optional<QString> causePath;
    // Compared by its beginning with the folder of the cause; without a value there is nothing to
    // compare and the issue stays outside.
    std::optional<QString> otherPath;
    // Determines both expected counts in the test, the size of the cascade and the number of
    // causes.
    bool joins;
};

// Lets a failure name the folder case, which says more than the bytes of two optional paths.
void PrintTo(const FolderCase &c, std::ostream *out)
{
    *out << c.name;
}

// Separate from the other fixtures because googletest binds a fixture to one parameter type, here
// a pair of paths.
class RootCauseNestedFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

// The folder function is not called directly. The two issues are chosen so that no other rule
// could join them, which makes the cascade a reliable sign of the folder match.
TEST_P(RootCauseNestedFolderTest, AConfigurationCauseTakesTheIssuesOfItsAppFolder)
{
    const FolderCase &c = GetParam();
    // The first is a configuration issue of priority 3 by category and wording. The second is an
    // undefined symbol, not a configuration issue, so it can join through its path alone.
    const QList<FrameworkIssue> issues{
        issue(Category::Pubspec, u"Could not parse pubspec.yaml"_s, c.causePath),
        issue(Category::Dart, u"Undefined name 'z'"_s, c.otherPath, 4),
    };
    const QList<RootCauseEngine::Cause> causes = RootCauseEngine::analyze(issues);
    // Fatal, because first() must not be called on an empty list.
    ASSERT_FALSE(causes.isEmpty());
    // Holds whether or not the other issue joins, since configuration goes before undefined
    // symbols, 3 against 7.
    EXPECT_EQ(causes.first().kind, Kind::Config);
    EXPECT_EQ(causes.first().cascade.size(), c.joins ? 1 : 0);
    // An issue that does not join must not vanish either: it founds the second cause.
    EXPECT_EQ(causes.size(), c.joins ? 1 : 2);
}

// Slashes at the start and doubled ones are dropped, so //driver//pubspec.yaml gives the folder
// driver. The match is a plain text prefix without a closing slash, which is why passenger also
// takes passenger_app/lib/x.dart. The names lib, mobile and ios are excluded in exactly this
// spelling, so Lib does count as an app folder. Where no folder can be derived the result must be
// no match, as an empty prefix would fit any path.
INSTANTIATE_TEST_SUITE_P(
    Folders, RootCauseNestedFolderTest,
    ::testing::Values(FolderCase{"RoleFolder", u"passenger/lib/main.dart"_s, u"passenger/lib/x.dart"_s, true},
                      FolderCase{"LeadingSlashIsDropped", u"/driver/pubspec.yaml"_s, u"driver/lib/a.dart"_s, true},
                      FolderCase{"DoubledSlashesAreDropped", u"//driver//pubspec.yaml"_s, u"driver/lib/a.dart"_s, true},
                      FolderCase{"PlainPrefixTakesALongerName", u"passenger/pubspec.yaml"_s,
                                 u"passenger_app/lib/x.dart"_s, true},
                      FolderCase{"FileAtTheTopIsItsOwnFolder", u"pubspec.yaml"_s, u"pubspec.yaml"_s, true},
                      FolderCase{"ProjectFoldersAreCaseSensitive", u"Lib/x.dart"_s, u"Lib/y.dart"_s, true},
                      FolderCase{"LibIsNoAppFolder", u"lib/main.dart"_s, u"lib/x.dart"_s, false},
                      FolderCase{"MobileIsNoAppFolder", u"mobile/lib/x.dart"_s, u"mobile/lib/y.dart"_s, false},
                      FolderCase{"IosIsNoAppFolder", u"ios/Podfile"_s, u"ios/Runner/a.swift"_s, false},
                      FolderCase{"EmptyPath", u""_s, u"lib/x.dart"_s, false},
                      FolderCase{"OnlySlashes", u"///"_s, u"lib/x.dart"_s, false},
                      FolderCase{"NoPath", std::nullopt, u"lib/x.dart"_s, false},
                      FolderCase{"OtherIssueWithoutPath", u"passenger/pubspec.yaml"_s, std::nullopt, false},
                      FolderCase{"OtherAppFolder", u"passenger/pubspec.yaml"_s, u"driver/lib/a.dart"_s, false}),
    CaseName());

} // namespace
