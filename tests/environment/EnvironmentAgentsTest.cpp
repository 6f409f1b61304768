#include "EnvironmentStoreTestSupport.h"

#include "environment/EnvironmentTestSupport.h"
#include "environment/HostToolScanner.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const standin::RouteKey kAgentReport{"POST", u"/api/standin/agents"_s};

// A new user's first Allow: the real host scan, the real supervisor and node running the
// stand-in's agent scripts, in folders of this test's own.
class EnvironmentAgentsTest : public EnvironmentStoreTest
{
protected:
    void SetUp() override
    {
        EnvironmentStoreTest::SetUp();
        m_runtime = std::make_unique<PrivateRuntime>();
        // Short pauses make the test quick, while the one-hour keep-alive leaves no second pass
        // within its run.
        ProcessSupervisor::shared().setLimits({.download = 10s, .nodeLookup = 5s, .afterSweep = 50ms});
        store = std::make_unique<EnvironmentStore>(u"p1"_s, APIClient::shared());
        store->setPauses({.connectWait = 50ms, .allowHeartbeat = 50ms, .installCycle = 50ms, .keepAlive = 1h});
    }

    void TearDown() override
    {
        // The store goes first, so it cannot ask for agents again once they are stopped. The
        // runtime folder is removed after the reported processes have ended, and the empty limits
        // put the shared supervisor back to its defaults for later tests.
        store.reset();
        ProcessSupervisor::shared().stopAll();
        for (const qint64 pid : agentPids())
            EXPECT_TRUE(waitForExit(pid)) << pid;
        ProcessSupervisor::shared().setLimits({});
        m_runtime.reset();
        EnvironmentStoreTest::TearDown();
    }

    // Knows just the agents that have reported, so a process that ended before its first report is
    // not in the list.
    QList<qint64> agentPids()
    {
        QList<qint64> pids;
        for (const standin::RecordedRequest &report : standIn().requests(kAgentReport))
            pids.append(report.json.value("pid"_L1).toInteger());
        return pids;
    }

    std::unique_ptr<PrivateRuntime> m_runtime;
};

TEST_F(EnvironmentAgentsTest, AllowingStartsTheAgentsListsThisComputersToolsAndFollowsThePlanToItsEnd)
{
    QStringList &seen = recordStatuses();
    EXPECT_TRUE(awaitTask(store->allowLocalTools(), 120s));

    ASSERT_TRUE(waitUntil([this] { return standIn().count(kAgentReport) >= 3; }, 30s));
    QStringList agents;
    for (const standin::RecordedRequest &report : standIn().requests(kAgentReport))
        agents.append(report.json.value("agent"_L1).toString());
    // The agents report in no fixed order, so the names are sorted before the comparison.
    agents.sort();
    EXPECT_EQ(agents, (QStringList{u"qel-env-agent"_s, u"qel-flutter-bridge"_s, u"qel-next-bridge"_s}));

    ASSERT_EQ(store->tools().size(), 8);
    const auto node = std::find_if(store->tools().cbegin(), store->tools().cend(),
                                   [](const ToolRow &row) { return row.id == u"node"_s; });
    ASSERT_NE(node, store->tools().cend());
    EXPECT_TRUE(node->installed) << "the node that runs the agents";
    EXPECT_TRUE(store->online());
    EXPECT_TRUE(seen.contains(u"Flutter · iOS tools install finished"_s)) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(store->status().startsWith(u"Local tools allowed — "_s)
                || store->status().startsWith(u"Flutter tools online"_s))
        << store->status().toStdString();

    // Stop all ends them.
    const QList<qint64> pids = agentPids();
    ProcessSupervisor::shared().stopAll();
    for (const qint64 pid : pids)
        EXPECT_TRUE(waitForExit(pid)) << pid;
}

} // namespace
