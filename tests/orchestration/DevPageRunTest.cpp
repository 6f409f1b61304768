// A web run whose development server is up is checked where the user looks: its page.
#include "WebRunTest.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

using DevPageRunTest = WebRunTest;

TEST_F(DevPageRunTest, SuccessIsSaidOnlyOnceThePageAnswered)
{
    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));
    // The calls are recorded in order, so their indexes compare as times. A call that was not made
    // gives -1.
    const qsizetype asked = world.calls.indexOf(u"runner.requestPage(http://localhost:3000/)"_s);
    const qsizetype preview = world.calls.indexOf(u"liveRun.openWebPreview"_s);
    const qsizetype offer = world.calls.indexOf(u"offerDeployAfterSuccess(Next.js)"_s);
    // Needed before the comparison below: with the page request missing, -1 would still be smaller
    // than the preview's index and the order would seem right.
    ASSERT_GE(asked, 0) << "the page was not asked for";
    EXPECT_TRUE(asked < preview && preview < offer);
    EXPECT_EQ(world.devices.status, u"success"_s);
    EXPECT_FALSE(runActions.failedStep().has_value());
}

// The same failure is tried with and without a live server, because only the button named in the
// text differs.
struct LaterAnswerCase {
    const char *name;
    bool serverLive;   // the project's server is the attached live run
    QString checkWith; // the button the text names
};

class LaterAnswerTest : public DevPageRunTest, public ::testing::WithParamInterface<LaterAnswerCase>
{
};

// The page asked for again after the run passed (a preview's reload) answers an error: the run
// has failed in the job the session mirrors too, no later success line or mirror brings it back,
// and the text names the button that checks the page again, as the toolbar shows it.
TEST_P(LaterAnswerTest, FailsTheRunEverywhereAndNamesTheButtonThere)
{
    const LaterAnswerCase &c = GetParam();
    // Set by hand so that the false expected at the end is a real change and not the starting
    // value.
    state.setLastLocalBuildOk(true);
    const QString run = awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));
    ASSERT_EQ(world.devices.status, u"success"_s);
    ASSERT_EQ(world.buildSession.statusText, u"success"_s);
    // Listing the project's folder as served is what makes its server count as live, and with that
    // the text names Restart Dev instead of Run.
    if (c.serverLive)
        world.liveRun.servedFolders = {kWebRoot};
    // Drops the calls of the passing run, so a repair found below can only come from the later
    // answer.
    world.calls.clear();

    // The server's own printed line is the source here: the 500 fails the finished run, and the
    // 200 after it must not lift that failure. The mirroring call then checks that the job's state
    // does not bring the success back either.
    runActions.showServerLine(run, u" GET / 500 in 12ms"_s);
    runActions.showServerLine(run, u" GET / 200 in 3ms"_s);
    runActions.syncBuildSessionFromDevices();

    EXPECT_EQ(world.devices.status, u"failed"_s);
    EXPECT_EQ(world.buildSession.statusText, u"failed"_s);
    EXPECT_FALSE(world.devices.errors.isEmpty());
    EXPECT_FALSE(state.lastLocalBuildOk());
    EXPECT_EQ(runActions.failedStep(), RunStep::DevServer) << "Fix checks the page again";
    // The line is put together from the status and the path of the printed request, then the
    // button, so the user knows what failed and where to go on.
    EXPECT_TRUE(world.buildSession.lines.contains(u"[qel] The page now answers HTTP 500 at / — press "_s + c.checkWith
                                                  + u" to check the project again"_s))
        << world.buildSession.lines.join(u'\n').toStdString();
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s)) << "the page under an edit was repaired unasked";
    EXPECT_EQ(state.lastFixVerifyJobId(), run) << "the poll loop would repair it";
}

INSTANTIATE_TEST_SUITE_P(Buttons, LaterAnswerTest,
                         ::testing::Values(LaterAnswerCase{"live_server_shows_restart_dev", true, u"Restart Dev"_s},
                                           LaterAnswerCase{"no_live_server_shows_run", false, u"Run"_s}),
                         CaseName());

// The parameter is the HTTP status of the page's answer.
class AnsweredPageTest : public DevPageRunTest, public ::testing::WithParamInterface<int>
{
};

