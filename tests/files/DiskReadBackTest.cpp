// A backup sends what the disk holds: a file changed outside the app, held in memory or not,
// reaches the service with the next backup, and with the first one after the project reopens.
// Against the in-process stand-in, in the shape of a 1,500-file Flutter project; and a file a tool
// made a folder, taken in, then changed again.
#include "WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "support/TestCases.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/WorkingCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

// Together with the four named files of bigProject() this makes 1,500, the number the status line
// is matched against below. A change here has to be made in that text as well.
constexpr int kGeneratedFiles = 1496;
const QString kBigTable = u"lib/generated/big_table.dart"_s;
const QString kEdited = u"lib/main.dart"_s;

// The project of the report: generated sources, a table over the bounds of memory, a pubspec
// and a notes file.
QList<StoredFile> bigProject()
{
    // The table is maxHeldBytes digits plus 18 characters of Dart around them. All are ASCII, one
    // byte each in UTF-8, so the file ends up 18 bytes over the bound, whatever the bound is set
    // to.
    QList<StoredFile> files{{u"pubspec.yaml"_s, u"name: app\n"_s},
                            {kEdited, u"void main() {}\n"_s},
                            {u"notes.txt"_s, u"notes\n"_s},
                            {kBigTable, u"const table = ["_s + QString(WorkingCopy::maxHeldBytes, u'1') + u"];\n"_s}};
    // Fifty files to a folder: 0 to 49 go to part_0, and 1450 to 1495 to part_29, which holds only
    // 46. The removal test below relies on part_0/model_0.dart being among them.
    for (int i = 0; i < kGeneratedFiles; ++i)
        files.append({u"lib/generated/part_%1/model_%2.dart"_s.arg(i / 50).arg(i), u"class Model%1 {}\n"_s.arg(i)});
    return files;
}

// Changes a file behind the store's back, with plain file access. The return type has to be void,
// as ASSERT_TRUE returns from the function it stands in without a value. The QFile closes and
// flushes when the function returns, so the caller's next line already finds the text on disk.
void appendTo(const QString &root, const QString &path, const QByteArray &text)
{
    QFile file(root + u'/' + path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(text);
}

// One file to change from outside. The path is relative to the project root and should be one
// bigProject() holds: appendTo() would create a file that isn't there, and the count of 1,500
// would no longer hold.
struct OutsideEdit {
    const char *name;
    QString path;
};

// Serves both kinds of test: the TEST_P ones run once for each OutsideEdit, while the TEST_F ones
// below have no parameter and must not call GetParam().
class BackupSendsTheDisk : public WorkspaceServiceTest, public ::testing::WithParamInterface<OutsideEdit>
{
protected:
    // Gives the service's text of a file, or a marker if it has none. The marker keeps a file that
    // is gone apart from one that is there but empty, which the removal test needs.
    QString cloudText(const QString &path)
    {
        for (const StoredFile &file : cloudFiles()) {
            if (file.path == path)
                return file.content;
        }
        return u"<missing>"_s;
    }

    // Decoded from UTF-8 so that it compares directly with cloudText().
    QString diskText(const QString &path) const { return QString::fromUtf8(fileContent(root, path)); }
};

} // namespace

// The outside change is made to one file and the typing to another. No backup is asked for: the
// edit alone has to set one off, and that backup must carry both.
TEST_P(BackupSendsTheDisk, AnEditOfAnotherFileCarriesTheOutsideChange)
{
    const QString path = GetParam().path;
    setCloudFiles(bigProject());
    auto store = openStore();
    ASSERT_EQ(store->files().size(), kGeneratedFiles + 4);

    // Before the edit, so that the change is already on disk when the edit's backup goes out.
    appendTo(root, path, "// outside\n");
    // updateSelected() writes to the selected file, so the selection has to come first.
    store->setSelectedPath(kEdited);
    store->updateSelected(u"void main() { run(); }\n"_s);
    ASSERT_TRUE(waitUntil([&] { return !store->isDirty(); }, kBigProjectBound)) << store->status().toStdString();
    // Equality alone is not enough. Had the store written its older text over the file, disk and
    // service would agree and the outside line would be lost on both; the next check catches that.
    EXPECT_EQ(cloudText(path), diskText(path));
    EXPECT_TRUE(cloudText(path).endsWith(u"// outside\n"_s));
    EXPECT_EQ(cloudText(kEdited), u"void main() { run(); }\n"_s);
    EXPECT_TRUE(store->status().startsWith(u"Cloud backup · 1500 files"_s)) << store->status().toStdString();
}

