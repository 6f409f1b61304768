/*
 * Checks how an issue is labelled, which project file it belongs to, and how the scans gather
 * issues from stored files, the editor's text and build errors. Labels and file lookup run as
 * tables of cases, the lookup against one shared file list. The scan tests build their input by
 * hand and change a copy or a field between calls.
 */
#include "workspace/orchestration/IssueLocation.h"
#include "support/TestCases.h"
#include "workspace/orchestration/IssueScan.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

struct LabelCase {
    const char *name;
    QString path;
    std::optional<qint64> line;
    QString label;
};

class IssueLabelTest : public ::testing::TestWithParam<LabelCase>
{
};

// The label is the part after the last slash, then a colon and the line if there is one:
// "lib/widgets/card.dart" at 7 gives "card.dart:7". A path with no component left, empty or "//",
// shows as "?", and a line still follows it, as in "?:3".
TEST_P(IssueLabelTest, ShowsTheLastComponentAndTheLine)
{
    const LabelCase &c = GetParam();
    EXPECT_EQ(IssueLocation::label(EditorIssue::make(c.path, c.line, u"m"_s)), c.label);
}

INSTANTIATE_TEST_SUITE_P(Labels, IssueLabelTest,
                         ::testing::Values(LabelCase{"file_and_line", u"lib/widgets/card.dart"_s, 7, u"card.dart:7"_s},
                                           LabelCase{"no_line", u"lib/main.dart"_s, std::nullopt, u"main.dart"_s},
                                           LabelCase{"empty_path", QString(), std::nullopt, u"?"_s},
                                           LabelCase{"slashes_only", u"//"_s, 3, u"?:3"_s},
                                           LabelCase{"whole_project", u"project"_s, 2, u"project:2"_s}),
                         CaseName());

// The cases below name files by their position here, so adding or moving an entry shifts the
// expected numbers.
const QList<WorkspaceFileItem> kFiles{{u"example/lib/my_main.dart"_s, {}},
                                      {u"lib/main.dart"_s, {}},
                                      {u"lib/widgets/card.dart"_s, {}},
                                      {u"mobile/lib/home.dart"_s, {}}};

struct ChipCase {
    const char *name;
    QString issuePath;
    qsizetype file; // -1: none
};

class IssueFileTest : public ::testing::TestWithParam<ChipCase>
{
};

// Either path may be the longer one: "main.dart" finds "lib/main.dart", and
// "/home/u/app/mobile/lib/home.dart" finds "mobile/lib/home.dart". The shorter must start at a
// slash in the longer, which is why "ome.dart" and "xlib/widgets/card.dart" find nothing.
TEST_P(IssueFileTest, FindsTheFileByWholePathComponentsOnly)
{
    const ChipCase &c = GetParam();
    EXPECT_EQ(IssueLocation::fileIndex(c.issuePath, kFiles), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, IssueFileTest,
    ::testing::Values(ChipCase{"exact", u"lib/widgets/card.dart"_s, 2},
                      // "my_main.dart" comes first and ends with "main.dart", but only inside its name.
                      ChipCase{"component_match_over_an_earlier_loose_one", u"main.dart"_s, 1},
                      ChipCase{"absolute_tool_path", u"/home/u/app/mobile/lib/home.dart"_s, 3},
                      ChipCase{"the_end_of_a_name_is_no_file", u"ome.dart"_s, -1},
                      ChipCase{"issue_path_longer_than_the_file", u"build/x/lib/widgets/card.dart"_s, 2},
                      ChipCase{"a_folder_that_only_ends_alike_is_another", u"xlib/widgets/card.dart"_s, -1},
                      ChipCase{"none", u"lib/absent.dart"_s, -1}, ChipCase{"empty", QString(), -1},
                      ChipCase{"whole_project", u"project"_s, -1}),
    CaseName());

TEST(IssueScanTest, TheOpenFilesIssuesComeFromTheEditorsText)
{
    // The open file is broken as stored but whole in the editor, while the other file is broken,
    // so the scan has something to report.
    const IssueScanInput input{.files = {{u"lib/main.dart"_s, u"void main() {"_s}, {u"lib/other.dart"_s, u"f() {"_s}},
                               .selectedPath = u"lib/main.dart"_s,
                               .selectedText = u"void main() {}"_s,
                               .buildErrors = {},
                               .buildLogs = {}};
    const QList<EditorIssue> issues = IssueScan::wholeProject(input);
    // The loop below would pass on an empty list without checking anything.
    ASSERT_FALSE(issues.isEmpty());
    for (const EditorIssue &issue : issues)
        EXPECT_EQ(issue.path, u"lib/other.dart"_s) << "the stored, broken text of the open file is not scanned";

    // Now the editor's text is the broken one. The other file stays broken in the input, yet its
    // issues must not appear in a scan of the selected file.
    IssueScanInput alone = input;
    alone.selectedText = u"void main() {"_s;
    EXPECT_FALSE(IssueScan::selectedFile(alone).isEmpty());
    for (const EditorIssue &issue : IssueScan::selectedFile(alone))
        EXPECT_EQ(issue.path, u"lib/main.dart"_s);
}

TEST(IssueScanTest, ABuildErrorReportedByBothScansIsKeptOnceAndTheLimitHolds)
{
    // The source itself is sound, so the build error is the only source of an issue.
    IssueScanInput input{.files = {{u"lib/main.dart"_s, u"void main() {}"_s}},
                         .selectedPath = u"lib/main.dart"_s,
                         .selectedText = u"void main() {}"_s,
                         .buildErrors = {u"lib/main.dart:3:1: Error: Expected ';'"_s},
                         .buildLogs = {}};
    QList<EditorIssue> issues = IssueScan::wholeProject(input);
    QStringList ids;
    for (const EditorIssue &issue : issues)
        ids.append(issue.id);
    // Had both scans' copies been kept, two issues would share one id and the sizes would differ,
    // 1 against 2.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), issues.size());
    EXPECT_EQ(issues.size(), 1);

    input.files.clear();
    // Each file has the unclosed brace that yields an issue for "lib/other.dart" above, so 150
    // files compete for the places within the limit.
    for (int i = 0; i < 150; ++i)
        input.files.append({u"lib/f%1.dart"_s.arg(i), u"f() {"_s});
    EXPECT_LE(IssueScan::wholeProject(input).size(), IssueScan::mergedLimit);
}

} // namespace
