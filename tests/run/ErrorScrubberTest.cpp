/*
 * Pins down how BuildLogClassifier boils raw tool output down to a short list of errors, and when
 * it judges the text of an Xcode project corrupt. The tests hand in plain strings and check which
 * lines come back, in what order and how far cut. scrubErrors takes an error list and a log list
 * and turns to the logs when no error line qualifies, so many tests leave one of the two empty.
 * The table-driven suites share CaseName for their case names, and some npm cases read captured
 * output from disk.
 */
#include "workspace/run/BuildLogClassifier.h"

#include "common/Text.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Numbers are padded to three digits, so 1 becomes 001. Up to 999 the lines are therefore distinct
// and equally long, none can contain another, and the overlap rule of scrubErrors cannot thin out
// a list meant to test a limit.
QStringList numbered(const QString &pattern, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(pattern.arg(i, 3, 10, QChar(u'0')));
    return lines;
}

} // namespace

TEST(ScrubErrorsTest, KeepsTheFirstFiftyErrorLines)
{
    const QStringList errors = numbered(u"lib/main.dart:%1:1: Error: problem"_s, 60);
    EXPECT_EQ(BuildLogClassifier::scrubErrors(errors, {}), errors.first(50));
}

TEST(ScrubErrorsTest, FallsBackToTheFirstFortyLogLines)
{
    const QStringList logs = numbered(u"error TS2%1: problem"_s, 60);
    // The error list is not empty, but neither line qualifies: one is progress output, the other
    // has the [qel] prefix although it says error. That sends the scrubber to the logs, where 001
    // to 040 remain.
    const QStringList errors{u"Compiling lib/main.dart"_s, u"[qel] error: narrated, not an error"_s};
    EXPECT_EQ(BuildLogClassifier::scrubErrors(errors, logs), logs.first(40));
}

TEST(ScrubErrorsTest, OneQualifyingErrorLineLeavesTheLogsAside)
{
    const QStringList logs = numbered(u"error TS2%1: problem"_s, 10);
    const QStringList errors{u"Compiling"_s, u"** BUILD FAILED **"_s};
    EXPECT_EQ(BuildLogClassifier::scrubErrors(errors, logs), QStringList{u"** BUILD FAILED **"_s});
}

TEST(ScrubErrorsTest, BothListsEmptyGiveNothing)
{
    EXPECT_TRUE(BuildLogClassifier::scrubErrors({}, {}).isEmpty());
    EXPECT_TRUE(BuildLogClassifier::scrubErrors({u"Compiling"_s}, {u"Done"_s}).isEmpty());
}

// Malformed-project and directory-sync lines qualify among the errors even when they are noise;
// among the logs only real errors and malformed-project lines do.
TEST(ScrubErrorsTest, NoiseQualifiesOnlyThroughTestsWithoutANoiseTest)
{
    const QString malformed = u"[qel] Flutter has exited unexpectedly"_s;
    const QString directory = u"[qel] ios: Is a directory"_s;
    const QString signing = u"[qel] No profiles for 'com.example.app'"_s;

    // The signing line is dropped from both lists. In the second call the directory line stands
    // ahead of the malformed one, so its absence comes from the stricter test for logs and not
    // from its position.
    EXPECT_EQ(BuildLogClassifier::scrubErrors({signing, malformed, directory}, {}),
              (QStringList{malformed, directory}));
    EXPECT_EQ(BuildLogClassifier::scrubErrors({}, {signing, directory, malformed}), QStringList{malformed});
}

TEST(ScrubErrorsTest, ErrorLinesNotRealErrorsButSigningFailuresQualify)
{
    const QString signing = u"Runner requires a development team"_s;
    EXPECT_EQ(BuildLogClassifier::scrubErrors({signing}, {}), QStringList{signing});
}

