// The Next.js Run as a user meets it, with the fake npm whose `next dev` really serves the page: a
// page that does not compile fails the run at its file and line, and a repair is said to have
// fixed it only once the page answers.
#include "WebPageRoads.h"

#include "workspace/orchestration/DeployOffer.h"
#include "workspace/run/OutsideCause.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

const QString kPageIssue = u"app/page.tsx:1: Error: Expression expected"_s;

class WebPageRoadTest : public WebPageRoad
{
protected:
    // The repair's fix: the page without the stray constant, and a file the issue does not name,
    // for which the answer gives no reason.
    static ScriptedReply pageFix()
    {
        QJsonObject page{{u"path"_s, u"app/page.tsx"_s}, {u"content"_s, kMendedPage}};
        QJsonObject other{{u"path"_s, u"Hello.js"_s}, {u"content"_s, u"export const hello = 1;\n"_s}};
        const auto file = [](const QJsonObject &record) {
            return event(
                QJsonDocument(QJsonObject{{u"type"_s, u"file"_s}, {u"file"_s, record}}).toJson(QJsonDocument::Compact));
        };
        return ScriptedReply::events(
            {file(page), file(other),
             event(R"({"type":"done","explanation":"Removed the stray constant from the page."})")});
    }

    bool issueRowAt(const QString &path, qint64 line) const
    {
        return std::any_of(session().issues().cbegin(), session().issues().cend(), [&](const BuildIssueItem &row) {
            return row.path == path && row.line == line && row.message.contains(u"Expression expected"_s);
        });
    }
};

TEST_F(WebPageRoadTest, APageThatDoesNotCompileFailsTheRunAndIsFixedOnlyOnceItAnswers)
{
    holdNext(kCompile, pageFix());
    pressRun(kBrokenPage);
    if (HasFatalFailure())
        return;

    // The Run has ended failed, and its repair waits for the service's fix: a loaded machine takes
    // a while to get there from the failed page.
    waitForHeldReply(60s);
    EXPECT_EQ(devices().jobStatus(), u"failed"_s);
    EXPECT_TRUE(LiveRunSession::shared().servesFolder(root())) << "the server runs on";
    EXPECT_TRUE(issueRowAt(u"app/page.tsx"_s, 1)) << session().errors().join(u'\n').toStdString();
    EXPECT_TRUE(said().contains(u"but the page does not compile:\n\n"_s + kPageIssue)) << said().toStdString();
    EXPECT_FALSE(said().contains(u"Next.js succeeded"_s));
    EXPECT_FALSE(toolbar().deployEnabled);
    const QStringList fixPrompts = compilePrompts();
    ASSERT_EQ(fixPrompts.size(), 1);
    EXPECT_TRUE(fixPrompts.first().contains(kPageIssue));

    standIn().releaseHeld();
    awaitTask(std::move(*running), 60s);
    running.reset();
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));

    EXPECT_EQ(fileContent(root(), u"app/page.tsx"_s), kMendedPage.toUtf8());
    EXPECT_FALSE(QFile::exists(root() + u"/Hello.js"_s)) << "a file the issue does not name was written";
    EXPECT_TRUE(said().contains(u"Left Hello.js unchanged"_s));
    EXPECT_EQ(session().status(), u"success"_s) << said().toStdString();
    EXPECT_TRUE(said().contains(u"✓ Next.js project clean"_s)) << said().toStdString();
    // The server is the Run's: its lines stay in that run's device log.
    EXPECT_TRUE(devices().jobLogs().contains(u"GET / 200 in 3ms"_s)) << "the page never answered";
    EXPECT_FALSE(workspace->terminal().lines().contains(u"GET / 200 in 3ms"_s))
        << "the terminal keeps the user's commands";
    const QStringList calls = fileLines(toolLog());
    EXPECT_FALSE(calls.contains(u"npm run build"_s)) << "a build stood in for the page";
    EXPECT_FALSE(anyRowFixing());

    // The fixed error is listed nowhere, however often the project is scanned again.
    orchestrator().refreshIssues(false);
    ASSERT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
    const QList<BuildIssueItem> rows = session().issues();
    EXPECT_FALSE(std::any_of(rows.cbegin(), rows.cend(), [](const BuildIssueItem &row) {
        return row.path == u"app/page.tsx"_s && !row.fixed;
    })) << "the fixed page's error is still an open issue";
    EXPECT_TRUE(state().editorIssues().isEmpty()) << state().editorIssues().first().message.toStdString();
    // The Output shows what the list does: the check that passed, with no error of the Run before it.
    EXPECT_TRUE(BuildOutput::choose(workspace->buildSession(), workspace->devices()).errorLines.isEmpty())
        << devices().jobErrors().join(u'\n').toStdString();

    // Stopped and run again, as a user does: the next Run finds nothing to fix first.
    awaitTask(orchestrator().stopAllAgents(), 30s);
    awaitTask(orchestrator().runBuild(), 120s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    EXPECT_TRUE(workspace->terminal().lines().filter(u"Pre-build check"_s).isEmpty())
        << workspace->terminal().lines().filter(u"Pre-build check"_s).join(u'\n').toStdString();
    EXPECT_EQ(session().status(), u"success"_s);
}