// Any success passes, at both ends of the range.
TEST_P(AnsweredPageTest, EndsTheRunSucceeded)
{
    // The text stays empty and the server prints nothing extra, so the status alone has to carry
    // the run to success.
    world.pageAnswer = {.status = GetParam(), .text = {}};

    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));

    EXPECT_EQ(world.devices.status, u"success"_s);
    EXPECT_TRUE(calledStartingWith(u"offerDeployAfterSuccess"_s));
}

// 204 is a success without a body, so an empty page is no failure as long as the status is in the
// range.
INSTANTIATE_TEST_SUITE_P(Statuses, AnsweredPageTest, ::testing::Values(200, 204, 299));

// The issue is the complete error text, while said is only the part of the chat sentence that
// tells the kinds of failure apart.
struct PageCase {
    const char *name;
    QStringList lines; // what the server prints while it answers
    int status;        // 0: no answer
    QString issue;
    QString said;
};

class FailedPageTest : public DevPageRunTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(FailedPageTest, EndsTheRunFailedWithTheErrorAsItsIssueAndNoDeployOffer)
{
    const PageCase &c = GetParam();
    // Both are set before the run starts, since the page is asked for inside it.
    world.pageLines = c.lines;
    world.pageAnswer = {.status = c.status, .text = {}};

    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));

    EXPECT_EQ(world.devices.status, u"failed"_s);
    EXPECT_FALSE(world.devices.isBuilding);
    // Compared as a list of one, so a second, vaguer error beside the real one would fail. The
    // session has to show the same single issue as the job.
    EXPECT_EQ(world.devices.errors, QStringList{c.issue});
    EXPECT_EQ(world.buildSession.statusText, u"failed"_s);
    EXPECT_EQ(world.buildSession.errorLines, QStringList{c.issue});
    EXPECT_TRUE(chatSays(u"The dev server runs on this computer, but the page "_s + c.said))
        << world.chat.assistantLines.join(u'\n').toStdString();
    EXPECT_TRUE(chatSays(c.issue));
    EXPECT_TRUE(chatSays(u"Fix repairs it"_s));
    // These three come after the page in a passing run, so none of them may happen once the page
    // has failed.
    EXPECT_FALSE(called(u"liveRun.openWebPreview"_s));
    EXPECT_FALSE(called(u"runProjectHealthChecks"_s));
    EXPECT_FALSE(calledStartingWith(u"offerDeployAfterSuccess"_s));
    EXPECT_FALSE(state.lastLocalBuildOk());
    EXPECT_EQ(state.layout().bottomTab(), BottomTab::Issues);
    // A page that fails during the run starts the repair by itself, unlike one that fails after
    // the run has passed.
    EXPECT_TRUE(called(u"runFixVerifyLoop(next)"_s));
    // The step is remembered so that a later Fix checks the development server again and not some
    // other part of the run.
    EXPECT_EQ(runActions.failedStep(), RunStep::DevServer);
}

// A printed compile error outranks the status: with 200 the run fails just as with 500, and the
// issue keeps the file's whole path and line. Without one, the status chooses the wording: 404 and
// 410 mean a missing page, 502 a server error, and 0 no answer. The remaining statuses outside the
// success range, here 101, 307 and 403, fail as well, each with its number in the text.
INSTANTIATE_TEST_SUITE_P(
    Pages, FailedPageTest,
    ::testing::Values(
        PageCase{"does_not_compile", compileError(u"app/page.tsx"_s), 500,
                 u"app/page.tsx:1: Error: Expression expected"_s, u"does not compile"_s},
        PageCase{"compile_error_in_a_subfolder", compileError(u"app/shop/page.tsx"_s), 500,
                 u"app/shop/page.tsx:1: Error: Expression expected"_s, u"does not compile"_s},
        PageCase{"compile_error_though_it_answered", compileError(u"app/page.tsx"_s), 200,
                 u"app/page.tsx:1: Error: Expression expected"_s, u"does not compile"_s},
        PageCase{"server_error_without_a_word",
                 {},
                 502,
                 u"Server error: GET / answered HTTP 502"_s,
                 u"fails when it is asked for"_s},
        PageCase{"no_answer",
                 {},
                 0,
                 u"No answer from http://localhost:3000/ — the dev server runs, its page did not load"_s,
                 u"fails when it is asked for"_s},
        PageCase{
            "page_missing",
            {u"GET / 404 in 31ms"_s},
            404,
            u"Page missing: GET / answered HTTP 404 — the project has no page at /; its page file is app/page.js"_s,
            u"is missing"_s},
        PageCase{
            "page_gone",
            {},
            410,
            u"Page missing: GET / answered HTTP 410 — the project has no page at /; its page file is app/page.js"_s,
            u"is missing"_s},
        PageCase{
            "refused", {}, 403, u"GET / answered HTTP 403 — no page was served"_s, u"fails when it is asked for"_s},
        PageCase{"a_redirect_left",
                 {},
                 307,
                 u"GET / answered HTTP 307 — a redirect away from the dev server, or one too many"_s,
                 u"fails when it is asked for"_s},
        PageCase{"an_answer_before_the_page",
                 {},
                 101,
                 u"GET / answered HTTP 101 — no page was served"_s,
                 u"fails when it is asked for"_s}),
    CaseName());

