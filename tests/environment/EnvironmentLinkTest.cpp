#include "EnvironmentStoreTestSupport.h"

#include "service/AppConfig.h"
#include "service/AppConfigTesting.h"

#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// Online and with one tool, the two things that together end a connect's wait.
const char *const kOnlineWithTools = R"({"online":true,"hostName":"devbox","tools":[{"id":"git","installed":true}]})";

class EnvironmentLinkTest : public EnvironmentStoreTest
{
protected:
    // Gives the whole header value, so comparisons include the "Bearer " prefix.
    QByteArray bearerOf(const standin::RecordedRequest &request) { return request.header("Authorization"); }
};

TEST_F(EnvironmentLinkTest, AConnectTakesTheTokensReportsStartsTheAgentsWaitsAndKeepsAlive)
{
    QStringList &seen = recordStatuses();
    awaitTask(store->connect(true));

    ASSERT_EQ(count(kConnect), 1);
    const QJsonObject body = requestsOf(kConnect).first().json;
    // The body is compared as a whole, so an added or renamed key fails here too.
    EXPECT_EQ(body, json(R"({"projectId":"p1","action":"connect","waitMs":0})"));
    EXPECT_EQ(seen.first(), u"Connecting local tools…"_s);
    ASSERT_EQ(agentStarts.size(), 1);
    EXPECT_EQ(agentStarts.first().appUrl, AppConfig::apiBase());
    EXPECT_EQ(agentStarts.first().projectId, u"p1"_s);
    EXPECT_EQ(agentStarts.first().tokens.envToken, envToken());
    EXPECT_TRUE(agentStarts.first().tokens.nextToken->startsWith(u"qel_next_"_s));
    EXPECT_TRUE(agentStarts.first().tokens.flutterToken->startsWith(u"qel_bridge_"_s));
    // The stand-in's environment comes online with the first heartbeat: one check ends the wait,
    // with no second heartbeat (the keep-alive of a project without the permission sends none).
    EXPECT_EQ(count(kHeartbeat), 1);
    EXPECT_TRUE(store->online());
    EXPECT_EQ(store->tools().size(), 3);
    EXPECT_FALSE(store->connecting());
    EXPECT_EQ(store->runningKeepAliveLoops(), 1) << "the connect raised the flag, so it starts the keep-alive";
}

TEST_F(EnvironmentLinkTest, AnUnforcedConnectWhileOneRunsReturnsAtOnce)
{
    standIn().enqueue(kConnect, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
    // A QCoro task starts running when it is called, so this connect is under way before anything
    // awaits it.
    QCoro::Task<> first = store->connect(true);
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    ASSERT_TRUE(store->connecting());
    // Returns while the first reply is still held. The count of one and the unchanged status show
    // that the second call neither sent nor displayed anything.
    awaitTask(store->connect(false));
    EXPECT_EQ(count(kConnect), 1);
    EXPECT_EQ(store->status(), u"Connecting local tools…"_s);
    standIn().releaseHeld();
    awaitTask(std::move(first));
}

TEST_F(EnvironmentLinkTest, AForcedConnectUnderAnotherOwnerLeavesTheFlagAndStartsNoKeepAlive)
{
    // Allowing raises the flag itself, then connects; the plan rebuild comes after that connect.
    standIn().enqueue(kRescan, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
    QCoro::Task<bool> allow = store->allowLocalTools();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    // The connect inside the allow is already over here, yet the flag is still up and no loop
    // runs. The flag belongs to the allow, which lowers it and starts the keep-alive at its own
    // end.
    EXPECT_EQ(count(kConnect), 1);
    EXPECT_TRUE(store->connecting());
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
    standIn().releaseHeld();
    EXPECT_TRUE(awaitTask(std::move(allow)));
    EXPECT_FALSE(store->connecting());
    EXPECT_EQ(store->runningKeepAliveLoops(), 1);
}

TEST_F(EnvironmentLinkTest, OnlineWithATokenAnUnforcedConnectOnlySendsAHeartbeat)
{
    connectOnce();
    agentStarts.clear();
    QStringList &seen = recordStatuses();
    // Being online and holding a token turns an unforced connect into a heartbeat. The 2/3 in the
    // status is the installed rows over all rows of the report.
    awaitTask(store->connect(false));
    EXPECT_EQ(count(kConnect), 0);
    EXPECT_EQ(count(kHeartbeat), 1);
    EXPECT_EQ(count(kStatusGet), 0);
    EXPECT_EQ(seen,
              (QStringList{u"Scanning Flutter · iOS tools on this computer…"_s, u"Local tools synced · 2/3 ready"_s}));
    EXPECT_EQ(agentStarts.size(), 1) << "the agents are ensured";
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
}

TEST_F(EnvironmentLinkTest, OnlineWithoutATokenAnUnforcedConnectConnects)
{
    // A status read can put the store online without giving it a token. The heartbeat shortcut
    // then has nothing to sign with, so a full connect is needed.
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":true})"));
    awaitTask(store->refresh());
    ASSERT_TRUE(store->online());
    awaitTask(store->connect(false));
    EXPECT_EQ(count(kConnect), 1);
}