TEST_F(WebPageRoadTest, ADevScriptThatFailsWithUnknownWordsIsNeverCalledFixed)
{
    setEnv("QEL_FAKE_NPM_DEV", "unknown-words");
    standIn().enqueue(kCompile, pageFix());
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;

    EXPECT_TRUE(std::any_of(session().issues().cbegin(), session().issues().cend(), [](const BuildIssueItem &row) {
        return row.message.contains(u"Dev server exited before ready"_s)
               && row.message.contains(u"zork blarg fizzled"_s);
    })) << session().errors().join(u'\n').toStdString();
    EXPECT_NE(session().status(), u"success"_s);
    EXPECT_FALSE(said().contains(u"✓"_s)) << said().toStdString();
    EXPECT_FALSE(toolbar().deployEnabled);
    EXPECT_FALSE(QFile::exists(root() + u"/Hello.js"_s));
    const QStringList calls = fileLines(toolLog());
    EXPECT_FALSE(calls.contains(u"npm run build"_s)) << "a build stood in for the dev script";
    // The fix wrote the page as it was (and no other file): the same script would fail the same way.
    EXPECT_EQ(calls.count(u"npm run dev"_s), 1) << "a fix that changed no file was checked again";
    EXPECT_TRUE(said().contains(u"changed no file, so nothing was checked again"_s)) << said().toStdString();
}

// A new project whose plan the user has not approved yet: Run builds what is there, and its
// failure asks the agents for no code.
TEST_F(WebPageRoadTest, WhileAPlanAwaitsApprovalARunsFailureAsksForNoCode)
{
    setCloudFiles(kFlutterProject);
    flutterCalls({u"fail:1"_s, u"fail:1"_s});
    standIn().state().plansAwaitApproval = true;
    open(u"Build a habit tracker"_s);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(chat().isAwaitingPlanApproval());
    ASSERT_EQ(standIn().count(kCompile), 1);

    awaitTask(orchestrator().runBuild(), 60s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    awaitTask(orchestrator().fixFromLogs(), 60s);

    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_EQ(standIn().count(kCompile), 1) << "a repair asked for code before the plan was approved";
    EXPECT_TRUE(said().contains(u"a plan awaits your approval"_s)) << said().toStdString();
    EXPECT_TRUE(chat().isAwaitingPlanApproval());
}

// The development server's lines stay in the Output: Stop all shows in the terminal only what the
// stop itself says of the server's job.
TEST_F(WebPageRoadTest, StopAllLeavesTheServersLinesOutOfTheTerminal)
{
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(devices().jobLogs().contains(u"GET / 200 in 3ms"_s)) << "the page never answered";

    awaitTask(orchestrator().stopAllAgents(), 30s);

    const QStringList lines = workspace->terminal().lines();
    EXPECT_FALSE(lines.contains(u"GET / 200 in 3ms"_s)) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"[qel] Stop — cancelling build"_s).size(), 1) << lines.join(u'\n').toStdString();
}

// Run again while the last run's server serves the project: that server ends, whatever its
// command, and the new one is the one attached.
TEST_F(WebPageRoadTest, ARunAgainEndsTheServerTheLastRunLeft)
{
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(LiveRunSession::shared().servesFolder(root()));
    const qint64 firstServer = pidInFile(serverPidFile());
    ASSERT_TRUE(isProcessAlive(firstServer));

    awaitTask(orchestrator().runBuild(), 120s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));

    EXPECT_EQ(session().status(), u"success"_s) << session().errors().join(u'\n').toStdString();
    EXPECT_TRUE(waitForExit(firstServer)) << "the last run's server runs on";
    const qint64 secondServer = pidInFile(serverPidFile());
    EXPECT_NE(secondServer, firstServer);
    EXPECT_TRUE(isProcessAlive(secondServer));
    EXPECT_TRUE(LiveRunSession::shared().servesFolder(root()));
    awaitTask(orchestrator().stopAllAgents(), 30s);
    EXPECT_TRUE(waitForExit(secondServer));
}

