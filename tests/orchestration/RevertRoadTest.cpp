// Every revert can be undone: it asks first, keeps the current files as a snapshot (and what a
// snapshot cannot hold as copies in .qel/backup), and reverting to that snapshot brings them back. Driven through the
// real workspace with the fake tools; disk, memory and the service compared.
#include "WorkspaceRoadsFixture.h"

#include "support/FileSizeLimit.h"
#include "support/TestCases.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <optional>

using namespace qel;
using namespace qel::test;

namespace {

const QString kPage = u"app/page.tsx"_s;
const QString kOriginal = u"export default function Home() { return null; }\n"_s;
const QString kEdited = u"export default function Home() { return <h1>Saved edit</h1>; }\n"_s;
const QString kRunLabel = u"Before local Next.js run"_s;

class RevertRoadTest : public WorkspaceRoadsTest
{
protected:
    // Run once (the run takes its snapshot), then edit the page and save it.
    void runThenSaveAnEdit()
    {
        setCloudFiles(kNextProject);
        open();
        files().setAutosaveDelay(20ms);
        awaitTask(orchestrator().runBuild(), 60s);
        ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s))
            << files().status().toStdString();
        ASSERT_TRUE(snapshot(kRunLabel));

        files().setSelectedPath(kPage);
        state().setEditorText(kEdited);
        awaitTask(orchestrator().saveSelected());
        ASSERT_TRUE(everywhere(kEdited));
        awaitTask(orchestrator().openHistory());
        standIn().clearRequests();
    }

    std::optional<ProjectSnapshotMeta> snapshot(const QString &label) const
    {
        for (const ProjectSnapshotMeta &listed : history().snapshots()) {
            if (listed.label == label)
                return listed;
        }
        return std::nullopt;
    }

    // The page holds the text on disk, in memory and at the service.
    ::testing::AssertionResult everywhere(const QString &text)
    {
        const QString disk = QString::fromUtf8(fileContent(root, kPage));
        const qsizetype index = indexOfPath(files().files(), kPage);
        const QString memory = index < 0 ? u"<missing>"_s : files().files().at(index).content();
        const QString service = QString::fromUtf8(atService().value(kPage, "<missing>"));
        if (disk == text && memory == text && service == text)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "disk: " << disk.toStdString() << "memory: " << memory.toStdString()
                                             << "service: " << service.toStdString();
    }

    int sent() { return count(kSnapshot) + count(kRevert); }

    // The snapshot a revert to the run's snapshot keeps first.
    std::optional<ProjectSnapshotMeta> keptBeforeRevertToTheRun() const
    {
        const std::optional<ProjectSnapshotMeta> run = snapshot(kRunLabel);
        return run ? snapshot(ProjectHistoryStore::beforeRevertLabel(*run)) : std::nullopt;
    }

    FilesStore &files() const { return workspace->files(); }
    ProjectHistoryStore &history() const { return workspace->history(); }
    WorkspaceSheets &sheets() const { return workspace->state().sheets(); }
};

} // namespace

// The road of the report: Run, edit and save, revert to the run's snapshot, then undo the revert.
TEST_F(RevertRoadTest, ARevertAsksKeepsTheCurrentFilesAndRevertingToThemBringsTheEditBack)
{
    runThenSaveAnEdit();
    if (HasFatalFailure())
        return;
    const ProjectSnapshotMeta run = *snapshot(kRunLabel);

    orchestrator().askRevert(run);
    EXPECT_EQ(sheets().revertAsked(), run);
    EXPECT_EQ(sent(), 0) << "asking sends nothing";

    awaitTask(orchestrator().confirmRevert());
    EXPECT_FALSE(sheets().revertAsked());
    const std::optional<ProjectSnapshotMeta> kept = keptBeforeRevertToTheRun();
    ASSERT_TRUE(kept) << "the saved edit is kept as a snapshot first";
    EXPECT_EQ(kept->label, u"Before revert to Before local Next.js run, "_s + SheetRules::snapshotTime(run.createdAt));
    ASSERT_EQ(requestsOf(kSnapshot).size(), 1);
    EXPECT_TRUE(requestsOf(kSnapshot).constFirst().body.contains("Saved edit"));
    EXPECT_TRUE(everywhere(kOriginal));
    EXPECT_FALSE(history().isBusy());

    standIn().clearRequests();
    orchestrator().askRevert(*kept);
    // The current files are what the run's snapshots hold, listed already: the question names the
    // newest of them, which the revert keeps them as.
    const std::optional<ProjectSnapshotMeta> keptAs = sheets().revertOutlook().keptAs;
    ASSERT_TRUE(keptAs);
    EXPECT_TRUE(keptAs->createdAt >= run.createdAt && keptAs->createdAt < kept->createdAt)
        << keptAs->label.toStdString();
    const QString question = SheetRules::revertExplanation(*kept, sheets().revertOutlook());
    EXPECT_TRUE(question.contains(u"The current files are kept: the snapshot “%1” (%2) holds them already"_s.arg(
        keptAs->label, SheetRules::snapshotLine(*keptAs))))
        << question.toStdString();
    awaitTask(orchestrator().confirmRevert());
    EXPECT_TRUE(everywhere(kEdited)) << "the revert is undone";
    EXPECT_EQ(count(kRevert), 1);
    EXPECT_EQ(count(kSnapshot), 0) << "the run's snapshot is reused";
    EXPECT_EQ(chat().lines().constLast().text, u"Reverted project to “"_s + kept->label + u"” (local + cloud)."_s);
}

