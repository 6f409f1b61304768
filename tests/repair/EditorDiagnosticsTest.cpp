/*
 * Checks how editor issues are found in file texts and build output, and how they are then turned
 * into marks on paths and lines. Bracket cases go through discover, which takes one open text plus
 * errors, logs and a project folder; scanProject takes a list of files instead and applies its own
 * limits. The tests pin those limits by placing input just inside and just outside each edge. The
 * later tests feed hand-made issues to pathHealth and errorLineNumbers, so they don't depend on
 * the scanners. Order matters in nearly all expectations, because lists are compared element by
 * element.
 */
#include "RepairTestSupport.h"

#include "workspace/repair/EditorDiagnostics.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// These texts are compared with complete issue messages, so a change of wording in the scanner has
// to be made here too.
const QString kBrace = u"Unmatched closing brace '}'"_s;
const QString kParen = u"Unmatched closing parenthesis ')'"_s;
const QString kBracket = u"Unmatched closing bracket ']'"_s;

// The findings are listed in the order the scan must give them. An unclosed bracket belongs to no
// single line, so its finding has std::nullopt as line.
struct BracketCase {
    const char *name;
    QString text;
    std::vector<Finding> expected;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// struct. It makes a failing case show its name rather than a dump of its bytes.
void PrintTo(const BracketCase &c, std::ostream *out)
{
    *out << c.name;
}

class BracketScanTest : public ::testing::TestWithParam<BracketCase>
{
};

TEST_P(BracketScanTest, ReportsUnmatchedAndUnclosedBrackets)
{
    const BracketCase &c = GetParam();
    const QList<EditorIssue> issues = EditorDiagnostics::discover(u"lib/a.dart"_s, c.text);
    EXPECT_EQ(findingsOf(issues), c.expected);
    // Whatever the case, an issue must carry the path handed to discover, even though the scan
    // itself looks at the text alone.
    for (const EditorIssue &issue : issues) {
        EXPECT_EQ(issue.path, u"lib/a.dart"_s);
        EXPECT_EQ(issue.observation, EditorIssue::defaultObservation());
    }
}

// The end is a parameter so that the same builder gives CRLF lines or, with an empty end, one long
// line without breaks.
QString repeatedLines(const QString &line, int count, const QString &end = u"\n"_s)
{
    // The sum is wrapped in a QString because it may be a QStringBuilder expression, which has no
    // repeated().
    return QString(line + end).repeated(count);
}

std::vector<Finding> unmatchedBraces(int count)
{
    std::vector<Finding> findings;
    for (int line = 1; line <= count; ++line)
        findings.push_back(error(line, kBrace));
    return findings;
}

INSTANTIATE_TEST_SUITE_P(
    EditorDiagnostics, BracketScanTest,
    ::testing::Values(
        BracketCase{"empty_text", u""_s, {}}, BracketCase{"balanced", u"void f() {\n  g([1, 2]);\n}\n"_s, {}},
        BracketCase{"else_between_braces", u"if (a) {\n} else {\n}"_s, {}},
        BracketCase{"two_closing_braces_give_one_issue", u"}}\n{ }"_s, {error(1, kBrace)}},
        BracketCase{"balance_restarts_after_an_unmatched_brace", u"}\n{\n}"_s, {error(1, kBrace)}},
        BracketCase{"closing_made_good_later_on_the_line", u") ( ] ["_s, {}},
        BracketCase{"kinds_in_order_on_one_line", u"] ) }"_s, {error(1, kBrace), error(1, kParen), error(1, kBracket)}},
        BracketCase{"two_unclosed_braces", u"a {\nb {\n"_s, {error(std::nullopt, u"2 unclosed brace(s) '{'"_s)}},
        BracketCase{"unclosed_in_kind_order",
                    u"[ ( {"_s,
                    {error(std::nullopt, u"1 unclosed brace(s) '{'"_s),
                     error(std::nullopt, u"1 unclosed parenthesis(es) '('"_s),
                     error(std::nullopt, u"1 unclosed bracket(s) '['"_s)}},
        BracketCase{"escaped_quote_stays_in_the_run", u"s = \"a \\\" ( b\";"_s, {}},
        BracketCase{"apostrophe_run", u"s = '{'; t = \"'\";"_s, {}},
        BracketCase{"open_quote_hides_the_rest_of_its_line_only", u"s = \"abc (\n)"_s, {error(2, kParen)}},
        BracketCase{"slashes_in_quotes_are_text",
                    u"u = \"http://x\" + ("_s,
                    {error(std::nullopt, u"1 unclosed parenthesis(es) '('"_s)}},
        BracketCase{"slashes_outside_quotes_end_the_line",
                    u"go(http://example.com)"_s,
                    {error(std::nullopt, u"1 unclosed parenthesis(es) '('"_s)}},
        BracketCase{"comment_hides_a_closing_brace", u"f(); // }"_s, {}},
        BracketCase{"block_comment_brackets_count", u"/* { */"_s, {error(std::nullopt, u"1 unclosed brace(s) '{'"_s)}},
        BracketCase{
            "number_sign_comment_brackets_count", u"# ["_s, {error(std::nullopt, u"1 unclosed bracket(s) '['"_s)}},
        BracketCase{"crlf_ends_one_line", u"a\r\n}\r\nb"_s, {error(2, kBrace)}},
        BracketCase{"lone_carriage_return_ends_a_line", u"a\r}"_s, {error(2, kBrace)}},
        BracketCase{"carriage_return_before_crlf", u"a\r\r\n}"_s, {error(3, kBrace)}},
        BracketCase{"paragraph_separator_ends_a_line", u"a\u2029}"_s, {error(2, kBrace)}},
        BracketCase{
            "other_separators_stay_in_the_line", u"a\u2028b"_s + QChar(0x85) + u"c\vd\fe\n}"_s, {error(2, kBrace)}},
        BracketCase{"twenty_issues_at_most", repeatedLines(u"}"_s, 25), unmatchedBraces(20)},
        BracketCase{"twenty_issues_at_most_with_crlf", repeatedLines(u"}"_s, 25, u"\r\n"_s), unmatchedBraces(20)}),
    CaseName());

// Paths are read against the project's folder; a line that names no file of the project is the
// whole project's, never the open file's.
TEST(BuildOutputTest, FileReferencesGiveAPathAndALine)
{
    // One line for each outcome: a relative path with line and column, an absolute path whose
    // folder has a space, a line number too large to hold, and a message without a file.
    const QStringList errors{u"lib/main.dart:12:5: Error: Expected ';'"_s,
                             u"/Users/a b/app/lib/view.dart:3: Error: bad"_s,
                             u"lib/big.dart:99999999999999999999: Error: huge"_s, u"error: the build broke"_s};
    // The last argument is the project's folder. Taking "/Users/a b/app" off the second error's
    // path leaves "lib/view.dart", the form project files use.
    const QList<EditorIssue> issues =
        EditorDiagnostics::discover(u"lib/open.dart"_s, {}, errors, {}, u"/Users/a b/app"_s);
    // An assertion rather than an expectation, since the indexing below would run past the end of
    // a shorter list.
    ASSERT_EQ(issues.size(), 4);
    EXPECT_EQ(issues[0].path, u"lib/main.dart"_s);
    EXPECT_EQ(issues[0].line, 12);
    // The location is read out of the message but not removed from it.
    EXPECT_EQ(issues[0].message, u"lib/main.dart:12:5: Error: Expected ';'"_s);
    EXPECT_EQ(issues[1].path, u"lib/view.dart"_s);
    EXPECT_EQ(issues[1].line, 3);
    EXPECT_EQ(issues[2].path, u"lib/big.dart"_s);
    // Twenty nines exceed the 64-bit range. The number is dropped while the path is kept, so the
    // issue still lands on its file.
    EXPECT_EQ(issues[2].line, std::nullopt);
    EXPECT_EQ(issues[3].path, u"project"_s);
    EXPECT_EQ(issues[3].line, std::nullopt);
    // Of another project, the absolute path places nothing.
    EXPECT_EQ(EditorDiagnostics::discover(u"lib/open.dart"_s, {}, errors, {}, u"/Users/a b/other"_s)[1].path,
              u"project"_s);
    for (const EditorIssue &issue : issues)
        EXPECT_EQ(issue.severity, u"error"_s);
}

// A Next.js build prints the location on its own line, above the message.
TEST(BuildOutputTest, AMessageTakesTheLocationPrintedJustAboveIt)
{
    const QString message = u"Type error: Type 'string' is not assignable to type 'number'."_s;
    // The message has no location of its own. It has to be found again in the log, where the line
    // just above it holds nothing but "./app/page.tsx:3:7".
    const QStringList logs{u"Failed to compile."_s, QString(), u"./app/page.tsx:3:7"_s, message,
                           u"  > 3 |   const s: number = 'x';"_s};
    const QList<EditorIssue> issues = EditorDiagnostics::scanProject({}, {message}, logs);
    // The message is passed as an error and also stands in the log, yet it must give one issue,
    // not two. The leading "./" is gone from its path.
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].path, u"app/page.tsx"_s);
    EXPECT_EQ(issues[0].line, 3);
    EXPECT_EQ(issues[0].message, message);

    // A location further up, or one with more on its line, is not the message's.
    const QStringList apart{u"./app/page.tsx:3:7"_s, u"compiling"_s, message};
    // One line in between is enough to break the link. value(0) gives a default issue if the list
    // is empty, where an index would be out of range.
    EXPECT_EQ(EditorDiagnostics::scanProject({}, {message}, apart).value(0).path, u"project"_s);
    const QStringList busy{u"see ./app/page.tsx:3:7 for more"_s, message};
    EXPECT_EQ(EditorDiagnostics::scanProject({}, {message}, busy).value(0).path, u"project"_s);
}