// Restart Dev onto a page that now throws: the server restarts, but the run fails at the page's
// file and line, with no deploy offer, and its repair waits for the service like Run's.
TEST_F(WebPageRoadTest, RestartDevOntoAPageThatThrowsFailsLikeARun)
{
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(session().status(), u"success"_s);
    ASSERT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
    const qint64 firstServer = pidInFile(serverPidFile());

    setEnv("QEL_FAKE_NPM_PAGE", "throws");
    holdNext(kCompile, pageFix());
    orchestrator().restartWebDev(LiveRunSession::shared());
    EXPECT_FALSE(toolbar().deployEnabled) << "the last success still offers deploy";
    waitForHeldReply();

    EXPECT_TRUE(waitForExit(firstServer)) << "the old server runs on";
    EXPECT_TRUE(LiveRunSession::shared().servesFolder(root())) << "the restarted server is not attached";
    EXPECT_EQ(devices().jobStatus(), u"failed"_s);
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_FALSE(toolbar().deployEnabled);
    EXPECT_TRUE(said().contains(u"but the page fails when it is asked for"_s)) << said().toStdString();
    // The row comes with the session's next look at the job, which a loaded machine may delay.
    EXPECT_TRUE(waitUntil([this] {
        return std::any_of(session().issues().cbegin(), session().issues().cend(),
                           [](const BuildIssueItem &row) { return row.path == u"app/page.tsx"_s && row.line == 2; });
    })) << session().errors().join(u'\n').toStdString();
    EXPECT_EQ(compilePrompts().size(), 1) << "the restart's failure was not repaired as Run's is";
}

// A page that logs another local server's address leaves the page checked, and the preview, the
// banner's: the run succeeds on its own page.
TEST_F(WebPageRoadTest, AServerLineNamingAnotherLocalAddressLeavesThePageCheckedUnchanged)
{
    setEnv("QEL_FAKE_NPM_PREFACE", "database ready — loading todos from http://localhost:8787/api/todos");
    setEnv("QEL_FAKE_NPM_PAGE_SAYS", "loading todos from http://localhost:8787/api/todos");
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(session().status(), u"success"_s) << session().errors().join(u'\n').toStdString();
    EXPECT_TRUE(devices().jobLogs().contains(u"GET / 200 in 3ms"_s)) << "the server's own page was not asked for";
    const std::optional<QString> preview = LiveRunSession::shared().previewURL();
    ASSERT_TRUE(preview.has_value());
    EXPECT_FALSE(preview->contains(u"8787"_s)) << preview->toStdString();
    EXPECT_TRUE(LiveRunSession::shared().servesFolder(root()));
}

// A project's page answers when its server returns a success there, after the redirects the same
// server gives: a page that is missing, or that sends the browser elsewhere, is a run that failed.
struct PageAnswerCase {
    const char *name;
    const char *page; // how the fake server answers
    bool answers;
    QString said; // of a page that did not answer
};

class PageAnswerTest : public WebPageRoadTest, public ::testing::WithParamInterface<PageAnswerCase>
{
};

TEST_P(PageAnswerTest, OnlyASuccessAtThePageEndsTheRunSucceeded)
{
    const PageAnswerCase &c = GetParam();
    setEnv("QEL_FAKE_NPM_PAGE", c.page);
    // The repair of a failed page changes nothing, and ends there.
    standIn().enqueue(kCompile,
                      ScriptedReply::events({event(R"({"type":"done","explanation":"Nothing to change."})")}));
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;

    if (c.answers) {
        EXPECT_EQ(session().status(), u"success"_s) << session().errors().join(u'\n').toStdString();
        EXPECT_TRUE(devices().jobLogs().contains(u"GET /home 200 in 3ms"_s)) << "the page redirected to was not asked";
        EXPECT_EQ(said().count(u"✓ Next.js succeeded locally"_s), 1) << said().toStdString();
        EXPECT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
        return;
    }
    EXPECT_EQ(devices().jobStatus(), u"failed"_s);
    EXPECT_TRUE(said().contains(u"The dev server runs on this computer, but the page "_s + c.said))
        << said().toStdString();
    EXPECT_FALSE(said().contains(u"succeeded locally"_s)) << said().toStdString();
    EXPECT_FALSE(toolbar().deployEnabled);
}