TEST_F(RevertRoadTest, CancellingTheQuestionChangesNothing)
{
    runThenSaveAnEdit();
    if (HasFatalFailure())
        return;
    orchestrator().askRevert(*snapshot(kRunLabel));
    orchestrator().cancelRevert();
    EXPECT_FALSE(sheets().revertAsked());
    awaitTask(orchestrator().confirmRevert());
    EXPECT_EQ(sent(), 0);
    EXPECT_TRUE(everywhere(kEdited));
    EXPECT_FALSE(keptBeforeRevertToTheRun());
}

// When the current files cannot be kept, nothing is reverted, and the status says so.
TEST_F(RevertRoadTest, ARevertWhoseSnapshotFailsRevertsNothing)
{
    runThenSaveAnEdit();
    if (HasFatalFailure())
        return;
    standIn().enqueue(kSnapshot, standin::ScriptedReply::json(503, {{u"error"_s, u"Snapshots are paused"_s}}));
    orchestrator().askRevert(*snapshot(kRunLabel));
    awaitTask(orchestrator().confirmRevert());
    EXPECT_EQ(count(kRevert), 0);
    EXPECT_TRUE(everywhere(kEdited));
    EXPECT_EQ(history().status(),
              u"Not reverted — the current files could not be kept as a snapshot: Snapshots are paused"_s);
    EXPECT_FALSE(history().isBusy());
}

namespace {

// Closing the workspace while a revert waits for the user or for its snapshot.
struct RevertClosing {
    const char *name;
    bool snapshotOnItsWay; // else the question is still asked
};

class RevertClosingTest : public RevertRoadTest, public ::testing::WithParamInterface<RevertClosing>
{
};

} // namespace

TEST_P(RevertClosingTest, LosesNothingAndLeavesNoBusyState)
{
    runThenSaveAnEdit();
    if (HasFatalFailure())
        return;
    if (GetParam().snapshotOnItsWay)
        holdNext(kSnapshot, standin::ScriptedReply::json(200, {{u"snapshot"_s, QJsonObject{{u"id"_s, u"late"_s}}}}));
    orchestrator().askRevert(*snapshot(kRunLabel));
    std::optional<QCoro::Task<>> revert;
    if (GetParam().snapshotOnItsWay) {
        revert.emplace(orchestrator().confirmRevert());
        waitForHeldReply();
        ASSERT_TRUE(history().isBusy());
    }

    workspace.reset();
    standIn().releaseHeld();
    if (revert)
        awaitTask(std::move(*revert));
    EXPECT_FALSE(waitUntil([this] { return count(kRevert) > 0; }, 300ms)) << "nothing reverted after the close";
    EXPECT_EQ(QString::fromUtf8(fileContent(root, kPage)), kEdited);
    EXPECT_EQ(QString::fromUtf8(atService().value(kPage)), kEdited);

    open();
    EXPECT_TRUE(everywhere(kEdited));
    EXPECT_FALSE(history().isBusy());
    EXPECT_FALSE(sheets().revertAsked());
    EXPECT_TRUE(settled());
}

INSTANTIATE_TEST_SUITE_P(Waits, RevertClosingTest,
                         ::testing::Values(RevertClosing{"question_asked", false},
                                           RevertClosing{"snapshot_on_its_way", true}),
                         CaseName());

