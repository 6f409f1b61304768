/*
 * Checks how IssuesPanelModel gathers build issues and timeline entries into what the issues panel
 * draws. Issues come from the session, or else from the run's error lines followed by the editor's
 * issues, and row() turns one issue into badges, icon and location. Further tests cover the
 * timeline, which depends on a fix entry and is cut to its last lines, and the header flags that
 * follow chat, repair and scan activity. Inputs are built by small helpers and passed by value, so
 * no state carries over between tests.
 */
#include "workspace/panels/IssuesPanelModel.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using Input = IssuesPanelModel::Input;
using Row = IssuesPanelModel::Row;
using Line = IssuesPanelModel::TimelineLine;

// This run line becomes an issue in the cases below. The progress line after it does not, and the
// device line is left out of issue rows and timeline lines alike.
const QString kRealError = u"lib/main.dart:3:5: Error: Expected ';' after this."_s;
const QString kChatter = u"Resolving dependencies..."_s;
const QString kDeviceNoise = u"Local devices ready · 2 · Mac native (~/QEL-Projects)"_s;

// The severity is a warning so that a test can tell an editor row, which keeps its own severity,
// from a run row, which gets error.
EditorIssue editorIssue(const QString &id, const QString &message, const QString &path = u"lib/app.dart"_s,
                        std::optional<qint64> line = 12)
{
    return {.id = id, .path = path, .line = line, .message = message, .severity = u"warning"_s};
}

QStringList ids(const QList<BuildIssueItem> &issues)
{
    QStringList result;
    for (const BuildIssueItem &issue : issues)
        result.append(issue.id);
    return result;
}

// The ids are compared in order, so a case also fixes which source comes first.
struct SourceCase {
    std::string name;
    Input input;
    bool emptyText;
    QStringList ids;
};

class IssuesPanelSourceTest : public ::testing::TestWithParam<SourceCase>
{
};

TEST_P(IssuesPanelSourceTest, ComposesTheSessionRowsElseTheRunAndEditorRowsWithoutDeviceNoise)
{
    const SourceCase &c = GetParam();
    const IssuesPanelModel model = IssuesPanelModel::make(c.input);
    // The flag is checked apart from the rows because the two can disagree: the rows may be empty
    // while the empty text stays hidden.
    EXPECT_EQ(model.showEmptyText, c.emptyText);
    QStringList shown;
    for (const Row &row : model.rows)
        shown.append(row.id);
    EXPECT_EQ(shown, c.ids);
}

const BuildIssueItem kSessionRow{
    .id = u"s1"_s, .source = u"flutter"_s, .severity = u"error"_s, .message = u"Undefined name 'x'"_s};

// Run ids use the position in the full list of run lines, dropped ones included: chatter at 0 and
// an error at 1 give err-1, not err-0. One session issue is enough to keep run and editor rows
// out. Chatter alone counts as nothing found and shows the empty text, but a session issue that is
// device noise still counts as an issue, so that case ends with no rows and no empty text.
INSTANTIATE_TEST_SUITE_P(
    Sources, IssuesPanelSourceTest,
    ::testing::Values(
        SourceCase{"nothingFound", {}, true, {}},
        SourceCase{"onlyChatterInTheRun", {.jobErrors = {kChatter}}, true, {}},
        SourceCase{"runLinesKeepTheirPositions", {.jobErrors = {kChatter, kRealError}}, false, {u"err-1"_s}},
        SourceCase{"runRowsBeforeEditorRows",
                   {.jobErrors = {kRealError}, .editorIssues = {editorIssue(u"e1"_s, u"Unused import"_s)}},
                   false,
                   {u"err-0"_s, u"e1"_s}},
        SourceCase{"sessionRowsReplaceTheRunAndTheEditor",
                   {.sessionIssues = {kSessionRow},
                    .jobErrors = {kRealError},
                    .editorIssues = {editorIssue(u"e1"_s, u"Unused import"_s)}},
                   false,
                   {u"s1"_s}},
        SourceCase{"editorNoiseLeftOut",
                   {.editorIssues = {editorIssue(u"e1"_s, kDeviceNoise), editorIssue(u"e2"_s, u"Unused import"_s)}},
                   false,
                   {u"e2"_s}},
        SourceCase{
            "onlyNoiseDrawsAnEmptyList",
            {.sessionIssues = {{.id = u"n"_s, .source = u"ai"_s, .severity = u"error"_s, .message = kDeviceNoise}}},
            false,
            {}}),
    CaseName());