const QString kRedirectedAway =
    u"fails when it is asked for:\n\nGET / answered HTTP 302 — a redirect away from the dev server, or one too many"_s;

INSTANTIATE_TEST_SUITE_P(
    Pages, PageAnswerTest,
    ::testing::Values(
        PageAnswerCase{"page_missing", "missing", false,
                       u"is missing:\n\nPage missing: GET / answered HTTP 404 — the project has no page at /"_s},
        PageAnswerCase{"redirect_to_its_page", "redirect", true, {}},
        PageAnswerCase{"redirect_to_another_origin", "redirect-away", false, kRedirectedAway},
        PageAnswerCase{"redirect_in_circles", "redirect-loop", false, kRedirectedAway}),
    CaseName());

// The Output says what its check asked and what answered, and its header's word follows the
// newest answer: the preview reloaded after an edit broke the page is no "success".
TEST_F(WebPageRoadTest, TheOutputNamesThePageCheckedAndStopsSayingSuccessOnceThePageAnswers500)
{
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(BuildOutput::choose(workspace->buildSession(), workspace->devices()).status, u"success"_s);
    const std::optional<QString> preview = LiveRunSession::shared().previewURL();
    ASSERT_TRUE(preview.has_value());
    const QUrl checked = DevPageCheck::pageOf(*preview);
    EXPECT_TRUE(session().logs().contains(u"[qel] Page check: GET "_s + checked.toString() + u" answered HTTP 200"_s))
        << session().logs().join(u'\n').toStdString();
    QUrl page = checked;
    page.setHost(u"127.0.0.1"_s);

    workspace->files().updateFile(u"app/page.tsx"_s, kBrokenPage);
    awaitTask(workspace->files().save());
    ASSERT_TRUE(waitUntil([this] { return fileContent(root(), u"app/page.tsx"_s) == kBrokenPage.toUtf8(); }));
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> reload(browser.get(QNetworkRequest(page)));
    ASSERT_TRUE(waitUntil([&reload] { return reload->isFinished(); }, 30s));
    EXPECT_EQ(reload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);

    EXPECT_TRUE(waitUntil([this] {
        return BuildOutput::choose(workspace->buildSession(), workspace->devices()).status != u"success"_s;
    }));
    EXPECT_EQ(BuildOutput::choose(workspace->buildSession(), workspace->devices()).status, u"failed"_s);
    // The live server shows Restart Dev, not Run.
    EXPECT_TRUE(session().logs().contains(
        u"[qel] The page now answers HTTP 500 at / — press Restart Dev to check the project again"_s))
        << session().logs().join(u'\n').toStdString();
    EXPECT_FALSE(toolbar().deployEnabled);
}

// A project without its page: the issue names the page file, and the repair's answer that writes
// it is taken, not refused as a file the issue does not name.
TEST_F(WebPageRoadTest, AMissingPageIsRepairedByWritingThePageFile)
{
    setEnv("QEL_FAKE_NPM_PAGE", "missing-without-file");
    const QString layout = u"export default function RootLayout({ children }) { return children; }\n"_s;
    setCloudFiles({{u"package.json"_s, kWebPackage}, {u"app/layout.tsx"_s, layout}});
    const QJsonObject page{{u"path"_s, u"app/page.tsx"_s}, {u"content"_s, kMendedPage}};
    standIn().enqueue(kCompile,
                      ScriptedReply::events({event(QJsonDocument(QJsonObject{{u"type"_s, u"file"_s}, {u"file"_s, page}})
                                                       .toJson(QJsonDocument::Compact)),
                                             event(R"({"type":"done","explanation":"Added the home page."})")}));
    open(std::nullopt, u"run"_s);
    if (HasFatalFailure())
        return;

    awaitTask(orchestrator().runBuild(), 120s);
    ASSERT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));

    EXPECT_TRUE(said().contains(u"the project has no page at /; its page file is app/page.tsx"_s))
        << said().toStdString();
    EXPECT_EQ(standIn().count(kCompile), 1);
    EXPECT_FALSE(said().contains(u"Left app/page.tsx unchanged"_s)) << said().toStdString();
    EXPECT_EQ(fileContent(root(), u"app/page.tsx"_s), kMendedPage.toUtf8());
    EXPECT_EQ(session().status(), u"success"_s) << session().errors().join(u'\n').toStdString();
}

