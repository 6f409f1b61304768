// What the app moved aside or could not send stays said until the user has seen it: the notice's
// own rules, then the roads that feed it (a change made both on disk and in the editor, an
// unreadable file, a pull's move), each said until dismissed whatever status line follows.
#include "WorkspaceServiceTest.h"

#include "support/WithoutReadAll.h"
#include "workspace/files/FilesNotice.h"
#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/FilesStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::StoredFile;

namespace {

const LeftOutFile kPipe{u"notes.txt"_s, LeftOutFile::Reason::Unreadable};
const LeftOutFile kPicture{u"logo.png"_s, LeftOutFile::Reason::NotText};

TEST(FilesNoticeTest, SetAsidesOfOneFolderAreOneEntryAndEachIsSaidAsTheStatusSaidIt)
{
    FilesNotice notice;
    QSignalSpy changed(&notice, &FilesNotice::changed);
    notice.addSetAside({});
    EXPECT_EQ(changed.count(), 0) << "nothing set aside, nothing to say";

    notice.addSetAside({u".qel/backup/20261214-200111"_s, {u"app/old.tsx"_s}, {}, {}});
    notice.addSetAside({u".qel/backup/20261214-200111"_s, {u"app/old.tsx"_s, u"lib/gone.dart"_s}, {}, {}});
    notice.addSetAside({u".qel/backup/20261214-200305"_s, {}, {u"app/page.tsx"_s}, {u"locked.txt"_s}});
    EXPECT_EQ(changed.count(), 3);
    ASSERT_EQ(notice.setAside().size(), 2);
    EXPECT_EQ(notice.setAside().constFirst().moved, (QStringList{u"app/old.tsx"_s, u"lib/gone.dart"_s}));
    EXPECT_EQ(notice.lines(),
              (QStringList{u"Kept the text on disk of app/page.tsx in .qel/backup/20261214-200305"_s,
                           u"Kept where they are, as they could not be moved to .qel/backup: locked.txt"_s,
                           u"Moved 2 file(s) the service's copy lacks to .qel/backup/20261214-200111: app/old.tsx, "
                           "lib/gone.dart"_s}))
        << "the newest first";

    notice.takeBackupLeftOut({kPipe, kPicture});
    EXPECT_EQ(notice.lines().constLast(),
              u"Left out: notes.txt (unreadable), logo.png (not text) — not in the cloud backup"_s);
}

// A revert's notice names the snapshot as what lacks the files it moved, and the copies it kept of
// what a snapshot cannot hold.
TEST(FilesNoticeTest, ARevertSaysTheSnapshotLacksWhatItMovedAndNamesTheCopiesKeptBeforeIt)
{
    FilesNotice notice;
    notice.addSetAside({.backupFolder = u".qel/backup/20261214-200111"_s, .copied = {u"src/f201.ts"_s}});
    notice.addSetAside({.backupFolder = u".qel/backup/20261214-200112"_s,
                        .moved = {u"src/f004.ts"_s, u"src/f201.ts"_s},
                        .lackedBy = SetAsideFiles::LackedBy::Snapshot});
    EXPECT_EQ(notice.lines(),
              (QStringList{u"Moved 2 file(s) the snapshot lacks to .qel/backup/20261214-200112: src/f004.ts, "
                           "src/f201.ts"_s,
                           u"Kept a copy of 1 file(s) a snapshot cannot hold in .qel/backup/20261214-200111: "
                           "src/f201.ts"_s}));
}

QString backupFolder(int number)
{
    return u".qel/backup/20261215-%1"_s.arg(number, 6, 10, QChar(u'0'));
}

// A busy tool sets one file aside again and again: the notice names it once for each way it was
// set aside, where it went last, the newest first; what it keeps of the older entries goes.
TEST(FilesNoticeTest, RepeatsFoldByPathAndTheNewestComesFirst)
{
    FilesNotice notice;
    notice.addSetAside({.backupFolder = backupFolder(0), .copied = {u"README.md"_s}});
    for (int i = 1; i <= 700; ++i)
        notice.addSetAside({.backupFolder = backupFolder(i), .replaced = {u"README.md"_s}, .stayed = {u"lock.ts"_s}});
    notice.addSetAside({.backupFolder = backupFolder(701),
                        .notWritten = {{u"README.md"_s, NotWritten::Why::Link}},
                        .deleted = {u"lib"_s}});
    notice.addSetAside({.backupFolder = backupFolder(702), .deleted = {u"lib"_s, u"app"_s}});

    EXPECT_EQ(notice.lines(),
              (QStringList{u"Deleted lib, app — kept in .qel/backup/20261215-000702"_s,
                           u"Kept the text of README.md in .qel/backup/20261215-000701 (a link stands there)"_s,
                           u"Kept the text on disk of README.md in .qel/backup/20261215-000700"_s,
                           u"Kept where they are, as they could not be moved to .qel/backup: lock.ts"_s,
                           u"Kept a copy of 1 file(s) a snapshot cannot hold in .qel/backup/20261215-000000: "
                           "README.md"_s}));
    EXPECT_EQ(notice.setAside().size(), 4);
    EXPECT_EQ(FilesNoticeRecord::fromJson(FilesNoticeRecord{.setAside = notice.setAside()}.toJson()).setAside,
              notice.setAside());
}

// A file a later backup carried leaves the notice; one the user dismissed is not said again while it
// stays left out, but is once it was sent and then left out again.
TEST(FilesNoticeTest, LeftOutFilesFollowTheBackupsAndADismissedOneIsNotSaidAgainUntilItCameBack)
{
    FilesNotice notice;
    notice.takeBackupLeftOut({kPipe, kPicture});
    notice.takeBackupLeftOut({kPipe});
    EXPECT_EQ(notice.leftOut(), QList<LeftOutFile>{kPipe}) << "the picture was sent";

    notice.addSetAside({u".qel/backup/20261214-200111"_s, {u"a.ts"_s}, {}, {}});
    notice.dismiss();
    EXPECT_TRUE(notice.isEmpty());
    EXPECT_TRUE(notice.lines().isEmpty());
    QSignalSpy changed(&notice, &FilesNotice::changed);
    notice.takeBackupLeftOut({kPipe});
    EXPECT_TRUE(notice.isEmpty()) << "seen already";
    EXPECT_EQ(changed.count(), 0);

    notice.takeBackupLeftOut({});
    notice.takeBackupLeftOut({kPipe});
    EXPECT_EQ(notice.leftOut(), QList<LeftOutFile>{kPipe}) << "sent, then left out again: news";
}

// A text kept aside instead of written, and a file left as it is, each on a line of its own; a file
// left as it is that the user dismissed is said again only once a whole read found it readable.
TEST(FilesNoticeTest, TextsKeptInsteadOfWritingAndFilesLeftAsTheyAreAreSaid)
{
    FilesNotice notice;
    notice.addSetAside({.backupFolder = u".qel/backup/20261214-200111"_s,
                        .notWritten = {{u"README.md"_s, NotWritten::Why::Link}},
                        .leftAsIs = {u"secret.env"_s}});
    notice.addSetAside({.backupFolder = u".qel/backup/20261214-200111"_s,
                        .notWritten = {{u"README.md"_s, NotWritten::Why::Link}, {u"lib"_s, NotWritten::Why::Folder}}});
    EXPECT_EQ(
        notice.lines(),
        (QStringList{u"Kept the text of README.md in .qel/backup/20261214-200111 (a link stands there) · kept the "
                     "text of lib in .qel/backup/20261214-200111 (a folder stands there)"_s,
                     u"Left as it is: secret.env (cannot be read here)"_s}));

    notice.dismiss();
    notice.takeLeftAsIs({u"secret.env"_s});
    notice.addLeftAsIs({u"secret.env"_s});
    EXPECT_TRUE(notice.isEmpty()) << "seen already";
    notice.takeLeftAsIs({});
    notice.addLeftAsIs({u"secret.env"_s});
    EXPECT_EQ(notice.leftAsIs(), QStringList{u"secret.env"_s}) << "readable, then not again: news";
}

// The record keeps every kind of entry as it was said; a record another version or a broken disk
// left is read for what can be read of it.
TEST(FilesNoticeRecordTest, KeepsWhatWasSaidAndReadsWhatItCanOfABrokenRecord)
{
    FilesNoticeRecord record;
    record.setAside = {{.backupFolder = u".qel/backup/20261214-200111"_s,
                        .moved = {u"app/old.tsx"_s},
                        .replaced = {u"lib/main.dart"_s},
                        .stayed = {u"locked.txt"_s},
                        .notWritten = {{u"README.md"_s, NotWritten::Why::Link}, {u"lib"_s, NotWritten::Why::Folder}}},
                       {.backupFolder = u".qel/backup/20261214-200112"_s,
                        .moved = {u"app/gone.tsx"_s},
                        .copied = {u"web/page.tsx"_s},
                        .lackedBy = SetAsideFiles::LackedBy::Snapshot},
                       {.backupFolder = u".qel/backup/20261214-200113"_s,
                        .deleted = {u"lib"_s},
                        .deletedUnseen = {u"lib/made.dart"_s}}};
    record.leftOut = {kPipe, kPicture, {u"huge.json"_s, LeftOutFile::Reason::TooLarge}};
    record.leftAsIs = {u"secret.env"_s};
    record.keptInSnapshots = {{u"s1"_s, u"Not written to disk when the window closed"_s, {u"lib/main.dart"_s}}};
    record.dismissedLeftOut = {{u"bad\name"_s, LeftOutFile::Reason::UnsafeName}};
    record.dismissedLeftAsIs = {u"old.env"_s};
    EXPECT_EQ(FilesNoticeRecord::fromJson(record.toJson()), record);

    const FilesNoticeRecord partly = FilesNoticeRecord::fromJson(R"({
        "setAside": [7, {"backupFolder": ".qel/backup/1", "moved": ["a.ts", 3, ""]},
                     {"moved": ["nowhere.ts"]}, {"backupFolder": ".qel/backup/2"}],
        "leftOut": [{"path": "a.png", "reason": "notText"}, {"path": "b.png", "reason": "lost"}, {"reason": "tooLarge"}],
        "leftAsIs": "secret.env",
        "dismissedLeftAsIs": ["old.env", null]})");
    ASSERT_EQ(partly.setAside.size(), 1) << "an entry naming no file, or files without a folder, says nothing";
    EXPECT_EQ(partly.setAside.constFirst().backupFolder, u".qel/backup/1"_s);
    EXPECT_EQ(partly.setAside.constFirst().moved, QStringList{u"a.ts"_s});
    EXPECT_EQ(partly.leftOut, (QList<LeftOutFile>{{u"a.png"_s, LeftOutFile::Reason::NotText}}));
    EXPECT_TRUE(partly.leftAsIs.isEmpty());
    EXPECT_EQ(partly.dismissedLeftAsIs, QStringList{u"old.env"_s});