TEST(ScrubErrorsTest, CutsLongLinesToSixHundredCharacters)
{
    // The prefix has 7 characters, so the line has 700; the cut leaves the prefix and 593 of the
    // letters.
    const QString longLine = u"Error: "_s + u"x"_s.repeated(693);
    EXPECT_EQ(BuildLogClassifier::scrubErrors({longLine}, {}), QStringList{longLine.left(600)});

    // An accented letter written as two code points is one character and is never split.
    const QString accented = u"Error: "_s + u"e\u0301"_s.repeated(700);
    const QStringList kept = BuildLogClassifier::scrubErrors({accented}, {});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(Text::graphemeCount(kept.first()), 600);
    // A cut at 600 UTF-16 units would leave 593 units after the prefix, an odd number, and so end
    // on a bare e. Counting whole characters leaves 593 complete pairs instead.
    EXPECT_TRUE(kept.first().endsWith(u"e\u0301"_s));
}

TEST(ScrubErrorsTest, KeepsLinesAsTheyStand)
{
    const QString line = u"  ERROR: Something Broke  "_s;
    EXPECT_EQ(BuildLogClassifier::scrubErrors({line}, {}), QStringList{line});
}

struct OverlapCase {
    const char *name;
    QStringList errors;
    QStringList kept;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OverlapCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OverlapCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScrubOverlapTest : public ::testing::TestWithParam<OverlapCase>
{
};

TEST_P(ScrubOverlapTest, TheLineThatCameFirstWins)
{
    EXPECT_EQ(BuildLogClassifier::scrubErrors(GetParam().errors, {}), GetParam().kept);
}

// Two lines overlap when one contains the other, whichever is longer. Given "Error: a" and then
// "Error: a b", the short line stays; in the opposite order the long one does. In "repeat" the
// third line equals the first and goes, while the second stays. The comparison heeds letter case,
// so "Error: a" and "ERROR: A" are both kept.
INSTANTIATE_TEST_SUITE_P(
    ScrubErrors, ScrubOverlapTest,
    ::testing::Values(
        OverlapCase{"shorter_first", {u"Error: a"_s, u"Error: a b"_s}, {u"Error: a"_s}},
        OverlapCase{"longer_first", {u"Error: a b"_s, u"Error: a"_s}, {u"Error: a b"_s}},
        OverlapCase{"repeat", {u"Error: a"_s, u"Error: b"_s, u"Error: a"_s}, {u"Error: a"_s, u"Error: b"_s}},
        OverlapCase{"case_differs", {u"Error: a"_s, u"ERROR: A"_s}, {u"Error: a"_s, u"ERROR: A"_s}},
        // Containment is judged on the cut lines: two lines that agree in their first 600
        // characters are one.
        OverlapCase{"alike_when_cut",
                    {u"Error: "_s + u"x"_s.repeated(700) + u"1"_s, u"Error: "_s + u"x"_s.repeated(700) + u"2"_s},
                    {u"Error: "_s + u"x"_s.repeated(593)}}),
    CaseName());

namespace {

// What a real tool printed (tests/fakes/output), line by line.
QStringList capturedLines(const QString &name)
{
    // EXPECT stands here because ASSERT needs a function that returns void. If the file cannot be
    // opened, the test is marked failed and goes on with a single empty line.
    QFile file(QFileInfo(fakeToolsFolder() + u"/../output/"_s + name).absoluteFilePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// One source is used per case: a non-empty captured name wins and output is ignored, so a case
// built from literal lines has to leave captured empty.
struct NpmFailureCase {
    std::string name;
    QString captured;   // a file of tests/fakes/output…
    QStringList output; // …or the lines npm printed
    QString issue;      // its one line among the errors; none for output that names no failure

    friend void PrintTo(const NpmFailureCase &c, std::ostream *out) { *out << c.name; }
};

class NpmFailureTest : public ::testing::TestWithParam<NpmFailureCase>
{
};

// One failure of npm is one error line: not one per line of its stack trace, of the error object it
// prints or of its advice, and never the place of its log.
TEST_P(NpmFailureTest, IsOneErrorLine)
{
    const NpmFailureCase &c = GetParam();
    const QStringList output = c.captured.isEmpty() ? c.output : capturedLines(c.captured);
    // The same output goes in once as errors and once as logs, because the two lists are filtered
    // by different tests and a failure of npm must shrink to the same line through either.
    for (const QStringList &scrubbed :
         {BuildLogClassifier::scrubErrors(output, {}), BuildLogClassifier::scrubErrors({}, output)}) {
        const QStringList npm = scrubbed.filter(u"npm "_s);
        EXPECT_EQ(npm, c.issue.isEmpty() ? QStringList() : QStringList{c.issue}) << scrubbed.join(u'\n').toStdString();
        EXPECT_TRUE(scrubbed.filter(u"A complete log of this run"_s).isEmpty());
    }
}

// The line kept is the one that says most about the failure. Of the five E404 lines this is "404
// Not Found" with its address, not the code before it or the bare 404 after it. With nothing
// better, as in code_alone, the code line stands. Both prefixes, "npm error" and "npm ERR!", are
// covered.
INSTANTIATE_TEST_SUITE_P(
    Outputs, NpmFailureTest,
    ::testing::Values(
        NpmFailureCase{"permission_with_its_stack_trace",
                       u"npm11-install-eacces.txt"_s,
                       {},
                       u"npm error Error: EACCES: permission denied, mkdir '@APP@/node_modules/big'"_s},
        NpmFailureCase{"not_permitted",
                       u"npm11-install-eperm.txt"_s,
                       {},
                       u"npm error Error: EPERM: operation not permitted, mkdir '@APP@/node_modules/big'"_s},
        NpmFailureCase{"full_disk_after_warnings",
                       u"npm11-install-enospc.txt"_s,
                       {},
                       u"npm warn tar TAR_ENTRY_ERROR ENOSPC: no space left on device, write"_s},
        NpmFailureCase{"full_disk_in_warnings_only",
                       u"npm11-install-enospc-warnings.txt"_s,
                       {},
                       u"npm warn tar TAR_ENTRY_ERROR ENOSPC: no space left on device, write"_s},
        NpmFailureCase{"closing_lines_of_a_failed_script",
                       u"next14-type-error-npm11-workspace.txt"_s,
                       {},
                       u"npm error Lifecycle script `build` failed with error:"_s},
        NpmFailureCase{"package_the_registry_lacks",
                       {},
                       {u"npm error code E404"_s, u"npm error 404 Not Found - GET https://registry.npmjs.org/nope"_s,
                        u"npm error 404"_s, u"npm error 404  'nope@*' is not in this registry."_s,
                        u"npm error A complete log of this run can be found in: /home/u/.npm/_logs/x-debug-0.log"_s},
                       u"npm error 404 Not Found - GET https://registry.npmjs.org/nope"_s},
        NpmFailureCase{"code_alone",
                       {},
                       {u"npm ERR! code ENOTCACHED"_s, u"npm ERR! A complete log of this run …"_s},
                       u"npm ERR! code ENOTCACHED"_s},
        NpmFailureCase{"log_place_alone",
                       {},
                       {u"npm error A complete log of this run can be found in: /home/u/.npm/_logs/x-debug-0.log"_s},
                       QString()}),
    CaseName());

// Two failures apart are two lines, each where it stood.
TEST(NpmFailureTest, FailuresApartStayApart)
{
    // The type error in the middle separates two npm failures. In the first, the code line comes
    // before the better line and gives way to it; in the second, the code line follows and is
    // dropped. Five lines become three.
    const QStringList errors{u"npm error code E404"_s, u"npm error 404 Not Found - GET https://r.example/a"_s,
                             u"Type error: Type 'string' is not assignable to type 'number'."_s,
                             u"npm error Lifecycle script `build` failed with error:"_s, u"npm error code 1"_s};
    EXPECT_EQ(BuildLogClassifier::scrubErrors(errors, {}), (QStringList{errors.at(1), errors.at(2), errors.at(3)}));
}

} // namespace

TEST(FlutterAnalyzeIssuesTest, PicksErrorsAndMissingImports)
{
    // Of eleven lines three stay. The severity is read at the start of the trimmed line, in either
    // letter case, and needs a bullet with blanks around it; the word error inside an INFO message
    // does not count. A plain warning goes, one about a missing import stays, and the repeated foo
    // error appears once.
    const QStringList output{
        u"Analyzing app..."_s,
        u"   info • Unused import • lib/a.dart:1:8 • unused_import"_s,
        u"  error • Undefined name 'foo' • lib/main.dart:10:3 • undefined_identifier"_s,
        u"warning • Unused variable • lib/b.dart:2:3 • unused_local_variable"_s,
        u"warning • Target of URI doesn't exist: 'x.dart' • lib/c.dart:1:8 • uri_does_not_exist"_s,
        u"INFO • error in doc comment • lib/d.dart:1:1 • comment_references"_s,
        u"ERROR • Expected ';' • lib/e.dart:4:9 • expected_token"_s,
        u"error: no separator here"_s,
        u"error •no blank after the bullet"_s,
        u"  error • Undefined name 'foo' • lib/main.dart:10:3 • undefined_identifier"_s,
        u"3 issues found."_s,
    };
    EXPECT_EQ(BuildLogClassifier::flutterAnalyzeIssues(output),
              (QStringList{u"error • Undefined name 'foo' • lib/main.dart:10:3 • undefined_identifier"_s,
                           u"warning • Target of URI doesn't exist: 'x.dart' • lib/c.dart:1:8 • uri_does_not_exist"_s,
                           u"ERROR • Expected ';' • lib/e.dart:4:9 • expected_token"_s}));
}

TEST(FlutterAnalyzeIssuesTest, EveryWarningCountsWhenAsked)
{
    const QStringList output{
        u"   info • Unused import • lib/a.dart:1:8 • unused_import"_s,
        u"warning • Unused variable • lib/b.dart:2:3 • unused_local_variable"_s,
        u"  error • Undefined name 'foo' • lib/main.dart:10:3 • undefined_identifier"_s,
    };
    EXPECT_EQ(BuildLogClassifier::flutterAnalyzeIssues(output, BuildLogClassifier::AnalyzerWarnings::All),
              (QStringList{u"warning • Unused variable • lib/b.dart:2:3 • unused_local_variable"_s,
                           u"error • Undefined name 'foo' • lib/main.dart:10:3 • undefined_identifier"_s}));
}

TEST(FlutterAnalyzeIssuesTest, StopsAtThirtyAndCutsAtFiveHundred)
{
    const QStringList output = numbered(u"error • Problem %1 • lib/main.dart:1:1 • code"_s, 40);
    EXPECT_EQ(BuildLogClassifier::flutterAnalyzeIssues(output), output.first(30));

    // The prefix has 8 characters, which makes 608 in all; 492 of the letters are left after the
    // cut.
    const QString longLine = u"error • "_s + u"y"_s.repeated(600);
    EXPECT_EQ(BuildLogClassifier::flutterAnalyzeIssues({longLine}), QStringList{longLine.left(500)});
}

TEST(FlutterAnalyzeIssuesTest, EmptyOutputGivesNothing)
{
    EXPECT_TRUE(BuildLogClassifier::flutterAnalyzeIssues({}).isEmpty());
}

namespace {

// A small project text: each object a definition head "<24 hex digits> /* name */ = {isa = ...".
QString definition(int number, const QString &name, const QString &isa, const QString &rest = {})
{
    // The number is written in decimal and zero-filled to 24 places, which also reads as hex
    // digits. The second arg call fills the three remaining places at once, so a percent sign in a
    // name is not taken for a place marker.
    return u"\t\t%1 /* %2 */ = {isa = %3; %4};\n"_s.arg(number, 24, 10, QChar(u'0')).arg(name, isa, rest);
}

// Identifiers count up from firstNumber, so callers must keep the ranges apart: groups(3, 1) takes
// 1 to 3, fileReferences(6, 10) takes 10 to 15. An overlap would make the text corrupt by itself.
QString groups(int count, int firstNumber)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += definition(firstNumber + i, u"Group"_s, u"PBXGroup"_s);
    return text;
}

QString fileReferences(int count, int firstNumber)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += definition(firstNumber + i, u"File.swift"_s, u"PBXFileReference"_s, u"path = File.swift; "_s);
    return text;
}

// Names the debug settings in a build-file entry, without a file reference of its own.
const QString kDebugBuildFile = u"\t\t/* Debug.xcconfig */ in Resources\n"_s;

} // namespace

struct ProjectCase {
    const char *name;
    QString text;
    bool corrupt;
};

void PrintTo(const ProjectCase &c, std::ostream *out)
{
    *out << c.name;
}

class PbxprojTest : public ::testing::TestWithParam<ProjectCase>
{
};

TEST_P(PbxprojTest, JudgesProjectText)
{
    EXPECT_EQ(BuildLogClassifier::pbxprojLooksCorrupt(GetParam().text), GetParam().corrupt);
}

// A repeated identifier is enough for corrupt: groups(1, 2) defines number 2 again. The lost debug
// reference needs more: with Debug.xcconfig named, three groups and four file references count as
// corrupt, but two groups or five references do not. A path or a definition for that file clears
// it; in debug_referenced_by_definition 3 + 1 references make the same four, so the definition
// decides.
INSTANTIATE_TEST_SUITE_P(
    PbxprojLooksCorrupt, PbxprojTest,
    ::testing::Values(
        ProjectCase{"empty", QString(), false},
        ProjectCase{"no_definitions", u"// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n}\n"_s, false},
        ProjectCase{"sound", groups(3, 1) + fileReferences(6, 10), false},
        ProjectCase{"identifier_defined_twice", groups(3, 1) + fileReferences(6, 10) + groups(1, 2), true},
        ProjectCase{"lower_case_identifiers_not_counted",
                    u"\t\tabcdef0123456789abcdef01 /* A */ = {isa = PBXGroup; };\n"
                    u"\t\tabcdef0123456789abcdef01 /* B */ = {isa = PBXGroup; };\n"_s,
                    false},
        ProjectCase{"identifier_twice_across_unicode_space",
                    u"\t\tABCDEF0123456789ABCDEF01\u00A0/* A */ = {isa = PBXGroup; };\n"
                    u"\t\tABCDEF0123456789ABCDEF01 /* B */ = {isa = PBXGroup; };\n"_s,
                    true},
        ProjectCase{"debug_reference_lost", groups(3, 1) + fileReferences(4, 10) + kDebugBuildFile, true},
        ProjectCase{"debug_reference_lost_few_groups", groups(2, 1) + fileReferences(4, 10) + kDebugBuildFile, false},
        ProjectCase{"debug_reference_lost_many_files", groups(3, 1) + fileReferences(5, 10) + kDebugBuildFile, false},
        ProjectCase{"debug_referenced_by_path",
                    groups(3, 1) + fileReferences(4, 10) + kDebugBuildFile + u"path = Flutter/Debug.xcconfig;"_s,
                    false},
        ProjectCase{"debug_referenced_by_definition",
                    groups(3, 1) + fileReferences(3, 10) + kDebugBuildFile
                        + definition(99, u"Debug.xcconfig"_s, u"PBXFileReference"_s),
                    false},
        ProjectCase{"debug_named_in_base_configuration_only",
                    groups(3, 1) + fileReferences(1, 10) + u"baseConfigurationReference = Debug.xcconfig;"_s, false},
        ProjectCase{"empty_path", groups(3, 1) + fileReferences(6, 10) + u"path = \"\";"_s, true},
        ProjectCase{"empty_name", groups(3, 1) + fileReferences(6, 10) + u"name = \"\";"_s, true}),
    CaseName());