TEST(BuildOutputTest, AMalformedXcodeProjectPointsAtItsProjectFile)
{
    // The message names the project bundle without its parent folder or a line. The issue must
    // still point at a file that can be opened, so the path gains "ios/" and the project file
    // inside the bundle.
    const QList<EditorIssue> issues = EditorDiagnostics::discover(
        u"lib/main.dart"_s, {}, {u"Runner.xcodeproj: error: file reference for \"\" indicates a malformed project"_s});
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].path, u"ios/Runner.xcodeproj/project.pbxproj"_s);
    EXPECT_EQ(issues[0].line, std::nullopt);
}

TEST(BuildOutputTest, LinesWithoutAFileLandOnProjectInTheProjectScan)
{
    // With no files to scan, the errors alone must still produce issues.
    const QList<EditorIssue> issues = EditorDiagnostics::scanProject({}, {u"error: the build broke"_s});
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].path, u"project"_s);
}

TEST(BuildOutputTest, MessagesAreCutToWholeCharacters)
{
    // Each "e" plus combining accent is one character in two code units. The prefix takes 7
    // characters and 213 pairs follow, 220 characters in all or 433 code units. A cut at 220 code
    // units would leave an "e" without its accent.
    QString line = u"error: "_s;
    for (int i = 0; i < 300; ++i)
        line += u"e\u0301"_s;
    const QList<EditorIssue> issues = EditorDiagnostics::discover(u"a.dart"_s, {}, {line});
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].message, line.left(7 + 2 * 213));
}

