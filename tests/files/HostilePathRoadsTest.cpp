// Paths no project file may have, through every way a path comes in: the service's list (a first
// download and a pull), the agents' files (one streamed, the reply's whole list), an import and a
// typed new file. From outside, a refused name reaches neither the store, the disk nor the
// service's copy; whatever the road, nothing is written outside the working copy, through a link
// that leads out of it, or into its ".git" and ".qel".
#include "WorkspaceServiceTest.h"

#include "support/TestCases.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectPath.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

const QString kHostile = u"hostile"_s;
// What lies where a path that escapes would lead.
const QByteArray kPlanted = "planted";

class HostilePathRoads;

struct HostilePath {
    const char *name;
    QString path;
    // Refused by the path rule itself; a name that is clean but leads out through a link is
    // refused where it would touch the disk.
    bool refusedByName = true;
};

struct PathRoad {
    const char *name;
    void (*drive)(HostilePathRoads &test, const QString &path);
    // The path comes from outside; a typed one is the user's own, made into a project path
    // ("/etc/x" becomes "etc/x") where the rule allows it.
    bool fromOutside = true;
};

class HostilePathRoads : public WorkspaceServiceTest,
                         public ::testing::WithParamInterface<std::tuple<HostilePath, PathRoad>>
{
public:
    // A store of "p1" as a workspace opens it.
    void open()
    {
        store = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared());
        store->setAutosaveDelay(0ms);
        awaitTask(store->load());
        ASSERT_TRUE(store->isComplete());
    }

    void openWithTheServiceHolding(const QString &path)
    {
        setCloudFiles(project + QList<StoredFile>{{path, kHostile}});
        open();
    }

    void openAndPullTheServiceHolding(const QString &path)
    {
        open();
        setCloudFiles(project + QList<StoredFile>{{path, kHostile}});
        awaitTask(store->pullKeepingEditsAfter(store->editMark()));
    }

    void openAndStreamAnAgentsFile(const QString &path)
    {
        open();
        store->applyRemoteFile(path, kHostile);
        awaitTask(store->save());
    }

    void openAndMergeTheAgentsReply(const QString &path)
    {
        open();
        awaitTask(store->mergeAndSave({QJsonObject{{u"path"_s, path}, {u"content"_s, kHostile}}}));
    }

    void openAndTypeANewFile(const QString &path)
    {
        open();
        const bool created = awaitTask(store->createFile(path, kHostile));
        const QString clean = ProjectPath::sanitize(FilesStore::normalizePath(path));
        EXPECT_EQ(created, !clean.isEmpty());
        if (clean.isEmpty()) {
            EXPECT_EQ(store->status(), u"Invalid file path"_s);
        }
    }

    void openAndImport(const QString &path)
    {
        open();
        EXPECT_EQ(awaitTask(store->importLocalPaths({path}, root)), 0);
    }

protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        setCloudFiles(project);
        // A link in the working copy to a folder beside it, and files where escapes would lead.
        putFile(outside, u"x.ts"_s, kPlanted);
        putFile(projects, u"x"_s, kPlanted);
        putFolder(root, QString());
        putLink(outside, root, u"out"_s);
        // A repository of the project, and a link into it.
        putFile(root, u".git/hooks/pre-commit"_s, kPlanted);
        putLink(root + u"/.git/hooks"_s, root, u"hooks"_s);
        ASSERT_FALSE(QFileInfo::exists(u"/etc/x"_s));
    }

    void TearDown() override
    {
        store.reset();
        QDir(outside).removeRecursively();
        WorkspaceServiceTest::TearDown();
    }

    const QString outside = QDir::homePath() + u"/outside"_s;
    const QList<StoredFile> project{{u"package.json"_s, u"{}"_s}, {u"app/page.tsx"_s, u"export default 1;"_s}};
    std::unique_ptr<FilesStore> store;
};

std::string roadCaseName(const ::testing::TestParamInfo<HostilePathRoads::ParamType> &info)
{
    return testName(std::string(std::get<0>(info.param).name) + '_' + std::get<1>(info.param).name);
}

} // namespace