TEST_F(DevPageRunTest, ARepairOfThePageIsRefusedWhileAPlanAwaitsApproval)
{
    world.pageLines = compileError(u"app/page.tsx"_s);
    world.pageAnswer = {.status = 500, .text = {}};
    // The run still fails as usual; only the automatic repair is held back, and the chat has to
    // say why, or the user would wait for one that does not come.
    world.chat.planAwaits = true;

    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));

    EXPECT_EQ(world.devices.status, u"failed"_s);
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    EXPECT_TRUE(chatSays(u"a plan awaits your approval"_s));
}

// The two ways to end a run early go through different calls but must leave the same result.
struct StopCase {
    const char *name;
    bool leave; // else Stop all
};

class StoppedPageTest : public DevPageRunTest, public ::testing::WithParamInterface<StopCase>
{
};

// The page is awaited when the user stops everything or leaves the project: the run ends
// cancelled, says nothing of the page and starts no repair.
TEST_P(StoppedPageTest, EndsTheRunCancelledWithoutAWordOfThePage)
{
    // An answer that would fail the run and start a repair if it were taken in. With a good page,
    // the checks for silence below would prove much less.
    world.pageLines = compileError(u"app/page.tsx"_s);
    world.pageAnswer = {.status = 500, .text = {}};
    // Runs while the page request is open, which places the stop between the question and its
    // answer.
    world.duringPage = [this] {
        if (GetParam().leave)
            runActions.endRuns();
        else
            awaitTask(runActions.stopAllAgents());
    };

    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));

    EXPECT_EQ(world.devices.status, u"cancelled"_s);
    EXPECT_FALSE(chatSays(u"The dev server runs"_s));
    EXPECT_FALSE(calledStartingWith(u"runFixVerifyLoop"_s));
    EXPECT_FALSE(calledStartingWith(u"offerDeployAfterSuccess"_s));
    // Stopping everything must not leave the switch on, as it would then outlast the run it was
    // meant to end.
    EXPECT_FALSE(killSwitch.isActive());
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedPageTest,
                         ::testing::Values(StopCase{"stop_all", false}, StopCase{"leave_the_project", true}),
                         CaseName());

TEST_F(DevPageRunTest, ANewerRunTakingOverDuringThePageRequestLeavesItsSessionAlone)
{
    world.pageLines = compileError(u"app/page.tsx"_s);
    world.pageAnswer = {.status = 500, .text = {}};
    // Stays -1 if the hook did not run; the assertion after the run then stops the test before the
    // index is used.
    qsizetype takenAt = -1;
    world.duringPage = [&] {
        // Starts a newer run while the old one still waits for its page. The index is taken
        // afterwards, so calls made by the takeover itself are not held against the old run.
        runActions.beginValidationRun();
        takenAt = world.calls.size();
    };

    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));

    ASSERT_GE(takenAt, 0);
    // From here on the old run must keep quiet although its page failed: a write to the session or
    // the chat would land in the newer run's view, and a repair would compete with it.
    for (const QString &call : world.calls.mid(takenAt)) {
        EXPECT_FALSE(call.startsWith(u"session."_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"runFixVerifyLoop"_s)) << call.toStdString();
        EXPECT_FALSE(call.startsWith(u"chat.assistant"_s)) << call.toStdString();
    }
}