TEST(BuildOutputTest, AtMostFortyIssuesFromTheScrubbedErrors)
{
    QStringList errors;
    // arg() replaces every %1 at once, so path, line and message all differ and no two errors can
    // merge as repeats.
    for (int i = 1; i <= 60; ++i)
        errors.append(u"lib/f%1.dart:%1: Error: problem %1"_s.arg(i));
    const QList<EditorIssue> issues = EditorDiagnostics::discover(u"a.dart"_s, {}, errors);
    ASSERT_EQ(issues.size(), 40);
    // The first forty are kept, not the last forty.
    EXPECT_EQ(issues.last().path, u"lib/f40.dart"_s);
}

TEST(BuildOutputTest, OnlyTheLastLogLinesAreRead)
{
    QStringList logs{u"lib/early.dart:1: Error: too early"_s};
    for (int i = 0; i < 160; ++i)
        logs.append(u"compiling"_s);
    EXPECT_TRUE(EditorDiagnostics::discover(u"a.dart"_s, {}, {}, logs).isEmpty());
    logs.removeLast();
    EXPECT_EQ(EditorDiagnostics::discover(u"a.dart"_s, {}, {}, logs).size(), 1);
}

TEST(DiscoverTest, BuildIssuesFollowTheFileIssues)
{
    // The same line comes in as an error and as a log line, and counts once. The bracket issue of
    // the open text stands before it.
    const QList<EditorIssue> issues = EditorDiagnostics::discover(
        u"lib/a.dart"_s, u"}"_s, {u"lib/b.dart:2: Error: x"_s}, {u"lib/b.dart:2: Error: x"_s});
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].message, kBrace);
    EXPECT_EQ(issues[1].path, u"lib/b.dart"_s);
}

