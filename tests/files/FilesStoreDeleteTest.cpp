// The explorer's Delete as a write: it takes only what the app showed without a word, and whatever
// it takes can be brought back from the project's backup folders.
#include "FilesStoreEditingTest.h"
#include "StampedCopy.h"

#include "support/TestCases.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QList<WorkspaceFileItem> kProject{
    {u"lib/a.dart"_s, u"a"_s},
    {u"lib/b.dart"_s, u"b"_s},
    {u"notes.md"_s, u"notes\n"_s},
    {u"pubspec.yaml"_s, u"name: app"_s},
};

struct OutsideChange {
    const char *name;
    QString path;
    bool isFolder;
    // What a tool did on disk after the app last read or wrote it.
    std::function<void(const QString &root, const QString &outside)> change;
    QStringList unseen; // named as not what the app showed
    // What the backup folder holds afterwards, by path: a file's bytes, or "<link>".
    QHash<QString, QByteArray> kept;
};

void PrintTo(const OutsideChange &c, std::ostream *out)
{
    *out << c.name;
}

class DeleteAfterAnOutsideChange : public FilesStoreEditing, public ::testing::WithParamInterface<OutsideChange>
{
protected:
    QTemporaryDir outside;

    // The one backup folder below the working copy, relative to it.
    QString onlyBackupFolder() const
    {
        const QStringList folders =
            QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        return folders.size() == 1 ? u".qel/backup/"_s + folders.constFirst() : QString();
    }

    // The project's files on disk by path, as a read finds them.
    QHash<QString, QString> onDisk() const
    {
        QHash<QString, QString> found;
        for (const WorkspaceFileItem &file : WorkingCopy(root).readProject().files)
            found.insert(file.path(), file.content());
        return found;
    }

    QHash<QString, QString> atService()
    {
        QHash<QString, QString> found;
        for (const standin::StoredFile &file : cloudFiles())
            found.insert(file.path, file.content);
        return found;
    }
};

} // namespace

TEST_P(DeleteAfterAnOutsideChange, TakesNothingUnseenAndKeepsWhatItTookInABackup)
{
    const OutsideChange &c = GetParam();
    hold(kProject, u"notes.md"_s);
    awaitTask(store.save());
    ASSERT_EQ(atService().size(), kProject.size());
    putFile(outside.path(), u"secret.txt"_s, "outside");
    c.change(root, outside.path());

    awaitTask(store.deletePath(c.path, c.isFolder));

    // Nothing of it is left on disk, in memory or at the service, which holds what the disk holds.
    EXPECT_FALSE(existsAt(root, c.path));
    for (const WorkspaceFileItem &file : store.files())
        EXPECT_FALSE(file.path() == c.path || file.path().startsWith(c.path + u'/')) << file.path().toStdString();
    EXPECT_EQ(atService(), onDisk());
    EXPECT_FALSE(store.isDirty());

    // All of it can be brought back from one backup folder, links as links.
    const QString backup = onlyBackupFolder();
    ASSERT_FALSE(backup.isEmpty());
    QStringList keptPaths = filesBelow(root + u'/' + backup);
    for (auto it = c.kept.cbegin(); it != c.kept.cend(); ++it) {
        const QFileInfo kept(root + u'/' + backup + u'/' + it.key());
        EXPECT_EQ(kept.isSymLink() ? QByteArray("<link>") : fileContent(root + u'/' + backup, it.key()), it.value())
            << it.key().toStdString();
    }
    QStringList expectedPaths = c.kept.keys();
    expectedPaths.sort();
    EXPECT_EQ(keptPaths, expectedPaths);
    EXPECT_EQ(fileContent(outside.path(), u"secret.txt"_s), "outside");

    // Said with where it went, and what the app had not shown named until the user has seen it.
    QString said = u"Deleted %1 — kept in %2"_s.arg(c.path, backup);
    if (!c.unseen.isEmpty())
        said += u", with what changed on disk since it was last read: "_s + c.unseen.join(u", "_s);
    EXPECT_EQ(store.status(), said);
    EXPECT_EQ(store.notice().lines(), c.unseen.isEmpty() ? QStringList() : QStringList{said});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteAfterAnOutsideChange,
    ::testing::Values(
        OutsideChange{"FileAsShown",
                      u"notes.md"_s,
                      false,
                      [](const QString &, const QString &) {},
                      {},
                      {{u"notes.md"_s, "notes\n"}}},
        OutsideChange{"FolderAsShown",
                      u"lib"_s,
                      true,
                      [](const QString &, const QString &) {},
                      {},
                      {{u"lib/a.dart"_s, "a"}, {u"lib/b.dart"_s, "b"}}},
        OutsideChange{"FileReplacedByAFolderHoldingAFileNeverListed",
                      u"notes.md"_s,
                      false,
                      [](const QString &root, const QString &) {
                          QFile::remove(root + u"/notes.md"_s);
                          putFile(root, u"notes.md/draft.txt"_s, "never listed");
                      },
                      {u"notes.md"_s, u"notes.md/draft.txt"_s},
                      {{u"notes.md/draft.txt"_s, "never listed"}}},
        OutsideChange{"LineAppendedToTheFile",
                      u"notes.md"_s,
                      false,
                      [](const QString &root, const QString &) { appendTo(root, u"notes.md"_s, "added by a tool\n"); },
                      {u"notes.md"_s},
                      {{u"notes.md"_s, "notes\nadded by a tool\n"}}},
        OutsideChange{"FileMadeInsideTheFolder",
                      u"lib"_s,
                      true,
                      [](const QString &root, const QString &) { putFile(root, u"lib/made.dart"_s, "made"); },
                      {u"lib/made.dart"_s},
                      {{u"lib/a.dart"_s, "a"}, {u"lib/b.dart"_s, "b"}, {u"lib/made.dart"_s, "made"}}},
        OutsideChange{"LineAppendedInsideTheFolder",
                      u"lib"_s,
                      true,
                      [](const QString &root, const QString &) { appendTo(root, u"lib/b.dart"_s, "\n// more"); },
                      {u"lib/b.dart"_s},
                      {{u"lib/a.dart"_s, "a"}, {u"lib/b.dart"_s, "b\n// more"}}},
        OutsideChange{"LinkInPlaceOfTheFile",
                      u"notes.md"_s,
                      false,
                      [](const QString &root, const QString &outside) {
                          QFile::remove(root + u"/notes.md"_s);
                          putLink(outside + u"/secret.txt"_s, root, u"notes.md"_s);
                      },
                      {u"notes.md"_s},
                      {{u"notes.md"_s, "<link>"}}}),
    CaseName());