namespace {

// A project of that many files, "src/f001.ts" on, the last by path the one edited.
QList<standin::StoredFile> numberedProject(int count)
{
    QList<standin::StoredFile> files;
    for (int i = 1; i <= count; ++i)
        files.append({u"src/f%1.ts"_s.arg(i, 3, 10, QChar(u'0')), u"export const f%1 = %1;\n"_s.arg(i)});
    return files;
}

const QString kStart = u"Start"_s;

// A project the service holds, with an older snapshot of its first three files taken elsewhere;
// its last file edited, saved and backed up, and the history shown.
class RevertPastTheCapTest : public RevertRoadTest
{
protected:
    void openWithAnOlderSnapshot(const QList<standin::StoredFile> &project)
    {
        setCloudFiles(project);
        standIn().state().takeSnapshot(u"p1"_s, kStart, project.first(3));
        open();
        ASSERT_TRUE(waitUntil([this] { return settled() && !files().isDirty(); }, 30s))
            << files().status().toStdString();
        awaitTask(orchestrator().openHistory());
        ASSERT_TRUE(snapshot(kStart));
        standIn().clearRequests();
    }

    void saveAnEditOfTheLastFile(const QString &path)
    {
        files().setSelectedPath(path);
        state().setEditorText(kEdited);
        awaitTask(orchestrator().saveSelected());
        ASSERT_EQ(atService().value(path), kEdited.toUtf8());
    }

    void revertTo(const QString &label)
    {
        orchestrator().askRevert(*snapshot(label));
        awaitTask(orchestrator().confirmRevert(), kBigProjectBound);
    }

    Texts inMemory() const
    {
        Texts texts;
        for (const WorkspaceFileItem &file : files().files())
            texts.insert(file.path(), file.contentUtf8());
        return texts;
    }

    // The texts the backup folders hold of a path, oldest first.
    QList<QByteArray> keptOf(const QString &path) const
    {
        QList<QByteArray> kept;
        for (const QString &folder : backups()) {
            const QString below = u".qel/backup/"_s + folder;
            if (isFileAt(root, below + u'/' + path))
                kept.append(fileContent(root, below + u'/' + path));
        }
        return kept;
    }

    bool noticeSays(const QString &start) const
    {
        const QStringList lines = files().notice().lines();
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&start](const QString &line) { return line.startsWith(start); });
    }
};

struct CapCase {
    const char *name;
    int files;
    bool restartBetween = false; // the app quit and started between the revert and the one back
};

class RevertAtTheCapTest : public RevertPastTheCapTest, public ::testing::WithParamInterface<CapCase>
{
};

} // namespace

