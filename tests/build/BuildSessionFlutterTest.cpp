/*
 * Feeds a BuildSessionStore from a DevicesStore turn by turn and checks what the session keeps.
 * Tests change the device side (job id, status, log, errors), then call turn(), which takes a
 * FlutterJobSnapshot and hands it to ingestFlutter(). Between turns the session has to keep track
 * of the job it follows and the lines it has taken, so many cases vary the order of changes and
 * turns. Results are read from the session's log, issues and flags, and from the timeline's texts
 * by kind.
 */
#include "workspace/build/BuildSessionStore.h"

#include "TimelineTexts.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "support/TestCases.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kError = u"lib/main.dart:3:1: Error: Expected ';' after this."_s;

// The device store's run as the poll loop hands it to the session on every turn.
class BuildSessionFlutterTest : public ::testing::Test
{
public:
    DevicesStore devices{u"p1"_s, APIClient::shared()};
    BuildSessionStore session{u"p1"_s};

    // Leaves an empty log and no errors under the new id. The framework label is not touched, so a
    // test may set it beforehand.
    void startJob(const QString &id, const QString &status = u"running"_s)
    {
        devices.setJobId(id);
        devices.setJobStatus(status);
        devices.setJobLogs({});
        devices.setJobErrors({});
    }
    // Both ends count: appendLines(1, 2) adds two lines. They go in one by one, so the store's own
    // trimming can act in the middle of a call.
    void appendLines(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            devices.appendLog(u"line %1"_s.arg(i));
    }
    // One look of the session at the job. Lines appended between two calls arrive together, and a
    // call without a change must add no line.
    void turn() { session.ingestFlutter(FlutterJobSnapshot::of(devices)); }

    QStringList textsOf(const QString &kind) const { return timelineTexts(session, kind); }
    static QStringList lines(int from, int to)
    {
        QStringList all;
        for (int i = from; i <= to; ++i)
            all.append(u"line %1"_s.arg(i));
        return all;
    }
};

TEST_F(BuildSessionFlutterTest, LinesTheSessionTookDirectlyAreNotTakenAgainFromTheDeviceLog)
{
    startJob(u"local-1a2b3c4d"_s);
    appendLines(1, 2);
    turn();
    for (int i = 3; i <= 4; ++i) {
        devices.appendLog(u"line %1"_s.arg(i));
        session.appendLog(u"line %1"_s.arg(i));
        session.skipFlutterLines(FlutterJobSnapshot::of(devices));
    }
    turn();
    appendLines(5, 5);
    turn();
    EXPECT_EQ(session.logs(), lines(1, 5));
    EXPECT_EQ(textsOf(u"status"_s), QStringList{u"Flutter job local-1a…"_s}) << "the job is followed once";
}

TEST_F(BuildSessionFlutterTest, AScriptedRunReachesTheSessionLineByLineOnce)
{
    session.resetForRun(u"Flutter"_s);
    startJob(u"local-1a2b3c4d"_s);
    appendLines(1, 6);
    turn();
    // The entry shows the first eight characters of the job id: local-1a2b3c4d becomes local-1a….
    EXPECT_EQ(textsOf(u"status"_s), (QStringList{u"Build session started · Flutter"_s, u"Flutter job local-1a…"_s}));
    EXPECT_EQ(session.logs(), lines(1, 6));
    EXPECT_EQ(session.activeSource(), u"flutter"_s);
    EXPECT_TRUE(session.isBuilding());

    // Growth: only the four new lines.
    appendLines(7, 10);
    turn();
    EXPECT_EQ(session.logs(), lines(1, 10));
    EXPECT_EQ(textsOf(u"log"_s), lines(1, 10));

    // No change: nothing more, only the status and counters set again.
    const QList<BuildTimelineEntry> before = session.timeline();
    turn();
    EXPECT_EQ(session.timeline(), before);
    EXPECT_EQ(session.logs().size(), 10);

    // Errors in the log: merged with the job's own, synced once.
    devices.appendLog(kError);
    // The second text is the tail of kError without its path and line, so the merge leaves one
    // error and one issue.
    devices.setJobErrors({kError, u"Expected ';' after this."_s});
    turn();
    EXPECT_EQ(session.errors(), QStringList{kError});
    ASSERT_EQ(session.issues().size(), 1);
    EXPECT_EQ(session.issues().first().path, u"lib/main.dart"_s);
    EXPECT_EQ(session.issues().first().line, 3);
    EXPECT_EQ(textsOf(u"error"_s), QStringList{kError});

    // The job repairs itself: announced once over several turns; the rows stay.
    devices.setJobStatus(u"fixing"_s);
    // Three turns in the same state: the heading and the one issue make two fix entries, not six.
    turn();
    turn();
    turn();
    EXPECT_TRUE(session.isFixing());
    EXPECT_TRUE(session.isBuilding());
    EXPECT_EQ(textsOf(u"fix"_s), (QStringList{u"Qel reading flutter build logs — fixing root causes (attempt 0/1)"_s,
                                              u"Issue 1: "_s + kError + u" → diagnosing & applying fix…"_s}));
    EXPECT_EQ(textsOf(u"error"_s).size(), 1);
    EXPECT_EQ(session.issues().size(), 1);

    // A new attempt is announced again.
    devices.setJobStatus(u"fixing"_s);
    // The attempt numbers are set on the snapshot, since those taken from the store gave 0/1
    // above. The new numbers bring a heading and an issue again, so the entries go from 2 to 4 and
    // the new heading is at index 2.
    session.ingestFlutter([&] {
        FlutterJobSnapshot job = FlutterJobSnapshot::of(devices);
        job.attempt = 2;
        job.maxAttempts = 5;
        return job;
    }());
    EXPECT_EQ(textsOf(u"fix"_s).size(), 4);
    EXPECT_EQ(textsOf(u"fix"_s).at(2), u"Qel reading flutter build logs — fixing root causes (attempt 2/5)"_s);
    EXPECT_EQ(session.attempt(), 2);
}

