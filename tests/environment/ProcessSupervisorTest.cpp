#include "environment/ProcessSupervisor.h"

#include "common/ToolPaths.h"
#include "common/ToolPathsTesting.h"
#include "environment/AgentsFolder.h"

#include "environment/EnvironmentTestSupport.h"
#include "support/RecordingProcessKiller.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::RouteKey;
using standin::ScriptedReply;

namespace {

const RouteKey kAgentReport{"POST", u"/api/standin/agents"_s};

// The prefix ties a token to its agent: qel_env_, qel_next_ and, for the Flutter bridge,
// qel_bridge_. A token with another prefix in that place is passed over.
const QString kEnvToken = u"qel_env_first"_s;
const QString kNextToken = u"qel_next_first"_s;
const QString kFlutterToken = u"qel_bridge_first"_s;
const AgentTokens kAllTokens{kEnvToken, kNextToken, kFlutterToken};

const QString kStopped = u"The local agents were stopped."_s;

struct Completion {
    bool ok = false;
    QString message;
};

// What a stand-in agent reported when it came up.
struct AgentReport {
    QString agent;
    qint64 pid = 0;
    QStringList arguments; // the script, then its arguments
};

QString scriptPath(const QString &script)
{
    return AgentsFolder::path() + u'/' + script;
}

// The real node runs the stand-in's agent scripts; their folder and the temporary folder are
// this test's own.
class ProcessSupervisorTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        m_runtime = std::make_unique<PrivateRuntime>();
        // Download and node lookup depend on the machine, so their bounds go through underLoad. A
        // test that replaces the limits has to give all three again, since a member left out falls
        // back to its default.
        supervisor().setLimits({.download = underLoad(10s), .nodeLookup = underLoad(10s), .afterSweep = 50ms});
    }

    void TearDown() override
    {
        supervisor().stopAll();
        for (const AgentReport &report : reports())
            EXPECT_TRUE(waitForExit(report.pid)) << report.agent.toStdString();
        // The supervisor lives on into the next test, so the limits go back to their defaults. The
        // tool lookup is reset as well, because a test may have pointed it at an empty folder.
        supervisor().setLimits({});
        ToolPaths::Testing::reset();
        m_runtime.reset();
        StandInTest::TearDown();
    }

    static ProcessSupervisor &supervisor() { return ProcessSupervisor::shared(); }

    // Queues a start; the result fills in when its completion comes.
    std::shared_ptr<std::optional<Completion>> startLater(const AgentTokens &tokens, const QString &appUrl = {})
    {
        // Held by the callback as well as by the caller, so a completion that comes after the test
        // gave up waiting still writes to live memory.
        auto result = std::make_shared<std::optional<Completion>>();
        supervisor().start(appUrl.isEmpty() ? standIn().baseUrl() : appUrl, u"p1"_s, tokens,
                           [result](bool ok, const QString &message) {
                               EXPECT_FALSE(result->has_value()) << "a second completion";
                               *result = Completion{ok, message};
                           });
        return result;
    }

    Completion start(const AgentTokens &tokens, const QString &appUrl = {})
    {
        const auto result = startLater(tokens, appUrl);
        // A start looks for node, downloads the scripts and starts node: all slow on a busy machine.
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, underLoad(kDefaultBound)));
        // After a timeout the check above has already failed; the substitute lets the test go on
        // without reading an empty optional, and its text matches no expected message.
        return result->value_or(Completion{false, u"no completion"_s});
    }

    QList<AgentReport> reports()
    {
        QList<AgentReport> reports;
        for (const auto &request : standIn().requests(kAgentReport)) {
            QStringList arguments;
            for (const QJsonValue &argument : request.json.value("arguments"_L1).toArray())
                arguments.append(argument.toString());
            reports.append(
                {request.json.value("agent"_L1).toString(), request.json.value("pid"_L1).toInteger(), arguments});
        }
        return reports;
    }

    // Waits until that many agents have reported in all, and returns their reports.
    QList<AgentReport> awaitReports(qsizetype count)
    {
        EXPECT_TRUE(waitUntil([&] { return standIn().count(kAgentReport) >= count; }, underLoad(kDefaultBound)));
        return reports();
    }

    std::unique_ptr<PrivateRuntime> m_runtime;
};

