/*
 * Calls the functions of SheetRules and HostingProvision with plain values and compares the texts,
 * switches and request bodies they return with expected ones written out. Larger groups of cases
 * are tables: a struct holds the inputs and expected result of one case, a TestWithParam class
 * carries it, and a single TEST_P body runs once per row. Times are turned into text in a zone
 * passed as an argument, so the expected hours are fixed. No test leaves state for another, so
 * each can run alone.
 */
#include "workspace/orchestration/SheetRules.h"
#include "support/TestCases.h"
#include "workspace/orchestration/HostingProvision.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// The file state in which the build results alone decide. Rows that use it vary only the flag and
// the status.
constexpr DeployOffer::Files kAsChecked = DeployOffer::Files::AsChecked;

struct TipCase {
    std::string name;
    bool lastLocalBuildOk;
    QString status;
    DeployOffer::Files files;
    bool shown;
};

class DeployTipTest : public ::testing::TestWithParam<TipCase>
{
};

TEST_P(DeployTipTest, TheTipShowsWhileNoLocalBuildIsKnownToHaveSucceededOnTheFilesAsTheyAre)
{
    // The tip hides only when the files are as checked and either the flag is set or the status is
    // exactly success. False with "success" hides it, false with "Success" shows it, as the
    // comparison minds case, and true with "failed" hides it, since the flag alone is enough.
    EXPECT_EQ(SheetRules::deployTipShown(GetParam().lastLocalBuildOk, GetParam().status, GetParam().files),
              GetParam().shown);
}

// The last two rows carry both signs of success and still expect the tip, so the state of the
// files outweighs them.
INSTANTIATE_TEST_SUITE_P(Tip, DeployTipTest,
                         ::testing::Values(TipCase{"failed", false, u"failed"_s, kAsChecked, true},
                                           TipCase{"never_built", false, QString(), kAsChecked, true},
                                           TipCase{"session_success", false, u"success"_s, kAsChecked, false},
                                           TipCase{"success_in_other_case", false, u"Success"_s, kAsChecked, true},
                                           TipCase{"last_build_ok", true, u"failed"_s, kAsChecked, false},
                                           TipCase{"reading_back_after_the_success", true, u"success"_s,
                                                   DeployOffer::Files::ReadingBack, true},
                                           TipCase{"files_changed_since_the_success", true, u"success"_s,
                                                   DeployOffer::Files::Changed, true}),
                         CaseName());

struct TokenCase {
    std::string name;
    QString draft;
    bool pending;
    bool vercel;
    bool hosting;
};

class DeployButtonsTest : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(DeployButtonsTest, VercelWaitsForATokenAndEveryDeployForThePendingOne)
{
    // A draft of nothing but white space counts as no token, while one with spaces around a word
    // counts.
    EXPECT_EQ(SheetRules::canDeployToVercel(GetParam().draft, GetParam().pending), GetParam().vercel);
    // Takes no draft, as this request needs no token: an empty draft leaves Vercel off and hosting
    // on. A pending deploy turns both off.
    EXPECT_EQ(SheetRules::canRequestHosting(GetParam().pending), GetParam().hosting);
}

INSTANTIATE_TEST_SUITE_P(Buttons, DeployButtonsTest,
                         ::testing::Values(TokenCase{"empty", QString(), false, false, true},
                                           TokenCase{"spaces_and_line_breaks", u"  \n\t\r\n "_s, false, false, true},
                                           TokenCase{"padded_token", u"  tok \n"_s, false, true, true},
                                           TokenCase{"token", u"tok"_s, false, true, true},
                                           TokenCase{"pending", u"tok"_s, true, false, false}),
                         CaseName());

struct LineCase {
    std::string name;
    // Filled by position in the rows: the label comes second, the time as text third, the number
    // of files fourth. Two swapped strings would still compile.
    ProjectSnapshotMeta snapshot;
    QString line;
};

class SnapshotLineTest : public ::testing::TestWithParam<LineCase>
{
};

// Two hours east of UTC all year, so that the cases read the same wherever they run.
const QTimeZone kTwoHoursEast(2 * 3600);

TEST_P(SnapshotLineTest, ARowSaysItsFileCountAndLocalTimeToTheSecond)
{
    EXPECT_EQ(SheetRules::snapshotLine(GetParam().snapshot, kTwoHoursEast), GetParam().line);
}