// The repair's check of a development server's failure is that server's page again, or a new
// server when none serves the project, never a production build.
TEST_F(DevPageRunTest, TheRepairsCheckAsksTheLiveServersPageAgain)
{
    world.pageLines = compileError(u"app/page.tsx"_s);
    world.pageAnswer = {.status = 500, .text = {}};
    // Fails first, so that the development server is on record as the failed step and the check
    // has something to clear.
    awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));
    // The run itself does not list the folder as served in this setup, so the test does; that
    // sends the check to the live page instead of a new start.
    world.liveRun.servedFolders = {kWebRoot};
    world.pageLines = {u"○ Compiling / ..."_s, u"GET / 200 in 40ms"_s};
    world.pageAnswer = {.status = 200, .text = {}};
    // Leaves only the check's own calls for the comparison of runner calls below.
    world.calls.clear();

    const QString check = runActions.beginValidationRun()->id();
    QStringList said;
    const FrameworkValidator::Result result =
        awaitTask(runActions.devServers().checkAgain(check, [&said](const QString &line) { said.append(line); }));

    EXPECT_TRUE(result.ok);
    // The exact list shows that one page request was enough: no second server was started and no
    // build was run.
    EXPECT_EQ(world.callsStartingWith(u"runner."_s), QStringList{u"runner.requestPage(http://localhost:3000/)"_s});
    EXPECT_EQ(said, (QStringList{u"[validate] Asking the dev server for its page again…"_s,
                                 u"[validate] GET http://localhost:3000/ answered HTTP 200"_s}));
    // Passing the check clears the failed step, so nothing is left for a Fix to take up.
    EXPECT_FALSE(runActions.failedStep().has_value());
}

// A repair's check passed the live page (the session shows that check); the page failing again
// later fails it, and the job of the run whose server it is.
TEST_F(DevPageRunTest, ThePageFailingAfterARepairsCheckFailsThatCheck)
{
    world.pageLines = compileError(u"app/page.tsx"_s);
    world.pageAnswer = {.status = 500, .text = {}};
    // The id is kept because the server belongs to this run: its lines go on arriving under it,
    // even while the session shows the later check.
    const QString run = awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));
    world.liveRun.servedFolders = {kWebRoot};
    world.pageLines = {u"○ Compiling / ..."_s, u"GET / 200 in 40ms"_s};
    world.pageAnswer = {.status = 200, .text = {}};
    const QString check = runActions.beginValidationRun()->id();
    // An empty callback is accepted: the check runs without anyone listening to its lines.
    ASSERT_TRUE(awaitTask(runActions.devServers().checkAgain(check, {})).ok);
    // What the repair does once its check passed.
    world.buildSession.markSucceeded();
    // Session and job both stand at success now, so the two failures expected below can only come
    // from the server line.
    world.devices.finishJob(u"success"_s);

    // Reported under the run's id and not the check's. It has to reach both: the session that
    // shows the check, and the job of the run that owns the server.
    runActions.showServerLine(run, u" GET / 500 in 9ms"_s);

    EXPECT_EQ(world.buildSession.statusText, u"failed"_s);
    EXPECT_EQ(world.devices.status, u"failed"_s);
    EXPECT_EQ(runActions.failedStep(), RunStep::DevServer);
}

TEST_F(DevPageRunTest, WithNoServerServingTheProjectTheRepairsCheckStartsItAgain)
{
    // The start is scripted to fail with an error of two lines, which must come through the check
    // unchanged.
    world.devResult = {
        .ok = false, .logs = {}, .errors = {u"Dev server exited before ready — its last lines:\nzork"_s}};
    // No run came before and no folder is listed as served, so the check finds no page to ask and
    // has to start the server.
    const QString check = runActions.beginValidationRun()->id();

    const FrameworkValidator::Result result = awaitTask(runActions.devServers().checkAgain(check, {}));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, world.devResult.errors);
    // The failed start is the only runner call: with no server up, no page is asked for
    // afterwards.
    EXPECT_EQ(world.callsStartingWith(u"runner."_s), QStringList{u"runner.startDev("_s + kWebRoot + u')'});
    EXPECT_EQ(runActions.failedStep(), RunStep::DevServer) << "a Fix after it checks the same step";
}

} // namespace