TEST_F(ProcessSupervisorTest, AnEnvironmentTokenAloneStartsOneAgentAtExactAddresses)
{
    // Made before the start so that the loop at the end sees what was logged during it: the token
    // must not appear in any message.
    const MessageCapture messages;
    // Trailing slashes have to be dropped: with three of them behind the address the agent still
    // gets the bare address as --url, and the script is fetched as /qel-env-agent.mjs with one
    // slash.
    const Completion done = start({.envToken = kEnvToken}, standIn().baseUrl() + u"///"_s);
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.message, u"agents_started"_s);

    const QList<AgentReport> started = awaitReports(1);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().agent, u"qel-env-agent"_s);
    EXPECT_EQ(started.first().arguments,
              (QStringList{scriptPath(u"qel-env-agent.mjs"_s), u"--url"_s, standIn().baseUrl(), u"--project"_s, u"p1"_s,
                           u"--token"_s, kEnvToken}));
    ASSERT_EQ(standIn().requests(kEnvScript).size(), 1);
    EXPECT_EQ(standIn().requests(kEnvScript).first().target, QByteArray("/qel-env-agent.mjs"));
    EXPECT_EQ(standIn().count(kNextScript) + standIn().count(kFlutterScript), 0);
    EXPECT_FALSE(supervisor().isFlutterRunning());
    for (const QString &message : messages.messages())
        EXPECT_FALSE(message.contains(kEnvToken)) << message.toStdString();
}

TEST_F(ProcessSupervisorTest, OnlyATokenWithItsAgentsPrefixCounts)
{
    // Each token is well formed but sits in another agent's place, so none counts and the start
    // fails before anything is requested.
    const Completion none = start({.envToken = kNextToken, .nextToken = kFlutterToken, .flutterToken = kEnvToken});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, u"No agent tokens"_s);
    EXPECT_TRUE(standIn().requests().isEmpty());

    // The check goes no further than the prefix: qel_env_ with nothing behind it starts the agent,
    // while the empty next token is passed over without failing the start.
    const Completion prefixAlone = start({.envToken = u"qel_env_"_s, .nextToken = u""_s});
    EXPECT_TRUE(prefixAlone.ok);
    EXPECT_EQ(awaitReports(1).first().arguments.last(), u"qel_env_"_s);
    EXPECT_EQ(standIn().count(kNextScript), 0);
}

TEST_F(ProcessSupervisorTest, TheSameTokensTwiceDownloadNothingAndLeaveTheLogAlone)
{
    const RecordingProcessKiller killer;
    ASSERT_TRUE(start(kAllTokens).ok);
    const QList<AgentReport> started = awaitReports(3);
    const QString log = ProcessSupervisor::flutterLogPath();
    // The bridge writes its line on its own time. Without this wait it could arrive after
    // logBefore was read and look like a change made by the second start.
    ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("qel-flutter-bridge linked project p1"); }));
    EXPECT_TRUE(supervisor().isFlutterRunning());
    EXPECT_EQ(modeOf(AgentsFolder::path()), kPrivateFolder);
    EXPECT_EQ(modeOf(scriptPath(u"qel-next-bridge.mjs"_s)), kOwnerOnly);
    EXPECT_EQ(modeOf(log), kOwnerOnly);
    const QByteArray logBefore = readFile(log);

    const Completion again = start(kAllTokens);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.message, u"agents_started"_s);
    // Still one download per script and, below, one sweep: both come from the first start, since
    // the second finds the three agents running with the same tokens.
    for (const RouteKey &script : {kEnvScript, kNextScript, kFlutterScript})
        EXPECT_EQ(standIn().count(script), 1) << script.path.toStdString();
    EXPECT_EQ(killer.scriptSweeps().size(), 1);
    EXPECT_EQ(readFile(log), logBefore);
    for (const AgentReport &report : started)
        EXPECT_TRUE(isProcessAlive(report.pid)) << report.agent.toStdString();
}