// One connect reply and the tokens to be read from it. No reply here carries a Flutter token, so
// the test expects none in each row.
struct TokenCase {
    std::string name;
    const char *reply;
    std::optional<QString> env;
    std::optional<QString> next = std::nullopt;
};

class EnvironmentTokens : public EnvironmentStoreTest, public ::testing::WithParamInterface<TokenCase>
{
};

TEST_P(EnvironmentTokens, AreTakenFromTheirKeysAndAMissingOneClearsTheOneHeld)
{
    // The first connect gets a full set of tokens, so a nullopt after the second one means that a
    // held token was cleared and not that it was never set.
    awaitTask(store->connect(true));
    agentStarts.clear();
    standIn().enqueue(kConnect, ScriptedReply::raw(200, GetParam().reply));
    awaitTask(store->connect(true));
    ASSERT_FALSE(agentStarts.isEmpty());
    EXPECT_EQ(agentStarts.first().tokens.envToken, GetParam().env);
    EXPECT_EQ(agentStarts.first().tokens.nextToken, GetParam().next);
    EXPECT_EQ(agentStarts.first().tokens.flutterToken, std::nullopt);
}

// The 5 under envToken is not a string, so token is used in its place. When both are strings,
// envToken wins. A row that leaves out next expects nullopt.
INSTANTIATE_TEST_SUITE_P(Replies, EnvironmentTokens,
                         ::testing::Values(TokenCase{"OnlyToken", R"({"token":"qel_env_a"})", u"qel_env_a"_s},
                                           TokenCase{"ANumberUnderEnvTokenFallsBackOnToken",
                                                     R"({"envToken":5,"token":"qel_env_b","nextToken":"qel_next_b"})",
                                                     u"qel_env_b"_s, u"qel_next_b"_s},
                                           TokenCase{"EnvTokenWins", R"({"envToken":"qel_env_c","token":"qel_env_d"})",
                                                     u"qel_env_c"_s}),
                         CaseName());

TEST_F(EnvironmentLinkTest, AReplyWithoutTokensStartsNoAgentButStillWaitsAndKeepsAlive)
{
    standIn().enqueue(kConnect, ScriptedReply::raw(200, R"({"ok":true})"));
    awaitTask(store->connect(true));
    EXPECT_TRUE(agentStarts.isEmpty());
    // Without an environment token no heartbeat can be sent, so the wait relies on status reads
    // and runs through its checks.
    EXPECT_EQ(count(kHeartbeat), 0);
    // A lower bound, because the keep-alive that follows may add reads of its own.
    EXPECT_GE(count(kStatusGet), EnvironmentStore::kConnectChecks);
    EXPECT_EQ(store->runningKeepAliveLoops(), 1);
}

TEST_F(EnvironmentLinkTest, AFailedConnectKeepsTheTokensAndStartsNothing)
{
    connectOnce();
    // The error page is HTML, and the status may show the code but not the markup.
    standIn().enqueue(kConnect, ScriptedReply::raw(503, "<html>Service Unavailable</html>", "text/html"));
    awaitTask(store->connect(true));
    EXPECT_TRUE(store->status().contains(u"503"_s)) << store->status().toStdString();
    EXPECT_FALSE(store->status().contains(u"<html"_s));
    EXPECT_EQ(count(kHeartbeat), 0);
    EXPECT_FALSE(store->connecting());
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
    // The token cannot be read from the store directly, so a heartbeat is sent to show which one
    // it still holds.
    awaitTask(store->publishNativeHeartbeat());
    EXPECT_EQ(bearerOf(requestsOf(kHeartbeat).first()), "Bearer " + envToken().toUtf8()) << "the token stays";
}

