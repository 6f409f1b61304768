// A request that changes the project's files at the service, given up on by the app (its time-out,
// a gateway's page, a cut or a dropped reply), that the service takes after a newer save: the
// service ends with the newest text, and no status says the files are backed up before it holds
// them. And while such a request is on its way, no status claims a backup. Driven through the real
// workspace against the stand-in, which holds such a request until the test's release.
#include "CloudRepairFixture.h"

#include "service/APIClientTesting.h"
#include "support/GivenUpTimeouts.h"
#include "support/TestCases.h"
#include "workspace/files/LocalProjectMirror.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qel;
using namespace qel::test;
using standin::StoredFile;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kRenamed = u"lib/home.dart"_s;

// The file the user types into after the action: the main file, under its new name once renamed.
QString typedInto(GivenUpAction action)
{
    return action == GivenUpAction::Rename ? kRenamed : kMain;
}

struct Row {
    std::string name;
    GivenUpRequest request;
    GivenUp givenUp;
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// The user's actions whose requests change the project's files at the service.
class ServiceChangesTest : public CloudRepairTest
{
protected:
    void SetUp() override
    {
        CloudRepairTest::SetUp();
        snapshotId = standIn().state().takeSnapshot(u"p1"_s, u"Loaded"_s, cloudFiles()).id;
        awaitTask(history().load());
        scriptRepair({{u"lib/app.dart"_s, u"class App {}"_s}});
        files().setAutosaveDelay(0ms);
        standIn().clearRequests();
    }

    QCoro::Task<> act(GivenUpAction action)
    {
        const QString label = u"Loaded"_s;
        const QString stack = u"flutter"_s;
        const QString deleted = u"pubspec.yaml"_s;
        const QString created = u"lib/new.dart"_s;
        const QString createdText = u"// new"_s;
        const QStringList imported{u"lib/made_by_a_tool.dart"_s};
        if (action == GivenUpAction::Import)
            putFile(root, imported.constFirst(), "// made by a tool\n");
        if (action == GivenUpAction::Revert)
            co_await orchestrator().revertToSnapshot(snapshotId, label);
        else if (action == GivenUpAction::CloudRepair)
            co_await repair->run(stack);
        else if (action == GivenUpAction::Delete)
            co_await files().deletePath(deleted, false);
        else if (action == GivenUpAction::NewFile)
            co_await files().createFile(created, createdText);
        else if (action == GivenUpAction::Import)
            co_await files().importLocalPaths(imported, root);
        else
            co_await renameOnDiskAndReload();
    }

    // The user renames the file with their own tools, then presses the explorer's reload, which
    // takes the working copy in and backs it up.
    QCoro::Task<> renameOnDiskAndReload()
    {
        EXPECT_TRUE(QFile::rename(root + u'/' + kMain, root + u'/' + kRenamed));
        co_await files().reloadFromLocal(true);
    }

    // The service holds exactly what memory holds.
    bool serviceHoldsMemory()
    {
        const QList<StoredFile> cloud = cloudFiles();
        const QList<WorkspaceFileItem> &held = files().files();
        return cloud.size() == held.size()
               && std::all_of(cloud.cbegin(), cloud.cend(), [&held](const StoredFile &file) {
                      return std::any_of(held.cbegin(), held.cend(), [&file](const WorkspaceFileItem &item) {
                          return item.path() == file.path && item.contentUtf8() == file.content.toUtf8();
                      });
                  });
    }

