/*
 * Pins how lines printed by build tools are turned into a project-relative path and an optional
 * line number. Tables of cases drive the two line readers, the path rule and the test for
 * generated folders, each through one parameterized body. Separate tests cover the search above a
 * message and the filtering done by the classifier and the editor diagnostics. At the end, random
 * and very long lines go through all of these readers, where only general properties of a result
 * are checked, not exact values.
 */
#include "workspace/repair/BuildLocation.h"

#include "agents/ClassifyAgent.h"
#include "support/TestCases.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/repair/EditorDiagnostics.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// The tests don't create this folder. Paths under it are matched as text, so the expected results
// don't depend on the machine's own files.
const QString kRoot = u"/home/u/app"_s;

using Location = BuildLocation::Location;

using Reader = std::optional<Location> (*)(const QString &line, const QString &projectRoot);

// One line, the reader it goes to and the place expected from it. The reader defaults to `in`, so
// only the cases for `bare` name a fourth value. An empty `expected` means the line has to be
// refused.
struct LineCase {
    std::string name;
    QString line;
    std::optional<Location> expected;
    Reader read = &BuildLocation::in;

    // GoogleTest uses this when it prints a parameter, so a failure shows the short case name and
    // not the bytes of the struct.
    friend void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }
};

class LineReaderTest : public ::testing::TestWithParam<LineCase>
{
};