TEST_F(BuildSessionFlutterTest, EveryLineReachesTheSessionOnceAcrossATrimOfTheDeviceLog)
{
    startJob(u"local-00000001"_s);
    appendLines(1, 1990);
    turn();
    ASSERT_EQ(session.logs().size(), 1990);

    // The device log passes 2000 and keeps its last 1500; the length went down.
    appendLines(1991, 2010);
    ASSERT_EQ(devices.jobLogs().size(), 1509);
    turn();
    EXPECT_EQ(session.logs().size(), 2010);
    EXPECT_EQ(session.logs().mid(1985), lines(1986, 2010));

    // Two more lines show that the session reads on correctly from the trimmed log, not just
    // across the trim itself.
    appendLines(2011, 2012);
    turn();
    EXPECT_EQ(session.logs().mid(2008), lines(2009, 2012));
}

TEST_F(BuildSessionFlutterTest, TheFinalReplacementAddsNothingTwiceAndLaterLinesOnce)
{
    startJob(u"local-00000002"_s);
    appendLines(1, 30);
    turn();

    // The run ends: its log becomes the runner's own last lines, then a late line comes.
    devices.setJobLogs(lines(11, 30));
    devices.setJobStatus(u"success"_s);
    turn();
    EXPECT_EQ(session.logs(), lines(1, 30));
    EXPECT_FALSE(session.isBuilding());

    devices.appendLog(u"[qel] Stop — cancelling build (killed 0 process group(s))…"_s);
    turn();
    turn();
    EXPECT_EQ(session.logs().size(), 31);
    EXPECT_EQ(session.logs().last(), u"[qel] Stop — cancelling build (killed 0 process group(s))…"_s);

    // Replaced and appended to between two turns: the appended line alone is new.
    devices.setJobLogs(lines(1, 5));
    devices.appendLog(u"after"_s);
    turn();
    EXPECT_EQ(session.logs().size(), 32);
    EXPECT_EQ(session.logs().last(), u"after"_s);
}

// The device log replaced before the session read its last lines (4 and 5 of job "local-a"): by
// the run's end, which puts its runner's own lines in place of the whole log, or by the next job.
struct ReplacementCase {
    const char *name;
    bool lookedAfterLineThree;
    // What happens to the device log between two turns. It gets the whole fixture, so it can
    // change the job, the log or both.
    std::function<void(BuildSessionFlutterTest &)> replace;
    // The session's expected log without the "late" line, which the test adds itself.
    QStringList sessionLog;
};

class BuildSessionLogReplacement : public BuildSessionFlutterTest, public ::testing::WithParamInterface<ReplacementCase>
{
};

