// Where each reader of build output places an error: the locator, the classifier, the editor
// diagnostics, the Issues list and the fix request's "File:" line all agree, over real and hostile
// compiler output.
#include "agents/ClassifyAgent.h"
#include "agents/FixAgent.h"
#include "support/TestCases.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/orchestration/IssueLocation.h"
#include "workspace/panels/IssuesPanelModel.h"
#include "workspace/repair/BuildLocation.h"
#include "workspace/repair/EditorDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

const QString kRoot = u"/home/u/app"_s;
const QString kTypeError = u"error TS2322: Type 'string' is not assignable to type 'number'."_s;

// The project's files; a case's path, when it has one, is exactly one of them.
const QList<WorkspaceFileItem> kFiles{
    {u"app/page.tsx"_s, {}},
    {u"src/my app/page.tsx"_s, {}},
    {u"src/app/café/page.tsx"_s, {}},
    {u"src/app/page.tsx"_s, {}},
    {u"ios/Runner/AppDelegate.swift"_s, {}},
    {u"android/app/src/main/kotlin/com/example/app/MainActivity.kt"_s, {}},
    {u"android/my app/Main.kt"_s, {}},
    {u"lib/main.dart"_s, {}},
    {u"lib/data.dart"_s, {}},
    {u"app/globals.css"_s, {}},
    {u"src/styles/main.scss"_s, {}},
    {u"src/app/x.mjs"_s, {}},
    {u"src/server.cjs"_s, {}},
    {u"src/lib/util.mts"_s, {}},
    {u"src/lib/config.cts"_s, {}},
    {u"app/[...slug]/page.tsx"_s, {}},
    {u"src/a..b.ts"_s, {}},
    {u"app/(shop)/cart/page.tsx"_s, {}},
};

struct LocationCase {
    std::string name;
    // The build's output: its last line is the error, all of it the log.
    QStringList output;
    std::optional<QString> path;
    std::optional<qint64> line = std::nullopt;
    QString root = kRoot;

    friend void PrintTo(const LocationCase &c, std::ostream *out) { *out << c.name; }
};

class ErrorLocationsTest : public ::testing::TestWithParam<LocationCase>
{
protected:
    QString error() const { return GetParam().output.constLast(); }

    QString expectedPlace() const
    {
        const LocationCase &c = GetParam();
        if (!c.path)
            return {};
        return c.line ? *c.path + u':' + QString::number(*c.line) : *c.path;
    }
};

TEST_P(ErrorLocationsTest, EveryReaderPlacesTheErrorAlike)
{
    const LocationCase &c = GetParam();
    const QStringList &logs = c.output;

    // The locator: the line's own reference, else the location printed above it.
    std::optional<BuildLocation::Location> located = BuildLocation::in(error(), c.root);
    if (!located)
        located = BuildLocation::above(error(), logs, c.root);
    EXPECT_EQ(located ? std::optional(located->path) : std::nullopt, c.path) << "locator";
    EXPECT_EQ(located ? located->line : std::nullopt, c.line) << "locator";

    // The classifier, and the fix request made from its issue.
    const QList<FrameworkIssue> issues = ClassifyAgent::classify(FrameworkKind::NextJs, {error()}, logs, {}, c.root);
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues.first().path, c.path) << "classifier";
    EXPECT_EQ(issues.first().line, c.line) << "classifier";
    const QString block = FixAgent::issueBlock(issues.first());
    if (c.path)
        EXPECT_TRUE(block.contains(u"\nFile: "_s + expectedPlace() + u'\n')
                    || block.endsWith(u"File: "_s + expectedPlace()))
            << block.toStdString();
    else
        EXPECT_FALSE(block.contains(u"File:"_s)) << block.toStdString();

    // The editor diagnostics, with another file open: never pinned to it.
    const QList<EditorIssue> editor = EditorDiagnostics::discover(u"lib/data.dart"_s, {}, {error()}, logs, c.root);
    ASSERT_EQ(editor.size(), 1);
    EXPECT_EQ(editor.first().path, c.path.value_or(QString(EditorIssue::wholeProject))) << "editor diagnostics";
    EXPECT_EQ(editor.first().line, c.line) << "editor diagnostics";

    // The Issues list: the build's row, where it points and the file it opens.
    BuildSessionStore session(u"p1"_s);
    session.setProjectRoot(c.root);
    for (const QString &line : logs)
        session.appendRawLog(line);
    session.ingestAiFix(QString(), {}, {error()});
    ASSERT_EQ(session.issues().size(), 1);
    const IssuesPanelModel::Row row = IssuesPanelModel::row(session.issues().first());
    EXPECT_EQ(row.location, expectedPlace()) << "Issues list";
    const qsizetype opened = IssueLocation::fileIndex(row.path, kFiles);
    const bool held = c.path && std::any_of(kFiles.cbegin(), kFiles.cend(), [&c](const WorkspaceFileItem &file) {
                          return file.path() == *c.path;
                      });
    EXPECT_EQ(opened < 0 ? std::nullopt : std::optional(kFiles.at(opened).path()), held ? c.path : std::nullopt)
        << "Issues list opens";
}

const QString kTypeErrorLine = u"Type error: Type 'string' is not assignable to type 'number'."_s;