// A time with a zone is converted and loses its fraction; 10:20:30+02:00 is already two hours east
// and keeps its hour. One without a zone is taken as UTC, so 23:20:30 on 1 March reads 01:20:30 on
// 2 March. A bare date stays as sent, with no time of day made up for it. Text that is no time is
// cut to 19 characters, the length of a date and time to the second. An empty time still leaves
// the count and the separator.
INSTANTIATE_TEST_SUITE_P(
    Rows, SnapshotLineTest,
    ::testing::Values(
        LineCase{
            "utc_in_local_time", {u"s1"_s, u"a"_s, u"2026-12-14T20:01:11Z"_s, 3}, u"3 files · 2026-12-14 22:01:11"_s},
        LineCase{"fraction_and_zone",
                 {u"s1"_s, u"a"_s, u"2026-03-01T10:20:30.123+02:00"_s, 12},
                 u"12 files · 2026-03-01 10:20:30"_s},
        LineCase{"no_zone_is_utc", {u"s1"_s, u"a"_s, u"2026-03-01T23:20:30"_s, 1}, u"1 files · 2026-03-02 01:20:30"_s},
        LineCase{"date_only_as_sent", {u"s1"_s, u"a"_s, u"2026-03-01"_s, 3}, u"3 files · 2026-03-01"_s},
        LineCase{"no_time_of_day_cut",
                 {u"s1"_s, u"a"_s, u"yesterday at noon, more or less"_s, 2},
                 u"2 files · yesterday at noon, "_s},
        LineCase{"no_count", {u"s1"_s, u"a"_s, u"2026-03-01T10:20:30Z"_s, 0}, u"0 files · 2026-03-01 12:20:30"_s},
        LineCase{"no_time", {u"s1"_s, u"a"_s, QString(), 1}, u"1 files · "_s}),
    CaseName());

// Rows of one label, newest first, say which of them each is; a label of one row says nothing more.
TEST(SheetRulesTest, RowsOfOneLabelSayWhichOfThemEachIs)
{
    // Held by rows 0, 2 and 3. It ends in the label of row 1, so comparing anything less than
    // whole labels would give wrong totals.
    const QString before = u"Before revert to Manual snapshot"_s;
    const QList<ProjectSnapshotMeta> listed{{u"s4"_s, before, u"2026-12-14T20:03:00Z"_s, 4},
                                            {u"s3"_s, u"Manual snapshot"_s, u"2026-12-14T20:02:00Z"_s, 3},
                                            {u"s2"_s, before, u"2026-12-14T20:01:00Z"_s, 2},
                                            {u"s1"_s, before, u"2026-12-14T20:00:00Z"_s, 2}};
    QStringList lines;
    // Each call gets the whole list and an index, because a row's number and total depend on the
    // other rows.
    for (qsizetype i = 0; i < listed.size(); ++i)
        lines.append(SheetRules::snapshotRowLine(listed, i, kTwoHoursEast));
    // Row 2 is the second of three with its label, so it reads 2 of 3; the row of another label
    // above it is not counted. Numbers follow the list's order, so 1 is the newest.
    EXPECT_EQ(lines,
              (QStringList{u"1 of 3 so named · 4 files · 2026-12-14 22:03:00"_s, u"3 files · 2026-12-14 22:02:00"_s,
                           u"2 of 3 so named · 2 files · 2026-12-14 22:01:00"_s,
                           u"3 of 3 so named · 2 files · 2026-12-14 22:00:00"_s}));
}