// `in`: the first reference inside the project; `bare`: the whole line, or nothing.
TEST_P(LineReaderTest, PlacesTheLineAsItsReaderReadsIt)
{
    EXPECT_EQ(GetParam().read(GetParam().line, kRoot), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    InALine, LineReaderTest,
    ::testing::Values(
        LineCase{"outside_then_inside", u"../x.ts:1:1 imported by src/y.ts:4:2"_s, Location{u"src/y.ts"_s, 4}},
        LineCase{"a_word_with_its_own_file_ends_the_blanks", u"lib/a.dart and lib/b.dart:3: x"_s,
                 Location{u"lib/b.dart"_s, 3}},
        LineCase{"stack_frame_in_parentheses", u"    at Object.<anonymous> (/home/u/app/src/x.ts:3:7)"_s,
                 Location{u"src/x.ts"_s, 3}},
        LineCase{"source_frame_of_the_dev_server", u",-[/home/u/app/app/page.tsx:1:16]"_s,
                 Location{u"app/page.tsx"_s, 1}},
        LineCase{"dynamic_segment_before_the_extension", u"pages/[id].tsx:9:1 - error TS1005"_s,
                 Location{u"pages/[id].tsx"_s, 9}},
        LineCase{"an_unclosed_bracket_is_no_part_of_the_path", u"[lib/a.dart:3]"_s, Location{u"lib/a.dart"_s, 3}},
        LineCase{"longest_extension", u"x.tsx:2:1"_s, Location{u"x.tsx"_s, 2}},
        LineCase{"json_before_js", u"package.json:2:1 Unexpected token"_s, Location{u"package.json"_s, 2}},
        LineCase{"extension_followed_by_letters", u"x.tsxy:2:1"_s, std::nullopt},
        LineCase{"no_name_before_the_extension", u"/.ts:2:1"_s, std::nullopt},
        LineCase{"a_reserved_folder", u".git/hooks/pre.js:1:1"_s, std::nullopt},
        LineCase{"a_home_folder", u"~/x.ts:1:1"_s, std::nullopt},
        LineCase{"a_dot_segment", u"src/./x.ts:1:1"_s, std::nullopt},
        LineCase{"a_file_address_of_another_computer", u"file://host/home/u/app/x.ts:1:1"_s, std::nullopt},
        LineCase{"a_folder_beside_the_root", u"/home/u/apple/x.ts:1:1"_s, std::nullopt},
        LineCase{"paren_form_without_error", u"x.ts(1,2): warning"_s, std::nullopt},
        LineCase{"paren_form_without_column", u"x.ts(1): error TS1"_s, std::nullopt},
        LineCase{"lone_surrogate_in_a_name", u"src/a"_s + QChar(0xD800) + u"b.ts:1:1"_s, Location{u"b.ts"_s, 1}},
        LineCase{"letter_outside_the_basic_plane", u"src/\U00020000/x.ts:2:1"_s,
                 Location{u"src/\U00020000/x.ts"_s, 2}}),
    CaseName());

// Typed as a Reader so that it fits the fourth field of LineCase. It shortens the table below.
constexpr Reader bare = &BuildLocation::bare;

// Here the path has to fill the line apart from blanks at the ends, so words before or after it
// refuse the whole line, where `in` would search on. That strictness lets a path stand without a
// line number: "./app/page.tsx" gives the path with an empty line. Blanks inside the path are
// still allowed, as in "src/my app/page.tsx".
INSTANTIATE_TEST_SUITE_P(
    Bare, LineReaderTest,
    ::testing::Values(
        LineCase{"with_line_and_column", u"./app/page.tsx:3:7"_s, Location{u"app/page.tsx"_s, 3}, bare},
        LineCase{"with_line", u"  ./app/page.tsx:3  "_s, Location{u"app/page.tsx"_s, 3}, bare},
        LineCase{"without_line", u"./app/page.tsx"_s, Location{u"app/page.tsx"_s, std::nullopt}, bare},
        LineCase{"with_a_blank", u"./src/my app/page.tsx:2:1"_s, Location{u"src/my app/page.tsx"_s, 2}, bare},
        LineCase{"absolute", u"/home/u/app/app/page.tsx:2:1"_s, Location{u"app/page.tsx"_s, 2}, bare},
        LineCase{"more_after_it", u"see ./app/page.tsx:3:7 for more"_s, std::nullopt, bare},
        LineCase{"words_before_it", u"compiling lib/x.dart"_s, std::nullopt, bare},
        LineCase{"after_a_colon", u"Import trace for requested module: ./app/page.tsx"_s, std::nullopt, bare},
        LineCase{"no_known_extension", u"./README.md"_s, std::nullopt, bare},
        LineCase{"empty", QString(), std::nullopt, bare}),
    CaseName());

// Covers tools that print the place on a line of its own and the message below it. The search
// starts at the message and goes upwards.
TEST(LocationAboveTest, PassesOverAFewBlankLinesOnly)
{
    const QString message = u"Type error: Type 'string' is not assignable to type 'number'."_s;
    const QString location = u"./app/page.tsx:3:7"_s;
    const Location expected{u"app/page.tsx"_s, 3};
    EXPECT_EQ(BuildLocation::above(message, {location, message}), expected);
    // Three blank lines between place and message are still passed over, and a line of spaces
    // counts as blank. The next check has four and finds nothing, which fixes the limit at three.
    EXPECT_EQ(BuildLocation::above(message, {location, u"   "_s, QString(), QString(), message}), expected);
    EXPECT_EQ(BuildLocation::above(message, {location, QString(), QString(), QString(), QString(), message}),
              std::nullopt);
    // A line with other text ends the search, even though the place stands just above it.
    // Otherwise a message could be given the place of an unrelated one.
    EXPECT_EQ(BuildLocation::above(message, {location, u"compiling"_s, QString(), message}), std::nullopt);
    // The last line that begins with the message is the one read.
    EXPECT_EQ(BuildLocation::above(message, {location, message, u"./lib/other.ts:9:1"_s, message}),
              (Location{u"lib/other.ts"_s, 9}));
    // An empty message would match the start of any line, so it must give nothing. A message on
    // the first line has nothing above it to read.
    EXPECT_EQ(BuildLocation::above(QString(), {location, QString()}), std::nullopt);
    EXPECT_EQ(BuildLocation::above(message, {message}), std::nullopt);
}

// A path as a tool printed it and the form expected inside the project. The root can be replaced
// per case, which the trailing slash, Windows and empty root cases need.
struct PathCase {
    std::string name;
    QString printed;
    std::optional<QString> expected;
    QString root = kRoot;

    friend void PrintTo(const PathCase &c, std::ostream *out) { *out << c.name; }
};

class ProjectRelativeTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(ProjectRelativeTest, IsThePathInsideTheProjectOrNone)
{
    EXPECT_EQ(BuildLocation::projectRelative(GetParam().printed, GetParam().root), GetParam().expected);
}

// Accepted paths come back relative, with forward slashes and without leading "./". A ".." segment
// is refused and not resolved, even where the result would stay inside, as in "lib/../a.dart".
// Dots within a name are no such segment, so "[...slug]" and "a..b.ts" pass. File addresses are
// decoded, turning "%20" into a blank, before the root is taken off. The limits are tested at
// their edge: maxSegments folders plus "x.ts" is one segment too many, and one folder fewer is
// just allowed.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProjectRelativeTest,
    ::testing::Values(
        PathCase{"relative", u"lib/a.dart"_s, u"lib/a.dart"_s},
        PathCase{"leading_dot_slashes", u"././lib/a.dart"_s, u"lib/a.dart"_s},
        PathCase{"backslashes", u"src\\app\\page.tsx"_s, u"src/app/page.tsx"_s},
        PathCase{"dots_inside_names", u"app/[...slug]/a..b.ts"_s, u"app/[...slug]/a..b.ts"_s},
        PathCase{"parent_segment", u"lib/../a.dart"_s, std::nullopt},
        PathCase{"empty_segment", u"lib//a.dart"_s, std::nullopt},
        PathCase{"repository_folder_any_case", u".GIT/config.json"_s, std::nullopt},
        PathCase{"checkout_record_folder", u".qel/checkout.json"_s, std::nullopt},
        PathCase{"under_the_root", u"/home/u/app/lib/a.dart"_s, u"lib/a.dart"_s},
        PathCase{"root_with_a_trailing_slash", u"/home/u/app/lib/a.dart"_s, u"lib/a.dart"_s, u"/home/u/app/"_s},
        PathCase{"the_root_itself", u"/home/u/app"_s, std::nullopt},
        PathCase{"no_root", u"/home/u/app/lib/a.dart"_s, std::nullopt, QString()},
        PathCase{"climbing_out_from_under_the_root", u"/home/u/app/../b/x.ts"_s, std::nullopt},
        PathCase{"file_address", u"file:///home/u/app/lib/a%20b.dart"_s, u"lib/a b.dart"_s},
        PathCase{"file_address_in_capitals", u"FILE:///home/u/app/lib/a.dart"_s, u"lib/a.dart"_s},
        PathCase{"windows_file_address", u"file:///C:/dev/app/x.ts"_s, u"x.ts"_s, u"C:\\dev\\app"_s},
        PathCase{"web_address", u"http://localhost:3000/app/page.tsx"_s, std::nullopt},
        PathCase{"too_long", QString(ProjectPath::maxPathBytes, u'a') + u".ts"_s, std::nullopt},
        PathCase{"too_many_segments", u"a/"_s.repeated(ProjectPath::maxSegments) + u"x.ts"_s, std::nullopt},
        PathCase{"as_many_segments_as_allowed", u"a/"_s.repeated(ProjectPath::maxSegments - 1) + u"x.ts"_s,
                 u"a/"_s.repeated(ProjectPath::maxSegments - 1) + u"x.ts"_s}),
    CaseName());

