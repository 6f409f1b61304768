/*
 * Provides the fixture that the store and view tests build on: a signed-in demo account with the
 * project "p1" on an in-process service, and an environment store wired to it. The store's outside
 * effects are replaced by members of the fixture: a scan returns the current report and raises a
 * counter, and an agent start is appended to a list. Short pauses let the store's waits pass
 * quickly, while the keep-alive is slow enough not to repeat during a test. SetUp and TearDown
 * both clear the stored permission of "p1", so one test cannot allow tools for the next.
 */
#pragma once

#include "environment/EnvironmentStore.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "standin/StandInService.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace qel::test {

using namespace std::chrono_literals;

// A key is the method and path, with a third text where several operations share a path: connect
// and rescan are both POSTs to envStatus and would otherwise be counted together.
inline const standin::RouteKey kStatusGet{"GET", QString(ServicePaths::envStatus)};
inline const standin::RouteKey kConnect{"POST", QString(ServicePaths::envStatus), QStringLiteral("connect")};
inline const standin::RouteKey kRescan{"POST", QString(ServicePaths::envStatus), QStringLiteral("rescan-plan")};
inline const standin::RouteKey kApprove{"POST", QString(ServicePaths::envPlan), QStringLiteral("approve-selected")};
inline const standin::RouteKey kHeartbeat{"POST", QString(ServicePaths::envAgent)};

// Text that does not parse, or that holds no object, gives an empty object and no error, so a
// typing mistake in a test shows up as absent keys.
inline QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// One tool row of a host report.
inline QJsonObject reportTool(const QString &id, bool installed, const QString &version = {})
{
    // Path, compatible and detail follow from installed: ("git", true, "2.39.2") gives the label
    // "GIT" and the path "/usr/bin/git", while a tool that is not installed has an empty path and
    // detail.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), id.toUpper()},
            {QStringLiteral("installed"), installed},
            {QStringLiteral("version"), version},
            {QStringLiteral("path"), installed ? QStringLiteral("/usr/bin/") + id : QString()},
            {QStringLiteral("compatible"), installed},
            {QStringLiteral("detail"), installed ? QStringLiteral("Found on this computer") : QString()}};
}

inline QJsonObject hostReport(const QJsonArray &tools, const QString &hostname = QStringLiteral("devbox"))
{
    QJsonObject report{{QStringLiteral("os"), QStringLiteral("linux")}, {QStringLiteral("tools"), tools}};
    // An empty host name leaves the key out, which lets a test describe a host that reports no
    // name.
    if (!hostname.isEmpty())
        report.insert(QStringLiteral("hostname"), hostname);
    return report;
}

// The report is taken by value so that the coroutine owns its copy and does not depend on the
// caller's object.
inline QCoro::Task<QJsonObject> reportNow(QJsonObject report)
{
    co_return report;
}

inline QCoro::Task<bool> answerNow(bool answer)
{
    co_return answer;
}

// A store of the project "p1" of the signed-in demo account on the in-process stand-in, with short
// pauses, a host scan that reports `report`, and an agent start that is only recorded.
class EnvironmentStoreTest : public StandInTest
{
protected:
    // The arguments of one agent start. The completion is kept and not called, so a test decides
    // when, and with what result, a start ends.
    struct AgentStart {
        QString appUrl;
        QString projectId;
        AgentTokens tokens;
        ProcessSupervisor::StartCompletion completion;
    };

    void SetUp() override
    {
        StandInTest::SetUp();
        standIn().state().addProject(
            demo, {QStringLiteral("p1"), QStringLiteral("Habits"), QStringLiteral("flutter"), QString()});
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
        // Must come before makeStore, which reads this setting once.
        QSettings().remove(EnvironmentStore::defaultsKey(QStringLiteral("p1")));
        store = makeStore();
    }

    void TearDown() override
    {
        // The store goes first, while the service it talks to and the fixture members its
        // callbacks use are still there.
        store.reset();
        QSettings().remove(EnvironmentStore::defaultsKey(QStringLiteral("p1")));
        StandInTest::TearDown();
    }

    std::unique_ptr<EnvironmentStore> makeStore(const QString &projectId = QStringLiteral("p1"))
    {
        auto made = std::make_unique<EnvironmentStore>(projectId, APIClient::shared());
        // The keep-alive of one hour means that a loop takes its first step and then stays quiet,
        // so it adds no requests to the counts.
        made->setPauses({.connectWait = 5ms,
                         .allowHeartbeat = 5ms,
                         .installCycle = 5ms,
                         .keepAlive = 1h,
                         .readyAttempt = 5ms,
                         .heartbeatLimit = 5s});
        // The callbacks hold a pointer to the fixture, so a store made here must not outlive it.
        // The report is copied at each scan; changing the member affects the next one.
        made->setHostScan([this] {
            ++scans;
            return reportNow(report);
        });
        made->setAgentStarter([this](const QString &appUrl, const QString &projectId, const AgentTokens &tokens,
                                     ProcessSupervisor::StartCompletion completion) {
            agentStarts.append({appUrl, projectId, tokens, std::move(completion)});
        });
        return made;
    }

    void setPauses(EnvironmentStore::Pauses pauses) { store->setPauses(pauses); }

    int count(const standin::RouteKey &key) { return standIn().count(key); }
    QList<standin::RecordedRequest> requestsOf(const standin::RouteKey &key) { return standIn().requests(key); }

    // Every status text the store shows from now on, in order.
    QStringList &recordStatuses()
    {
        // The store itself is the context of the connection, so recording ends when the store is
        // replaced. Call this again after a new makeStore.
        QObject::connect(store.get(), &EnvironmentStore::statusChanged, store.get(),
                         [this] { statuses.append(store->status()); });
        return statuses;
    }

    // Connects with the stand-in's tokens; the requests so far are forgotten. The keep-alive the
    // connect starts is let take its first step (so that no late request of it is counted), then
    // stopped.
    void connectOnce()
    {
        awaitTask(store->connect(true));
        const int reads = count(kStatusGet);
        ASSERT_TRUE(waitUntil([&] { return count(kStatusGet) > reads; }));
        store->stopKeepAlive();
        // Stopping is not immediate. The requests are cleared once no loop is left, or a last read
        // could be counted in the test that follows.
        ASSERT_TRUE(waitUntil([this] { return store->runningKeepAliveLoops() == 0; }));
        standIn().clearRequests();
    }

    QString envToken() { return standIn().state().workspace(QStringLiteral("p1")).environment.envToken; }

    const QString demo = QStringLiteral("demo@example.com");
    QJsonObject report = hostReport({reportTool(QStringLiteral("git"), true, QStringLiteral("2.39.2")),
                                     reportTool(QStringLiteral("node"), true, QStringLiteral("20.11.0")),
                                     reportTool(QStringLiteral("flutter"), false)});
    int scans = 0;
    QList<AgentStart> agentStarts;
    QStringList statuses;
    std::unique_ptr<EnvironmentStore> store;
};

} // namespace qel::test