    for (const QByteArray &broken : {QByteArray(), QByteArray("{\"setAside\": [{\"backupFolder\""), QByteArray("[]")})
        EXPECT_TRUE(FilesNoticeRecord::fromJson(broken).isEmpty()) << broken.toStdString();
}

// A Flutter project at the service with a file too large to hold in memory when read from disk.
class FilesNoticeRoadTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        setCloudFiles({{u"lib/main.dart"_s, u"void main() {}\n"_s},
                       {u"app/old.tsx"_s, u"export const old = 1;\n"_s},
                       {u"pubspec.yaml"_s, u"name: app\n"_s},
                       {u"notes.txt"_s, QString(600000, u'n')}});
        store = openStore();
        ASSERT_TRUE(store->isComplete());
    }

    // The notice as the explorer shows it, in one text.
    QString said() const { return store->notice().lines().join(u'\n'); }

    std::unique_ptr<FilesStore> store;
};

TEST_F(FilesNoticeRoadTest, ASetAsideAPullsMoveAndAnUnreadableFileAreSaidUntilDismissed)
{
    // Changed on disk and in the editor: memory's text is written, the disk's kept aside.
    putFile(root, u"lib/main.dart"_s, "void main() { fromTheTerminal(); }\n");
    store->updateFile(u"lib/main.dart"_s, u"void main() { typed(); }\n"_s);
    ASSERT_TRUE(waitUntil([this] { return said().contains(u"Kept the text on disk of lib/main.dart"_s); }))
        << said().toStdString();
    ASSERT_TRUE(waitUntil([this] { return !store->isDirty(); }));

    // The service no longer has a file: the pull moves it out of the working copy.
    QList<StoredFile> cloud = cloudFiles();
    cloud.removeIf([](const StoredFile &file) { return file.path == u"app/old.tsx"_s; });
    setCloudFiles(cloud);
    awaitTask(store->load(true));
    ASSERT_FALSE(existsAt(root, u"app/old.tsx"_s)) << store->status().toStdString();
    EXPECT_TRUE(said().contains(u"the service's copy lacks"_s) && said().contains(u"app/old.tsx"_s))
        << said().toStdString();

    // Reloaded from the disk, the large file is only listed; then nothing can read it whole, the
    // superuser included.
    awaitTask(store->reloadFromLocal(true));
    ASSERT_FALSE(store->files().at(indexOfPath(store->files(), u"notes.txt"_s)).isHeld());
    ASSERT_TRUE(QFile::remove(root + u"/notes.txt"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/notes.txt"_s).constData(), 0644), 0);
    awaitTask(store->save());
    EXPECT_TRUE(store->status().startsWith(u"Partial cloud backup · "_s)) << store->status().toStdString();
    EXPECT_TRUE(store->status().contains(u"left out: notes.txt (unreadable)"_s)) << store->status().toStdString();
    EXPECT_TRUE(said().contains(u"Left out: notes.txt (unreadable) — not in the cloud backup"_s))
        << said().toStdString();

    // Later statuses come and go; the notice stays.
    store->updateFile(u"lib/main.dart"_s, u"void main() { typedAgain(); }\n"_s);
    ASSERT_TRUE(waitUntil([this] { return !store->isDirty(); }));
    EXPECT_TRUE(store->status().contains(u"cloud backup"_s, Qt::CaseInsensitive)) << store->status().toStdString();
    EXPECT_EQ(store->notice().lines().size(), 3) << said().toStdString();
    for (const QString &part : {u"lib/main.dart"_s, u"app/old.tsx"_s, u"notes.txt (unreadable)"_s})
        EXPECT_TRUE(said().contains(part)) << part.toStdString();

    store->notice().dismiss();
    EXPECT_TRUE(store->notice().isEmpty());
    store->updateFile(u"lib/main.dart"_s, u"void main() { andAgain(); }\n"_s);
    ASSERT_TRUE(waitUntil([this] { return !store->isDirty(); }));
    EXPECT_TRUE(store->status().contains(u"notes.txt (unreadable)"_s)) << "the status still says it";
    EXPECT_TRUE(store->notice().isEmpty()) << "seen, and still the same file left out";
}

// What was set aside or left out is said again after the app was quit and started again, with
// the same entries, until it is dismissed; what was dismissed is not said again for as long as it
// stays so.
TEST_F(FilesNoticeRoadTest, WhatWasSaidLastsAcrossARestartUntilDismissed)
{
    putFile(root, u"lib/main.dart"_s, "void main() { fromTheTerminal(); }\n");
    store->updateFile(u"lib/main.dart"_s, u"void main() { typed(); }\n"_s);
    ASSERT_TRUE(waitUntil([this] { return said().contains(u"Kept the text on disk of lib/main.dart"_s); }))
        << said().toStdString();
    ASSERT_TRUE(QFile::remove(root + u"/notes.txt"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/notes.txt"_s).constData(), 0644), 0);
    awaitTask(store->save());
    ASSERT_TRUE(said().contains(u"Left out: notes.txt (unreadable)"_s))
        << said().toStdString() << " / " << store->status().toStdString();
    const QList<SetAsideFiles> setAside = store->notice().setAside();
    const QStringList lines = store->notice().lines();

    // Quit without Dismiss, and started again.
    store.reset();
    store = openStore();
    EXPECT_EQ(store->notice().setAside(), setAside);
    EXPECT_EQ(store->notice().lines(), lines);
    awaitTask(store->save());
    EXPECT_EQ(store->notice().lines(), lines) << "the same backup says the same again";

    store->notice().dismiss();
    store.reset();
    store = openStore();
    EXPECT_TRUE(store->notice().isEmpty()) << said().toStdString();
    awaitTask(store->save());
    EXPECT_TRUE(store->status().contains(u"left out: notes.txt (unreadable)"_s)) << store->status().toStdString();
    EXPECT_TRUE(store->notice().isEmpty()) << "seen, and still the same file left out";
}

// A tool removes a file and puts a pipe in its place; whatever looked at the disk in between (a
// pass over it, a backup whose pass took the removal, a pass after the pipe came), the next save
// names the pipe as left out.
enum class Look { Nothing, Pass, Backup, PassAfterThePipe };

struct LookBetween {
    std::string name;
    Look look;
};

class PipeWhereAFileWas : public FilesNoticeRoadTest, public ::testing::WithParamInterface<LookBetween>
{
};

TEST_P(PipeWhereAFileWas, IsNamedLeftOutByTheNextSave)
{
    const Look look = GetParam().look;
    store->setAutosaveDelay(std::chrono::hours(1));
    ASSERT_TRUE(QFile::remove(root + u"/notes.txt"_s));
    if (look == Look::Pass)
        awaitTask(store->readBackDisk());
    if (look == Look::Backup) {
        ASSERT_TRUE(awaitTask(store->backupToCloud())) << store->status().toStdString();
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/notes.txt"_s).constData(), 0644), 0);
    if (look == Look::PassAfterThePipe)
        awaitTask(store->readBackDisk());
    awaitTask(store->save());
    EXPECT_TRUE(store->status().contains(u"left out: notes.txt (unreadable)"_s)) << store->status().toStdString();
    EXPECT_TRUE(said().contains(u"Left out: notes.txt (unreadable) — not in the cloud backup"_s))
        << said().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Looks, PipeWhereAFileWas,
                         ::testing::Values(LookBetween{"nothing", Look::Nothing}, LookBetween{"a_pass", Look::Pass},
                                           LookBetween{"a_backup", Look::Backup},
                                           LookBetween{"a_pass_after_the_pipe", Look::PassAfterThePipe}),
                         CaseName());

// A backup that leaves a file out, or sends the service's old text of one, is partial, and says so.
struct PartialBackup {
    std::string name;
    std::function<void(const QString &root)> change;
    bool byMode; // the file cannot be read only for its mode, which the superuser reads all the same
    QString said;
};

class PartialBackupTest : public WorkspaceServiceTest, public ::testing::WithParamInterface<PartialBackup>
{
};

TEST_P(PartialBackupTest, SaysPartialCloudBackupAndKeepsTheServicesText)
{
    if (GetParam().byMode && !WithoutReadAll::runsHere())
        return;
    const QList<StoredFile> project{{u"lib/main.dart"_s, u"void main() {}\n"_s},
                                    {u"pubspec.yaml"_s, u"name: app\n"_s},
                                    {u"README.md"_s, u"# App\n"_s}};
    setCloudFiles(project);
    std::unique_ptr<FilesStore> store = openStore();
    GetParam().change(root);
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(awaitTask(store->backupToCloud())) << store->status().toStdString();
    EXPECT_TRUE(store->status().startsWith(u"Partial cloud backup · "_s)) << store->status().toStdString();
    EXPECT_TRUE(store->status().contains(GetParam().said)) << store->status().toStdString();
    EXPECT_TRUE(store->notice().lines().join(u'\n').contains(GetParam().said, Qt::CaseInsensitive));
    EXPECT_EQ(cloudFiles().size(), project.size());
    for (const StoredFile &file : cloudFiles())
        EXPECT_TRUE(project.contains(file)) << file.path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    LeftBehind, PartialBackupTest,
    ::testing::Values(PartialBackup{"unreadable_changed_file",
                                    [](const QString &root) {
                                        putFile(root, u"README.md"_s, "# Changed on disk\n");
                                        ASSERT_EQ(::chmod(QFile::encodeName(root + u"/README.md"_s).constData(), 0), 0);
                                    },
                                    true, u"left as it is: README.md"_s},
                      PartialBackup{"pipe",
                                    [](const QString &root) {
                                        ASSERT_TRUE(QFile::remove(root + u"/README.md"_s));
                                        ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/README.md"_s).constData(), 0644),
                                                  0);
                                    },
                                    false, u"left out: README.md (unreadable)"_s},
                      PartialBackup{"too_large",
                                    [](const QString &root) {
                                        QFile huge(root + u"/assets/huge.json"_s);
                                        ASSERT_TRUE(QDir().mkpath(root + u"/assets"_s));
                                        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
                                        ASSERT_TRUE(huge.resize(WorkingCopy::maxTextBytes + 1));
                                    },
                                    false, u"left out: assets/huge.json (too large)"_s}),
    CaseName());

} // namespace
