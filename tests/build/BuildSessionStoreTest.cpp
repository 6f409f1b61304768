/*
 * Pins down what a build session keeps and announces while a build runs: log lines, timeline
 * entries, status, errors and issue rows. The tests call the store directly, with no service and
 * no waiting, and read the state back through its getters. Most share a fixture with an empty
 * store; the failure cases build their own store and feed it a list of reasons. Much of it
 * concerns limits: what is trimmed, how far a full list is cut back, and when a repeated text is
 * entered again.
 */
#include "workspace/build/BuildSessionStore.h"

#include "support/TestCases.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

class BuildSessionStoreTest : public ::testing::Test
{
protected:
    // gtest creates a new fixture object for each test, so every test starts from an empty store
    // and nothing carries over.
    BuildSessionStore store{u"p1"_s};

    // Takes only the texts, in timeline order, so a test can compare the whole timeline with one
    // list. The entries also carry a generated id and a time, which no fixed expectation could
    // match.
    QStringList timelineTexts() const
    {
        QStringList texts;
        for (const BuildTimelineEntry &entry : store.timeline())
            texts.append(entry.text);
        return texts;
    }
};

TEST_F(BuildSessionStoreTest, StartsEmpty)
{
    EXPECT_EQ(store.projectId(), u"p1"_s);
    EXPECT_TRUE(store.status().isEmpty());
    EXPECT_TRUE(store.frameworkLabel().isEmpty());
    EXPECT_TRUE(store.logs().isEmpty());
    EXPECT_TRUE(store.errors().isEmpty());
    EXPECT_TRUE(store.issues().isEmpty());
    EXPECT_TRUE(store.timeline().isEmpty());
    EXPECT_TRUE(store.activeSource().isEmpty());
    EXPECT_EQ(store.attempt(), 0);
    EXPECT_EQ(store.maxAttempts(), 0);
    EXPECT_FALSE(store.isBuilding());
    EXPECT_FALSE(store.isFixing());
}

TEST_F(BuildSessionStoreTest, AppendLogTakesTheTrimmedLineAndDropsBlankOnes)
{
    QSignalSpy changed(&store, &BuildSessionFields::changed);
    // A line of blanks must leave no trace at all: no log entry and no changed signal either.
    store.appendLog(u"   \t "_s);
    EXPECT_TRUE(store.logs().isEmpty());
    EXPECT_EQ(changed.count(), 0);

    store.appendLog(u"  done \n"_s);
    EXPECT_EQ(store.logs(), QStringList{u"done"_s});
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(BuildSessionStoreTest, LogPastItsBoundKeepsTheNewestLines)
{
    for (int i = 1; i <= 2000; ++i)
        store.appendLog(u"line %1"_s.arg(i));
    EXPECT_EQ(store.logs().size(), 2000);

    store.appendLog(u"line 2001"_s);
    // ASSERT ends the test on a wrong size, because first() and last() must not be called on an
    // empty list.
    ASSERT_EQ(store.logs().size(), 1500);
    EXPECT_EQ(store.logs().first(), u"line 502"_s);
    EXPECT_EQ(store.logs().last(), u"line 2001"_s);
}

// Same scheme as the log with smaller numbers: entry 801 cuts the timeline back to 600, so the
// oldest one left is 801 - 600 + 1 = 202.
TEST_F(BuildSessionStoreTest, TimelinePastItsBoundKeepsTheNewestEntries)
{
    for (int i = 1; i <= 800; ++i)
        store.appendTimelinePublic(u"log"_s, u"flutter"_s, u"event %1"_s.arg(i));
    EXPECT_EQ(store.timeline().size(), 800);

    store.appendTimelinePublic(u"fix"_s, u"swift"_s, u"event 801"_s);
    ASSERT_EQ(store.timeline().size(), 600);
    EXPECT_EQ(store.timeline().first().text, u"event 202"_s);
    EXPECT_EQ(store.timeline().last().text, u"event 801"_s);
    EXPECT_EQ(store.timeline().last().kind, u"fix"_s);
    EXPECT_EQ(store.timeline().last().source, u"swift"_s);
}

TEST_F(BuildSessionStoreTest, TimelineEntryIsTrimmedCutAndIdentified)
{
    store.appendTimelinePublic(u"log"_s, u" x "_s, u" \n\t "_s);
    EXPECT_TRUE(store.timeline().isEmpty());

    // The order of trimming and cutting shows here. Trimmed first, the 2500 letters are cut to
    // 2000; cut first, the leading line break would take one place and only 1999 letters would
    // remain.
    store.appendTimelinePublic(u"log"_s, u" x "_s, u"\n"_s + QString(2500, u'a') + u"  "_s);
    ASSERT_EQ(store.timeline().size(), 1);
    const BuildTimelineEntry entry = store.timeline().first();
    EXPECT_EQ(entry.text, QString(2000, u'a'));
    EXPECT_EQ(entry.source, u" x "_s) << "kind and source are kept as given";
    // The id has the form of a UUID in capitals without braces. QUuid::toString() gives small
    // letters and braces by default, so both need converting.
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(entry.id)
                    .hasMatch());
    EXPECT_TRUE(entry.at.isValid());
}