TEST_P(BuildSessionLogReplacement, GivesTheSessionEveryLineOfItsOwnJobOnceAndNoneOfAnother)
{
    startJob(u"local-a"_s);
    appendLines(1, 3);
    if (GetParam().lookedAfterLineThree)
        turn();
    appendLines(4, 5);
    GetParam().replace(*this);
    turn();
    // A line after the replacement shows that the session reads on from the right place: it must
    // arrive once, with no repeat before it.
    devices.appendLog(u"late"_s);
    turn();
    EXPECT_EQ(session.logs(), GetParam().sessionLog + QStringList{u"late"_s});
}

void endTheRun(BuildSessionFlutterTest &t)
{
    t.devices.setJobLogs(BuildSessionFlutterTest::lines(2, 5));
}

const QStringList kWithoutTheLastLines = BuildSessionFlutterTest::lines(1, 3) + BuildSessionFlutterTest::lines(6, 7);

INSTANTIATE_TEST_SUITE_P(
    Roads, BuildSessionLogReplacement,
    ::testing::Values(ReplacementCase{"the_runs_end", true, endTheRun, BuildSessionFlutterTest::lines(1, 5)},
                      ReplacementCase{"the_runs_end_before_any_look", false, endTheRun,
                                      BuildSessionFlutterTest::lines(1, 5)},
                      ReplacementCase{"the_runs_end_and_the_next_run", true,
                                      [](BuildSessionFlutterTest &t) {
                                          endTheRun(t);
                                          // The Run pipeline empties the log, then names its job.
                                          t.devices.setJobLogs({});
                                          t.devices.setJobId(u"local-b"_s);
                                          t.appendLines(6, 7);
                                      },
                                      kWithoutTheLastLines},
                      ReplacementCase{"a_development_server", true,
                                      [](BuildSessionFlutterTest &t) {
                                          // It names its job, then empties the log.
                                          t.devices.beginOwnJob(u"local-b"_s, u"Next.js"_s, u"npm"_s, u"Node"_s);
                                          t.appendLines(6, 7);
                                      },
                                      kWithoutTheLastLines},
                      ReplacementCase{"a_log_of_two_jobs", true,
                                      [](BuildSessionFlutterTest &t) {
                                          // The id changes while the log still holds 1 to 5, so
                                          // for a time it mixes both jobs as 1 to 7. Of the unread
                                          // lines only 6 and 7, appended under local-b, may reach
                                          // the session.
                                          t.devices.setJobId(u"local-b"_s);
                                          t.appendLines(6, 7);
                                          t.devices.setJobLogs(BuildSessionFlutterTest::lines(6, 7));
                                      },
                                      kWithoutTheLastLines}),
    CaseName{});

TEST_F(BuildSessionFlutterTest, ANewJobOrANewSessionTakesTheWholeLog)
{
    startJob(u"local-aaaaaaaa"_s);
    appendLines(1, 3);
    turn();

    // The reset clears the session's log and how far it has read, but not which job it follows:
    // all three lines come again without a second job entry.
    session.resetForRun(u"Flutter"_s);
    turn();
    EXPECT_EQ(session.logs(), lines(1, 3)) << "same job after a reset: its log again, no job entry";
    EXPECT_EQ(textsOf(u"status"_s), QStringList{u"Build session started · Flutter"_s});

    startJob(u"local-bbbbbbbb"_s);
    appendLines(4, 5);
    turn();
    EXPECT_EQ(session.logs(), lines(1, 5)) << "a new job's lines follow the old ones";
    EXPECT_EQ(textsOf(u"status"_s).last(), u"Flutter job local-bb…"_s);

    devices.setJobId(QString());
    turn();
    EXPECT_EQ(textsOf(u"status"_s).last(), u"Flutter job local-bb…"_s) << "an empty id is no new job";
}

TEST_F(BuildSessionFlutterTest, ManyNewLinesAreAllLoggedButOnlyTheLastFortyEntered)
{
    startJob(u"local-cccccccc"_s);
    appendLines(1, 100);
    turn();
    EXPECT_EQ(session.logs().size(), 100);
    // 100 less 40 is 60, so the first line entered is 61; the sixty before it are found in logs()
    // alone.
    EXPECT_EQ(textsOf(u"log"_s), lines(61, 100));
}

TEST_F(BuildSessionFlutterTest, AMergeKeepsTheLogAtMostFourThousandLines)
{
    // Filled directly, so the session starts one line short of the limit. "one" makes 4000, which
    // is allowed; "two" makes 4001, and the log is then cut to 3000, not 4000, with the newest
    // line kept.
    session.setLogs(lines(1, 3999));
    startJob(u"local-dddddddd"_s);
    devices.appendLog(u"one"_s);
    turn();
    EXPECT_EQ(session.logs().size(), 4000);
    devices.appendLog(u"two"_s);
    turn();
    EXPECT_EQ(session.logs().size(), 3000);
    EXPECT_EQ(session.logs().last(), u"two"_s);
}