TEST_F(EnvironmentLinkTest, AnEnvironmentAlreadyOnlineWithToolsEndsTheWaitWithoutAPause)
{
    // With an hour between checks, one pause would outlast the test's waiting.
    setPauses({.connectWait = 1h, .keepAlive = 1h});
    standIn().setOverride(kStatusGet, ScriptedReply::raw(200, kOnlineWithTools));
    awaitTask(store->connect(true)); // would wait an hour after a check that does not end it
    EXPECT_EQ(count(kHeartbeat), 1) << "none after the check";
    EXPECT_EQ(store->runningKeepAliveLoops(), 1);
}

TEST_F(EnvironmentLinkTest, OnlineWithoutToolsDoesNotEndTheWait)
{
    // The scan must be empty as well, or the first heartbeat would fill the tools and end the
    // wait.
    report = hostReport({});
    standIn().setOverride(kStatusGet, ScriptedReply::raw(200, R"({"online":true})"));
    awaitTask(store->connect(true));
    EXPECT_GE(count(kStatusGet), EnvironmentStore::kConnectChecks);
    // One heartbeat goes out before the wait and one more after each check that does not end it.
    EXPECT_EQ(count(kHeartbeat), 1 + EnvironmentStore::kConnectChecks);
}

TEST_F(EnvironmentLinkTest, TheHeartbeatAddressHasOneSlashBeforeItsPath)
{
    const QString base = AppConfig::apiBase();
    // Simply joining this base with the path would give two slashes before "api".
    AppConfig::Testing::setApiBase(base + u"/"_s);
    EXPECT_EQ(EnvironmentStore::envAgentURL(), QUrl(base + u"/api/workspace/env/agent"_s));
    AppConfig::Testing::setApiBase(base);
}

TEST_F(EnvironmentLinkTest, TheHeartbeatCarriesTheEnvironmentTokenAndTheWholeReport)
{
    connectOnce();
    EXPECT_TRUE(awaitTask(store->publishNativeHeartbeat()));
    ASSERT_EQ(count(kHeartbeat), 1);
    const standin::RecordedRequest sent = requestsOf(kHeartbeat).first();
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(bearerOf(sent), "Bearer " + envToken().toUtf8());
    EXPECT_NE(bearerOf(sent), "Bearer " + APIClient::shared().accessToken().toUtf8()) << "not the user's token";
    EXPECT_EQ(sent.header("X-QEL-Desktop"), "1");
    EXPECT_EQ(sent.header("User-Agent"), AppConfig::userAgent().toUtf8());
    // The host name is sent beside the report as well as inside it, and the report goes out
    // unchanged.
    EXPECT_EQ(sent.json,
              (QJsonObject{{u"action"_s, u"heartbeat"_s}, {u"hostName"_s, u"devbox"_s}, {u"report"_s, report}}));
    EXPECT_FALSE(sent.body.contains('\n')) << "written compactly";
}

TEST_F(EnvironmentLinkTest, AnAcceptedReportOfEightToolsWithThreeReadyShowsThreeOfEight)
{
    QJsonArray tools;
    for (int i = 0; i < 8; ++i)
        tools.append(reportTool(u"tool%1"_s.arg(i), i < 3));
    report = hostReport(tools);
    connectOnce();
    standIn().enqueue(kHeartbeat, ScriptedReply::raw(204, QByteArray()));
    // Puts the store offline first, so that being online at the end can be credited to the
    // accepted heartbeat.
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":false})"));
    awaitTask(store->refresh());
    ASSERT_FALSE(store->online());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(awaitTask(store->publishNativeHeartbeat()));
    EXPECT_EQ(store->status(), u"Local tools synced · 3/8 ready"_s);
    EXPECT_TRUE(store->online());
    ASSERT_TRUE(store->lastReportAt());
    // The slack of one second allows for a time kept in whole seconds: with a start at 12:00:00.7,
    // a stored 12:00:00 still passes.
    EXPECT_GE(*store->lastReportAt(), before.addSecs(-1));
}

TEST_F(EnvironmentLinkTest, AnEmptyReportEmptiesTheToolsAndReportsNoneOfNone)
{
    connectOnce();
    report = hostReport({});
    EXPECT_TRUE(awaitTask(store->publishNativeHeartbeat()));
    // An empty scan is a real result and replaces the rows held, instead of being ignored as
    // missing.
    EXPECT_TRUE(store->tools().isEmpty());
    EXPECT_EQ(store->status(), u"Local tools synced · 0/0 ready"_s);
}

