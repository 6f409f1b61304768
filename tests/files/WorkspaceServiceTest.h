#pragma once

#include "FilesTestSupport.h"

#include "service/APIClient.h"
#include "standin/StandInService.h"
#include "support/StandInFixture.h"
#include "support/TestSupport.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qel::test {

inline const standin::RouteKey kDownload{"GET", QStringLiteral("/api/workspace/files")};
inline const standin::RouteKey kUpload{"PUT", QStringLiteral("/api/workspace/files")};
inline const standin::RouteKey kHistory{"GET", QStringLiteral("/api/workspace/chat")};
inline const standin::RouteKey kSnapshot{"POST", QStringLiteral("/api/workspace/chat"), QStringLiteral("snapshot")};
inline const standin::RouteKey kRevert{"POST", QStringLiteral("/api/workspace/chat"), QStringLiteral("revert")};

// A signed-in client against the in-process stand-in, which knows the project "p1" of the demo
// account, and an empty "~/QEL-Projects" under the test's own HOME.
class WorkspaceServiceTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        QDir(projects).removeRecursively();
        addProject(QStringLiteral("p1"));
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
    }

    void TearDown() override
    {
        QDir(projects).removeRecursively();
        StandInTest::TearDown();
    }

    void addProject(const QString &projectId)
    {
        standIn().state().addProject(demo, {projectId, QStringLiteral("Test"), QStringLiteral("flutter"), QString()});
    }

    void setCloudFiles(const QList<standin::StoredFile> &files, const QString &projectId = QStringLiteral("p1"))
    {
        standIn().state().workspace(projectId).files = files;
    }

    QList<standin::StoredFile> cloudFiles(const QString &projectId = QStringLiteral("p1"))
    {
        return standIn().state().workspace(projectId).files;
    }

    // A store of "p1" as a workspace opens it, loaded.
    static std::unique_ptr<FilesStore> openStore()
    {
        auto store = std::make_unique<FilesStore>(QStringLiteral("p1"), APIClient::shared());
        store->setAutosaveDelay(std::chrono::milliseconds(0));
        awaitTask(store->load(), kBigProjectBound);
        return store;
    }

    // Every file of a big project is written and made durable one by one.
    static constexpr std::chrono::milliseconds kBigProjectBound = std::chrono::minutes(3);

    int count(const standin::RouteKey &key) { return standIn().count(key); }
    QList<standin::RecordedRequest> requestsOf(const standin::RouteKey &key) { return standIn().requests(key); }

    // The paths of the "files" records of a request body.
    static QStringList sentPaths(const standin::RecordedRequest &request)
    {
        QStringList paths;
        for (const QJsonValue &record : request.json.value(QLatin1StringView("files")).toArray())
            paths.append(record.toObject().value(QLatin1StringView("path")).toString());
        return paths;
    }

    static QStringList pathsOf(const QList<WorkspaceFileItem> &files)
    {
        QStringList paths;
        for (const WorkspaceFileItem &file : files)
            paths.append(file.path());
        return paths;
    }

    // Holds the next reply of that kind until releaseHeld().
    void holdNext(const standin::RouteKey &key, standin::ScriptedReply reply = standin::ScriptedReply::raw(200, "{}"))
    {
        standIn().enqueue(key, standin::ScriptedReply::held(std::move(reply)));
    }

    void waitForHeldReply(std::chrono::milliseconds bound = kDefaultBound)
    {
        ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() > 0; }, bound));
    }

    // A first checkout of a project the service holds nothing of: the store holds the whole
    // project (none), the working copy exists, and the requests so far are forgotten.
    template <typename Store>
    void openEmptyProject(Store &store)
    {
        awaitTask(store.load());
        ASSERT_TRUE(store.isComplete());
        standIn().clearRequests();
    }

    const QString demo = QStringLiteral("demo@example.com");
    const QString projects = QDir::homePath() + QStringLiteral("/QEL-Projects");
    const QString root = projects + QStringLiteral("/p1");
    const QString localLabel = QStringLiteral("~/QEL-Projects/p1"); // how statuses show root
};

} // namespace qel::test