struct FlagCase {
    const char *name;
    QString status;
    // Whether the session was already marked as repairing before the turn.
    bool fixingBefore;
    bool building;
    bool fixing;
};

class BuildSessionFlutterFlags : public BuildSessionFlutterTest, public ::testing::WithParamInterface<FlagCase>
{
};

TEST_P(BuildSessionFlutterFlags, FollowTheJobStatusAndARunningRepair)
{
    // Set before the turn, since the result depends on it: with a repair under way, a job status
    // of success still leaves building and fixing true; without one, both are false.
    session.setFixing(GetParam().fixingBefore);
    startJob(u"local-eeeeeeee"_s, GetParam().status);
    turn();
    EXPECT_EQ(session.status(), GetParam().status);
    EXPECT_EQ(session.isBuilding(), GetParam().building);
    EXPECT_EQ(session.isFixing(), GetParam().fixing);
}

INSTANTIATE_TEST_SUITE_P(Statuses, BuildSessionFlutterFlags,
                         ::testing::Values(FlagCase{"Queued", u"queued"_s, false, true, false},
                                           FlagCase{"Fixing", u"fixing"_s, false, true, true},
                                           FlagCase{"SuccessDuringARepair", u"success"_s, true, true, true},
                                           FlagCase{"Success", u"success"_s, false, false, false},
                                           FlagCase{"Failed", u"failed"_s, false, false, false}),
                         CaseName{});

struct SourceCase {
    const char *name;
    QString frameworkLabel;
    QString source;
};

class BuildSessionRunSource : public BuildSessionFlutterTest, public ::testing::WithParamInterface<SourceCase>
{
};

// The rows of a failed local run, and once it succeeds their "FIXED" look, name the framework that ran.
TEST_P(BuildSessionRunSource, NamesTheFrameworkThatRanOnItsRowsAndEntries)
{
    devices.setFrameworkLabel(GetParam().frameworkLabel);
    startJob(u"local-ffffffff"_s, u"failed"_s);
    devices.setJobErrors({kError});
    turn();
    ASSERT_EQ(session.issues().size(), 1);
    EXPECT_EQ(session.issues().first().source, GetParam().source);
    EXPECT_EQ(session.activeSource(), GetParam().source);
    // Success keeps the issue and marks it fixed, so its source must survive that change too.
    session.markSucceeded();
    EXPECT_TRUE(session.issues().first().fixed);
    EXPECT_EQ(session.issues().first().source, GetParam().source);
    for (const BuildTimelineEntry &entry : session.timeline()) {
        // Status entries that begin with "Build session" are exempt from the check; the rest must
        // carry the source of the framework that ran.
        if (entry.kind != "status"_L1 || !entry.text.startsWith(u"Build session"_s)) {
            EXPECT_EQ(entry.source, GetParam().source) << entry.text.toStdString();
        }
    }
}

// The label's case does not matter: Next.js and next.js both give next. Android has no source of
// its own here and gets flutter.
INSTANTIATE_TEST_SUITE_P(Frameworks, BuildSessionRunSource,
                         ::testing::Values(SourceCase{"Flutter", u"Flutter"_s, u"flutter"_s},
                                           SourceCase{"NextJs", u"Next.js"_s, u"next"_s},
                                           SourceCase{"NextJsLowerCase", u"next.js"_s, u"next"_s},
                                           SourceCase{"Android", u"Android"_s, u"flutter"_s}),
                         CaseName{});

struct SummaryCase {
    const char *name;
    QStringList errors;
    QStringList rows;
};

class BuildSessionToolSummary : public BuildSessionFlutterTest, public ::testing::WithParamInterface<SummaryCase>
{
};

// A tool's summary of a failure ("Failed to compile.") is no issue of its own beside the errors it
// sums up: the Issues list counts the errors, as the repair does. Alone, it is the issue.
TEST_P(BuildSessionToolSummary, IsAnIssueOnlyWhereNoErrorIsNamed)
{
    devices.setFrameworkLabel(u"Next.js"_s);
    startJob(u"local-eeeeeeee"_s, u"failed"_s);
    devices.setJobErrors(GetParam().errors);
    turn();
    QStringList rows;
    for (const BuildIssueItem &row : session.issues())
        rows.append(row.message);
    // The messages are compared as a list, so an extra row fails the case as much as a missing
    // one.
    EXPECT_EQ(rows, GetParam().rows);
}