TEST_F(EnvironmentLinkTest, ReportRowsNeedAnIdAndShowItWithoutALabel)
{
    connectOnce();
    // The first row has a toolId and the second a label, but neither has an id, so both are
    // dropped. The third has an id and no label, so its id serves as both.
    report = hostReport({json(R"({"toolId":"pod","installed":true})"), json(R"({"label":"Anonymous"})"),
                         json(R"({"id":"java","installed":true})")},
                        QString());
    awaitTask(store->publishNativeHeartbeat());
    ASSERT_EQ(store->tools().size(), 1);
    EXPECT_EQ(store->tools().first(), (ToolRow{u"java"_s, u"java"_s, true, QString(), QString()}));
    EXPECT_EQ(store->hostName(), u"devbox"_s) << "a report without a host name keeps the one held";
    const QString sentName = requestsOf(kHeartbeat).first().json.value("hostName"_L1).toString();
    // The service is sent a name even when the report has none: the machine's own, or "Mac" if
    // that is empty.
    EXPECT_EQ(sentName, QSysInfo::machineHostName().isEmpty() ? u"Mac"_s : QSysInfo::machineHostName());
}

TEST_F(EnvironmentLinkTest, AHeartbeatRefusedWithA401KeepsOnlineAndTheScannedRows)
{
    connectOnce();
    ASSERT_TRUE(store->online());
    // This row differs from the ones held since the connect. Finding it afterwards shows that the
    // scan is applied even though the service refused it.
    report = hostReport({reportTool(u"dart"_s, true)});
    standIn().enqueue(kHeartbeat, ScriptedReply::raw(401, R"({"error":"Unknown environment token"})"));
    EXPECT_FALSE(awaitTask(store->publishNativeHeartbeat()));
    EXPECT_EQ(store->status(), u"Heartbeat HTTP 401"_s);
    // A 401 concerns the token, and does not by itself put the environment offline.
    EXPECT_TRUE(store->online());
    ASSERT_EQ(store->tools().size(), 1);
    EXPECT_EQ(store->tools().first().id, u"dart"_s);
    EXPECT_EQ(count(kHeartbeat), 1) << "no renewal, no repeat";
}

TEST_F(EnvironmentLinkTest, AHangingHeartbeatEndsAtItsLimit)
{
    connectOnce();
    setPauses({.heartbeatLimit = 200ms});
    standIn().enqueue(kHeartbeat, ScriptedReply::held(ScriptedReply::raw(204, QByteArray())));
    // The store's 200 ms limit should end this. The 10 s is how long the test is ready to wait.
    EXPECT_FALSE(awaitTask(store->publishNativeHeartbeat(), 10s));
    EXPECT_TRUE(store->status().startsWith(u"Heartbeat failed: "_s)) << store->status().toStdString();
    standIn().releaseHeld();
}

TEST_F(EnvironmentLinkTest, AHeartbeatRedirectedToAnotherOriginNeverTakesTheTokenThere)
{
    standin::StandInService elsewhere;
    ASSERT_TRUE(elsewhere.listen(0));
    connectOnce();
    // A 307 asks for the same method and body again, so following it would repeat the whole POST
    // at the other origin.
    ScriptedReply redirect = ScriptedReply::raw(307, QByteArray());
    redirect.headers = {{"Location", (elsewhere.baseUrl() + u"/api/workspace/env/agent"_s).toUtf8()}};
    standIn().enqueue(kHeartbeat, redirect);
    EXPECT_FALSE(awaitTask(store->publishNativeHeartbeat()));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_TRUE(store->status().startsWith(u"Heartbeat"_s)) << store->status().toStdString();
    // The failure text must not carry the token into the interface either.
    EXPECT_FALSE(store->status().contains(envToken()));
}

TEST_F(EnvironmentLinkTest, ATokenOfAnotherKindSendsNoHeartbeat)
{
    // The value arrives under the right key but has the prefix of another kind of token, so it
    // must not be used for a heartbeat.
    standIn().enqueue(kConnect, ScriptedReply::raw(200, R"({"envToken":"qel_next_x"})"));
    awaitTask(store->connect(true));
    // The connect started a loop whose own scans and status changes would disturb the values taken
    // next.
    store->stopKeepAlive();
    const QString before = store->status();
    const int scansBefore = scans;
    EXPECT_FALSE(awaitTask(store->publishNativeHeartbeat()));
    EXPECT_EQ(count(kHeartbeat), 0);
    // No new scan means that the token is checked before the costly work begins.
    EXPECT_EQ(scans, scansBefore);
    EXPECT_EQ(store->status(), before);
}