// The brace at the front gives a scanned text exactly one issue, so a file's path shows up in the
// results once if it was read. The length equals count for counts from 1 up.
QString textOfCharacters(qsizetype count)
{
    return u"{"_s + QString(count - 1, u'a');
}

TEST(ScanProjectTest, SkipsDependenciesBuildOutputImagesAndLockFiles)
{
    const QStringList skipped{u"lib/build/x.dart"_s,
                              u"web/dist/app.js"_s,
                              u"node_modules/a/index.js"_s,
                              u"app/.git/x.js"_s,
                              u"app/.dart_tool/x.dart"_s,
                              u"yarn.lock"_s,
                              u"icon.PNG"_s,
                              u"a.jpg"_s,
                              u"a.webp"_s,
                              u"favicon.ico"_s};
    // "build" and "dist" are skipped below another folder but not at the top of the project,
    // unlike node_modules, which is skipped there as well.
    const QStringList scanned{u"build/x.dart"_s, u"dist/app.js"_s, u"lib/main.dart"_s};
    QList<WorkspaceFileItem> files;
    // The skipped paths go in first, so a wrongly scanned one would appear ahead of the expected
    // ones.
    for (const QString &path : skipped + scanned)
        files.append(WorkspaceFileItem(path, u"{"_s));
    QStringList paths;
    for (const EditorIssue &issue : EditorDiagnostics::scanProject(files))
        paths.append(issue.path);
    EXPECT_EQ(paths, scanned);
}

TEST(ScanProjectTest, SkipsTextsOfFourHundredThousandCharactersOrMore)
{
    // The limit lies between 399999, which is scanned, and 400000, which is not. The accented text
    // has 400001 code units but 200001 characters, so it passes only if characters are counted.
    // The on-disk item is expected to give no issue.
    const QList<WorkspaceFileItem> files{
        WorkspaceFileItem(u"long.txt"_s, textOfCharacters(400000)),
        WorkspaceFileItem(u"fits.txt"_s, textOfCharacters(399999)),
        // Twice as many code units as characters.
        WorkspaceFileItem(u"accents.txt"_s, u"{"_s + repeatedLines(u"e\u0301"_s, 200000, {})),
        WorkspaceFileItem::onDisk(u"on-disk.txt"_s),
    };
    QStringList paths;
    for (const EditorIssue &issue : EditorDiagnostics::scanProject(files))
        paths.append(issue.path);
    EXPECT_EQ(paths, (QStringList{u"fits.txt"_s, u"accents.txt"_s}));
}

TEST(ScanProjectTest, LooksAtTheFirstFourHundredFilesOnly)
{
    QList<WorkspaceFileItem> files;
    // Files 0, 399 and 400 hold a brace, the rest are empty. f399 is the 400th file and the last
    // one looked at; f400 is past the limit.
    for (int i = 0; i < 401; ++i)
        files.append(WorkspaceFileItem(u"f%1.txt"_s.arg(i), i == 0 || i >= 399 ? u"{"_s : u""_s));
    QStringList paths;
    for (const EditorIssue &issue : EditorDiagnostics::scanProject(files))
        paths.append(issue.path);
    EXPECT_EQ(paths, (QStringList{u"f0.txt"_s, u"f399.txt"_s}));
}

TEST(ScanProjectTest, StopsScanningOnceMoreThanTwoHundredIssuesAreFound)
{
    // Eleven copies of one file give 220 issues, 20 after repeats are removed.
    QList<WorkspaceFileItem> files(11, WorkspaceFileItem(u"a.txt"_s, repeatedLines(u"}"_s, 20)));
    files.append(WorkspaceFileItem(u"late.txt"_s, u"{"_s));
    EXPECT_EQ(EditorDiagnostics::scanProject(files).size(), 20);
    // Removing the eleventh copy leaves exactly 200 raw issues, which is not more than 200. The
    // scan goes on to late.txt, and 20 distinct issues plus its one make 21.
    files.removeAt(10);
    EXPECT_EQ(EditorDiagnostics::scanProject(files).size(), 21);
}