struct OtherServerCase {
    const char *name;
    int otherAnswers;     // the status the other server answers with
    const char *variable; // where the dev script's output names it
    QString line;         // %1: its port
};

class AnotherServerRoadTest : public WebPageRoadTest, public ::testing::WithParamInterface<OtherServerCase>
{
};

// A dev script that starts another server too (a backend, another tool) prints its address as
// well: the page checked, and the preview, are those of the server the run started.
TEST_P(AnotherServerRoadTest, ThePageCheckedIsTheProjectsOwn)
{
    const OtherServerCase &c = GetParam();
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&other, &asked, status = c.otherAnswers] {
        ++asked;
        QTcpSocket *socket = other.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, status] {
            socket->readAll();
            socket->write("HTTP/1.1 " + QByteArray::number(status)
                          + " Other\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    setEnv(c.variable, c.line.arg(other.serverPort()).toUtf8());

    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(session().status(), u"success"_s) << session().errors().join(u'\n').toStdString();
    EXPECT_TRUE(devices().jobLogs().contains(u"GET / 200 in 3ms"_s)) << "the project's page was not asked for";
    EXPECT_EQ(asked, 0) << "the other server was asked for the page";
    const std::optional<QString> preview = LiveRunSession::shared().previewURL();
    ASSERT_TRUE(preview.has_value());
    EXPECT_NE(QUrl(*preview).port(), other.serverPort()) << preview->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AnotherServerRoadTest,
    ::testing::Values(OtherServerCase{"its_banner_first_answering_404", 404, "QEL_FAKE_NPM_PREFACE",
                                      u"  ➜  Local:   http://localhost:%1/"_s},
                      OtherServerCase{"its_banner_first_answering_200", 200, "QEL_FAKE_NPM_PREFACE",
                                      u"  ➜  Local:   http://localhost:%1/"_s},
                      OtherServerCase{"its_line_inside_the_servers_banner", 404, "QEL_FAKE_NPM_BANNER_TAIL",
                                      u"   - Local:        http://localhost:%1"_s}),
    CaseName());

enum class Change {
    Edit,      // typed in the editor
    AgentFile, // written by the agents
    OnDisk     // made outside the app, and read back
};

struct ChangeCase {
    const char *name;
    Change change;
};

class DeployAfterAChangeTest : public WebPageRoadTest, public ::testing::WithParamInterface<ChangeCase>
{
};

// A page broken after a passing Run: the toolbar's Deploy, the chat's "deploy it" and the deploy
// itself all refuse, saying why, until a Run passes on the files as they are.
TEST_P(DeployAfterAChangeTest, NoDeployIsOfferedUntilANewRunPasses)
{
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));

    switch (GetParam().change) {
    case Change::Edit:
        workspace->files().updateFile(u"app/page.tsx"_s, kBrokenPage);
        break;
    case Change::AgentFile:
        awaitTask(orchestrator().openAIFile(u"app/page.tsx"_s, kBrokenPage));
        break;
    case Change::OnDisk: {
        QFile page(root() + u"/app/page.tsx"_s);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write(kBrokenPage.toUtf8());
        page.close();
        awaitTask(orchestrator().readBackDisk());
        break;
    }
    }
    ASSERT_EQ(inMemory(u"app/page.tsx"_s), kBrokenPage);
    EXPECT_FALSE(toolbar().deployEnabled);
    EXPECT_EQ(toolbar().deployOffReason, DeployOffer::filesChanged(DeployOffer::CheckAgain::RestartDev));
    say(u"deploy it"_s);
    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(chat().lines().constLast().text, DeployOffer::filesChanged(DeployOffer::CheckAgain::RestartDev) + u'.');
    awaitTask(orchestrator().deployRequestHosting());
    EXPECT_EQ(standIn().count(kProvision), 0);

    workspace->files().updateFile(u"app/page.tsx"_s, kMendedPage);
    awaitTask(orchestrator().runBuild(), 120s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    EXPECT_EQ(session().status(), u"success"_s);
    EXPECT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
    say(u"deploy it"_s);
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
}