TEST_F(ProcessSupervisorTest, WithoutNodeTheStartFailsAndRunningAgentsRunOn)
{
    ASSERT_TRUE(start({.envToken = kEnvToken}).ok);
    const qint64 agent = awaitReports(1).first().pid;

    QTemporaryDir noTools;
    // An empty folder leaves node unfindable. The token is the one already running, so this also
    // shows that a start fails on a missing node even when it would have nothing new to launch.
    ToolPaths::Testing::setFakeFolder(noTools.path());
    const Completion done = start({.envToken = kEnvToken});
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.message, u"Node.js not found. Install from https://nodejs.org"_s);
    EXPECT_TRUE(isProcessAlive(agent));
    EXPECT_EQ(standIn().count(kEnvScript), 1);
}

TEST_F(ProcessSupervisorTest, ABridgeThatExitedIsRestartedWithAFreshScript)
{
    ASSERT_TRUE(start({.flutterToken = kFlutterToken}).ok);
    const qint64 first = awaitReports(1).first().pid;
    ASSERT_TRUE(waitUntil([] { return supervisor().isFlutterRunning(); }));
    ::kill(pid_t(first), SIGTERM);
    // The supervisor has to notice the exit first; asked too early, it could take the same token
    // as still running and start nothing.
    ASSERT_TRUE(waitUntil([] { return !supervisor().isFlutterRunning(); }));

    ASSERT_TRUE(start({.flutterToken = kFlutterToken}).ok);
    const QList<AgentReport> started = awaitReports(2);
    EXPECT_NE(started.last().pid, first);
    EXPECT_EQ(standIn().count(kFlutterScript), 2);
    EXPECT_TRUE(supervisor().isFlutterRunning());
}

TEST_F(ProcessSupervisorTest, ANewBridgeTokenEndsTheOldBridgeAndLeftoversAndItsLock)
{
    const RecordingProcessKiller killer;
    ASSERT_TRUE(start({.flutterToken = kFlutterToken}).ok);
    const qint64 old = awaitReports(1).first().pid;

    const QString script = scriptPath(u"qel-flutter-bridge.mjs"_s);
    const std::optional<QString> node = ToolPaths::find(Tool::Node);
    ASSERT_TRUE(node);
    // Runs the same script as the bridge but outside the supervisor and with another token, so it
    // takes the sweep by script path to end it.
    const ChildProcessPtr leftover = ChildProcess::create();
    ProcessSpec spec{.program = *node,
                     .arguments = {script, u"--url"_s, standIn().baseUrl(), u"--project"_s, u"old"_s, u"--token"_s,
                                   u"qel_bridge_old"_s},
                     .workingDirectory = QDir::homePath(),
                     .environment = QProcessEnvironment::systemEnvironment(),
                     .outputFile = QProcess::nullDevice()};
    ASSERT_TRUE(awaitTask(leftover->start(spec)));
    awaitReports(2);
    const QString lock = m_runtime->temporaryPath() + u"/qel-flutter-cli.lock"_s;
    writeFile(lock, "1234");

    ASSERT_TRUE(start({.flutterToken = u"qel_bridge_second"_s}).ok);
    EXPECT_EQ(killer.scriptSweeps(), (QStringList{script, script})); // at each start of a bridge
    ASSERT_TRUE(awaitExit(*leftover));
    // The exit code here is the number of the signal that ended the process, so this tells SIGTERM
    // from a script that finished by itself.
    EXPECT_EQ(leftover->exitCode(), SIGTERM);
    EXPECT_TRUE(waitForExit(old));
    EXPECT_FALSE(QFileInfo::exists(lock));

    const QList<AgentReport> started = awaitReports(3);
    EXPECT_EQ(started.last().arguments.last(), u"qel_bridge_second"_s);
    ASSERT_TRUE(waitUntil([] { return !readFile(ProcessSupervisor::flutterLogPath()).isEmpty(); }));
    // Exactly one line: the new bridge starts with an empty log, so nothing of the old bridge's
    // output stands before it.
    EXPECT_EQ(readFile(ProcessSupervisor::flutterLogPath()), QByteArray("qel-flutter-bridge linked project p1\n"));
}