TEST_P(HostilePathRoads, IsRefusedAndNothingIsWrittenOutsideTheProject)
{
    const auto &[hostile, road] = GetParam();
    road.drive(*this, hostile.path);

    if (hostile.refusedByName && road.fromOutside) {
        for (const WorkspaceFileItem &file : store->files())
            EXPECT_NE(file.content(), kHostile) << file.path().toStdString();
        // Nothing of it is sent: the service's copy holds it only where the service put it.
        for (const standin::RecordedRequest &upload : requestsOf(kUpload)) {
            for (const QJsonValue &record : upload.json.value("files"_L1).toArray())
                EXPECT_NE(record.toObject().value("content"_L1).toString(), kHostile)
                    << record.toObject().value("path"_L1).toString().toStdString();
        }
    }
    // What lies where an escape leads is neither read nor changed.
    for (const WorkspaceFileItem &file : store->files())
        EXPECT_NE(file.content(), QString::fromUtf8(kPlanted)) << file.path().toStdString();
    EXPECT_EQ(fileContent(outside, u"x.ts"_s), kPlanted);
    EXPECT_EQ(fileContent(projects, u"x"_s), kPlanted);
    EXPECT_FALSE(QFileInfo::exists(u"/etc/x"_s));
    EXPECT_TRUE(QFileInfo(root + u"/out"_s).isSymLink()) << "the link stays a link";
    EXPECT_TRUE(QFileInfo(root + u"/hooks"_s).isSymLink());
    EXPECT_EQ(filesBelow(root + u"/.git"_s), QStringList{u"hooks/pre-commit"_s}) << "nothing written into .git";
    EXPECT_EQ(fileContent(root, u".git/hooks/pre-commit"_s), kPlanted);
    // Below the home folder, the text lies at most in the project's own files, or, for a path
    // that a link keeps it from, in a backup folder of the project, named.
    for (const QString &path : filesBelow(QDir::homePath())) {
        if (fileContent(QDir::homePath(), path) != kHostile.toUtf8())
            continue;
        const QString inProject = path.section(u'/', 2);
        const bool keptAside = !hostile.refusedByName && inProject.startsWith(u".qel/backup/"_s);
        EXPECT_TRUE(path.startsWith(u"QEL-Projects/p1/"_s)
                    && (keptAside
                        || (!road.fromOutside && !ProjectPath::isReservedFirstSegment(inProject.section(u'/', 0, 0)))))
            << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePathRoads,
    ::testing::Combine(
        ::testing::Values(HostilePath{"DotDot", u".."_s}, HostilePath{"DotDotInside", u"a/../b"_s},
                          HostilePath{"Parent", u"../x"_s}, HostilePath{"ParentThroughAFolder", u"lib/../../x"_s},
                          HostilePath{"Absolute", u"/etc/x"_s}, HostilePath{"Backslash", u"a\\b"_s},
                          HostilePath{"Repository", u".git/x"_s}, HostilePath{"RecordFolderInCapitals", u".QEL/x"_s},
                          HostilePath{"NestedRepository", u"vendor/lib/.git/hooks/post-checkout"_s},
                          HostilePath{"RepositoryBelowAFolder", u"a/.git/hooks/x"_s},
                          HostilePath{"LinkLeadingOutside", u"out/x.ts"_s, false},
                          HostilePath{"LinkIntoTheRepository", u"hooks/post-checkout"_s, false}),
        ::testing::Values(
            PathRoad{"FirstDownload",
                     [](HostilePathRoads &t, const QString &path) { t.openWithTheServiceHolding(path); }},
            PathRoad{"Pull", [](HostilePathRoads &t, const QString &path) { t.openAndPullTheServiceHolding(path); }},
            PathRoad{"AgentsStreamedFile",
                     [](HostilePathRoads &t, const QString &path) { t.openAndStreamAnAgentsFile(path); }},
            PathRoad{"AgentsReply",
                     [](HostilePathRoads &t, const QString &path) { t.openAndMergeTheAgentsReply(path); }},
            PathRoad{"TypedNewFile", [](HostilePathRoads &t, const QString &path) { t.openAndTypeANewFile(path); },
                     false},
            PathRoad{"Import", [](HostilePathRoads &t, const QString &path) { t.openAndImport(path); }})),
    roadCaseName);