TEST(SheetRulesTest, ARevertIsNamedByItsSnapshotsLabelAndTimeAndAsksNamingIt)
{
    const ProjectSnapshotMeta snapshot{u"s1"_s, u"Before local Next.js run"_s, u"2026-12-14T20:01:11Z"_s, 4};
    EXPECT_EQ(SheetRules::revertName(snapshot, kTwoHoursEast),
              u"Revert to Before local Next.js run, 2026-12-14 22:01:11"_s);
    // With no time the comma goes too, so the name does not end in a loose separator.
    EXPECT_EQ(SheetRules::revertName({u"s2"_s, u"Bare"_s, QString(), 0}, kTwoHoursEast), u"Revert to Bare"_s);
    EXPECT_EQ(SheetRules::revertQuestion(snapshot), u"Revert to “Before local Next.js run”?"_s);
    const QString explanation = SheetRules::revertExplanation(snapshot, {}, kTwoHoursEast);
    EXPECT_TRUE(explanation.contains(u"4 files · 2026-12-14 22:01:11"_s)) << explanation.toStdString();
    EXPECT_TRUE(explanation.contains(u"The current files are kept"_s)) << explanation.toStdString();
    // The first argument is false, so the second forbids the revert by itself.
    EXPECT_FALSE(SheetRules::canRevert(false, true)) << "not while a revert is asked about";
}

TEST(SheetRulesTest, TheHistorySaysNoSnapshotsUntilLoadedThenWhatTheStoreSays)
{
    // The fallback ends in a full stop and the store's words are passed on unchanged, so these two
    // near-equal texts tell which source was used.
    EXPECT_EQ(SheetRules::historyEmptyText(QString()), u"No snapshots yet."_s);
    EXPECT_EQ(SheetRules::historyEmptyText(u"No snapshots yet"_s), u"No snapshots yet"_s);
    EXPECT_EQ(SheetRules::historyEmptyText(u"Could not reach the server"_s), u"Could not reach the server"_s);
    EXPECT_TRUE(SheetRules::canRevert(false));
    EXPECT_FALSE(SheetRules::canRevert(true));
}

struct RevertNoteCase {
    std::string name;
    // A row fills at most one of its lists, so it pins the wording of a single sentence.
    SetAsideFiles aside;
    QString note;
};

class RevertNoteTest : public ::testing::TestWithParam<RevertNoteCase>
{
};

TEST_P(RevertNoteTest, NamesWhatLeftTheDiskAndWhereItIsKept)
{
    EXPECT_EQ(SheetRules::revertNote(GetParam().aside), GetParam().note);
}

// Builds an outcome with count moved files, numbered from 1, so the last name shown tells where
// the note stops naming them.
SetAsideFiles movedFiles(int count)
{
    SetAsideFiles aside{.backupFolder = u".qel/backup/20260101-120000"_s};
    for (int i = 1; i <= count; ++i)
        aside.moved.append(u"f%1.ts"_s.arg(i));
    return aside;
}

// The note names eight files and counts the rest: 10 moved files give f1.ts to f8.ts and +2 more,
// while two are both named. With nothing to report the note is empty. The rows for files that
// stayed or were left as they are set no backup folder, and their texts name none.
INSTANTIATE_TEST_SUITE_P(
    Note, RevertNoteTest,
    ::testing::Values(RevertNoteCase{"nothing", {}, QString()},
                      RevertNoteCase{"two_moved", movedFiles(2),
                                     u"Removed from disk, kept in .qel/backup/20260101-120000: f1.ts, f2.ts"_s},
                      RevertNoteCase{"eight_named_then_counted", movedFiles(10),
                                     u"Removed from disk, kept in .qel/backup/20260101-120000: "
                                     "f1.ts, f2.ts, f3.ts, f4.ts, f5.ts, f6.ts, f7.ts, f8.ts, +2 more"_s},
                      RevertNoteCase{"one_stayed", SetAsideFiles{.stayed = {u"locked.ts"_s}},
                                     u"Could not remove from disk: locked.ts"_s},
                      RevertNoteCase{"kept_where_a_link_stands",
                                     SetAsideFiles{.backupFolder = u".qel/backup/20260101-120000"_s,
                                                   .notWritten = {{u"README.md"_s, NotWritten::Why::Link}}},
                                     u"Not written where a link, folder or file stands on disk, the text kept in "
                                     ".qel/backup/20260101-120000: README.md"_s},
                      RevertNoteCase{"left_as_it_is", SetAsideFiles{.leftAsIs = {u"secret.env"_s}},
                                     u"Left as they are, as they cannot be read here: secret.env"_s},
                      RevertNoteCase{
                          "copied_past_the_cap",
                          SetAsideFiles{.backupFolder = u".qel/backup/20260101-120000"_s, .copied = {u"f201.ts"_s}},
                          u"Copied before the revert, as a snapshot cannot hold them, to "
                          ".qel/backup/20260101-120000: f201.ts"_s}),
    CaseName());