// With `withRoot` false the check gets an empty root and so can't look at the disk for a manifest.
struct GeneratedCase {
    std::string name;
    QString path;
    bool generated;
    bool withRoot = true;

    friend void PrintTo(const GeneratedCase &c, std::ostream *out) { *out << c.name; }
};

class GeneratedFolderTest : public ::testing::TestWithParam<GeneratedCase>
{
};

// A project with a Next.js app in "web" and folders of the generated names that are its own source.
TEST_P(GeneratedFolderTest, TellsTheToolsOutputFromTheProjectsFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"web"_s));
    // Opening for writing creates the file, and nothing is written to it. Its presence beside a
    // folder is what the cases rely on, not its content.
    QFile manifest(root.path() + u"/web/package.json"_s);
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    const GeneratedCase &c = GetParam();
    EXPECT_EQ(BuildLocation::isGenerated(c.path, c.withRoot ? root.path() : QString()), c.generated);
}

// Names such as ".next", "node_modules" and ".dart_tool" count at any depth. The ordinary words
// "build", "out", "dist" and "coverage" count at the top of the project, in any letter case, and
// "dist" also counts beside a package.json. So "web/dist/a.js" is generated when the root is known
// and not when it is empty, while "src/build/helpers.ts" stays a source file. The match is on
// whole folder names, which keeps "app/.nextish" and the file "dist.ts" out.
INSTANTIATE_TEST_SUITE_P(
    Paths, GeneratedFolderTest,
    ::testing::Values(GeneratedCase{"next_types", u".next/types/app/page.ts"_s, true},
                      GeneratedCase{"next_types_of_an_app_in_web", u"web/.next/types/app/page.ts"_s, true},
                      GeneratedCase{"installed_package", u"node_modules/next/dist/server.js"_s, true},
                      GeneratedCase{"nested_installed_package", u"packages/a/node_modules/b/index.js"_s, true},
                      GeneratedCase{"dart_tool", u"mobile/.dart_tool/flutter_build/x.dart"_s, true},
                      GeneratedCase{"top_build", u"build/app.js"_s, true},
                      GeneratedCase{"top_out", u"out/index.js"_s, true},
                      GeneratedCase{"top_dist_in_capitals", u"Dist/a.js"_s, true},
                      GeneratedCase{"top_coverage", u"coverage/lcov-report/a.js"_s, true},
                      GeneratedCase{"dist_beside_a_manifest", u"web/dist/a.js"_s, true},
                      GeneratedCase{"dist_beside_a_manifest_without_a_root", u"web/dist/a.js"_s, false, false},
                      GeneratedCase{"build_folder_of_the_source", u"src/build/helpers.ts"_s, false},
                      GeneratedCase{"out_folder_of_the_source", u"lib/out/x.dart"_s, false},
                      GeneratedCase{"page", u"app/page.tsx"_s, false},
                      GeneratedCase{"name_like_a_folder", u"app/.nextish/x.ts"_s, false},
                      GeneratedCase{"file_named_like_a_folder", u"dist.ts"_s, false}),
    CaseName());

