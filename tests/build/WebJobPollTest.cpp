/*
 * Checks how a build session follows a web build job that it polls from the service. Each test
 * lines up the jobs or raw replies the test service will give, polls one or more times, and then
 * reads the session's log, timeline and status. Polling the same job repeatedly is the normal
 * case, so most tests ask what a second reply adds to the first. The last two hold a reply back to
 * see what happens when the session is destroyed or reset meanwhile.
 */
#include "workspace/build/BuildSessionStore.h"

#include "TimelineTexts.h"
#include "service/APIClient.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Method and path under which the tests count, script and hold the poll requests.
const standin::RouteKey kPoll{"GET", u"/api/workspace/next/build"_s};

// Both ends are included: lineArray(1, 10) gives ten lines, "step 1" to "step 10". The numbers in
// the texts show which lines a poll took.
QJsonArray lineArray(int from, int to)
{
    QJsonArray lines;
    for (int i = from; i <= to; ++i)
        lines.append(u"step %1"_s.arg(i));
    return lines;
}

// By default a job has no logs or errors and is on attempt 1 of 3, which is where the "attempt
// 1/3" in the expected texts comes from.
QJsonObject job(const QString &id, const QString &status, const QJsonArray &logs = {}, const QJsonArray &errors = {},
                int attempt = 1, int maxAttempts = 3)
{
    return {{u"id"_s, id},         {u"status"_s, status},   {u"logs"_s, logs},
            {u"errors"_s, errors}, {u"attempt"_s, attempt}, {u"maxAttempts"_s, maxAttempts}};
}

// The demo account signed in, owning the web project "p1"; the session polls the stand-in.
class WebJobPollTest : public StandInTest
{
protected:
    void SetUp() override
    {
        // The base sets up first, because the lines below already use standIn().
        StandInTest::SetUp();
        const QString demo = u"demo@example.com"_s;
        standIn().state().addProject(demo, {u"p1"_s, u"Web"_s, u"nextjs"_s, QString()});
        // The client is shared by the whole process, so the token has to be set for each test; the
        // session made next sends its polls through that client.
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
        session = std::make_unique<BuildSessionStore>(u"p1"_s, APIClient::shared());
    }
    void TearDown() override
    {
        // The session goes before the base is torn down, so that it never outlives the service it
        // polls. Resetting an empty pointer is harmless, which matters to the test that has
        // already destroyed the session.
        session.reset();
        StandInTest::TearDown();
    }

    // Replaces the list of jobs. The tests count on one job being given per poll, in order, and on
    // the last one being repeated once the list is used up.
    void reports(QList<QJsonObject> jobs) { standIn().state().workspace(u"p1"_s).webJobs = std::move(jobs); }
    // Returns only when the poll has finished, so the session can be checked on the next line.
    void poll(const QString &framework = u"nextjs"_s) { awaitTask(session->pollNextIfNeeded(framework)); }

    QStringList textsOf(const QString &kind) const { return timelineTexts(*session, kind); }

    std::unique_ptr<BuildSessionStore> session;
};

// One row per rule of when a poll is sent. The service is skipped only when the framework is not a
// web one, the last feed was "flutter" and no build is running.
struct SkipCase {
    const char *name;
    QString framework;
    // Empty when nothing has fed the session yet.
    QString source; // the feed that last updated the session
    bool building;
    // Either 1 or 0, as each case polls once.
    int requests;
};

class WebJobPollSkip : public WebJobPollTest, public ::testing::WithParamInterface<SkipCase>
{
};

TEST_P(WebJobPollSkip, AsksTheServiceUnlessTheLocalFlutterRunFeedsAnIdleSession)
{
    if (GetParam().source == "flutter"_L1)
        session->ingestFlutter(FlutterJobSnapshot{.status = u"success"_s});
    else if (GetParam().source == "ai"_L1)
        session->ingestAiFix(QString(), {}, {});
    // Set after the feed, so that the case's value holds whatever the feed did to the flag.
    session->setBuilding(GetParam().building);
    poll(GetParam().framework);
    EXPECT_EQ(standIn().count(kPoll), GetParam().requests);
}