// A flag is one visible character made of four UTF-16 units. Of 2001 flags 2000 must stay, which
// is 8000 units. A cut at 2000 units would keep only 500 flags.
TEST_F(BuildSessionStoreTest, TimelineCutCountsCharactersAsReadersSeeThem)
{
    const QString flag = u"🇩🇪"_s;
    QString text;
    for (int i = 0; i < 2001; ++i)
        text += flag;
    store.appendTimelinePublic(u"log"_s, u"qel"_s, text);
    EXPECT_EQ(store.timeline().first().text.size(), 2000 * flag.size());
}

TEST_F(BuildSessionStoreTest, TimelineKeepsRepeatedTexts)
{
    store.appendTimelinePublic(u"fix"_s, u"flutter"_s, u"same"_s);
    store.appendTimelinePublic(u"fix"_s, u"flutter"_s, u"same"_s);
    EXPECT_EQ(timelineTexts(), (QStringList{u"same"_s, u"same"_s}));
    // With equal texts, the id is what tells the two entries apart.
    EXPECT_NE(store.timeline().at(0).id, store.timeline().at(1).id);
}

// Leaves something in the log, errors, issues and fixing flag first, so that a field the reset
// forgets would show up below.
TEST_F(BuildSessionStoreTest, ResetStartsANewSession)
{
    store.appendLog(u"old"_s);
    store.setErrors({u"error: old"_s});
    store.setIssues({BuildIssueItem{.id = u"a"_s, .source = u"flutter"_s, .severity = u"error"_s, .message = u"m"_s}});
    store.setFixing(true);

    // An empty framework name falls back to "app", both in the label and in the texts built from
    // it.
    store.resetForRun(u""_s);

    EXPECT_EQ(store.frameworkLabel(), u"app"_s);
    EXPECT_EQ(store.status(), u"Starting app build…"_s);
    EXPECT_TRUE(store.isBuilding());
    EXPECT_FALSE(store.isFixing());
    EXPECT_TRUE(store.logs().isEmpty());
    EXPECT_TRUE(store.errors().isEmpty());
    EXPECT_TRUE(store.issues().isEmpty());
    ASSERT_EQ(store.timeline().size(), 1);
    EXPECT_EQ(store.timeline().first().kind, u"status"_s);
    EXPECT_EQ(store.timeline().first().source, u"qel"_s);
    EXPECT_EQ(store.timeline().first().text, u"Build session started · app"_s);

    // A second reset without an end to the first session replaces the timeline, so a single start
    // entry is left, not two.
    store.resetForRun(u"Flutter"_s);
    EXPECT_EQ(store.status(), u"Starting Flutter build…"_s);
    EXPECT_EQ(timelineTexts(), QStringList{u"Build session started · Flutter"_s});
}

