#include "files/WorkspaceServiceTest.h"

#include "support/TestCases.h"
#include "workspace/orchestration/ProjectPresence.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const standin::RouteKey kProjectList{"GET", u"/api/projects"_s};

struct PresenceCase {
    const char *name;
    // What the project list answers after the project's backup was refused.
    std::optional<standin::ScriptedReply> list;
    bool missing;
};

void PrintTo(const PresenceCase &c, std::ostream *out)
{
    *out << c.name;
}

class ProjectPresenceTest : public WorkspaceServiceTest, public ::testing::WithParamInterface<PresenceCase>
{
};

// Only a list that comes and lacks the project says that the service no longer has it: then the
// files stay on disk and nothing is sent for it again; anything else decides nothing.
TEST_P(ProjectPresenceTest, OnlyAListThatLacksTheProjectMakesItMissing)
{
    setCloudFiles({{u"README.md"_s, u"# p1\n"_s}});
    std::unique_ptr<FilesStore> store = openStore();
    ProjectPresence presence(u"p1"_s, APIClient::shared(), *store);
    QSignalSpy missing(&presence, &ProjectPresence::missingChanged);
    if (GetParam().list)
        standIn().enqueue(kProjectList, *GetParam().list);

    awaitTask(presence.check());
    EXPECT_EQ(presence.isMissing(), GetParam().missing);
    EXPECT_EQ(missing.count(), GetParam().missing ? 1 : 0);
    EXPECT_EQ(store->onlyOnDisk(), GetParam().missing);

    const int uploads = count(kUpload);
    store->updateSelected(u"# p1\nedited\n"_s);
    awaitTask(store->backupToCloud());
    if (GetParam().missing)
        EXPECT_EQ(count(kUpload), uploads);
    else
        EXPECT_GT(count(kUpload), uploads);
    EXPECT_EQ(store->isDirty(), false) << "written to disk, or sent";
}

INSTANTIATE_TEST_SUITE_P(
    Presence, ProjectPresenceTest,
    ::testing::Values(
        PresenceCase{"listed", std::nullopt, false},
        PresenceCase{"not_listed", standin::ScriptedReply::json(200, {{u"projects"_s, QJsonArray{}}}), true},
        PresenceCase{"unreadable_list", standin::ScriptedReply::json(200, {{u"projects"_s, u"none"_s}}), false},
        PresenceCase{"list_refused", standin::ScriptedReply::raw(503, R"({"error":"Busy"})"), false}),
    CaseName());

struct ServiceTextCase {
    const char *name;
    // Brings the service's text of README.md into the store, or tries to.
    void (*bring)(FilesStore &store);
};

void PrintTo(const ServiceTextCase &c, std::ostream *out)
{
    *out << c.name;
}

const QString kServiceText = u"# p1 at the service\n"_s;

class ServiceTextOfAMissingProjectTest : public WorkspaceServiceTest,
                                         public ::testing::WithParamInterface<ServiceTextCase>
{
};

// A reply that was on its way when the service lost the project (an agent's file, a generation's
// end, the download of a pull) brings nothing into memory or the working copy, and no download is
// asked for.
TEST_P(ServiceTextOfAMissingProjectTest, ReachesNeitherMemoryNorTheDisk)
{
    setCloudFiles({{u"README.md"_s, u"# p1\n"_s}});
    std::unique_ptr<FilesStore> store = openStore();
    store->updateSelected(u"# p1\ntyped here\n"_s);
    ASSERT_TRUE(waitUntil([&store] { return !store->isDirty(); }));
    ProjectPresence presence(u"p1"_s, APIClient::shared(), *store);
    standIn().enqueue(kProjectList, standin::ScriptedReply::json(200, {{u"projects"_s, QJsonArray{}}}));
    awaitTask(presence.check());
    ASSERT_TRUE(store->onlyOnDisk());
    setCloudFiles({{u"README.md"_s, kServiceText}, {u"extra.md"_s, u"extra\n"_s}});
    const int downloads = count(kDownload);

    GetParam().bring(*store);

    EXPECT_EQ(store->files(), QList<WorkspaceFileItem>({{u"README.md"_s, u"# p1\ntyped here\n"_s}}));
    EXPECT_EQ(fileContent(root, u"README.md"_s), "# p1\ntyped here\n");
    EXPECT_FALSE(QFile::exists(root + u"/extra.md"_s));
    EXPECT_EQ(count(kDownload), downloads);
    EXPECT_FALSE(store->isDirty());
}

// The service answers a pull's download after the window learned that it lost the project: the
// list it sent is not taken in.
TEST_F(ServiceTextOfAMissingProjectTest, ADownloadOnItsWayIsNotTakenIn)
{
    setCloudFiles({{u"README.md"_s, u"# p1\n"_s}});
    std::unique_ptr<FilesStore> store = openStore();
    store->updateSelected(u"# p1\ntyped here\n"_s);
    ASSERT_TRUE(waitUntil([&store] { return !store->isDirty(); }));
    const QJsonArray serviceList{QJsonObject{{u"path"_s, u"README.md"_s}, {u"content"_s, kServiceText}},
                                 QJsonObject{{u"path"_s, u"extra.md"_s}, {u"content"_s, u"extra\n"_s}}};
    holdNext(kDownload, standin::ScriptedReply::json(200, {{u"files"_s, serviceList}}));
    QCoro::Task<> pull = store->pullKeepingEditsAfter(store->editMark());
    waitForHeldReply();
    ASSERT_FALSE(HasFatalFailure());

    ProjectPresence presence(u"p1"_s, APIClient::shared(), *store);
    standIn().enqueue(kProjectList, standin::ScriptedReply::json(200, {{u"projects"_s, QJsonArray{}}}));
    awaitTask(presence.check());
    ASSERT_TRUE(store->onlyOnDisk());
    standIn().releaseHeld();
    awaitTask(std::move(pull));

    EXPECT_EQ(store->files(), QList<WorkspaceFileItem>({{u"README.md"_s, u"# p1\ntyped here\n"_s}}));
    EXPECT_EQ(fileContent(root, u"README.md"_s), "# p1\ntyped here\n");
    EXPECT_FALSE(QFile::exists(root + u"/extra.md"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ServiceTextOfAMissingProjectTest,
    ::testing::Values(
        ServiceTextCase{"agents_file", [](FilesStore &store) { store.applyRemoteFile(u"README.md"_s, kServiceText); }},
        ServiceTextCase{"generations_end",
                        [](FilesStore &store) {
                            EXPECT_EQ(awaitTask(store.mergeAndSave(QJsonArray{
                                          QJsonObject{{u"path"_s, u"README.md"_s}, {u"content"_s, kServiceText}}})),
                                      0);
                        }},
        ServiceTextCase{"pull", [](FilesStore &store) { awaitTask(store.pullKeepingEditsAfter(store.editMark())); }}),
    CaseName());

} // namespace