TEST_P(BackupSendsTheDisk, ReopeningSendsWhatChangedWhileTheProjectWasClosed)
{
    const QString path = GetParam().path;
    setCloudFiles(bigProject());
    auto store = openStore();
    // A backup went out, and the project was closed.
    ASSERT_TRUE(awaitTask(store->backupToCloud(), kBigProjectBound));
    // The store is destroyed before the disk changes, so no open project can notice the change;
    // only the reopened one can find it.
    store.reset();
    // Forgets the uploads made so far. From here count(kUpload) speaks only for what the reopened
    // project sends.
    standIn().clearRequests();

    appendTo(root, path, "// while closed\n");
    // Changed after the backup the checkout record knows, which keeps whole seconds.
    QFile changed(root + u'/' + path);
    // ReadWrite keeps the text just appended, where WriteOnly alone would truncate the file. The
    // file must be open for setFileTime(), and the time is set after the append because writing
    // would move it again.
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    // A backup at 12:00:03.2 and an append at 12:00:03.7 both come out as 12:00:03 in whole
    // seconds, and the change would look already sent. Five seconds ahead puts it clearly later
    // without making the test sleep.
    ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    changed.close();

    auto reopened = openStore();
    // Both halves are needed: a store that has not yet looked at the disk may not be dirty either,
    // so an upload must have been seen, and the end of isDirty() then tells that the work is
    // through.
    ASSERT_TRUE(waitUntil([&] { return count(kUpload) > 0 && !reopened->isDirty(); }, kBigProjectBound))
        << reopened->status().toStdString();
    EXPECT_EQ(cloudText(path), diskText(path));
    EXPECT_TRUE(cloudText(path).endsWith(u"// while closed\n"_s));
}

// One file over the bound of memory and two small ones. kEdited cannot be a case: the first test
// replaces its whole text from the editor and expects exactly that text at the service, so no
// outside line could be at its end.
INSTANTIATE_TEST_SUITE_P(Files, BackupSendsTheDisk,
                         ::testing::Values(OutsideEdit{"TableOverTheBoundsOfMemory", kBigTable},
                                           OutsideEdit{"Notes", u"notes.txt"_s},
                                           OutsideEdit{"Pubspec", u"pubspec.yaml"_s}),
                         CaseName());

// The counterpart of the test above: the same steps without a change on disk, so an upload there
// is owed to the change and not to the reopening.
TEST_F(BackupSendsTheDisk, ReopeningWithNothingChangedSendsNothing)
{
    setCloudFiles(bigProject());
    auto store = openStore();
    ASSERT_TRUE(awaitTask(store->backupToCloud(), kBigProjectBound));
    store.reset();
    standIn().clearRequests();
    auto reopened = openStore();
    // Here the wait running out is the success, so a passing run spends the full 300 ms. A longer
    // bound would slow the test, a shorter one could miss a late upload.
    EXPECT_FALSE(waitUntil([this] { return count(kUpload) > 0; }, 300ms));
    EXPECT_FALSE(reopened->isDirty());
}

// One pass over the disk has to find a changed file, a new one and a removed one, and the backup
// that follows has to carry all three.
TEST_F(BackupSendsTheDisk, TheWindowComingBackTakesInWhatTheTerminalChanged)
{
    setCloudFiles(bigProject());
    auto store = openStore();
    store->setSelectedPath(u"notes.txt"_s);
    appendTo(root, u"notes.txt"_s, "more\n");
    putFile(root, u"lib/ui/button.dart"_s, "class Button {}\n");
    QFile::remove(root + u"/lib/generated/part_0/model_0.dart"_s);

    awaitTask(store->readBackDisk());
    EXPECT_EQ(store->selectedContent(), u"notes\nmore\n"_s);
    // indexOfPath() is negative for a path not in the list: the new file must be found and the
    // removed one must not.
    EXPECT_GE(indexOfPath(store->files(), u"lib/ui/button.dart"_s), 0);
    EXPECT_LT(indexOfPath(store->files(), u"lib/generated/part_0/model_0.dart"_s), 0);
    // The two taken in are notes.txt and button.dart. The removed file is not counted with them
    // but named in a part of its own.
    EXPECT_TRUE(store->status().contains(u"took in 2 file(s) changed on disk"_s)) << store->status().toStdString();
    EXPECT_TRUE(store->status().contains(u"1 file(s) removed on disk: lib/generated/part_0/model_0.dart"_s));
    ASSERT_TRUE(waitUntil([&] { return !store->isDirty(); }, kBigProjectBound));
    EXPECT_EQ(cloudText(u"notes.txt"_s), u"notes\nmore\n"_s);
    EXPECT_EQ(cloudText(u"lib/ui/button.dart"_s), u"class Button {}\n"_s);
    EXPECT_EQ(cloudText(u"lib/generated/part_0/model_0.dart"_s), u"<missing>"_s);
}