TEST(ScanProjectTest, BuildIssuesComeLastAndFallOffBehindOneHundredTwentyFileIssues)
{
    QList<WorkspaceFileItem> files;
    // The paths differ so that the issues don't merge as repeats: six files of twenty braces fill
    // all 120 places and leave none for the build error.
    for (int i = 0; i < 6; ++i)
        files.append(WorkspaceFileItem(u"f%1.txt"_s.arg(i), repeatedLines(u"}"_s, 20)));
    const QStringList errors{u"lib/main.dart:1: Error: x"_s};
    const QList<EditorIssue> full = EditorDiagnostics::scanProject(files, errors);
    ASSERT_EQ(full.size(), 120);
    EXPECT_EQ(full.last().path, u"f5.txt"_s);

    // Five files give 100 issues, so the build error now fits as number 101.
    files.removeLast();
    const QList<EditorIssue> room = EditorDiagnostics::scanProject(files, errors);
    ASSERT_EQ(room.size(), 101);
    EXPECT_EQ(room.last().path, u"lib/main.dart"_s);
}

TEST(ScanProjectTest, RunsTheLanguageHintsAndProjectChecksAfterTheBracketScan)
{
    const QList<WorkspaceFileItem> files{
        WorkspaceFileItem(u"lib/a.dart"_s, u"print(x);\n}"_s),
        WorkspaceFileItem(u"ios/Runner.xcodeproj/project.pbxproj"_s, u"path = Flutter/Debug.xcconfig;"_s),
    };
    QStringList messages;
    // Comparing 24 characters identifies a message without tying this test to its full wording.
    for (const EditorIssue &issue : EditorDiagnostics::scanProject(files))
        messages.append(issue.message.left(24));
    EXPECT_EQ(messages, (QStringList{kBrace.left(24), u"Debug print() left in Da"_s, u"Doubled Flutter path: fi"_s}));
}

// The message is fixed, so issues made here differ in path, line and severity alone. Pass
// std::nullopt for an issue without a line.
EditorIssue issueAt(const QString &path, const QString &severity, std::optional<qint64> line = 1)
{
    return EditorIssue::make(path, line, u"m"_s, severity);
}

TEST(PathHealthTest, TheWorstSeverityMarksTheFileAndItsFolders)
{
    const QList<WorkspaceFileItem> files{WorkspaceFileItem(u"lib/src/a.dart"_s, {}),
                                         WorkspaceFileItem(u"lib/b.dart"_s, {}), WorkspaceFileItem(u"README.md"_s, {})};
    const EditorIssue warn = issueAt(u"lib/src/a.dart"_s, u"warning"_s);
    const EditorIssue err = issueAt(u"lib/src/a.dart"_s, u"error"_s);
    // Health travels upwards only: lib/b.dart stays Ok inside a folder marked Error. The project's
    // root gets no entry of its own.
    const QHash<QString, PathHealth> expected{{u"lib/src/a.dart"_s, PathHealth::Error},
                                              {u"lib/src"_s, PathHealth::Error},
                                              {u"lib"_s, PathHealth::Error},
                                              {u"lib/b.dart"_s, PathHealth::Ok},
                                              {u"README.md"_s, PathHealth::Ok}};
    EXPECT_EQ(EditorDiagnostics::pathHealth(files, {warn, err}), expected);
    // The reversed order shows that a later warning can't replace an earlier error on the same
    // path.
    EXPECT_EQ(EditorDiagnostics::pathHealth(files, {err, warn}), expected);
}

TEST(PathHealthTest, AWarningElsewhereDoesNotLowerAFolder)
{
    // No files are given, so the entries come from the issues alone. The warning arrives after the
    // error and must leave the shared folder as it is.
    const QHash<QString, PathHealth> health = EditorDiagnostics::pathHealth(
        {}, {issueAt(u"lib/a.dart"_s, u"error"_s), issueAt(u"lib/b.dart"_s, u"warning"_s)});
    EXPECT_EQ(health.value(u"lib"_s), PathHealth::Error);
    EXPECT_EQ(health.value(u"lib/b.dart"_s), PathHealth::Warning);
}

TEST(PathHealthTest, OutsidePathsAndOtherSeveritiesGetEntriesToo)
{
    const QHash<QString, PathHealth> health =
        EditorDiagnostics::pathHealth({}, {issueAt(u"/Users/me/app/x.dart"_s, u"warning"_s),
                                           issueAt(u"project"_s, u"error"_s), issueAt(u"lib//c.dart"_s, u"note"_s)});
    // An issue's own path is kept as written, with its leading or doubled slash, while folder keys
    // have neither. A severity other than error or warning still creates entries, marked Ok.
    const QHash<QString, PathHealth> expected{{u"/Users/me/app/x.dart"_s, PathHealth::Warning},
                                              {u"Users"_s, PathHealth::Warning},
                                              {u"Users/me"_s, PathHealth::Warning},
                                              {u"Users/me/app"_s, PathHealth::Warning},
                                              {u"project"_s, PathHealth::Error},
                                              {u"lib//c.dart"_s, PathHealth::Ok},
                                              {u"lib"_s, PathHealth::Ok}};
    EXPECT_EQ(health, expected);
}