TEST_F(BuildSessionStoreTest, SuccessMarksEveryRowFixedEachTime)
{
    const BuildIssueItem fixing{.id = u"a"_s,
                                .source = u"flutter"_s,
                                .severity = u"error"_s,
                                .message = u"lib/main.dart:3: error"_s,
                                .path = u"lib/main.dart"_s,
                                .line = 3,
                                .fixing = true};
    const BuildIssueItem plain{.id = u"b"_s, .source = u"editor"_s, .severity = u"warning"_s, .message = u"w"_s};
    store.setIssues({fixing, plain});
    store.setBuilding(true);
    store.setFixing(true);
    store.setErrors({u"error: x"_s});

    store.markSucceeded();
    // The repeat is deliberate: success is not filtered for duplicates as a failure reason is, so
    // each call enters its own line.
    store.markSucceeded();

    EXPECT_FALSE(store.isBuilding());
    EXPECT_FALSE(store.isFixing());
    EXPECT_EQ(store.status(), u"success"_s);
    EXPECT_EQ(timelineTexts(), (QStringList{u"✓ Build succeeded"_s, u"✓ Build succeeded"_s}));
    EXPECT_EQ(store.timeline().first().source, u"qel"_s);
    EXPECT_EQ(store.timeline().first().kind, u"status"_s);
    ASSERT_EQ(store.issues().size(), 2);
    // Comparing the whole row shows that only the two flags changed and that path, line and
    // message were left alone.
    BuildIssueItem fixed = fixing;
    fixed.fixing = false;
    fixed.fixed = true;
    EXPECT_EQ(store.issues().at(0), fixed);
    EXPECT_EQ(store.issues().at(1).id, u"b"_s);
    // A row nobody was repairing is marked as well, even an editor warning.
    EXPECT_TRUE(store.issues().at(1).fixed);
    EXPECT_EQ(store.errors(), QStringList{u"error: x"_s}) << "errors stay for the Output panel";
}

// The user reads why even when the failure's lines name no known error.
TEST_F(BuildSessionStoreTest, AFailureThatNamesNoKnownErrorShowsOneIssueQuotingItsLastLines)
{
    store.resetForRun(u"Flutter"_s);
    for (const QString &line :
         {u"[qel] $ flutter analyze"_s, u"Analyzing app..."_s, u"something went sideways"_s, u"the tool gave up"_s})
        store.appendLog(line);
    const BuildIssueItem editorRow{.id = u"e"_s, .source = u"editor"_s, .severity = u"warning"_s, .message = u"w"_s};
    store.setIssues({editorRow});

    store.markFailed(u"Build failed — see Output logs"_s);
    // Setting the status after the failure must not take the quoted issue away again.
    store.setStatus(u"failed"_s);

    ASSERT_EQ(store.issues().size(), 2);
    const BuildIssueItem quote = store.issues().first();
    // The "[qel]" line is left out of the quote. The other three log lines are joined by line
    // breaks, oldest first, and the new row goes in front of the editor's row.
    EXPECT_EQ(quote.message, u"Analyzing app...\nsomething went sideways\nthe tool gave up"_s);
    EXPECT_EQ(quote.severity, u"error"_s);
    EXPECT_EQ(store.issues().at(1), editorRow);

    // A failure whose lines name an error is explained by them: that error is its issue, no quote.
    BuildSessionStore explained(u"p1"_s);
    explained.appendLog(u"lib/main.dart:3:1: Error: Expected ';' after this."_s);
    explained.markFailed(u"lib/main.dart:3:1: Error: Expected ';' after this."_s);
    ASSERT_EQ(explained.issues().size(), 1) << "the Issues tab would say there are none";
    EXPECT_EQ(explained.issues().first().message, u"lib/main.dart:3:1: Error: Expected ';' after this."_s);
    EXPECT_EQ(explained.issues().first().severity, u"error"_s);

    // Errors that only name the tool's own output make no row of the project's: the quote stands.
    BuildSessionStore generated(u"p2"_s);
    const QString toolLine = u".dart_tool/flutter_build/dart_plugin_registrant.dart:3:1: Error: Not found."_s;
    generated.appendLog(toolLine);
    generated.markFailed(toolLine);
    ASSERT_EQ(generated.issues().size(), 1) << "the Issues tab would say there are none";
    EXPECT_EQ(generated.issues().first().message, toolLine);
}