// At the snapshot's cap and past it: revert to an older snapshot, then revert to the snapshot that
// revert took. Every file and the saved edit are back on disk, in memory and at the service, byte
// for byte; in between, what left the project lies in .qel/backup, named.
TEST_P(RevertAtTheCapTest, RevertingAndRevertingBackBringsEveryFileAndTheEditBack)
{
    const int total = GetParam().files;
    const int past = std::max(0, total - int(ProjectHistoryStore::maxSnapshotFiles));
    const QList<standin::StoredFile> project = numberedProject(total);
    openWithAnOlderSnapshot(project);
    if (HasFatalFailure())
        return;
    const QString last = project.constLast().path;
    saveAnEditOfTheLastFile(last);
    if (HasFatalFailure())
        return;
    Texts whole = textsOf(project);
    whole.insert(last, kEdited.toUtf8());

    // The question says what a snapshot cannot hold, and how many files leave for where.
    const ProjectSnapshotMeta start = *snapshot(kStart);
    orchestrator().askRevert(start);
    const RevertOutlook asked = sheets().revertOutlook();
    EXPECT_EQ(asked.pastSnapshot, past);
    EXPECT_EQ(asked.leaving(start), total - 3);
    const QString question = SheetRules::revertExplanation(start, asked);
    EXPECT_TRUE(question.contains(u"At least %1 of the project's %2 files are not in this snapshot: they move to "
                                  ".qel/backup"_s.arg(total - 3)
                                      .arg(total)))
        << question.toStdString();
    EXPECT_EQ(question.contains(u"can be undone from History"_s), past == 0) << question.toStdString();
    awaitTask(orchestrator().confirmRevert(), kBigProjectBound);

    const Texts three = textsOf(project.first(3));
    EXPECT_EQ(onDisk(), three);
    EXPECT_EQ(atService(), three);
    EXPECT_TRUE(keptOf(last).contains(kEdited.toUtf8())) << "the edit is kept";
    EXPECT_TRUE(noticeSays(u"Moved %1 file(s) the snapshot lacks to .qel/backup/"_s.arg(total - 3)))
        << files().notice().lines().join(u'\n').toStdString();
    EXPECT_EQ(noticeSays(u"Kept a copy of %1 file(s) a snapshot cannot hold in .qel/backup/"_s.arg(past)), past > 0)
        << files().notice().lines().join(u'\n').toStdString();

    if (GetParam().restartBetween) {
        workspace.reset();
        open();
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 30s)) << files().status().toStdString();
        awaitTask(orchestrator().openHistory());
        EXPECT_EQ(onDisk(), three) << "opening again changes nothing";
    }
    const std::optional<ProjectSnapshotMeta> before = snapshot(ProjectHistoryStore::beforeRevertLabel(start));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->fileCount, std::min(total, int(ProjectHistoryStore::maxSnapshotFiles)));

    // Back: the snapshot holds all it could, and what it could not comes back from its copies.
    orchestrator().askRevert(*before);
    EXPECT_EQ(sheets().revertOutlook().comingBack, past);
    EXPECT_EQ(sheets().revertOutlook().leaving(*before), 0);
    const QString back = SheetRules::revertExplanation(*before, sheets().revertOutlook());
    EXPECT_EQ(back.contains(u"The %1 file(s) it could not hold come back from .qel/backup/"_s.arg(past)), past > 0)
        << back.toStdString();
    awaitTask(orchestrator().confirmRevert(), kBigProjectBound);
    EXPECT_EQ(onDisk(), whole);
    EXPECT_EQ(inMemory(), whole);
    EXPECT_EQ(atService(), whole);
    EXPECT_FALSE(files().isDirty());
    EXPECT_FALSE(history().isBusy());
    if (past > 0) {
        EXPECT_TRUE(sheets().historyNote().contains(u"Brought back from .qel/backup/"_s))
            << sheets().historyNote().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RevertAtTheCapTest,
                         ::testing::Values(CapCase{"at_the_cap", 200}, CapCase{"one_past_the_cap", 201},
                                           CapCase{"fifty_past_the_cap", 250},
                                           CapCase{"at_the_cap_with_a_restart", 200, true},
                                           CapCase{"fifty_past_the_cap_with_a_restart", 250, true}),
                         CaseName());

namespace {

// Copies that cannot be written before the revert: the disk fills on the last file, or no backup
// folder can be made.
struct FailingCopy {
    const char *name;
    bool backupsAreAFile; // else the disk takes no file of 64 KiB
};

class RevertCopyFailsTest : public RevertPastTheCapTest, public ::testing::WithParamInterface<FailingCopy>
{
};

} // namespace

TEST_P(RevertCopyFailsTest, NothingIsRevertedAndTheHistorySaysWhy)
{
    QList<standin::StoredFile> project = numberedProject(250);
    project.last().content = QString(100 * 1024, u'x');
    openWithAnOlderSnapshot(project);
    if (HasFatalFailure())
        return;
    if (GetParam().backupsAreAFile)
        putFile(root, u".qel/backup"_s, "not a folder");
    const Texts whole = textsOf(project);

    orchestrator().askRevert(*snapshot(kStart));
    {
        std::optional<FileSizeLimit> fullDisk;
        if (!GetParam().backupsAreAFile)
            fullDisk.emplace(64 * 1024);
        awaitTask(orchestrator().confirmRevert(), kBigProjectBound);
    }
    EXPECT_TRUE(history().status().startsWith(
        u"Not reverted — the files a snapshot cannot hold could not be copied to .qel/backup ("_s))
        << history().status().toStdString();
    EXPECT_EQ(count(kSnapshot) + count(kRevert), 0) << "nothing was sent";
    EXPECT_EQ(onDisk(), whole);
    EXPECT_EQ(inMemory(), whole);
    EXPECT_EQ(atService(), whole);
    EXPECT_FALSE(history().isBusy());
    if (!GetParam().backupsAreAFile) {
        EXPECT_TRUE(backups().isEmpty()) << "no partial copy stays";
    }
    EXPECT_TRUE(sheets().isShown(WorkspaceSheet::History)) << "the sheet stays open to say why";
}

INSTANTIATE_TEST_SUITE_P(Failures, RevertCopyFailsTest,
                         ::testing::Values(FailingCopy{"the_disk_fills", false},
                                           FailingCopy{"the_backup_folder_is_a_file", true}),
                         CaseName());