TEST_F(FilesStoreEditing, ADeleteThatCannotKeepWhatItTakesTakesNothing)
{
    hold(kProject, u"notes.md"_s);
    awaitTask(store.save());
    // Backups go below ".qel/backup", which a tool made a file.
    putFile(root, u".qel/backup"_s, "not a folder");

    awaitTask(store.deletePath(u"notes.md"_s, false));

    EXPECT_EQ(store.status(), u"Cannot delete notes.md: it cannot be moved into a backup folder, so it stays"_s);
    EXPECT_EQ(fileContent(root, u"notes.md"_s), "notes\n");
    // What stays on disk is the project's again, everywhere.
    EXPECT_TRUE(store.files().contains(WorkspaceFileItem(u"notes.md"_s, u"notes\n"_s)));
    EXPECT_EQ(cloudText(u"notes.md"_s), u"notes\n"_s);
}

TEST_F(FilesStoreEditing, NothingOnDiskToDeleteIsDeletedFromMemoryAndTheService)
{
    hold(kProject, u"notes.md"_s);
    awaitTask(store.save());
    ASSERT_TRUE(QFile::remove(root + u"/notes.md"_s));

    awaitTask(store.deletePath(u"notes.md"_s, false));

    EXPECT_EQ(store.status(), u"Deleted"_s);
    EXPECT_FALSE(cloudText(u"notes.md"_s));
    EXPECT_FALSE(existsAt(root, u".qel/backup"_s));
}

TEST_F(WorkspaceServiceTest, AStoreClosedWhileItsDeleteIsOnDiskLeavesTheDeleteDone)
{
    setCloudFiles({{u"notes.md"_s, u"notes"_s}, {u"pubspec.yaml"_s, u"name: app"_s}});
    auto store = openStore();
    auto deleting = store->deletePath(u"notes.md"_s, false);
    store.reset();
    awaitTask(std::move(deleting));
    EXPECT_FALSE(existsAt(root, u"notes.md"_s));
    EXPECT_EQ(filesBelow(root + u"/.qel/backup"_s).size(), 1);
    EXPECT_TRUE(isFileAt(root, u"pubspec.yaml"_s));
}