TEST_F(EnvironmentLinkTest, WithoutThePermissionAMaintenanceStepIsOneStatusRead)
{
    awaitTask(store->maintain());
    // Counts requests to every route, so a stray connect or heartbeat would show up here.
    ASSERT_EQ(standIn().requests().size(), 1);
    EXPECT_EQ(standIn().requests().first().method, "GET");
    EXPECT_EQ(standIn().requests().first().query.queryItemValue(u"target"_s), u"flutter-ios"_s);
}

TEST_F(EnvironmentLinkTest, AMaintenanceStepWithoutATokenConnects)
{
    // The permission is saved before a new store is made, so that the store starts out with it.
    QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
    store = makeStore();
    awaitTask(store->maintain());
    EXPECT_EQ(count(kConnect), 1);
    EXPECT_FALSE(agentStarts.isEmpty());
}

TEST_F(EnvironmentLinkTest, AFailedHeartbeatStillEnsuresTheAgentsThenRefreshes)
{
    QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
    store = makeStore();
    connectOnce();
    agentStarts.clear();
    // The failure must not end the maintenance step: the agents are still ensured and the status
    // is still read.
    standIn().enqueue(kHeartbeat, ScriptedReply::raw(500, "<html>oops</html>", "text/html"));
    awaitTask(store->maintain());
    EXPECT_EQ(count(kConnect), 0);
    EXPECT_EQ(agentStarts.size(), 1);
    EXPECT_EQ(count(kStatusGet), 1);
    // The refresh comes last, so the state shown after a failed heartbeat is the service's own.
    EXPECT_EQ(standIn().requests().last().method, "GET");
}

TEST_F(EnvironmentLinkTest, TwoStartsLeaveOneLoopAndAStopWithoutOneChangesNothing)
{
    store->stopKeepAlive();
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
    setPauses({.keepAlive = 20ms});
    store->startKeepAlive();
    // The second start has to replace or join the first. Two loops side by side would double the
    // requests.
    store->startKeepAlive();
    ASSERT_TRUE(waitUntil([this] { return count(kStatusGet) >= 4; }));
    EXPECT_EQ(store->runningKeepAliveLoops(), 1);
    store->stopKeepAlive();
    EXPECT_TRUE(waitUntil([this] { return store->runningKeepAliveLoops() == 0; }));
    const int reads = count(kStatusGet);
    // One more read is allowed, because a pass already under way at the stop may still send it. At
    // 20 ms a pass, a loop left running would have time for about ten in these 200 ms.
    EXPECT_FALSE(waitUntil([&] { return count(kStatusGet) > reads + 1; }, 200ms));
}

TEST_F(EnvironmentLinkTest, AKeepAliveWhosePassConnectsReplacesItselfAndGoesOnAtOnce)
{
    QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
    store = makeStore();
    // With an hour between passes, a second pass of the same loop cannot account for the extra
    // status read.
    setPauses({.connectWait = 5ms, .keepAlive = 1h});
    store->startKeepAlive();
    // The first pass connects (no token yet), and its end starts a new loop whose first step is a
    // heartbeat and a status read, without the hour's pause.
    ASSERT_TRUE(waitUntil([this] { return count(kStatusGet) == 2; })) << "the connect's check, then the new loop's";
    EXPECT_EQ(count(kConnect), 1);
    // One heartbeat belongs to the connect and one to the new loop's first step.
    EXPECT_EQ(count(kHeartbeat), 2);
    EXPECT_FALSE(store->connecting());
    EXPECT_TRUE(waitUntil([this] { return store->runningKeepAliveLoops() == 1; }));
    EXPECT_FALSE(waitUntil([this] { return count(kStatusGet) > 2; }, 150ms)) << "the old pass ends, the new one pauses";
    EXPECT_EQ(store->runningKeepAliveLoops(), 1);
}

TEST_F(EnvironmentLinkTest, TheAgentStartFailureShowsOnlyWhileNothingElseIsKnown)
{
    // Heartbeats fail, the service says offline, and the scan has neither tools nor a host name,
    // so nothing better than the failure text is left to show.
    standIn().setOverride(kHeartbeat, ScriptedReply::raw(500, "{}"));
    standIn().setOverride(kStatusGet, ScriptedReply::raw(200, R"({"online":false})"));
    report = hostReport({}, QString());
    awaitTask(store->connect(true));
    ASSERT_EQ(agentStarts.size(), 1);
    // The fixture records a start without running it, so the test calls the completion itself.
    agentStarts.first().completion(false, u"Node.js not found. Install from https://nodejs.org"_s);
    EXPECT_EQ(store->status(), u"Node.js not found. Install from https://nodejs.org"_s);
    // The text of a successful start is an internal word and must not appear as a status.
    agentStarts.first().completion(true, u"agents_started"_s);
    EXPECT_NE(store->status(), u"agents_started"_s);
}