INSTANTIATE_TEST_SUITE_P(Changes, DeployAfterAChangeTest,
                         ::testing::Values(ChangeCase{"edit", Change::Edit},
                                           ChangeCase{"agent_file", Change::AgentFile},
                                           ChangeCase{"on_disk_read_back", Change::OnDisk}),
                         CaseName());

struct BreakCase {
    const char *name;
    ChangeBy writer;
};

class BrokenAfterAPassTest : public WebPageRoad, public ::testing::WithParamInterface<BreakCase>
{
};

// The page broken after a passing Run, in the app's editor, its terminal or another program, and
// loaded once as a preview does: the run has failed wherever its outcome is kept, no poll turn
// brings its success back, and neither Deploy, the chat's "deploy it" nor a hosting request goes
// out until a check of the page passes again.
TEST_P(BrokenAfterAPassTest, NothingIsOfferedForDeployUntilThePageIsCheckedAgain)
{
    const ChangeBy writer = GetParam().writer;
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));

    writePage(writer, kBrokenPage);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(loadPage(), 500);
    waitForPollTurns(3);

    EXPECT_EQ(header(), u"failed"_s);
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_EQ(devices().jobStatus(), u"failed"_s);
    EXPECT_FALSE(state().lastLocalBuildOk());
    EXPECT_FALSE(toolbar().deployEnabled);
    EXPECT_FALSE(workspace->deployOffer().holds());
    EXPECT_TRUE(session().logs().contains(
        u"[qel] The page now answers HTTP 500 at / — press Restart Dev to check the project again"_s))
        << session().logs().join(u'\n').toStdString();
    EXPECT_FALSE(issuesPanel().showEmptyText) << "the Issues tab says there are none while the run failed";
    EXPECT_FALSE(issuesPanel().rows.isEmpty());
    say(u"deploy it"_s);
    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
    awaitTask(orchestrator().deployRequestHosting());
    awaitTask(orchestrator().requestHostingOnly());
    EXPECT_EQ(standIn().count(kProvision), 0);
    EXPECT_EQ(standIn().count(kCompile), 0) << "the page the user is editing was repaired unasked";

    // Mended, and loaded again: an answer is no check.
    writePage(writer, kMendedPage);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(loadPage(), 200);
    waitForPollTurns(3);
    EXPECT_EQ(header(), u"failed"_s);
    EXPECT_FALSE(toolbar().deployEnabled);
    awaitTask(orchestrator().deployRequestHosting());
    EXPECT_EQ(standIn().count(kProvision), 0);

    // The button the live server shows checks the page again.
    orchestrator().restartWebDev(LiveRunSession::shared());
    ASSERT_TRUE(waitUntil([this] { return session().status() == u"success"_s && settled(); }, 60s))
        << session().status().toStdString();
    EXPECT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
    say(u"deploy it"_s);
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
    awaitTask(orchestrator().deployRequestHosting());
    EXPECT_EQ(standIn().count(kProvision), 1);
}

INSTANTIATE_TEST_SUITE_P(Writers, BrokenAfterAPassTest,
                         ::testing::Values(BreakCase{"app_editor", ChangeBy::AppEditor},
                                           BreakCase{"terminal", ChangeBy::Terminal},
                                           BreakCase{"other_program", ChangeBy::OtherProgram}),
                         CaseName());

struct AskedCase {
    const char *name;
    QString pageMode; // the fake server's QEL_FAKE_NPM_PAGE; compile when empty
    QString loaded;
    QString answeredAt; // the request that answered last: loaded when empty
};

class BrokenPageAskedAnotherWayTest : public WebPageRoad, public ::testing::WithParamInterface<AskedCase>
{
};