// Neither readBackDisk() nor a backup is called here: the store has to notice the append by itself
// and then send it. notes.txt lies at the top of the project, so the folder watched is the root.
TEST_F(BackupSendsTheDisk, TheOpenFilesFolderIsWatched)
{
    setCloudFiles(bigProject());
    auto store = openStore();
    store->setSelectedPath(u"notes.txt"_s);
    appendTo(root, u"notes.txt"_s, "from the terminal\n");
    EXPECT_TRUE(waitUntil([&] { return store->selectedContent() == u"notes\nfrom the terminal\n"_s; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return cloudText(u"notes.txt"_s) == u"notes\nfrom the terminal\n"_s; }, 30s));
}

namespace {

// What a tool does to the folder that took a file's place, once memory took that folder in.
struct FolderAfterTheSwap {
    const char *name;
    std::function<void(const QString &root)> change;
    // Must be in sorted order, as the same list is compared with the store's files and with the
    // sorted paths at the service.
    QStringList onDisk; // the project's files after it
};

const QString kSwapped = u"lib/src/x.dart"_s;

class FileMadeAFolder : public WorkspaceServiceTest, public ::testing::WithParamInterface<FolderAfterTheSwap>
{
};

} // namespace

TEST_P(FileMadeAFolder, MemoryAndTheServiceFollowWhatTheFolderBecomes)
{
    setCloudFiles({{u"pubspec.yaml"_s, u"name: app\n"_s}, {kSwapped, u"int x() => 1;\n"_s}});
    auto store = openStore();
    // The file has to go first, since no folder can be made under a name a file still holds.
    ASSERT_TRUE(QFile::remove(root + u'/' + kSwapped));
    putFile(root, kSwapped + u"/inside.txt"_s, "inside\n");
    awaitTask(store->readBackDisk());
    // The starting point of every case: the store has dropped the file and holds the one inside
    // the folder. If this fails, the second change would prove nothing, so the test stops.
    ASSERT_EQ(pathsOf(store->files()), (QStringList{kSwapped + u"/inside.txt"_s, u"pubspec.yaml"_s}));

    GetParam().change(root);
    awaitTask(store->readBackDisk());
    EXPECT_EQ(pathsOf(store->files()), GetParam().onDisk);
    ASSERT_TRUE(waitUntil([&] { return !store->isDirty(); }, 10s)) << store->status().toStdString();
    // The order in which the service lists its files is not what is tested, so the paths are
    // sorted before they are compared.
    QStringList atService;
    for (const StoredFile &file : cloudFiles())
        atService.append(file.path);
    atService.sort();
    EXPECT_EQ(atService, GetParam().onDisk);
}

// Removing the folder leaves lib/src empty, and an empty folder adds no path, so only the pubspec
// remains. The last case replaces a folder two levels up, so the path held in memory then lies
// below a file.
INSTANTIATE_TEST_SUITE_P(Changes, FileMadeAFolder,
                         ::testing::Values(FolderAfterTheSwap{"RemovedAgain",
                                                              [](const QString &root) {
                                                                  QDir(root + u'/' + kSwapped).removeRecursively();
                                                              },
                                                              {u"pubspec.yaml"_s}},
                                           FolderAfterTheSwap{"AFileAgain",
                                                              [](const QString &root) {
                                                                  QDir(root + u'/' + kSwapped).removeRecursively();
                                                                  putFile(root, kSwapped, "int x() => 2;\n");
                                                              },
                                                              {kSwapped, u"pubspec.yaml"_s}},
                                           FolderAfterTheSwap{"AFileInPlaceOfAFolderAboveIt",
                                                              [](const QString &root) {
                                                                  QDir(root + u"/lib"_s).removeRecursively();
                                                                  putFile(root, u"lib"_s, "a file\n");
                                                              },
                                                              {u"lib"_s, u"pubspec.yaml"_s}}),
                         CaseName());