struct FailureCase {
    const char *name;
    // Passed to markFailed() in this order, except "<between>", which makes the test enter an
    // ordinary log entry instead.
    QStringList reasons;
    QStringList texts;
    // Runs parallel to texts: the kind at an index belongs to the text at that index.
    QStringList kinds;
};

class BuildSessionFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Only a repeat directly after the same failure is dropped. Flags and status must end up the same
// whatever the reasons were, so they are checked once after the loop.
TEST_P(BuildSessionFailure, EntersTheReasonOnce)
{
    BuildSessionStore store(u"p1"_s);
    store.setBuilding(true);
    store.setFixing(true);
    for (const QString &reason : GetParam().reasons) {
        if (reason == u"<between>"_s)
            store.appendTimelinePublic(u"log"_s, u"qel"_s, u"between"_s);
        else
            store.markFailed(reason);
    }
    QStringList texts;
    QStringList kinds;
    for (const BuildTimelineEntry &entry : store.timeline()) {
        texts.append(entry.text);
        kinds.append(entry.kind);
        EXPECT_EQ(entry.source, u"qel"_s);
    }
    EXPECT_EQ(texts, GetParam().texts);
    EXPECT_EQ(kinds, GetParam().kinds);
    EXPECT_EQ(store.status(), u"failed"_s);
    EXPECT_FALSE(store.isBuilding());
    EXPECT_FALSE(store.isFixing());
}

// Takes the place of a reason that explains nothing by itself. It is entered as "status", whereas
// a real reason is entered as "error".
const QString kSeeLogs = u"Build failed — see Output logs"_s;

// The two repeats with a line break and with 2107 characters need the new reason compared in its
// stored form. The timeline holds it trimmed and cut to 2000, so the raw reason would never equal
// the last entry and would be entered twice.
INSTANTIATE_TEST_SUITE_P(
    Reasons, BuildSessionFailure,
    ::testing::Values(
        FailureCase{"EmptyReasonReadsBuildFailed", {u""_s}, {u"Build failed"_s}, {u"error"_s}},
        FailureCase{"SameReasonTwiceIsEnteredOnce",
                    {u"Next build failed"_s, u"Next build failed"_s},
                    {u"Next build failed"_s},
                    {u"error"_s}},
        FailureCase{"SameReasonAfterAnotherEntryIsEnteredAgain",
                    {u"Next build failed"_s, u"<between>"_s, u"Next build failed"_s},
                    {u"Next build failed"_s, u"between"_s, u"Next build failed"_s},
                    {u"error"_s, u"log"_s, u"error"_s}},
        FailureCase{"ReasonWithALineBreakRepeatedIsEnteredOnce",
                    {u"error: x\n"_s, u"error: x\n"_s},
                    {u"error: x"_s},
                    {u"error"_s}},
        FailureCase{"LongReasonRepeatedIsEnteredOnce",
                    {u"error: "_s + QString(2100, u'z'), u"error: "_s + QString(2100, u'z')},
                    {QString(u"error: "_s + QString(2100, u'z')).left(2000)},
                    {u"error"_s}},
        FailureCase{"NoiseReasonPointsToTheLog", {u"[qel] stopped"_s}, {kSeeLogs}, {u"status"_s}},
        FailureCase{"DeviceStatusReasonPointsToTheLog", {u"Scanning local devices…"_s}, {kSeeLogs}, {u"status"_s}}),
    CaseName{});

TEST_F(BuildSessionStoreTest, WritesAnnounceOnlyChanges)
{
    QSignalSpy changed(&store, &BuildSessionFields::changed);
    store.setStatus(u"running"_s);
    store.setStatus(u"running"_s);
    // A new store is not building, so this write changes nothing. Of the three calls only the
    // first one counts.
    store.setBuilding(false);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