// The page broken after a passing Run and loaded with a query, at another of the project's paths
// or through a redirect to a query: the same page, so the run fails as for /, the failure names the
// page's file, and neither the toolbar's Deploy nor the chat opens the sheet or sends anything.
TEST_P(BrokenPageAskedAnotherWayTest, FailsTheRunAsThePageAtTheRootDoes)
{
    const AskedCase &c = GetParam();
    passThenBreak(c.pageMode, kBrokenPage);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(loadPage(c.loaded, c.answeredAt), 500);
    waitForPollTurns(3);

    const QString failedAt = c.answeredAt.isEmpty() ? c.loaded : c.answeredAt;
    EXPECT_EQ(header(), u"failed"_s);
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_EQ(devices().jobStatus(), u"failed"_s);
    EXPECT_FALSE(state().lastLocalBuildOk());
    EXPECT_FALSE(toolbar().deployEnabled);
    EXPECT_EQ(toolbar().deployOffReason, DeployOffer::checkFailed(DeployOffer::CheckAgain::RestartDev));
    EXPECT_TRUE(session().logs().contains(u"[qel] The page now answers HTTP 500 at "_s + failedAt
                                          + u" — press Restart Dev to check the project again"_s))
        << session().logs().join(u'\n').toStdString();
    EXPECT_EQ(session().errors(), QStringList{u"app/page.tsx:1: Error: Expression expected"_s});
    awaitTask(orchestrator().deployPressed());
    say(u"deploy it"_s);
    EXPECT_FALSE(state().sheets().isShownOrWaiting(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(standIn().count(kProvision), 0);
    EXPECT_EQ(standIn().count(kCompile), 0) << "the page the user is editing was repaired unasked";
}

INSTANTIATE_TEST_SUITE_P(Asked, BrokenPageAskedAnotherWayTest,
                         ::testing::Values(AskedCase{"with_a_query", {}, u"/?utm=1"_s, {}},
                                           AskedCase{"with_a_hash_route", {}, u"/#/cart"_s, u"/"_s},
                                           AskedCase{"at_another_path", {}, u"/about"_s, {}},
                                           AskedCase{"redirected_to_a_query", u"redirect-query"_s, u"/"_s, u"/?x"_s}),
                         CaseName());

struct RenderedCase {
    const char *name;
    QString pageMode;
    QString page;
    QString located; // the issue's first line names the page's file
};

class LivePageRepairTest : public WebPageRoad, public ::testing::WithParamInterface<RenderedCase>
{
};

// A page that fails after a passing Run, whether its error is printed before the request's line (a
// compile error) or after it (Next.js 14's error thrown while rendering): the run's error names the
// page's file, and the first repair asks for that file.
TEST_P(LivePageRepairTest, TheFirstRepairNamesThePagesFile)
{
    const RenderedCase &c = GetParam();
    passThenBreak(c.pageMode, c.page);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(loadPage(u"/?utm=1"_s), 500);
    ASSERT_TRUE(waitUntil([this, &c] { return session().errors().value(0).startsWith(c.located); }))
        << session().errors().join(u'\n').toStdString();

    standIn().enqueue(kCompile, ScriptedReply::events({event(R"({"type":"done","explanation":"Looked."})")}));
    orchestrator().fixFromLogs();
    ASSERT_TRUE(waitUntil([this] { return !compilePrompts().isEmpty(); }, 60s));
    EXPECT_TRUE(compilePrompts().constFirst().contains(u"app/page.tsx"_s))
        << compilePrompts().constFirst().toStdString();
    EXPECT_TRUE(firstCycleTarget().contains(u"app/page.tsx"_s)) << firstCycleTarget().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LivePageRepairTest,
    ::testing::Values(
        RenderedCase{"that_does_not_compile", {}, kBrokenPage, u"app/page.tsx:1: Error: Expression expected"_s},
        RenderedCase{"that_throws_as_it_renders", u"throws-14-when-written"_s,
                     u"export default function Home() {\n  throw new Error('boom');\n}\n"_s,
                     u"app/page.tsx:2: Error: boom"_s}),
    CaseName());

struct DeployRoad {
    const char *name;
    bool chat; // "deploy it", else a hosting request
};

class ReadBackBeforeDeployTest : public WebPageRoad, public ::testing::WithParamInterface<DeployRoad>
{
};

// Another program's change the app has not heard of yet: the chat's "deploy it" and the deploy
// actions read the disk back before they decide.
TEST_P(ReadBackBeforeDeployTest, AnotherProgramsChangeWithdrawsTheOffer)
{
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));

    writePage(ChangeBy::OtherProgram, kBrokenPage);
    if (GetParam().chat)
        say(u"deploy it"_s);
    else
        awaitTask(orchestrator().deployRequestHosting());

    EXPECT_FALSE(state().sheets().isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(standIn().count(kProvision), 0);
    EXPECT_EQ(chat().lines().constLast().text, DeployOffer::filesChanged(DeployOffer::CheckAgain::RestartDev) + u'.');
    EXPECT_EQ(inMemory(kPagePath), kBrokenPage);
    EXPECT_FALSE(toolbar().deployEnabled);
}

INSTANTIATE_TEST_SUITE_P(Roads, ReadBackBeforeDeployTest,
                         ::testing::Values(DeployRoad{"deploy_it", true}, DeployRoad{"hosting_request", false}),
                         CaseName());

// What the server writes as it starts (Next.js's next-env.d.ts) is what its check saw: reading
// the disk back later, as the window's activation does, leaves the offer standing.
TEST_F(WebPageRoadTest, TheServersOwnFileWrittenAsItStartsLeavesTheDeployOfferStanding)
{
    setEnv("QEL_FAKE_NPM_NEXT_ENV", "1");
    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([this] { return toolbar().deployEnabled; }));
    EXPECT_TRUE(inMemory(u"next-env.d.ts"_s).has_value()) << "the server's file was not read back";

    awaitTask(orchestrator().readBackDisk());
    EXPECT_TRUE(toolbar().deployEnabled) << toolbar().deployOffReason.toStdString();
}