TEST(SheetRulesTest, WhatCameBackIsNamedWithWhatStayedWhereItWasKept)
{
    const SetAsideFiles kept{.backupFolder = u".qel/backup/20260101-120000"_s,
                             .copied = {u"a.ts"_s, u"b.ts"_s, u"c.ts"_s}};
    // b.ts was copied but is not among the returned files, so a second line names it as still in
    // the folder. When all three return, as in the next check, that line is gone.
    EXPECT_EQ(SheetRules::broughtBackNote(kept, {u"a.ts"_s, u"c.ts"_s}),
              u"Brought back from .qel/backup/20260101-120000: a.ts, c.ts\n"
              "Left in .qel/backup/20260101-120000, as they could not go back to their places: b.ts"_s);
    EXPECT_EQ(SheetRules::broughtBackNote(kept, kept.copied),
              u"Brought back from .qel/backup/20260101-120000: a.ts, b.ts, c.ts"_s);
}

struct ExplanationCase {
    std::string name;
    ProjectSnapshotMeta snapshot;
    RevertOutlook outlook;
    // Parts the explanation must contain, not the whole of it, so other wording can change without
    // breaking the row.
    QStringList says;
    QStringList saysNot;
};

class RevertExplanationTest : public ::testing::TestWithParam<ExplanationCase>
{
};

// The question promises only what holds: an undo from History while a snapshot holds every current
// file, where the others and the files the snapshot lacks go, and what comes back from where.
TEST_P(RevertExplanationTest, SaysHowTheCurrentFilesAreKeptAndWhatLeaves)
{
    const QString explanation = SheetRules::revertExplanation(GetParam().snapshot, GetParam().outlook, kTwoHoursEast);
    for (const QString &part : GetParam().says)
        EXPECT_TRUE(explanation.contains(part)) << explanation.toStdString() << "\nlacks: " << part.toStdString();
    for (const QString &part : GetParam().saysNot)
        EXPECT_FALSE(explanation.contains(part)) << explanation.toStdString() << "\nholds: " << part.toStdString();
}

// Expected in rows whose files fit in a snapshot and forbidden in two rows with files past the
// cap.
const QString kUndone = u"so this revert can be undone from History"_s;

// A snapshot of that label and number of files, taken at 2026-12-14 22:01:11 two hours east.
ProjectSnapshotMeta snapshotOf(const QString &label, int files)
{
    return {u"s1"_s, label, u"2026-12-14T20:01:11Z"_s, files};
}