INSTANTIATE_TEST_SUITE_P(
    Outputs, ErrorLocationsTest,
    ::testing::Values(
        // A blank in a folder's name; a root "app/page.tsx" is not blamed.
        LocationCase{
            "blank_in_a_folder", {u"src/my app/page.tsx:12:5 - "_s + kTypeError}, u"src/my app/page.tsx"_s, 12},
        LocationCase{
            "letters_of_any_script", {u"src/app/café/page.tsx:12:5 - "_s + kTypeError}, u"src/app/café/page.tsx"_s, 12},
        LocationCase{"climbs_out_of_the_project",
                     {u"../../../etc/secrets.ts:1:1 - error TS1005: ';' expected."_s},
                     std::nullopt},
        LocationCase{
            "absolute_outside_the_project", {u"/etc/passwd.json:1:1 - error: Unexpected token"_s}, std::nullopt},
        LocationCase{"absolute_under_the_project_on_a_mac",
                     {u"/Users/dev/app/ios/Runner/AppDelegate.swift:12:5: error: cannot find 'x' in scope"_s},
                     u"ios/Runner/AppDelegate.swift"_s,
                     12,
                     u"/Users/dev/app"_s},
        LocationCase{"absolute_under_another_project",
                     {u"/Users/dev/app/ios/Runner/AppDelegate.swift:12:5: error: cannot find 'x' in scope"_s},
                     std::nullopt,
                     std::nullopt,
                     u"/Users/dev/other"_s},
        LocationCase{
            "kotlin_file_address",
            {u"e: file:///home/u/app/android/app/src/main/kotlin/com/example/app/MainActivity.kt:10:5 error: Unresolved reference: foo"_s},
            u"android/app/src/main/kotlin/com/example/app/MainActivity.kt"_s,
            10},
        LocationCase{"kotlin_file_address_with_an_escaped_blank",
                     {u"e: file:///home/u/app/android/my%20app/Main.kt:3:1 error: Unresolved reference: x"_s},
                     u"android/my app/Main.kt"_s,
                     3},
        LocationCase{"kotlin_file_address_elsewhere",
                     {u"e: file:///home/u/elsewhere/MainActivity.kt:10:5 error: Unresolved reference: foo"_s},
                     std::nullopt},
        LocationCase{"windows_backslashes",
                     {u"C:\\Users\\dev\\app\\src\\app\\page.tsx:12:5 - "_s + kTypeError},
                     u"src/app/page.tsx"_s,
                     12,
                     u"C:/Users/dev/app"_s},
        LocationCase{"windows_slashes",
                     {u"C:/Users/dev/app/src/app/page.tsx:12:5 - "_s + kTypeError},
                     u"src/app/page.tsx"_s,
                     12,
                     u"C:\\Users\\dev\\app"_s},
        LocationCase{"windows_path_of_no_known_project",
                     {u"C:\\Users\\dev\\app\\src\\app\\page.tsx:12:5 - "_s + kTypeError},
                     std::nullopt},
        LocationCase{"web_address", {u"https://example.test/app/page.tsx:12:5 - "_s + kTypeError}, std::nullopt},
        LocationCase{"typescript_parentheses", {u"src/app/page.tsx(12,5): "_s + kTypeError}, u"src/app/page.tsx"_s, 12},
        LocationCase{"analyzer_dashes",
                     {u"  error - lib/main.dart:12:7 - Undefined name 'x'. - undefined_identifier"_s},
                     u"lib/main.dart"_s,
                     12},
        LocationCase{"analyzer_bullets",
                     {u"  error • Undefined name 'x' • lib/main.dart:12:7 • undefined_identifier"_s},
                     u"lib/main.dart"_s,
                     12},
        LocationCase{"next_location_above_past_a_blank_line",
                     {u"Failed to compile."_s, u"./app/page.tsx:3:7"_s, QString(), kTypeErrorLine},
                     u"app/page.tsx"_s,
                     3},
        LocationCase{"css", {u"./app/globals.css:4:1 Syntax error: Unexpected token"_s}, u"app/globals.css"_s, 4},
        LocationCase{"scss", {u"src/styles/main.scss:2:3 - error: Undefined variable"_s}, u"src/styles/main.scss"_s, 2},
        LocationCase{"mjs", {u"src/app/x.mjs:3:1 - error: Unexpected token"_s}, u"src/app/x.mjs"_s, 3},
        LocationCase{"cjs", {u"src/server.cjs:8:2 - error: Unexpected token"_s}, u"src/server.cjs"_s, 8},
        LocationCase{"mts", {u"src/lib/util.mts(5,1): "_s + kTypeError}, u"src/lib/util.mts"_s, 5},
        LocationCase{"cts", {u"src/lib/config.cts:6:9 - "_s + kTypeError}, u"src/lib/config.cts"_s, 6},
        LocationCase{
            "line_zero_is_no_line", {u"src/app/page.tsx:0:0 - error TS1005: ';' expected."_s}, u"src/app/page.tsx"_s},
        LocationCase{"dots_inside_a_folders_name",
                     {u"app/[...slug]/page.tsx:3:1 - "_s + kTypeError},
                     u"app/[...slug]/page.tsx"_s,
                     3},
        LocationCase{"dots_inside_a_files_name", {u"src/a..b.ts:2:1 - "_s + kTypeError}, u"src/a..b.ts"_s, 2},
        LocationCase{
            "route_group", {u"app/(shop)/cart/page.tsx:7:3 - "_s + kTypeError}, u"app/(shop)/cart/page.tsx"_s, 7},
        // The end of another file's name is no file of its own: "a.dart" is not "lib/data.dart".
        LocationCase{
            "a_name_that_only_ends_another", {u"a.dart:3:1: Error: Expected ';' after this."_s}, u"a.dart"_s, 3}),
    CaseName());

} // namespace