// A dev script that starts no server of its own says no address: the run waits once, fails once
// saying why, and no fix is asked for, as no file tells where a page is.
TEST_F(WebPageRoadTest, ADevScriptThatPrintsNoAddressFailsOnceWithoutAFixRequest)
{
    setEnv("QEL_FAKE_NPM_DEV", "silent");
    setEnv("QEL_FAKE_NPM_PIDS", m_scratch.filePath(u"npm-pids"_s).toUtf8());
    LocalNextRunner::Limits limits;
    limits.devReadiness = 1500ms;
    WebRunnersTesting::setNodeLimits(limits);

    runToTheEnd(kMendedPage);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(fileLines(toolLog()).count(u"npm run dev"_s), 1) << "the server was started again";
    EXPECT_EQ(standIn().count(kCompile), 0) << "a fix was asked for";
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_EQ(said().count(OutsideCause::kNoServerAddress), 1) << said().toStdString();
    EXPECT_TRUE(devices().jobLogs().contains(
        u"[qel] Waiting for the dev server to listen on a port and give its address (up to 1 s)…"_s))
        << devices().jobLogs().join(u'\n').toStdString();
    EXPECT_TRUE(said().contains(u"Check that the \"dev\" script in package.json starts the app's own server"_s));
    EXPECT_FALSE(toolbar().deployEnabled);
    EXPECT_TRUE(waitForExitsIn(m_scratch.filePath(u"npm-pids"_s)));
}

struct LeaveCase {
    const char *name;
    bool close;   // else Stop all
    bool restart; // the page of Restart Dev's server, else of Run's
};

class LeftDuringThePageTest : public WebPageRoadTest, public ::testing::WithParamInterface<LeaveCase>
{
};

// The page is awaited (the server holds the request) when the user stops everything or closes
// the window: nothing waits on, nothing is said of the page, the server ends.
TEST_P(LeftDuringThePageTest, EndsTheRunAndItsServer)
{
    if (GetParam().restart) {
        runToTheEnd(kMendedPage);
        if (HasFatalFailure())
            return;
        setEnv("QEL_FAKE_NPM_PAGE", "hang");
        orchestrator().restartWebDev(LiveRunSession::shared());
    } else {
        setEnv("QEL_FAKE_NPM_PAGE", "hang");
        pressRun(kMendedPage);
        if (HasFatalFailure())
            return;
    }
    ASSERT_TRUE(waitUntil([this] { return session().logs().contains(u"○ Compiling / ..."_s); }, 60s))
        << session().logs().join(u'\n').toStdString();

    if (GetParam().close) {
        workspace.reset();
        awaitRun();
    } else {
        awaitTask(orchestrator().stopAllAgents(), 30s);
        awaitRun();
        EXPECT_EQ(devices().jobStatus(), u"cancelled"_s);
        EXPECT_FALSE(said().contains(u"The dev server runs"_s));
        EXPECT_EQ(standIn().count(kCompile), 0);
    }
    EXPECT_TRUE(waitForExit(pidInFile(serverPidFile())));
}

INSTANTIATE_TEST_SUITE_P(Leaves, LeftDuringThePageTest,
                         ::testing::Values(LeaveCase{"stop_all", false, false},
                                           LeaveCase{"close_the_window", true, false},
                                           LeaveCase{"restart_then_stop_all", false, true},
                                           LeaveCase{"restart_then_close_the_window", true, true}),
                         CaseName());

} // namespace