namespace {

// A project past the snapshot's cap reverted to its older snapshot: the copies of the files the
// "Before revert" snapshot could not hold lie in a backup folder its record names.
// Past the snapshot's cap by this many files less 200.
constexpr int kFiles = 254;

class RevertBackTest : public RevertPastTheCapTest
{
protected:
    void revertPastTheCap()
    {
        m_project = numberedProject(kFiles);
        openWithAnOlderSnapshot(m_project);
        if (HasFatalFailure())
            return;
        m_last = m_project.constLast().path;
        saveAnEditOfTheLastFile(m_last);
        if (HasFatalFailure())
            return;
        m_whole = textsOf(m_project);
        m_whole.insert(m_last, kEdited.toUtf8());
        m_start = *snapshot(kStart);
        revertTo(kStart);
        ASSERT_EQ(onDisk(), textsOf(m_project.first(3)));
        const std::optional<SetAsideFiles> copies =
            history().keptBeside(snapshot(ProjectHistoryStore::beforeRevertLabel(m_start))->id);
        ASSERT_TRUE(copies);
        m_copies = *copies;
        ASSERT_EQ(m_copies.copied.size(), kFiles - ProjectHistoryStore::maxSnapshotFiles);
    }

    // Every backup folder made that many days earlier, by its name, as the app dates them; the
    // records that name them follow.
    void ageBackups(int days)
    {
        const QString records[] = {root + u"/.qel/snapshot-copies.json"_s, root + u"/.qel/notice.json"_s};
        for (const QString &folder : backups()) {
            const QString stamp = folder.left(15);
            const QString older =
                QDateTime::fromString(stamp, u"yyyyMMdd-HHmmss"_s).addDays(-days).toString(u"yyyyMMdd-HHmmss"_s)
                + folder.mid(15);
            ASSERT_TRUE(QDir(root + u"/.qel/backup"_s).rename(folder, older));
            for (const QString &record : records) {
                QFile file(record);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = file.readAll().replace(folder.toUtf8(), older.toUtf8());
                file.close();
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(text);
            }
            if (m_copies.backupFolder.endsWith(folder))
                m_copies.backupFolder = u".qel/backup/"_s + older;
        }
    }

    // The window closed and the project opened again, its history shown; the disk work the
    // opening set going (the thinning of old backups) has ended.
    void reopenWithHistory()
    {
        workspace.reset();
        open();
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 30s)) << files().status().toStdString();
        const QFuture<bool> done = files().mirror().onDisk([](const WorkingCopy &) { return true; });
        ASSERT_TRUE(waitUntil([&done] { return done.isFinished(); }));
        awaitTask(orchestrator().openHistory());
    }

    void revertBack() { revertTo(ProjectHistoryStore::beforeRevertLabel(m_start)); }

    QList<standin::StoredFile> m_project;
    QString m_last;
    Texts m_whole;
    ProjectSnapshotMeta m_start;
    SetAsideFiles m_copies;
};

} // namespace

// Backup folders a month old are thinned when the project opens, but not the one a record names:
// the revert back brings every file.
TEST_F(RevertBackTest, TheCopiesARecordNamesOutliveTheThinningOfOldBackups)
{
    revertPastTheCap();
    if (HasFatalFailure())
        return;
    ageBackups(31);
    // A backup no record names, whose file the working copy holds too: what thinning takes.
    const QString thinned = u"20200101-120000"_s;
    putFile(root + u"/.qel/backup/"_s + thinned, m_project.constFirst().path, m_project.constFirst().content.toUtf8());
    reopenWithHistory();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(backups().contains(thinned)) << "the old backups were thinned";

    revertBack();
    EXPECT_EQ(onDisk(), m_whole);
    EXPECT_EQ(atService(), m_whole);
    EXPECT_EQ(chat().lines().constLast().text,
              u"Reverted project to “"_s + ProjectHistoryStore::beforeRevertLabel(m_start) + u"” (local + cloud)."_s);
}

namespace {

// What keeps some copies from coming back: they are gone, or what stands in their place leads
// outside the project.
struct LostCopies {
    const char *name;
    void (*make)(const QString &root, const QString &copies, const QStringList &copied, const QString &outside);
    qsizetype lost; // of the copies, how many cannot come back
};

const QByteArray kPrivate = "-----BEGIN PRIVATE KEY-----\n";

class RevertBackWithLostCopies : public RevertBackTest, public ::testing::WithParamInterface<LostCopies>
{
};

} // namespace