    // The user types into the file and saves while a request given up on may still land, then the
    // service takes it: the service ends with the newest text, and no status said so before it held it.
    void typeThenLetTheServiceTakeIt(const BackupClaimsWatch &claims, const QString &typed)
    {
        const QString newest = u"void main() { typedAfter(); }"_s;
        files().updateFile(typed, newest);
        awaitTask(files().save());
        EXPECT_FALSE(files().status().startsWith(u"Cloud backup · "_s)) << files().status().toStdString();
        // The service takes the request given up on now, after the newer save.
        standIn().releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return cloudText(typed) != newest.toUtf8() || !serviceHoldsMemory(); }))
            << "the request given up on was not taken late";

        ASSERT_TRUE(waitUntil([&] { return allSent(files()) && serviceHoldsMemory(); }, 15s))
            << files().status().toStdString();
        EXPECT_EQ(cloudText(typed), newest.toUtf8());
        EXPECT_EQ(fileContent(root, typed), newest.toUtf8());
        if (typed != kMain) {
            EXPECT_EQ(cloudText(kMain), "<missing>") << "the old name came back at the service";
        }
        EXPECT_TRUE(files().status().startsWith(u"Cloud backup · "_s)) << files().status().toStdString();
        EXPECT_FALSE(claims.anyEarly()) << "said while the service held older text: " << claims.early();
    }

    QString snapshotId;
};

class GivenUpRequestTest : public ServiceChangesTest, public ::testing::WithParamInterface<Row>
{
};

std::vector<Row> rows()
{
    std::vector<Row> rows;
    for (const GivenUpRequest &request : givenUpRequests()) {
        for (const GivenUp &end : waysOfGivingUp())
            rows.push_back({std::string(request.name) + '_' + end.name, request, end});
    }
    return rows;
}

TEST_P(GivenUpRequestTest, TheServiceEndsWithTheNewestTextAndNoStatusSaysSoBefore)
{
    const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts(kGivenUpTimeouts));
    BackupClaimsWatch claims(files(), [this] { return serviceHoldsMemory(); });
    standIn().enqueue(GetParam().request.key, GetParam().givenUp.reply);
    awaitTask(act(GetParam().request.action));
    ASSERT_GT(count(GetParam().request.key), 0) << "the request went out";
    typeThenLetTheServiceTakeIt(claims, typedInto(GetParam().request.action));
}

INSTANTIATE_TEST_SUITE_P(Requests, GivenUpRequestTest, ::testing::ValuesIn(rows()), CaseName());

// A repair stopped while its request is on its way (a newer repair, the window's close): the app
// no longer waits for it, but the service may take it all the same.
TEST_F(ServiceChangesTest, ARepairStoppedOnItsWayCountsAsGivenUp)
{
    BackupClaimsWatch claims(files(), [this] { return serviceHoldsMemory(); });
    holdNext(kRepair, standin::ScriptedReply::route());
    QCoro::Task<> repairing = act(GivenUpAction::CloudRepair);
    waitForHeldReply();
    {
        // Only the time it may still land is shortened: the held request is not given up on by itself.
        const APIClientTesting::ScopedRequestTimeouts shortened(givenUpTimeouts(kGivenUpTimeouts));
        repair.reset();
        awaitTask(std::move(repairing));
    }
    typeThenLetTheServiceTakeIt(claims, kMain);
}

class OpenRequestStatusTest : public ServiceChangesTest, public ::testing::WithParamInterface<GivenUpRequest>
{
};

TEST_P(OpenRequestStatusTest, NoStatusClaimsABackupWhileTheRequestIsOnItsWay)
{
    files().updateFile(kMain, u"void main() { savedBefore(); }"_s);
    awaitTask(files().save());
    ASSERT_TRUE(files().status().startsWith(u"Cloud backup · "_s)) << files().status().toStdString();
    // The service takes the request as it comes, once the test lets it.
    holdNext(GetParam().key, standin::ScriptedReply::route());
    QCoro::Task<> acting = act(GetParam().action);
    waitForHeldReply();
    const QString whileOpen = files().status();
    EXPECT_FALSE(whileOpen.startsWith(u"Cloud backup · "_s) || whileOpen.startsWith(u"Partial cloud backup · "_s))
        << whileOpen.toStdString();

    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(acting));
    ASSERT_TRUE(waitUntil([&] { return allSent(files()) && serviceHoldsMemory(); })) << files().status().toStdString();
    // What the answer brought is said, not the step that waited for it.
    const QString after = files().status();
    EXPECT_FALSE(after.isEmpty() || LocalProjectMirror::saysChanging(after)
                 || LocalProjectMirror::saysUnconfirmed(after))
        << after.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Requests, OpenRequestStatusTest, ::testing::ValuesIn(givenUpRequests()), CaseName());

} // namespace