TEST_F(EnvironmentLinkTest, NoTokenReachesAStatusText)
{
    QStringList &seen = recordStatuses();
    QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
    awaitTask(store->allowLocalTools());
    const auto &link = standIn().state().workspace(u"p1"_s).environment;
    // With no recorded status the loop below would pass without checking anything.
    ASSERT_FALSE(seen.isEmpty());
    for (const QString &status : seen) {
        for (const QString &token :
             {link.envToken, link.nextToken, link.flutterToken, APIClient::shared().accessToken()})
            EXPECT_FALSE(status.contains(token)) << status.toStdString();
    }
}

// Closing the workspace mid-operation: nothing is touched afterwards and no keep-alive starts.
struct CloseCase {
    // The route whose reply is held decides how far the allow has got when the workspace closes.
    std::string name;
    standin::RouteKey held;
};

class EnvironmentClose : public EnvironmentStoreTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(EnvironmentClose, DuringAnAllowTouchesNothingAfterwards)
{
    setPauses({.connectWait = 5ms, .allowHeartbeat = 5ms, .installCycle = 20ms, .keepAlive = 1h});
    report = hostReport({reportTool(u"git"_s, true)});
    standIn().enqueue(GetParam().held, ScriptedReply::held(ScriptedReply::raw(200, R"({})")));
    QCoro::Task<bool> allow = store->allowLocalTools();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    store->close();
    // close lowers both flags itself, before the suspended allow has had a chance to finish.
    EXPECT_FALSE(store->connecting());
    EXPECT_FALSE(store->installing());
    // Recording starts after the close, so any text that turns up was written too late.
    QStringList &seen = recordStatuses();
    // The allow ends with false while its reply is still held, so closing does not wait for the
    // service.
    EXPECT_FALSE(awaitTask(std::move(allow)));
    standIn().releaseHeld();
    const qsizetype sent = standIn().requests().size();
    // Watches for 200 ms after the late reply is let go. Either a further request or a status
    // change would mean that the closed store carried on.
    EXPECT_FALSE(waitUntil([&] { return standIn().requests().size() > sent || !seen.isEmpty(); }, 200ms));
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
    EXPECT_FALSE(store->connecting());
    EXPECT_FALSE(store->installing());
}

INSTANTIATE_TEST_SUITE_P(Requests, EnvironmentClose,
                         ::testing::Values(CloseCase{"TheConnect", kConnect}, CloseCase{"TheHeartbeat", kHeartbeat},
                                           CloseCase{"TheApproval", kApprove}),
                         CaseName());

TEST_F(EnvironmentLinkTest, ClosingDuringTheInstallFollowUpEndsItAndLowersTheFlags)
{
    // The install sits in an hour-long pause between cycles, so awaiting it below can return only
    // because the close interrupts that pause.
    setPauses({.installCycle = 1h, .keepAlive = 1h});
    connectOnce();
    awaitTask(store->rescanPlan(u"flutter-ios"_s));
    QCoro::Task<> install = store->approveAndInstallMissing();
    ASSERT_TRUE(waitUntil([this] { return store->status() == u"Install queued — running on this computer…"_s; }));
    ASSERT_TRUE(store->installing());
    store->close();
    EXPECT_FALSE(store->installing());
    awaitTask(std::move(install));
    // No heartbeat shows that the follow-up ended in its pause and did not run one last cycle.
    EXPECT_EQ(count(kHeartbeat), 0);
}

TEST_F(EnvironmentLinkTest, AStoreDestroyedMidConnectIsNeverTouched)
{
    standIn().enqueue(kConnect, ScriptedReply::held(ScriptedReply::raw(200, R"({"envToken":"qel_env_x"})")));
    QCoro::Task<> connect = store->connect(true);
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    // The store goes while its connect is suspended on the reply. The coroutine must still finish,
    // and without using the object it started from.
    store.reset();
    awaitTask(std::move(connect));
    standIn().releaseHeld();
    // The late reply carries a token, which would normally start agents. The record belongs to the
    // fixture, so it can still be read after the store is gone.
    EXPECT_TRUE(agentStarts.isEmpty());
}

} // namespace
