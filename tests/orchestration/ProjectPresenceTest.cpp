#include "files/WorkspaceServiceTest.h"

#include "support/TestCases.h"
#include "workspace/orchestration/ProjectPresence.h"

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

} // namespace