const QString kTypeError = u"Type error: Type 'string' is not assignable to type 'number'."_s;

// The summary is dropped whether it stands before or after the type error, and the ELIFECYCLE line
// goes as well. Alone it stays, or a failed job would show no issue at all.
INSTANTIATE_TEST_SUITE_P(
    Errors, BuildSessionToolSummary,
    ::testing::Values(SummaryCase{"beside_a_type_error", {u"Failed to compile."_s, kTypeError}, {kTypeError}},
                      SummaryCase{"after_the_type_error", {kTypeError, u"Failed to compile."_s}, {kTypeError}},
                      SummaryCase{"with_npm_lifecycle_lines",
                                  {u"Failed to compile."_s, kTypeError, u"npm ERR! code ELIFECYCLE"_s},
                                  {kTypeError}},
                      SummaryCase{"alone", {u"Failed to compile."_s}, {u"Failed to compile."_s}}),
    CaseName{});

class BuildSessionAnnouncement : public BuildSessionFlutterTest
{
protected:
    // Changes a snapshot rather than the device store, so errors, attempt and maximum can be
    // chosen freely while the store stays as it was. A call is one look by the session, as turn()
    // is.
    void fixingWith(const QStringList &errors, int attempt, int maxAttempts)
    {
        FlutterJobSnapshot job = FlutterJobSnapshot::of(devices);
        job.status = u"fixing"_s;
        job.errors = errors;
        job.attempt = attempt;
        job.maxAttempts = maxAttempts;
        session.ingestFlutter(job);
    }
    static QStringList errorLines(int count)
    {
        QStringList all;
        // Padded to two digits: the first line is "error: failure 01", the twelfth "error: failure
        // 12".
        for (int i = 1; i <= count; ++i)
            all.append(u"error: failure %1"_s.arg(i, 2, 10, QChar(u'0')));
        return all;
    }
};

TEST_F(BuildSessionAnnouncement, NamesTheFirstTwelveIssuesCutTo280Characters)
{
    QStringList errors = errorLines(15);
    // 7 characters and 300 x make 307, so the cut to 280 takes off 27. The limit applies to the
    // error's text, not to the words put around it.
    errors[0] = u"error: "_s + QString(300, u'x');
    fixingWith(errors, 3, 5);
    const QStringList fix = textsOf(u"fix"_s);
    // One heading and twelve issues; errors 13 to 15 get no entry.
    ASSERT_EQ(fix.size(), 13);
    EXPECT_EQ(fix.first(), u"Qel reading flutter build logs — fixing root causes (attempt 3/5)"_s);
    EXPECT_EQ(fix.at(1), u"Issue 1: "_s + errors.first().left(280) + u" → diagnosing & applying fix…"_s);
    EXPECT_EQ(fix.last(), u"Issue 12: error: failure 12 → diagnosing & applying fix…"_s);
}

TEST_F(BuildSessionAnnouncement, WithoutErrorsScansTheWholeLog)
{
    // The maximum of 0 is shown as 1, so the heading reads 1/1 and not 1/0. With no errors, a
    // single line takes the place of the issue entries.
    fixingWith({}, 1, 0);
    EXPECT_EQ(textsOf(u"fix"_s),
              (QStringList{u"Qel reading flutter build logs — fixing root causes (attempt 1/1)"_s,
                           u"No structured errors yet — scanning full build log for root causes…"_s}));
}

TEST_F(BuildSessionAnnouncement, IsMadeAgainOnlyForAnotherAttemptOrOtherFirstThreeLines)
{
    QStringList errors = errorLines(4);
    fixingWith(errors, 1, 3);
    // One heading and four issues make 5, so the totals expected below are 5, 10 and 15.
    const qsizetype once = textsOf(u"fix"_s).size();
    errors[3] = u"error: something else"_s;
    fixingWith(errors, 1, 3);
    EXPECT_EQ(textsOf(u"fix"_s).size(), once) << "the fourth line is not in the key";
    fixingWith(errors, 2, 3);
    EXPECT_EQ(textsOf(u"fix"_s).size(), 2 * once);
    // The attempt stays at 2, so the changed first line alone has to bring the new announcement.
    errors[0] = u"error: a new first line"_s;
    fixingWith(errors, 2, 3);
    EXPECT_EQ(textsOf(u"fix"_s).size(), 3 * once);
}

} // namespace
