// The records a pull, a revert or a save keep in ".qel" are never read or written through a link:
// a link at a record's name is replaced, a ".qel" that is a link or a file takes nothing and lets
// no list write begin unrecorded, and the save it stops says why and what to do.
#include "WorkspaceServiceTest.h"

#include "support/TestCases.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/UnfinishedWrites.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

const QByteArray kTheirs = "theirs: nothing may replace this\n";
const QString kPage = u"app/page.tsx"_s;

class QelRecordRoads : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        setCloudFiles(project);
        putFile(outside, u"secret.json"_s, kTheirs);
        store = std::make_unique<FilesStore>(u"p1"_s, APIClient::shared());
        store->setAutosaveDelay(1h);
        awaitTask(store->load());
        ASSERT_TRUE(store->isComplete());
    }

    void TearDown() override
    {
        store.reset();
        QDir(outside).removeRecursively();
        WorkspaceServiceTest::TearDown();
    }

    // The service changes the page, and the store pulls.
    void pullAChange()
    {
        setCloudFiles({project.at(0), {kPage, u"export default 2;"_s}});
        awaitTask(store->pullKeepingEditsAfter(store->editMark()));
    }

    // Nothing outside the project changed.
    void expectOutsideUntouched()
    {
        EXPECT_EQ(fileContent(outside, u"secret.json"_s), kTheirs);
        EXPECT_EQ(filesBelow(outside), QStringList{u"secret.json"_s});
    }

    const QString outside = QDir::homePath() + u"/outside"_s;
    const QList<StoredFile> project{{u"package.json"_s, u"{}"_s}, {kPage, u"export default 1;"_s}};
    std::unique_ptr<FilesStore> store;
};

} // namespace

TEST_F(QelRecordRoads, ALinkAtTheUnfinishedRecordIsReplacedNeverWrittenThrough)
{
    putLink(outside + u"/secret.json"_s, root, QString(UnfinishedWrites::relativePath));
    pullAChange();
    EXPECT_EQ(fileContent(root, kPage), "export default 2;");
    expectOutsideUntouched();
    EXPECT_FALSE(QFileInfo(root + u'/' + UnfinishedWrites::relativePath).isSymLink());
}

namespace {

struct QelInTheWay {
    const char *name;
    bool link; // else a file
};

class QelNotAFolderRoads : public QelRecordRoads, public ::testing::WithParamInterface<QelInTheWay>
{
protected:
    void SetUp() override
    {
        QelRecordRoads::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(root + u"/.qel"_s).removeRecursively());
        if (GetParam().link)
            putLink(outside, root, u".qel"_s);
        else
            putFile(root, u".qel"_s, "not a folder");
        what = GetParam().link ? u".qel is a link, not a folder"_s : u".qel is a file, not a folder"_s;
    }

    QString what;
};

} // namespace

// A pull whose record cannot be kept writes nothing, and says why and what to do.
TEST_P(QelNotAFolderRoads, APullWritesNothingUnrecordedAndSaysWhy)
{
    pullAChange();
    EXPECT_EQ(fileContent(root, kPage), "export default 1;");
    EXPECT_TRUE(store->isDirty()) << "the service's text stays unsaved in memory";
    EXPECT_TRUE(store->status().contains(what + u", and nothing is kept through it: move it out of the project"_s))
        << store->status().toStdString();
    expectOutsideUntouched();
}

// A save that has to keep the disk's own text aside first cannot, and says why and what to do.
TEST_P(QelNotAFolderRoads, ASaveThatCannotKeepTheDisksTextSaysWhyAndWhatToDo)
{
    putFile(root, kPage, "export default 'changed by a tool';");
    store->updateFile(kPage, u"export default 'typed';"_s);
    awaitTask(store->save());
    EXPECT_EQ(fileContent(root, kPage), "export default 'changed by a tool';");
    EXPECT_TRUE(store->isDirty());
    EXPECT_TRUE(store->status().contains(what + u", and nothing is kept through it: move it out of the project"_s))
        << store->status().toStdString();
    expectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(Ways, QelNotAFolderRoads,
                         ::testing::Values(QelInTheWay{"a_link", true}, QelInTheWay{"a_file", false}), CaseName());