// Web names match in any letter case but as words: "React" asks the service, "reactive" and
// "webapp" do not. For "flutter" the outcome depends on the session: idle and fed by "flutter"
// gives 0 requests, while a running build, no feed yet or a feed from "ai" gives 1.
INSTANTIATE_TEST_SUITE_P(Frameworks, WebJobPollSkip,
                         ::testing::Values(SkipCase{"NextAnywhereInAnyCase", u"Next.js"_s, u"flutter"_s, false, 1},
                                           SkipCase{"NextjsWord", u"nextjs"_s, u"flutter"_s, false, 1},
                                           SkipCase{"WebInCapitals", u"WEB"_s, u"flutter"_s, false, 1},
                                           SkipCase{"ReactWord", u"React"_s, u"flutter"_s, false, 1},
                                           SkipCase{"NodeWord", u"node"_s, u"flutter"_s, false, 1},
                                           SkipCase{"ReactPrefixIsNoWebFramework", u"reactive"_s, u"flutter"_s, false,
                                                    0},
                                           SkipCase{"WebPrefixIsNoWebFramework", u"webapp"_s, u"flutter"_s, false, 0},
                                           SkipCase{"FlutterIdleFedByFlutter", u"flutter"_s, u"flutter"_s, false, 0},
                                           SkipCase{"FlutterWhileBuilding", u"flutter"_s, u"flutter"_s, true, 1},
                                           SkipCase{"FlutterBeforeAnyFeed", u"flutter"_s, QString(), false, 1},
                                           SkipCase{"FlutterDuringAnAiRepair", u"flutter"_s, u"ai"_s, false, 1}),
                         CaseName{});

TEST_F(WebJobPollTest, SendsTheProjectIdAndStaysInertWithoutAJob)
{
    poll();
    ASSERT_EQ(standIn().count(kPoll), 1);
    EXPECT_EQ(standIn().requests(kPoll).first().query.queryItemValue(u"projectId"_s), u"p1"_s);
    // A reply without a job must not start a session: no entry, and the status stays empty.
    EXPECT_TRUE(session->timeline().isEmpty());
    EXPECT_TRUE(session->status().isEmpty());
}

// The log sent is the whole log each time, so the session has to remember how much it has taken.
// The lengths 10, 25, 20, 26 and 26 again add 10, 15, 0, 1 and 0 lines.
TEST_F(WebJobPollTest, TakesOnlyTheLinesBeyondTheLongestLogSeen)
{
    reports({job(u"job-1234567890"_s, u"running"_s, lineArray(1, 10)),
             job(u"job-1234567890"_s, u"running"_s, lineArray(1, 25)),
             job(u"job-1234567890"_s, u"running"_s, lineArray(1, 20)),
             job(u"job-1234567890"_s, u"running"_s, lineArray(1, 26))});
    poll();
    // The id is shortened to its first eight characters.
    EXPECT_EQ(textsOf(u"status"_s), QStringList{u"Next.js job job-1234… · attempt 1/3"_s});
    EXPECT_EQ(session->logs().size(), 10);
    EXPECT_EQ(session->activeSource(), u"next"_s);
    // The label is the session's own spelling, not the "nextjs" passed to the poll.
    EXPECT_EQ(session->frameworkLabel(), u"next.js"_s);
    EXPECT_EQ(session->status(), u"running"_s);
    EXPECT_TRUE(session->isBuilding());

    poll();
    EXPECT_EQ(session->logs().size(), 25);
    EXPECT_EQ(textsOf(u"log"_s).size(), 25);
    poll();
    EXPECT_EQ(session->logs().size(), 25) << "a shorter log adds nothing";
    poll();
    EXPECT_EQ(session->logs().size(), 26);
    EXPECT_EQ(session->logs().last(), u"step 26"_s);
    poll();
    EXPECT_EQ(session->logs().size(), 26) << "the same log again adds nothing";
    // The job is announced at its first poll only, not at each of the five.
    EXPECT_EQ(textsOf(u"status"_s).size(), 1);
}

// The log takes all lines, but the timeline only the last 60 of one poll: 100 - 60 + 1 = 41 is the
// first one entered.
TEST_F(WebJobPollTest, AHundredNewLinesAreAllLoggedAndTheLastSixtyEntered)
{
    reports({job(u"j"_s, u"running"_s, lineArray(1, 100))});
    poll();
    EXPECT_EQ(session->logs().size(), 100);
    const QStringList entries = textsOf(u"log"_s);
    ASSERT_EQ(entries.size(), 60);
    EXPECT_EQ(entries.first(), u"step 41"_s);
}