// Every reader leaves an error in generated output out, and keeps the one beside it.
TEST(GeneratedFolderTest, IsNoIssueOfAnyReader)
{
    // The message quotes a second path, '../../../app/page.js'. It must not become the place of
    // the error once the leading path has been refused.
    const QString generated =
        u".next/types/app/page.ts(2,24): error TS2307: Cannot find module '../../../app/page.js' or its "
        "corresponding type declarations."_s;
    const QString own = u"app/about/page.tsx(3,7): error TS2322: Type 'string' is not assignable to type 'number'."_s;
    const QStringList errors{generated, own};

    const QList<FrameworkIssue> classified = ClassifyAgent::classify(FrameworkKind::NextJs, errors, errors, {}, kRoot);
    // This has to be an ASSERT, because first() below may not be called on an empty list.
    ASSERT_EQ(classified.size(), 1);
    EXPECT_EQ(classified.first().path, u"app/about/page.tsx"_s);
    const QList<EditorIssue> found = EditorDiagnostics::discover(u"a.ts"_s, {}, errors, errors, kRoot);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().path, u"app/about/page.tsx"_s);
    // With the generated error alone the result must be empty. This rules out a fallback that
    // reports it when there is nothing better.
    EXPECT_TRUE(ClassifyAgent::classify(FrameworkKind::NextJs, {generated}, {generated}, {}, kRoot).isEmpty());
    EXPECT_TRUE(EditorDiagnostics::discover(u"a.ts"_s, {}, {generated}, {generated}, kRoot).isEmpty());
}

// What any located path is, whatever line it came from.
void expectSound(const std::optional<Location> &location, const QString &line)
{
    if (!location)
        return;
    const QString &path = location->path;
    // Input lines can hold 250,000 characters, so a failure message shows just the first 120.
    const QString shown = line.left(120);
    EXPECT_FALSE(path.isEmpty()) << shown.toStdString();
    EXPECT_FALSE(path.startsWith(u'/')) << shown.toStdString();
    EXPECT_FALSE(path.contains(u'\\')) << shown.toStdString();
    EXPECT_FALSE(path.startsWith(u"./"_s)) << shown.toStdString();
    // tokenize keeps empty parts by default, so a doubled slash or one at the end yields an empty
    // segment and fails here.
    for (const QStringView segment : QStringView(path).tokenize(u'/'))
        EXPECT_TRUE(!segment.isEmpty() && segment != u"." && segment != u"..") << shown.toStdString();
    // The limit is in UTF-8 bytes, not QString units: "é" is one unit but two bytes.
    EXPECT_LE(path.toUtf8().size(), ProjectPath::maxPathBytes);
    if (location->line) {
        EXPECT_GE(*location->line, 1);
    }
}