// The session's fixing flag is copied to rows made from run lines, while an editor row stays
// unmarked in the same call.
TEST(IssuesPanelModelTest, RunRowsFollowTheSessionRepairButEditorRowsDoNot)
{
    const QList<BuildIssueItem> issues = IssuesPanelModel::composeIssues(
        {.sessionFixing = true, .jobErrors = {kRealError}, .editorIssues = {editorIssue(u"e1"_s, u"Unused import"_s)}});
    // Asserted rather than expected, because the lines below index both entries and must not run
    // on a shorter list.
    ASSERT_EQ(ids(issues), (QStringList{u"err-0"_s, u"e1"_s}));
    EXPECT_EQ(issues[0].source, u"build"_s);
    EXPECT_EQ(issues[0].severity, u"error"_s);
    EXPECT_EQ(issues[0].message, kRealError);
    // The message starts with a file and position, yet they stay part of the text and are not
    // split off into the path.
    EXPECT_FALSE(issues[0].path.has_value());
    EXPECT_TRUE(issues[0].fixing);
    EXPECT_EQ(issues[1].source, u"editor"_s);
    EXPECT_EQ(issues[1].severity, u"warning"_s);
    EXPECT_EQ(issues[1].path, u"lib/app.dart"_s);
    EXPECT_EQ(issues[1].line, 12);
    EXPECT_FALSE(issues[1].fixing);
}

struct RowCase {
    std::string name;
    BuildIssueItem issue;
    Row row;
};

class IssuesPanelRowTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(IssuesPanelRowTest, ShowsTheRepairStateBadgesAndLocation)
{
    // Compares the whole Row, so a field that a case leaves out of its expected value has to come
    // back as the default.
    EXPECT_EQ(IssuesPanelModel::row(GetParam().issue), GetParam().row);
}

// Fixed wins over fixing for the icon and its tone, yet both flags are passed on, so the third
// case has a check mark with fixing still true. The location joins path and line, as in
// lib/app.dart:12, and is the bare path when there is no line. The source is put in capitals, and
// markup in a message is passed through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, IssuesPanelRowTest,
    ::testing::Values(
        RowCase{"open",
                {.id = u"a"_s,
                 .source = u"editor"_s,
                 .severity = u"error"_s,
                 .message = u"m"_s,
                 .path = u"lib/app.dart"_s,
                 .line = 12},
                {.id = u"a"_s,
                 .icon = u"exclamationmark.triangle.fill"_s,
                 .iconTone = PanelTone::Danger,
                 .source = u"EDITOR"_s,
                 .message = u"m"_s,
                 .location = u"lib/app.dart:12"_s,
                 .path = u"lib/app.dart"_s,
                 .line = 12}},
        RowCase{"fixingWithoutLine",
                {.id = u"b"_s,
                 .source = u"flutter"_s,
                 .severity = u"error"_s,
                 .message = u"m"_s,
                 .path = u"lib/app.dart"_s,
                 .fixing = true},
                {.id = u"b"_s,
                 .icon = u"wrench.and.screwdriver.fill"_s,
                 .iconTone = PanelTone::Warning,
                 .source = u"FLUTTER"_s,
                 .fixing = true,
                 .message = u"m"_s,
                 .location = u"lib/app.dart"_s,
                 .path = u"lib/app.dart"_s}},
        RowCase{"fixedAndFixing",
                {.id = u"c"_s,
                 .source = u"next"_s,
                 .severity = u"error"_s,
                 .message = u"m"_s,
                 .fixing = true,
                 .fixed = true},
                {.id = u"c"_s,
                 .icon = u"checkmark.circle.fill"_s,
                 .iconTone = PanelTone::Success,
                 .source = u"NEXT"_s,
                 .fixing = true,
                 .fixed = true,
                 .message = u"m"_s}},
        RowCase{"emptyPathHasNoLocation",
                {.id = u"d"_s, .source = u"ai"_s, .severity = u"error"_s, .message = u"m"_s, .path = u""_s, .line = 4},
                {.id = u"d"_s,
                 .icon = u"exclamationmark.triangle.fill"_s,
                 .iconTone = PanelTone::Danger,
                 .source = u"AI"_s,
                 .message = u"m"_s}},
        RowCase{"buildSource",
                {.id = u"err-0"_s, .source = u"build"_s, .severity = u"error"_s, .message = u"<b>x</b>"_s},
                {.id = u"err-0"_s,
                 .icon = u"exclamationmark.triangle.fill"_s,
                 .iconTone = PanelTone::Danger,
                 .source = u"BUILD"_s,
                 .message = u"<b>x</b>"_s}}),
    CaseName());

// The text doubles as the id, so entries that must be told apart need different texts.
BuildTimelineEntry entry(const QString &kind, const QString &text, const QString &source = u"flutter"_s)
{
    return {.id = text, .at = {}, .kind = kind, .source = source, .text = text};
}

// Gives errors + 1 entries with the fix first, which makes the fix the first to fall out when the
// timeline is cut to its end.
QList<BuildTimelineEntry> fixThenErrors(int errors)
{
    QList<BuildTimelineEntry> timeline{entry(u"fix"_s, u"Fixed pubspec"_s, u"ai"_s)};
    for (int i = 0; i < errors; ++i)
        timeline.append(entry(u"error"_s, u"error "_s + QString::number(i)));
    return timeline;
}