struct DownloadFailureCase {
    const char *name;
    std::function<void(standin::StandInService &service, standin::StandInService &elsewhere)> script;
    QString expectedText;
    // Only a held reply needs a short limit; the others must not depend on how busy the machine is.
    std::chrono::milliseconds downloadLimit = ProcessSupervisor::Limits{}.download;
};

class FailedScriptDownload : public ProcessSupervisorTest, public ::testing::WithParamInterface<DownloadFailureCase>
{
};

TEST_P(FailedScriptDownload, KeepsTheEarlierScriptAndReportsWhy)
{
    ASSERT_TRUE(start({.envToken = kEnvToken}).ok);
    const qint64 first = awaitReports(1).first().pid;
    const QByteArray earlier = readFile(scriptPath(u"qel-env-agent.mjs"_s));
    ASSERT_FALSE(earlier.isEmpty());

    standin::StandInService elsewhere;
    ASSERT_TRUE(elsewhere.listen(0));
    GetParam().script(standIn(), elsewhere);
    supervisor().setLimits({.download = GetParam().downloadLimit, .nodeLookup = underLoad(10s), .afterSweep = 50ms});
    // A new token is needed to get a download at all; the running one would be left as it is.
    const Completion done = start({.envToken = u"qel_env_second"_s});
    standIn().releaseHeld();

    EXPECT_FALSE(done.ok);
    EXPECT_TRUE(done.message.contains(GetParam().expectedText)) << done.message.toStdString();
    EXPECT_EQ(readFile(scriptPath(u"qel-env-agent.mjs"_s)), earlier);
    // The agent with the replaced token ends even though no new one took its place.
    EXPECT_TRUE(waitForExit(first));
    EXPECT_EQ(elsewhere.count(kEnvScript), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FailedScriptDownload,
    ::testing::Values(
        DownloadFailureCase{"NotFound",
                            [](standin::StandInService &service, standin::StandInService &) {
                                service.enqueue(kEnvScript, ScriptedReply::raw(404, "<html>Not here</html>"));
                            },
                            u"HTTP 404"_s},
        DownloadFailureCase{"HeldPastTheLimit",
                            [](standin::StandInService &service, standin::StandInService &) {
                                service.enqueue(kEnvScript, ScriptedReply::held(ScriptedReply::raw(200, "late")));
                            },
                            u"took too long"_s, 1500ms},
        DownloadFailureCase{
            "RedirectToAnotherPort",
            [](standin::StandInService &service, standin::StandInService &elsewhere) {
                ScriptedReply redirect = ScriptedReply::raw(302, {}, "text/plain");
                // Points to the same file name on the second service, so the start is refused for
                // the address, and the test then checks that this service got no request for the
                // script.
                redirect.headers = {{"Location", (elsewhere.baseUrl() + u"/qel-env-agent.mjs"_s).toUtf8()}};
                service.enqueue(kEnvScript, redirect);
            },
            u"another address"_s}),
    CaseName());

TEST_F(ProcessSupervisorTest, ABaseOtherThanTheConfiguredServiceIsRefused)
{
    for (const QString &base : {u"http://example.com"_s, u"https://example.com/"_s}) {
        const Completion done = start({.envToken = kEnvToken}, base);
        EXPECT_FALSE(done.ok) << base.toStdString();
        EXPECT_TRUE(done.message.contains(u"refused"_s)) << done.message.toStdString();
    }
    EXPECT_TRUE(standIn().requests().isEmpty());
}

TEST_F(ProcessSupervisorTest, StopAllDuringAHeldDownloadEndsTheStartAndNothingStartsAfterwards)
{
    // Holding this reply keeps the first start in its download, and the second start waits its
    // turn behind it, so stopAll meets one running and one queued start.
    standIn().enqueue(kEnvScript, ScriptedReply::held(ScriptedReply::raw(200, "console.log('late')")));
    const auto running = startLater({.envToken = kEnvToken});
    const auto queued = startLater({.flutterToken = kFlutterToken});
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));
    // Connected before stopAll, as the disconnect may come at any time after it; the count is
    // looked at first further down because wait() sees only later signals.
    QSignalSpy gaveUp(&standIn(), &standin::StandInService::clientDisconnected);

    supervisor().stopAll();
    EXPECT_FALSE(running->has_value()); // completions come later, never inside stopAll
    ASSERT_TRUE(waitUntil([&] { return running->has_value() && queued->has_value(); }));
    EXPECT_EQ((*running)->message, kStopped);
    EXPECT_FALSE((*running)->ok);
    EXPECT_EQ((*queued)->message, kStopped);

    ASSERT_TRUE(gaveUp.count() > 0 || gaveUp.wait(10'000));
    // Let go only once the client has hung up: the late script must neither be saved nor run.
    standIn().releaseHeld();
    EXPECT_FALSE(QFileInfo::exists(scriptPath(u"qel-env-agent.mjs"_s)));
    EXPECT_EQ(standIn().count(kFlutterScript), 0);
    EXPECT_FALSE(supervisor().isFlutterRunning());
}

TEST_F(ProcessSupervisorTest, StopAllEndsEveryAgentAndTheSameTokensStartThemAgain)
{
    ASSERT_TRUE(start({.envToken = kEnvToken, .nextToken = kNextToken}).ok);
    const QList<AgentReport> first = awaitReports(2);
    supervisor().stopAll();
    for (const AgentReport &report : first)
        EXPECT_TRUE(waitForExit(report.pid)) << report.agent.toStdString();

    // Stopped agents are forgotten, so the same tokens download and launch both again: 2 + 2
    // reports and two requests per script.
    ASSERT_TRUE(start({.envToken = kEnvToken, .nextToken = kNextToken}).ok);
    EXPECT_EQ(awaitReports(4).size(), 4);
    EXPECT_EQ(standIn().count(kEnvScript), 2);
    EXPECT_EQ(standIn().count(kNextScript), 2);
}

TEST_F(ProcessSupervisorTest, AnAgentWhoseTokenDoesNotCountKeepsRunning)
{
    ASSERT_TRUE(start(kAllTokens).ok);
    const QList<AgentReport> first = awaitReports(3);

    // The absent next and flutter tokens mean leave alone, not stop: of the three running agents
    // just the environment agent is replaced, which makes the fourth report.
    ASSERT_TRUE(start({.envToken = u"qel_env_second"_s}).ok);
    const QList<AgentReport> all = awaitReports(4);
    EXPECT_EQ(all.last().agent, u"qel-env-agent"_s);
    for (const AgentReport &report : first) {
        if (report.agent == u"qel-env-agent"_s)
            EXPECT_TRUE(waitForExit(report.pid));
        else
            EXPECT_TRUE(isProcessAlive(report.pid)) << report.agent.toStdString();
    }
    EXPECT_EQ(standIn().count(kNextScript), 1);
    EXPECT_EQ(standIn().count(kFlutterScript), 1);
}

TEST_F(ProcessSupervisorTest, StartsRunOneAfterAnotherInTheOrderAsked)
{
    const auto order = std::make_shared<QStringList>();
    // Both are asked for without waiting in between. Only a success is noted, so a list of two
    // proves that neither was dropped or failed, and its order is the order of completion.
    for (const QString &token : {u"qel_env_a"_s, u"qel_env_b"_s})
        supervisor().start(standIn().baseUrl(), u"p1"_s, {.envToken = token}, [order, token](bool ok, const QString &) {
            if (ok)
                order->append(token);
        });
    ASSERT_TRUE(waitUntil([&] { return order->size() == 2; }));
    EXPECT_EQ(*order, (QStringList{u"qel_env_a"_s, u"qel_env_b"_s}));
    EXPECT_EQ(standIn().count(kEnvScript), 2);
}

TEST(ProcessSupervisorShared, OneSupervisorServesTheWholeProcess)
{
    EXPECT_EQ(&ProcessSupervisor::shared(), &ProcessSupervisor::shared());
}

TEST(ProcessSupervisorShared, StoppingWithNothingStartedLeavesNothingRunning)
{
    ProcessSupervisor::shared().stopAll();
    ProcessSupervisor::shared().stopAll();
    EXPECT_FALSE(ProcessSupervisor::shared().isFlutterRunning());
}

} // namespace