// Every reader of a line: the locator's three entries, the classifier and the editor diagnostics.
void readEveryWay(const QString &line)
{
    // The line is given twice so that `above` has something to read. It starts from the last
    // match, the second copy, and finds the first copy above it. With a single copy there would be
    // nothing above.
    const QStringList logs{line, line};
    expectSound(BuildLocation::in(line, kRoot), line);
    expectSound(BuildLocation::bare(line, kRoot), line);
    expectSound(BuildLocation::above(line, logs, kRoot), line);
    // An issue may lack a path, and is then passed on as no location. Otherwise its path and line
    // are joined into a Location, so the classifier is held to the same rules as the locator.
    for (const FrameworkIssue &issue : ClassifyAgent::classify(FrameworkKind::NextJs, {line}, logs, {}, kRoot))
        expectSound(issue.path ? std::optional(Location{*issue.path, issue.line}) : std::nullopt, line);
    for (const EditorIssue &issue : EditorDiagnostics::discover(u"a.ts"_s, {}, {line}, logs, kRoot))
        EXPECT_FALSE(issue.path.startsWith(u'/'));
}

// Random lines built from what paths and references are made of, and hostile ones at the size of
// the longest line a build may print: none crashes, and every location found is sound.
TEST(BuildLocationFuzzTest, RandomAndHugeLinesGiveSoundLocationsOrNone)
{
    // The pieces join into near misses as well as real references. Both halves of a surrogate pair
    // are listed apart, so a line can hold a broken half or, by chance, a whole character. The
    // combining accent tests names whose letters take more than one unit.
    const QStringList pieces{u"/"_s,
                             u"\\"_s,
                             u"."_s,
                             u".."_s,
                             u":"_s,
                             u"3"_s,
                             u"0"_s,
                             u" "_s,
                             u"("_s,
                             u")"_s,
                             u"["_s,
                             u"]"_s,
                             u","_s,
                             u"-"_s,
                             u"é"_s,
                             u"\u0301"_s,
                             u"ts"_s,
                             u"tsx"_s,
                             u"dart"_s,
                             u"json"_s,
                             u"a"_s,
                             u"src"_s,
                             u"file:"_s,
                             u"//"_s,
                             u"C:"_s,
                             u"~"_s,
                             u".git"_s,
                             u"\t"_s,
                             u"•"_s,
                             u"error"_s,
                             u"\U0001F600"_s,
                             QString(QChar(0xD800)),
                             QString(QChar(0xDC00)),
                             u"/home/u/app/"_s,
                             u"(1,2): error"_s};
    // A fixed seed gives the same 3000 lines on each run, so a failure can be repeated.
    QRandomGenerator random(68);
    for (int i = 0; i < 3000; ++i) {
        QString line;
        // The upper bound is exclusive: a line has 1 to 79 pieces.
        const int count = random.bounded(1, 80);
        for (int p = 0; p < count; ++p)
            line += pieces.at(random.bounded(pieces.size()));
        readEveryWay(line);
    }

    // Repeat counts below are divided by the length of the repeated text, which keeps the lines
    // near this size. For example "x.ts:" has 5 characters and is repeated 50,000 times.
    constexpr qsizetype kLong = 250000;
    // Each line stretches one thing a reader may scan or go back over: blanks, segments,
    // unfinished references, brackets or dots. The one ending in 250,000 nines holds a line number
    // no integer type can store, so the reader must cope with overflow and still give either no
    // line or one of at least 1.
    const QStringList huge{
        QString(kLong, u' ') + u"src/x.ts:3:1"_s,
        u"a/"_s.repeated(kLong / 2) + u"x.ts:3:1"_s,
        u"src/my app/"_s.repeated(kLong / 11) + u"x.ts:3:1"_s,
        u"x.ts:"_s.repeated(kLong / 5),
        u"../x.ts:1 "_s.repeated(kLong / 10),
        u"a.ts(1,"_s.repeated(kLong / 7),
        u"["_s.repeated(kLong) + u"x.ts:1:1"_s,
        u")"_s.repeated(kLong) + u"x.ts:1:1"_s,
        u"é\u0301"_s.repeated(kLong / 2) + u".ts:1:1"_s,
        u"."_s.repeated(kLong),
        u"./app/page.tsx:"_s + QString(kLong, u'9'),
        u"file:"_s.repeated(kLong / 5) + u"///home/u/app/x.ts:1:1"_s,
    };
    for (const QString &line : huge)
        readEveryWay(line);
}

} // namespace