TEST(IssuesPanelModelTest, TimelineNeedsAFixEntry)
{
    // There is an error here, which would be a timeline line by its kind, but without a fix entry
    // the timeline stays hidden and empty.
    const QList<BuildTimelineEntry> timeline{entry(u"status"_s, u"Build session started · flutter"_s, u"qel"_s),
                                             entry(u"log"_s, u"Running Gradle"_s),
                                             entry(u"error"_s, u"Build failed"_s)};
    const IssuesPanelModel model = IssuesPanelModel::make({.timeline = timeline});
    EXPECT_FALSE(model.showTimeline);
    EXPECT_TRUE(model.timeline.isEmpty());
}

TEST(IssuesPanelModelTest, AFailedBuildsTimelineIsNotHeadedByNoIssuesYet)
{
    const IssuesPanelModel model = IssuesPanelModel::make({.timeline = fixThenErrors(1)});
    EXPECT_TRUE(model.showTimeline);
    // No issue rows exist, but a visible timeline is enough to suppress the empty text, which
    // would otherwise contradict the failure listed under it.
    EXPECT_FALSE(model.showEmptyText);
    EXPECT_TRUE(model.rows.isEmpty());
}

TEST(IssuesPanelModelTest, TimelineShowsTheLastFortyFixAndErrorLines)
{
    const IssuesPanelModel model = IssuesPanelModel::make({.timeline = fixThenErrors(100)});
    EXPECT_TRUE(model.showTimeline);
    // Of 101 entries the last 40 remain, so error 60 to error 99 are shown. The fix at the front
    // is cut off, yet the timeline stays visible: the check for a fix looks at the entries, not at
    // the lines left over.
    ASSERT_EQ(model.timeline.size(), 40);
    EXPECT_EQ(model.timeline.first(), (Line{u"[flutter] error 60"_s, true}));
    EXPECT_EQ(model.timeline.last(), (Line{u"[flutter] error 99"_s, true}));
}

TEST(IssuesPanelModelTest, TimelineKeepsTheFixEntryWhenItIsAmongTheLastForty)
{
    QList<BuildTimelineEntry> timeline = fixThenErrors(3);
    // Neither the status entry nor the noisy error may show up, so six entries give four lines.
    // The flag in a line is true for an error and false for a fix.
    timeline.insert(1, entry(u"status"_s, u"running"_s, u"qel"_s));
    timeline.append(entry(u"error"_s, kDeviceNoise));
    const QList<Line> expected{{u"[ai] Fixed pubspec"_s, false},
                               {u"[flutter] error 0"_s, true},
                               {u"[flutter] error 1"_s, true},
                               {u"[flutter] error 2"_s, true}};
    EXPECT_EQ(IssuesPanelModel::timelineLines(timeline), expected);
}

TEST(IssuesPanelModelTest, TimelineCaptionShowsEvenWhenItsOnlyFixIsDeviceNoise)
{
    const IssuesPanelModel model = IssuesPanelModel::make({.timeline = {entry(u"fix"_s, kDeviceNoise)}});
    // Visibility is decided by the kind of the entry before its text is filtered out, so a caption
    // without lines is the expected result.
    EXPECT_TRUE(model.showTimeline);
    EXPECT_TRUE(model.timeline.isEmpty());
}

// The repair text matters just for cases with repairing set; the others leave it unset and it is
// not compared.
struct HeaderCase {
    std::string name;
    Input input;
    bool repairing;
    QString repairText;
    bool scanEnabled;
    bool fixAllEnabled;
};

class IssuesPanelHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(IssuesPanelHeaderTest, ShowsTheRepairAndDisablesWhatRuns)
{
    const HeaderCase &c = GetParam();
    const IssuesPanelModel model = IssuesPanelModel::make(c.input);
    EXPECT_EQ(model.repairing, c.repairing);
    if (c.repairing) {
        EXPECT_EQ(model.repairText, c.repairText);
    }
    EXPECT_EQ(model.scanEnabled, c.scanEnabled);
    EXPECT_EQ(model.fixAllEnabled, c.fixAllEnabled);
}

// A busy chat shows the repair and disables fix all, with its phase replacing the default text
// when one is given. A session repair shows the same default text but leaves fix all enabled. A
// running repair loop does the reverse: it disables fix all without showing a repair. Scanning
// blocks nothing but another scan.
INSTANTIATE_TEST_SUITE_P(
    Headers, IssuesPanelHeaderTest,
    ::testing::Values(HeaderCase{"idle", {}, false, {}, true, true},
                      HeaderCase{"chatBusyWithoutPhase", {.chatBusy = true}, true, u"Fixing…"_s, true, false},
                      HeaderCase{"chatPhaseShown",
                                 {.chatBusy = true, .chatPhase = u"Applying 3 files"_s},
                                 true,
                                 u"Applying 3 files"_s,
                                 true,
                                 false},
                      HeaderCase{"sessionFixing", {.sessionFixing = true}, true, u"Fixing…"_s, true, true},
                      HeaderCase{"repairLoopRuns", {.fixRunning = true}, false, {}, true, false},
                      HeaderCase{"scanRuns", {.scanning = true}, false, {}, false, true}),
    CaseName());

} // namespace