// The open file and the issue's path may be written differently. The project's files decide
// whether the issue could belong to another file.
struct MarkCase {
    const char *name;
    QString open;
    QStringList projectFiles;
    QString issuePath;
    QSet<int> expected;
};

void PrintTo(const MarkCase &c, std::ostream *out)
{
    *out << c.name;
}

class ErrorLinesTest : public ::testing::TestWithParam<MarkCase>
{
};

TEST_P(ErrorLinesTest, MarksTheLinesOfIssuesThatNameTheOpenFile)
{
    const MarkCase &c = GetParam();
    QList<WorkspaceFileItem> files;
    for (const QString &path : c.projectFiles)
        files.append(WorkspaceFileItem(path, {}));
    // The warning counts as much as the error, and the issue without a line adds nothing. A case
    // therefore expects either {4, 9} or the empty set.
    const QList<EditorIssue> issues{issueAt(c.issuePath, u"warning"_s, 4), issueAt(c.issuePath, u"error"_s, 9),
                                    issueAt(c.issuePath, u"error"_s, std::nullopt)};
    EXPECT_EQ(EditorDiagnostics::errorLineNumbers(c.open, issues, files), c.expected);
}

// One path is the tail of the other, so comparing endings alone could not tell these files apart.
const QStringList kTwoMains{u"example/lib/main.dart"_s, u"lib/main.dart"_s};

// An issue path that exactly names a project file belongs to that file, so lib/main.dart marks
// nothing in example/lib/main.dart. If no such file exists, a matching tail is enough, as for
// mobile/lib/main.dart. The tail has to start at a slash: "a.dart" ends "data.dart" but is not its
// file name.
INSTANTIATE_TEST_SUITE_P(
    EditorDiagnostics, ErrorLinesTest,
    ::testing::Values(
        MarkCase{"same_path", u"lib/main.dart"_s, kTwoMains, u"lib/main.dart"_s, {4, 9}},
        MarkCase{"exact_file_elsewhere_takes_the_issue", u"example/lib/main.dart"_s, kTwoMains, u"lib/main.dart"_s, {}},
        MarkCase{"nested_app_reported_from_its_root",
                 u"mobile/lib/main.dart"_s,
                 {u"mobile/lib/main.dart"_s},
                 u"lib/main.dart"_s,
                 {4, 9}},
        MarkCase{"absolute_tool_path", u"lib/main.dart"_s, kTwoMains, u"/Users/me/app/lib/main.dart"_s, {4, 9}},
        MarkCase{"absolute_path_of_the_nested_copy",
                 u"example/lib/main.dart"_s,
                 kTwoMains,
                 u"/Users/me/app/example/lib/main.dart"_s,
                 {4, 9}},
        MarkCase{"no_project_files_given", u"lib/src/main.dart"_s, {}, u"main.dart"_s, {4, 9}},
        MarkCase{"part_of_a_name", u"lib/data.dart"_s, {u"lib/data.dart"_s}, u"a.dart"_s, {}},
        MarkCase{
            "part_of_a_folder_name", u"lib/src/other_main.dart"_s, {u"lib/src/other_main.dart"_s}, u"main.dart"_s, {}},
        MarkCase{"other_file", u"lib/a.dart"_s, {u"lib/a.dart"_s, u"lib/b.dart"_s}, u"lib/b.dart"_s, {}}),
    CaseName());

TEST(ErrorLinesTest, LinesBeyondTheEditorsRangeAreLeftOut)
{
    // Two to the power of 40 doesn't fit an int, and narrowing it would give 0. It must be left
    // out rather than wrapped. The cast comes before the shift because shifting a 32-bit int that
    // far is undefined.
    const QList<EditorIssue> issues{issueAt(u"a.dart"_s, u"error"_s, qint64(1) << 40),
                                    issueAt(u"a.dart"_s, u"error"_s, 2)};
    EXPECT_EQ(EditorDiagnostics::errorLineNumbers(u"a.dart"_s, issues, {}), QSet<int>{2});
}

} // namespace