// A field of the wrong type doesn't spoil the reply; the job is still followed by its id and
// status. One number in the logs empties the whole list, even the valid "a", and neither the text
// "2" nor 2.5 counts as an attempt number, hence "0/0".
TEST_F(WebJobPollTest, FieldsOfAnotherTypeTakeTheirDefaults)
{
    reports({QJsonObject{{u"id"_s, u"job-types"_s},
                         {u"status"_s, u"queued"_s},
                         {u"logs"_s, QJsonArray{u"a"_s, 3}},
                         {u"errors"_s, u"error: not a list"_s},
                         {u"attempt"_s, u"2"_s},
                         {u"maxAttempts"_s, 2.5}}});
    poll();
    EXPECT_EQ(textsOf(u"status"_s), QStringList{u"Next.js job job-type… · attempt 0/0"_s});
    EXPECT_TRUE(session->logs().isEmpty());
    EXPECT_TRUE(session->errors().isEmpty());
    EXPECT_EQ(session->attempt(), 0);
    EXPECT_EQ(session->status(), u"queued"_s);
}

struct BadReplyCase {
    const char *name;
    standin::ScriptedReply reply;
};

class WebJobPollBadReply : public WebJobPollTest, public ::testing::WithParamInterface<BadReplyCase>
{
};

// A reply that can't be read as a job with a known status leaves the session as it was. Neither an
// error page nor a damaged body may end or start a build.
TEST_P(WebJobPollBadReply, ChangesNothing)
{
    standIn().enqueue(kPoll, GetParam().reply);
    poll();
    // One request also means that a failed poll is not repeated within the same call.
    EXPECT_EQ(standIn().count(kPoll), 1);
    EXPECT_TRUE(session->timeline().isEmpty());
    EXPECT_TRUE(session->status().isEmpty());
    EXPECT_TRUE(session->activeSource().isEmpty());
}

// Complete, this body would be a valid running job, so in the "CutBody" case the missing end alone
// makes it unusable.
const QByteArray kRunningJob = R"({"job":{"id":"cut","status":"running","logs":["a","b"]}})";

INSTANTIATE_TEST_SUITE_P(
    Replies, WebJobPollBadReply,
    ::testing::Values(
        BadReplyCase{"ServerError", standin::ScriptedReply::json(500, {{u"error"_s, u"boom"_s}})},
        BadReplyCase{"HtmlErrorPage",
                     standin::ScriptedReply::raw(502, "<html><body>Bad gateway</body></html>", "text/html")},
        BadReplyCase{"HtmlWithSuccessStatus",
                     standin::ScriptedReply::raw(200, "<html>maintenance</html>", "text/html")},
        BadReplyCase{"CutBody", standin::ScriptedReply::cut(kRunningJob, 30)},
        BadReplyCase{"JobIsNoObject", standin::ScriptedReply::raw(200, R"({"job":[1,2]})")},
        BadReplyCase{"StatusInOtherLetterCase", standin::ScriptedReply::raw(200, R"({"job":{"status":"Running"}})")},
        BadReplyCase{"UnknownStatus", standin::ScriptedReply::raw(200, R"({"job":{"status":"paused"}})")}),
    CaseName{});

TEST_F(WebJobPollTest, AFinishedJobEndsTheSessionOnceAndNeverRefillsANewerOne)
{
    reports({job(u"job-done"_s, u"success"_s, lineArray(1, 5))});
    session->resetForRun(u"next.js"_s);
    poll();
    // The service keeps reporting the finished job, so the end must be applied once and not at
    // every poll.
    poll();
    poll();
    EXPECT_EQ(textsOf(u"status"_s).count(u"✓ Build succeeded"_s), 1);
    EXPECT_EQ(session->status(), u"success"_s);
    EXPECT_FALSE(session->isBuilding());
    EXPECT_EQ(session->logs().size(), 5);

    // The reset empties log and timeline but must not make the session forget which job it has
    // already finished. Otherwise the next poll would fill the new session with the old job.
    session->resetForRun(u"Flutter"_s);
    poll();
    EXPECT_TRUE(session->logs().isEmpty()) << "the old job's log stays out of the new session";
    EXPECT_EQ(session->status(), u"Starting Flutter build…"_s);
    EXPECT_TRUE(session->isBuilding());

    // The service starts the same job again: it is followed, and its end applied again.
    reports({job(u"job-done"_s, u"running"_s, lineArray(1, 2)), job(u"job-done"_s, u"success"_s, lineArray(1, 3))});
    poll();
    // The count of lines taken starts over with the restarted job. Against the five lines of its
    // first run, two would add nothing.
    EXPECT_EQ(session->logs().size(), 2);
    poll();
    poll();
    EXPECT_EQ(session->logs().size(), 3);
    // The reset cleared the earlier success line, so this one belongs to the second run.
    EXPECT_EQ(textsOf(u"status"_s).count(u"✓ Build succeeded"_s), 1);
}