// The least number of files that leave is the project's count minus what the snapshot and the
// returning files can cover: 250 - 3 = 247, and 260 - (200 + 50) = 10. It is a lower bound because
// the inputs are counts, not names. When nothing is left over, as with 3 files against 200, the
// sentence is dropped. The cap splits 201 files into 200 saved and 1 copied. A single leaving file
// takes the singular. With keptAs set, that listed snapshot is named as the way back, in place of
// a new one.
INSTANTIATE_TEST_SUITE_P(
    Outlooks, RevertExplanationTest,
    ::testing::Values(
        ExplanationCase{"a_snapshot_of_every_file",
                        snapshotOf(u"Start"_s, 4),
                        {.projectFiles = 4},
                        {u"(4 files · 2026-12-14 22:01:11)"_s, u"The current files are kept"_s, kUndone,
                         u"Files the snapshot lacks move to .qel/backup in the project's folder."_s},
                        {u"At least"_s, u"come back"_s}},
        ExplanationCase{
            "at_the_cap", snapshotOf(u"Start"_s, 200), {.projectFiles = 200}, {kUndone}, {u"copied"_s, u"At least"_s}},
        ExplanationCase{"one_past_the_cap",
                        snapshotOf(u"Start"_s, 201),
                        {.projectFiles = 201, .pastSnapshot = 1},
                        {u"a snapshot holds at most 200 files, so 200 of them are saved as a snapshot first and the "
                         "other 1 copied to .qel/backup in the project's folder."_s},
                        {kUndone}},
        ExplanationCase{"fewer_files_than_the_project",
                        snapshotOf(u"Start"_s, 3),
                        {.projectFiles = 250, .pastSnapshot = 50},
                        {u"At least 247 of the project's 250 files are not in this snapshot: they move to .qel/backup "
                         "in the project's folder."_s},
                        {kUndone}},
        ExplanationCase{"one_file_more_than_the_snapshot",
                        snapshotOf(u"Start"_s, 3),
                        {.projectFiles = 4},
                        {u"At least 1 of the project's 4 files is not in this snapshot: it moves to .qel/backup in "
                         "the project's folder."_s},
                        {u"files are not"_s}},
        ExplanationCase{"what_it_could_not_hold_comes_back",
                        snapshotOf(u"Before revert to Start"_s, 200),
                        {.projectFiles = 3, .comingBack = 50, .comingBackFrom = u".qel/backup/20261214-220111"_s},
                        {u"The 50 file(s) it could not hold come back from .qel/backup/20261214-220111."_s, kUndone},
                        {u"At least"_s}},
        ExplanationCase{"a_listed_snapshot_holds_the_current_files",
                        snapshotOf(u"Start"_s, 4),
                        {.projectFiles = 4, .keptAs = snapshotOf(u"Manual snapshot"_s, 4)},
                        {u"The current files are kept: the snapshot “Manual snapshot” (4 files · 2026-12-14 22:01:11) "
                         "holds them already, so this revert can be undone from it in History."_s},
                        {u"saved as a snapshot first"_s}},
        ExplanationCase{"fewer_even_with_what_comes_back",
                        snapshotOf(u"Before revert to Start"_s, 200),
                        {.projectFiles = 260,
                         .pastSnapshot = 60,
                         .comingBack = 50,
                         .comingBackFrom = u".qel/backup/20261214-220111"_s},
                        {u"At least 10 of the project's 260 files are not in this snapshot"_s},
                        {}}),
    CaseName());

TEST(SheetRulesTest, ThePickerBuildsTheTicksInItsOwnOrder)
{
    const QList<FrameworkKind> targets{FrameworkKind::Flutter, FrameworkKind::NextJs};
    // The ticks are given the other way round, and the result still follows the order of the
    // targets.
    EXPECT_EQ(SheetRules::chosenFrameworks(targets, {FrameworkKind::NextJs, FrameworkKind::Flutter}), targets);
    EXPECT_EQ(SheetRules::chosenFrameworks(targets, {FrameworkKind::NextJs}), QList{FrameworkKind::NextJs});
    // A tick for a framework that is not among the targets is dropped.
    EXPECT_TRUE(SheetRules::chosenFrameworks(targets, {FrameworkKind::Swift}).isEmpty());
    EXPECT_FALSE(SheetRules::canBuildSelected({}));
    // Looks at the ticks alone: Swift is enough here, though the filter above leaves nothing of it
    // for those targets.
    EXPECT_TRUE(SheetRules::canBuildSelected({FrameworkKind::Swift}));
}

TEST(HostingProvisionTest, TheBodyCarriesTheTokenOnlyToVercel)
{
    // The token is handed over and must still not appear in the body: the mode decides, not
    // whether a token is given.
    EXPECT_EQ(HostingProvision::requestBody(u"p1"_s, DeployMode::Platform, u"tok"_s),
              (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"mode"_s, u"platform"_s}}));
    EXPECT_EQ(HostingProvision::requestBody(u"p1"_s, DeployMode::UserVercel, u"tok"_s),
              (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"mode"_s, u"user_vercel"_s}, {u"vercelToken"_s, u"tok"_s}}));
    EXPECT_EQ(HostingProvision::requestBody(u"p1"_s, DeployMode::Request),
              (QJsonObject{{u"projectId"_s, u"p1"_s}, {u"mode"_s, u"request"_s}}));
    EXPECT_EQ(HostingProvision::trimmedToken(u"\n\t tok \r\n"_s), u"tok"_s);
    // Both occurrences are masked, not just the first.
    EXPECT_EQ(HostingProvision::withoutToken(u"a tok b tok"_s, u"tok"_s), u"a •••• b ••••"_s);
    // An empty token has to leave the text alone: QString::replace with an empty search text would
    // put the mask between the characters.
    EXPECT_EQ(HostingProvision::withoutToken(u"a b"_s, QString()), u"a b"_s);
}

} // namespace
