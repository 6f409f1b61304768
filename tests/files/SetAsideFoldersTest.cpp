// The working copy's set-aside folders as the history sheet lists them.
#include "WorkspaceServiceTest.h"

#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/SetAsideFolders.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Lays dated folders below a project's .qel/backup on the real disk and checks what comes back.
// Two tests call the static read with a root path and compare plain lists. The last goes through a
// LocalProjectMirror into the item model, whose rows exist only once load has finished, and loads
// again after the disk changed.
class SetAsideFoldersTest : public WorkspaceServiceTest
{
protected:
    const QString backups = root + u"/.qel/backup"_s;
};

TEST_F(SetAsideFoldersTest, EachFolderNewestFirstWithItsFilesSortedAndLinksListedNotFollowed)
{
    WorkingCopyDirs outside;
    putFile(outside.outside, u"secret/key.txt"_s);
    // Written out of order, older folder first and b.dart before a.tsx, so the order expected
    // below has to come from read itself.
    putFile(backups, u"20261214-200111/lib/b.dart"_s);
    putFile(backups, u"20261214-200111/.env"_s);
    putFile(backups, u"20261214-200111/app/a.tsx"_s);
    putFile(backups, u"20261215-090000/README.md"_s);
    putLink(outside.outside + u"/secret"_s, backups, u"20261215-090000/linked"_s);

    const QList<SetAsideFolders::Folder> folders = SetAsideFolders::read(root);
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders.at(0).path, u".qel/backup/20261215-090000"_s);
    // Were the link walked, linked/key.txt would stand here too.
    EXPECT_EQ(folders.at(0).files, QStringList{u"README.md"_s}) << "a link to a folder is not walked";
    EXPECT_EQ(folders.at(1).files, (QStringList{u".env"_s, u"app/a.tsx"_s, u"lib/b.dart"_s}));
    EXPECT_EQ(folders.at(1).fileCount, 3);
}

TEST_F(SetAsideFoldersTest, BackupsThatAreNoPlainFoldersListNothing)
{
    WorkingCopyDirs outside;
    // A dated folder with a file waits behind the link, so an empty list means the link was
    // refused, not that nothing was there.
    putFile(outside.outside, u"20261214-200111/a.ts"_s);
    putFolder(root, u".qel"_s);
    putLink(outside.outside, root, u".qel/backup"_s);
    EXPECT_TRUE(SetAsideFolders::read(root).isEmpty());
    EXPECT_TRUE(SetAsideFolders::read(QString()).isEmpty());
}

// A folder of many files names the first and counts the rest in a last row.
TEST_F(SetAsideFoldersTest, TheModelIsAFolderOverItsFilesAndCountsWhatItDoesNotName)
{
    const qsizetype many = SetAsideFolders::maxListedFiles + 5;
    // Four padded digits make name order match number order: unpadded, f10 would sort before f2.
    for (qsizetype i = 0; i < many; ++i)
        putFile(backups, u"20261214-200111/ios/f%1.swift"_s.arg(i, 4, 10, QChar(u'0')));
    putFile(backups, u"20261215-090000/README.md"_s);

    LocalProjectMirror mirror(u"p1"_s);
    SetAsideFolders model(mirror);
    // Attached before the first load, so it checks the model through both loads.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy loaded(&model, &SetAsideFolders::loaded);
    awaitTask(model.load());
    ASSERT_EQ(loaded.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), u".qel/backup/20261215-090000/ · 1 file(s)"_s);
    const QModelIndex crowded = model.index(1, 0);
    EXPECT_EQ(crowded.data().toString(), u".qel/backup/20261214-200111/ · %1 file(s)"_s.arg(many));
    ASSERT_EQ(model.rowCount(crowded), SetAsideFolders::maxListedFiles + 1);
    EXPECT_EQ(model.index(0, 0, crowded).data().toString(), u"ios/f0000.swift"_s);
    // Named files fill rows 0 to maxListedFiles - 1, so this index is the extra row.
    EXPECT_EQ(model.index(int(SetAsideFolders::maxListedFiles), 0, crowded).data().toString(), u"+5 more"_s);
    EXPECT_EQ(model.parent(model.index(0, 0, crowded)), crowded);

    // rmdir removes only an empty folder, so its file goes first.
    QFile::remove(backups + u"/20261215-090000/README.md"_s);
    QDir(backups).rmdir(u"20261215-090000"_s);
    awaitTask(model.load());
    EXPECT_EQ(model.rowCount(), 1) << "a load shows what the disk holds now";
}

} // namespace