TEST_F(WebJobPollTest, AFailedJobEndsWithItsFirstErrorOnce)
{
    reports({job(u"job-red"_s, u"failed"_s, {}, QJsonArray{u"Type error: x is not a string"_s, u"error: two"_s})});
    poll();
    poll();
    EXPECT_EQ(session->status(), u"failed"_s);
    EXPECT_EQ(textsOf(u"error"_s).count(u"Type error: x is not a string"_s), 2)
        << "one from the error sync, one as the failure's reason";

    reports({job(u"job-bare"_s, u"failed"_s)});
    poll();
    // Without any error in the job a fixed text serves as the reason.
    EXPECT_EQ(textsOf(u"error"_s).last(), u"Next build failed"_s);
}

// Each attempt enters two lines here, one for the attempt and one for its single error. The second
// poll repeats attempt 1 and adds none; attempt 2 brings the count to four.
TEST_F(WebJobPollTest, ARepairingJobIsNarratedOncePerAttempt)
{
    const QJsonArray errors{u"Type error: Property 'x' does not exist"_s};
    reports({job(u"job-fix"_s, u"fixing"_s, {}, errors, 1, 3), job(u"job-fix"_s, u"fixing"_s, {}, errors, 1, 3),
             job(u"job-fix"_s, u"fixing"_s, {}, errors, 2, 3)});
    poll();
    poll();
    EXPECT_TRUE(session->isFixing());
    EXPECT_EQ(textsOf(u"fix"_s),
              (QStringList{u"Qel reading next build logs — fixing root causes (attempt 1/3)"_s,
                           u"Issue 1: Type error: Property 'x' does not exist → diagnosing & applying fix…"_s}));
    poll();
    EXPECT_EQ(textsOf(u"fix"_s).size(), 4);

    // A session in a repair pass stays building while the job is queued again.
    reports({job(u"job-fix"_s, u"queued"_s)});
    poll();
    EXPECT_TRUE(session->isBuilding());
    // "queued" alone doesn't end the repair, so the fixing flag stays set between attempts.
    EXPECT_TRUE(session->isFixing());
}

// Each id is new to the session and so is announced. The text holds its first eight characters
// unchanged, "../../et" for the first one; "/etc/x" is shorter and appears whole.
TEST_F(WebJobPollTest, HostileIdsAreOnlyText)
{
    for (const QString &id : {u"../../etc/passwd"_s, u"/etc/x"_s, u".git/hooks/x"_s, QString(10000, u'~')}) {
        reports({job(id, u"running"_s)});
        poll();
        EXPECT_EQ(textsOf(u"status"_s).last(), u"Next.js job "_s + id.left(8) + u"… · attempt 1/3"_s);
    }
}

TEST_F(WebJobPollTest, ASessionClosedWhileTheReplyIsHeldIsLeftAlone)
{
    reports({job(u"job-late"_s, u"running"_s, lineArray(1, 3))});
    standIn().enqueue(kPoll, standin::ScriptedReply::held(standin::ScriptedReply::json(
                                 200, {{u"job"_s, job(u"job-late"_s, u"running"_s, lineArray(1, 3))}})));
    auto pending = session->pollNextIfNeeded(u"nextjs"_s);
    // Destroying the session earlier could come before the request was sent; waiting until the
    // reply is held puts it in the middle of the poll.
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));
    session.reset();
    // Awaited before the release, so the poll has to end although its reply never came.
    awaitTask(std::move(pending));
    standIn().releaseHeld();
}

// Unlike a job already finished, a job the session hasn't seen yet belongs to whatever session is
// current when the reply arrives. Its three lines and its status replace the freshly reset state.
TEST_F(WebJobPollTest, AReplyHeldAcrossAResetIsMergedIntoTheNewSession)
{
    standIn().enqueue(kPoll, standin::ScriptedReply::held(standin::ScriptedReply::json(
                                 200, {{u"job"_s, job(u"job-late"_s, u"running"_s, lineArray(1, 3))}})));
    auto pending = session->pollNextIfNeeded(u"nextjs"_s);
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));
    session->resetForRun(u"next.js"_s);
    standIn().releaseHeld();
    awaitTask(std::move(pending));
    EXPECT_EQ(session->logs().size(), 3);
    EXPECT_EQ(session->status(), u"running"_s);
}

} // namespace