TEST_P(RevertBackWithLostCopies, SaysWhatDidNotComeBackAndReadsNothingThroughALink)
{
    revertPastTheCap();
    if (HasFatalFailure())
        return;
    const QString outside = QDir::homePath() + u"/outside"_s;
    ASSERT_TRUE(QDir().mkpath(outside));
    putFile(outside, u"id_rsa"_s, kPrivate);
    GetParam().make(root, root + u'/' + m_copies.backupFolder, m_copies.copied, outside);
    if (HasFatalFailure())
        return;

    revertBack();
    const QString said = chat().lines().constLast().text;
    EXPECT_FALSE(said.contains(u"(local + cloud)"_s)) << said.toStdString();
    EXPECT_TRUE(
        said.contains(u"%1 of the %2 file(s) the snapshot could not hold did not come back from "_s.arg(GetParam().lost)
                          .arg(m_copies.copied.size())))
        << said.toStdString();
    const Texts disk = onDisk();
    const Texts service = atService();
    for (const Texts *texts : {&disk, &service}) {
        for (auto it = texts->cbegin(); it != texts->cend(); ++it)
            EXPECT_NE(it.value(), kPrivate) << "a file outside the project came in at " << it.key().toStdString();
    }
    EXPECT_EQ(qsizetype(disk.size()), qsizetype(m_whole.size()) - GetParam().lost);
    EXPECT_EQ(service, disk);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RevertBackWithLostCopies,
    ::testing::Values(
        LostCopies{"two_removed",
                   [](const QString &, const QString &copies, const QStringList &copied, const QString &) {
                       ASSERT_TRUE(QFile::remove(copies + u'/' + copied.at(0)));
                       ASSERT_TRUE(QFile::remove(copies + u'/' + copied.at(1)));
                   },
                   2},
        LostCopies{"a_link_in_place_of_one",
                   [](const QString &, const QString &copies, const QStringList &copied, const QString &outside) {
                       ASSERT_TRUE(QFile::remove(copies + u'/' + copied.at(0)));
                       putLink(outside + u"/id_rsa"_s, copies, copied.at(0));
                   },
                   1},
        LostCopies{"a_link_in_place_of_their_folder",
                   [](const QString &, const QString &copies, const QStringList &copied, const QString &outside) {
                       const QString folder = QFileInfo(copied.at(0)).path();
                       ASSERT_TRUE(QDir(copies + u'/' + folder).removeRecursively());
                       for (const QString &path : copied)
                           putFile(outside + u"/tree"_s, QFileInfo(path).fileName(), kPrivate);
                       putLink(outside + u"/tree"_s, copies, folder);
                   },
                   kFiles - ProjectHistoryStore::maxSnapshotFiles},
        LostCopies{"the_backups_folder_a_link",
                   [](const QString &root, const QString &copies, const QStringList &copied, const QString &outside) {
                       const QString backups = root + u"/.qel/backup"_s;
                       const QString name = QFileInfo(copies).fileName();
                       for (const QString &path : copied)
                           putFile(outside + u"/backup/"_s + name, path, kPrivate);
                       ASSERT_TRUE(QDir(backups).removeRecursively());
                       putLink(outside + u"/backup"_s, root, u".qel/backup"_s);
                   },
                   kFiles - ProjectHistoryStore::maxSnapshotFiles}),
    CaseName());

// The record of where the copies are cannot be written: the revert does not go ahead, and says so.
TEST_F(RevertPastTheCapTest, ARevertWhoseCopiesCannotBeRecordedRevertsNothing)
{
    const QList<standin::StoredFile> project = numberedProject(250);
    openWithAnOlderSnapshot(project);
    if (HasFatalFailure())
        return;
    {
        const ScopedWriteFault full(
            [](const QString &path) { return path.endsWith(u"/.qel/snapshot-copies.json"_s) ? ENOSPC : 0; });
        revertTo(kStart);
    }
    EXPECT_TRUE(history().status().startsWith(u"Not reverted — where the copies of the files the snapshot cannot "
                                              u"hold are could not be recorded"_s))
        << history().status().toStdString();
    EXPECT_TRUE(history().status().contains(u"No space left on device"_s)) << history().status().toStdString();
    EXPECT_EQ(count(kRevert), 0);
    EXPECT_EQ(onDisk(), textsOf(project));
    EXPECT_EQ(atService(), textsOf(project));
    EXPECT_FALSE(history().isBusy());
}
