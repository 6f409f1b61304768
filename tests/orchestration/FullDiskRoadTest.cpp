// A full disk under the whole workspace: Run, the chat's files and the explorer's Reload keep what
// memory holds unsaved and say why, and the first Save once there is room writes it everywhere. Driven through the real
// workspace against the stand-in and the fake tools.
#include "WorkspaceRoadsFixture.h"

#include "support/SmallFileSystem.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <optional>

using namespace qel;
using namespace qel::test;

namespace {

const QString kMain = u"lib/main.dart"_s;
const QString kTyped = u"void main() { typedOnAFullDisk(); }\n"_s;

class FullDiskRoadTest : public WorkspaceRoadsTest
{
protected:
    void TearDown() override
    {
        workspace.reset();
        m_small.reset();
        WorkspaceRoadsTest::TearDown();
    }

    // The projects folder is a small file system of its own (skipped where none can be mounted).
    void mountSmallDisk()
    {
        m_small.emplace(projects);
        if (!m_small->mounted())
            GTEST_SKIP() << m_small->why().toStdString();
    }

    FilesStore &files() const { return workspace->files(); }

    // The project open, its disk filled up, and a line typed into lib/main.dart that the disk
    // refused; what the disk holds there.
    QByteArray typeOnAFullDisk()
    {
        setCloudFiles(kFlutterProject);
        open();
        files().setAutosaveDelay(0ms);
        files().setSelectedPath(kMain);
        const QByteArray original = fileContent(root, kMain);
        EXPECT_TRUE(m_small->fill());
        files().updateSelected(kTyped);
        EXPECT_TRUE(waitUntil([this] { return files().status().contains(u"No space left on device"_s); }))
            << files().status().toStdString();
        return original;
    }

    // A line typed on a full disk, and the window closed with the disk still full; false where the
    // case cannot go on (no small disk here, or the close did not end).
    bool closeOnAFullDisk()
    {
        mountSmallDisk();
        if (IsSkipped())
            return false;
        typeOnAFullDisk();
        workspace.reset();
        const bool ended = waitUntil([this] { return uploads.pendingCount() == 0; });
        EXPECT_TRUE(ended) << "what the close handed over did not end";
        return ended;
    }

    // A line typed on a full disk in a project the service has lost, and the window closed with
    // the disk still full, then room made; what the disk holds there, or nothing where the case
    // cannot go on.
    std::optional<QByteArray> closeAForgottenProjectOnAFullDisk()
    {
        mountSmallDisk();
        if (IsSkipped())
            return std::nullopt;
        const QByteArray original = typeOnAFullDisk();
        standIn().state().forgetProject(u"p1"_s);
        awaitTask(workspace->presence().check());
        EXPECT_TRUE(waitUntil([this] { return files().onlyOnDisk(); }));
        workspace.reset();
        EXPECT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
        EXPECT_TRUE(m_small->free());
        EXPECT_EQ(fileContent(root, kMain), original);
        if (HasFailure())
            return std::nullopt;
        return original;
    }

    // The text memory holds of a file; none when it holds no such file.
    std::optional<QString> heldText(const QString &path) const
    {
        const qsizetype index = indexOfPath(files().files(), path);
        return index < 0 ? std::nullopt : std::optional(files().files().at(index).content());
    }

    // Restore of the snapshot kept at close, answered yes: the typed text is back on disk and at
    // the service, and nothing is offered to restore any more, after a reopen neither.
    void restoreTheTypedText(const KeptInSnapshot &kept)
    {
        orchestrator().askRestore(kept);
        awaitTask(orchestrator().confirmRevert(), 60s);
        EXPECT_EQ(fileContent(root, kMain), kTyped.toUtf8()) << "the restore brings the typed text back";
        EXPECT_EQ(atService().value(kMain), kTyped.toUtf8());
        for (const char *after : {"the restore", "the next opening"}) {
            SCOPED_TRACE(after);
            EXPECT_TRUE(files().notice().keptInSnapshots().isEmpty()) << "no Restore is offered of what is restored";
            workspace.reset();
            open();
        }
    }

    // The app quits with the closed window's work done: what it kept only in memory for this run
    // (what snapshots kept at close, texts held) goes with it, as at a restart.
    void quitAndStartAgain()
    {
        awaitTask(uploads.finish(5s));
        uploads.takeKeptAtClose(u"p1"_s);
        uploads.takeHeldAtClose(u"p1"_s);
    }

    // Memory keeps its text of the file, unsaved with the error, and Save is on; the disk holds
    // what it held before.
    void expectUnsaved(const QByteArray &onDisk, const char *after)
    {
        SCOPED_TRACE(after);
        EXPECT_TRUE(files().isDirty());
        const ToolbarRules rules =
            ToolbarRules::make({.selectedPath = files().selectedPath(), .dirty = files().isDirty()});
        EXPECT_TRUE(rules.saveEnabled) << rules.saveOffReason.toStdString();
        EXPECT_TRUE(files().status().contains(u"No space left on device"_s)) << files().status().toStdString();
        EXPECT_EQ(fileContent(root, kMain), onDisk);
    }

    std::optional<SmallFileSystem> m_small;
};

TEST_F(FullDiskRoadTest, RunAndTheChatKeepTheTextUnsavedUntilASaveCanWriteIt)
{
    mountSmallDisk();
    if (IsSkipped())
        return;
    const QByteArray original = typeOnAFullDisk();
    EXPECT_EQ(files().selectedContent(), kTyped);
    expectUnsaved(original, "typing");

    // Run cannot put the project on disk: it stops there and says why.
    awaitTask(orchestrator().runBuild(), 60s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    EXPECT_EQ(devices().jobStatus(), u"failed"_s);
    EXPECT_TRUE(devices().jobErrors().join(u'\n').contains(u"No space left on device"_s))
        << devices().jobErrors().join(u'\n').toStdString();
    expectUnsaved(original, "Run");
    EXPECT_EQ(count(kCompile), 0) << "a full disk is no fault of the code: nothing is sent to be repaired";
    EXPECT_EQ(files().selectedContent(), kTyped) << "no repair wrote over the typed text";

    // The chat's agents write files: their texts are unsaved the same way.
    say(u"add a home page"_s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    const std::optional<QString> held = heldText(kMain);
    ASSERT_TRUE(held && heldText(u"lib/home_page.dart"_s));
    expectUnsaved(original, "the chat's files");
    EXPECT_FALSE(existsAt(root, u"lib/home_page.dart"_s));

    awaitTask(files().reloadFromLocal(true));
    EXPECT_EQ(heldText(kMain), held);
    EXPECT_TRUE(heldText(u"lib/home_page.dart"_s));
    expectUnsaved(original, "the explorer's Reload");
    EXPECT_EQ(atService().value(kMain), held->toUtf8()) << "the backup carries memory's text";

    ASSERT_TRUE(m_small->free());
    awaitTask(orchestrator().saveSelected());
    EXPECT_EQ(fileContent(root, kMain), held->toUtf8());
    EXPECT_EQ(fileContent(root, u"lib/home_page.dart"_s), heldText(u"lib/home_page.dart"_s)->toUtf8());
    EXPECT_EQ(atService().value(kMain), held->toUtf8());
    EXPECT_FALSE(files().isDirty()) << files().status().toStdString();
    EXPECT_TRUE(files().status().startsWith(u"Cloud backup · "_s)) << files().status().toStdString();
}

// The install a full disk stopped leaves nothing taken as installed, and no start of the server is
// blamed for the disk: every Run says so, and none asks for a fix.
TEST_F(FullDiskRoadTest, EveryRunOfAWebProjectOnAFullDiskSaysSoAndAsksForNoFix)
{
    mountSmallDisk();
    if (IsSkipped())
        return;
    setCloudFiles(kNextProject);
    setEnv("QEL_FAKE_NPM_INSTALL", "replay:0:npm11-install-enospc-warnings.txt");
    open(std::nullopt, u"run"_s);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_small->fill());

    for (const char *run : {"the first Run", "the second Run, npm silent"}) {
        SCOPED_TRACE(run);
        awaitTask(orchestrator().runBuild(), 60s);
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
        const QString errors = devices().jobErrors().join(u'\n');
        EXPECT_TRUE(errors.contains(u"no space left on device"_s, Qt::CaseInsensitive)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(u"Dev server exited before ready"_s)) << errors.toStdString();
        setEnv("QEL_FAKE_NPM_INSTALL", "quiet-fail");
    }
    EXPECT_EQ(count(kCompile), 0) << "a full disk is no fault of the code: nothing is sent to be repaired";
}

TEST_F(FullDiskRoadTest, ATextTheDiskStillRefusesAtCloseIsKeptInASnapshot)
{
    mountSmallDisk();
    if (IsSkipped())
        return;
    const QByteArray original = typeOnAFullDisk();

    // Closed with the disk still full; room made only once the window has gone.
    workspace.reset();
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    ASSERT_TRUE(m_small->free());
    EXPECT_EQ(fileContent(root, kMain), original);

    // Opened again, the disk's text is the project's and the next backup carries it; the typed
    // text stays in History.
    open();
    awaitTask(files().save());
    EXPECT_EQ(atService().value(kMain), original);
    const QList<standin::Snapshot> &snapshots = standIn().state().workspace(u"p1"_s).snapshots;
    const auto kept = std::find_if(snapshots.cbegin(), snapshots.cend(), [](const standin::Snapshot &snapshot) {
        return snapshot.label == DetachedUploads::refusedSnapshotLabel;
    });
    ASSERT_NE(kept, snapshots.cend());
    ASSERT_FALSE(kept->files.isEmpty());
    EXPECT_EQ(kept->files.constFirst().path, kMain) << "the refused text comes first";
    EXPECT_EQ(kept->files.constFirst().content, kTyped);
    awaitTask(workspace->history().load());
    ASSERT_FALSE(workspace->history().snapshots().isEmpty());
    EXPECT_EQ(workspace->history().snapshots().constFirst().label, DetachedUploads::refusedSnapshotLabel);

    // The notice names the snapshot, and its Restore asks for the revert to it; so it does after
    // the next opening, from the project's own record.
    const QString keptId = kept->id;
    for (const char *after : {"the first opening", "the next opening"}) {
        SCOPED_TRACE(after);
        const QList<KeptInSnapshot> named = files().notice().keptInSnapshots();
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(named.constFirst().snapshotId, keptId);
        EXPECT_EQ(named.constFirst().paths, QStringList{kMain});
        EXPECT_TRUE(files().notice().lines().join(u'\n').contains(DetachedUploads::refusedSnapshotLabel));
        orchestrator().askRestore(named.constFirst());
        EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::History));
        ASSERT_TRUE(state().sheets().revertAsked());
        EXPECT_EQ(state().sheets().revertAsked()->id, keptId);
        orchestrator().cancelRevert();
        workspace.reset();
        open();
    }
    restoreTheTypedText(files().notice().keptInSnapshots().constFirst());
}

// Opened again while the disk is still full, the window names the snapshot but cannot write the
// project's record of it; once there is room the record is written before the window goes, so the
// app's next run names it too and its Restore brings the typed text back.
TEST_F(FullDiskRoadTest, ATextKeptAtCloseIsStillNamedAfterARestartWhenTheDiskWasFullAtTheReopening)
{
    if (!closeOnAFullDisk())
        return;
    open();
    ASSERT_EQ(files().notice().keptInSnapshots().size(), 1);
    EXPECT_FALSE(existsAt(root, QString(LocalProjectMirror::noticeRelativePath))) << "the full disk took no record";

    // Room made, then the window closes: the next one has only the project's record to go by, as
    // after a restart.
    ASSERT_TRUE(m_small->free());
    workspace.reset();
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    open();
    const QList<KeptInSnapshot> named = files().notice().keptInSnapshots();
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.constFirst().paths, QStringList{kMain});
    restoreTheTypedText(named.constFirst());
}

// Closed on a full disk, room made, and the app quits before the project opens again: the snapshot
// is in the project's record, which is all its next run goes by.
TEST_F(FullDiskRoadTest, ATextKeptAtCloseIsInTheProjectsRecordWhenTheAppQuitsOnceThereIsRoom)
{
    if (!closeOnAFullDisk())
        return;
    const QString recordPath = root + u'/' + LocalProjectMirror::noticeRelativePath;
    EXPECT_TRUE(FilesNoticeRecord::read(recordPath).keptInSnapshots.isEmpty()) << "the full disk took no record";

    ASSERT_TRUE(m_small->free());
    awaitTask(uploads.finish(5s));
    const QList<KeptInSnapshot> recorded = FilesNoticeRecord::read(recordPath).keptInSnapshots;
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.constFirst().label, DetachedUploads::refusedSnapshotLabel);
    EXPECT_EQ(recorded.constFirst().paths, QStringList{kMain});
}

// With the service gone no snapshot can keep it: the app holds it and the next opening takes it
// back, unsaved and said, with what the disk held there copied aside.
TEST_F(FullDiskRoadTest, ATextTheDiskRefusesAtCloseInAProjectTheServiceLostComesBackOnOpening)
{
    const std::optional<QByteArray> original = closeAForgottenProjectOnAFullDisk();
    if (!original)
        return;

    open();
    ASSERT_TRUE(waitUntil([this] { return fileContent(root, kMain) == kTyped.toUtf8(); }))
        << fileContent(root, kMain).toStdString();
    EXPECT_EQ(heldText(kMain), kTyped);
    EXPECT_TRUE(files().isDirty());
    EXPECT_TRUE(files().status().contains(kMain)) << files().status().toStdString();
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(fileContent(root + u"/.qel/backup/"_s + backups.constFirst(), kMain), *original);
}

// The app quits before the project opens again: the text it alone held goes to the project's
// backup folder, and the next opening names it there.
TEST_F(FullDiskRoadTest, ATextHeldAtCloseInAProjectTheServiceLostIsKeptOnDiskWhenTheAppQuits)
{
    const std::optional<QByteArray> original = closeAForgottenProjectOnAFullDisk();
    if (!original)
        return;

    awaitTask(uploads.finish(5s));
    EXPECT_TRUE(uploads.takeHeldAtClose(u"p1"_s).isEmpty()) << "nothing is left to this run of the app";
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    const QString folder = u".qel/backup/"_s + backups.constFirst();
    EXPECT_EQ(fileContent(root + u'/' + folder, kMain), kTyped.toUtf8());

    open();
    EXPECT_EQ(fileContent(root, kMain), *original) << "the disk's own text opens";
    const QString notice = files().notice().lines().join(u'\n');
    EXPECT_TRUE(notice.contains(kMain) && notice.contains(folder)) << notice.toStdString();
}

TEST_F(FullDiskRoadTest, ATextWrittenAtCloseTakesNoSnapshot)
{
    mountSmallDisk();
    if (IsSkipped())
        return;
    typeOnAFullDisk();

    // Room made before the window closes: its last write puts the text on disk.
    ASSERT_TRUE(m_small->free());
    workspace.reset();
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_EQ(fileContent(root, kMain), kTyped.toUtf8());
    EXPECT_TRUE(standIn().state().workspace(u"p1"_s).snapshots.isEmpty());
}

// A revert that fills the disk part-way: what it could not write stays unsaved, nothing older goes
// to the service, not even after the window closed and the project opened again, and the first
// Save once there is room finishes it.
TEST_F(FullDiskRoadTest, ARevertTheDiskStopsPartWayIsFinishedBySaveEvenAfterAReopen)
{
    mountSmallDisk();
    if (IsSkipped())
        return;
    // Twenty files the revert makes 40 KiB each: more than the small disk holds beside a filler.
    QList<standin::StoredFile> before;
    QList<WorkspaceFileItem> reverted;
    for (int i = 0; i < 20; ++i) {
        const QString path = u"lib/part_%1.dart"_s.arg(i, 2, 10, QChar(u'0'));
        before.append({path, u"// before %1\n"_s.arg(i)});
        reverted.append(WorkspaceFileItem(path, u"// reverted %1\n"_s.arg(i) + QString(40 * 1024, u'x')));
    }
    setCloudFiles(before);
    open();
    files().setAutosaveDelay(1h);
    ASSERT_TRUE(awaitTask(workspace->history().createSnapshot(u"Larger"_s, reverted)));
    const ProjectSnapshotMeta larger = workspace->history().snapshots().constFirst();
    putFile(projects, u"filler"_s, QByteArray(400 * 1024, 'f'));
    const qsizetype sentBefore = standIn().requests().size();

    state().sheets().setShown(WorkspaceSheet::History, true);
    orchestrator().askRevert(larger);
    awaitTask(orchestrator().confirmRevert(), 60s);
    QStringList leftBefore;
    for (const standin::StoredFile &file : before) {
        if (fileContent(root, file.path) == file.content.toUtf8())
            leftBefore.append(file.path);
    }
    ASSERT_FALSE(leftBefore.isEmpty()) << "the disk took the whole revert";
    ASSERT_LT(leftBefore.size(), before.size()) << "the disk took none of the revert";
    EXPECT_TRUE(files().isDirty());
    EXPECT_TRUE(files().status().contains(u"No space left on device"_s)) << files().status().toStdString();
    EXPECT_TRUE(files().status().contains(u"%1 file(s) not saved on disk"_s.arg(leftBefore.size())))
        << files().status().toStdString();
    EXPECT_EQ(chat().lines().constLast().text,
              u"Reverted project to “"_s + larger.label + u"” in the cloud only. "_s + files().status())
        << "the chat does not say the disk holds it";

    // Closed with the disk still full; room made once the window has gone.
    workspace.reset();
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    ASSERT_TRUE(QFile::remove(projects + u"/filler"_s));
    open();
    files().setAutosaveDelay(1h);
    awaitTask(files().save(), 60s);
    EXPECT_FALSE(files().isDirty()) << files().status().toStdString();
    for (const WorkspaceFileItem &file : reverted) {
        EXPECT_EQ(fileContent(root, file.path()), file.contentUtf8()) << file.path().toStdString();
        EXPECT_EQ(atService().value(file.path()), file.contentUtf8()) << file.path().toStdString();
    }
    for (qsizetype i = sentBefore; i < standIn().requests().size(); ++i) {
        const standin::RecordedRequest &request = standIn().requests().at(i);
        if (request.method != "PUT")
            continue;
        for (const QJsonValue &record : request.json.value("files"_L1).toArray())
            EXPECT_FALSE(record.toObject().value("content"_L1).toString().startsWith(u"// before"_s))
                << "an older text went to the service: " << record.toObject().value("path"_L1).toString().toStdString();
    }
}

// Quit while the disk is still full: neither the notice nor any other record could be written, so
// after a restart the project's opening finds the snapshot the close took in the service's history.
// The notice names it, in view, before any backup sends the disk's older text, and its Restore
// brings the typed text back.
TEST_F(FullDiskRoadTest, AQuitOnAFullDiskLeavesTheCloseSnapshotNamedAfterARestart)
{
    if (!closeOnAFullDisk())
        return;
    quitAndStartAgain();
    EXPECT_FALSE(existsAt(root, QString(LocalProjectMirror::noticeRelativePath))) << "the full disk took no record";
    ASSERT_TRUE(m_small->free());
    const QList<standin::Snapshot> &snapshots = standIn().state().workspace(u"p1"_s).snapshots;
    ASSERT_FALSE(snapshots.isEmpty());
    ASSERT_EQ(snapshots.constFirst().label, DetachedUploads::refusedSnapshotLabel);
    const QString keptId = snapshots.constFirst().id;

    const qsizetype sentBefore = standIn().requests().size();
    startOpening();
    auto namedAt = std::make_shared<std::optional<qsizetype>>();
    QObject::connect(&files().notice(), &FilesNotice::changed, &files(), [this, namedAt] {
        if (!*namedAt && !files().notice().keptInSnapshots().isEmpty())
            *namedAt = standIn().requests().size();
    });
    ASSERT_TRUE(waitUntil([this] { return orchestrator().isPolling(); }, 30s));
    const QList<KeptInSnapshot> named = files().notice().keptInSnapshots();
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.constFirst().snapshotId, keptId);
    EXPECT_TRUE(files().notice().lines().join(u'\n').contains(DetachedUploads::refusedSnapshotLabel));
    EXPECT_TRUE(state().layout().isRailSelected(SideRail::Explorer)) << "the explorer's notice is in view";
    ASSERT_TRUE(namedAt->has_value());
    for (qsizetype i = sentBefore; i < **namedAt; ++i)
        EXPECT_NE(standIn().requests().at(i).method, "PUT") << "a backup went out before the notice named the snapshot";

    restoreTheTypedText(named.constFirst());
}

namespace {

// A revert on a disk with this much room: none for the record that the revert is under way, or
// room for a small record but none for the record of every file it replaces.
struct RecordRoom {
    const char *name;
    qint64 leaving;
};

class RevertOnADiskTooFullForItsRecord : public FullDiskRoadTest, public ::testing::WithParamInterface<RecordRoom>
{
};

} // namespace

// Nothing of a revert goes ahead unrecorded: a disk without room for the record of every file it
// replaces refuses it before the service's copy or the disk changes, and says why.
TEST_P(RevertOnADiskTooFullForItsRecord, IsRefusedBeforeAnythingChanges)
{
    m_small.emplace(projects, u"4m"_s);
    if (!m_small->mounted())
        GTEST_SKIP() << m_small->why().toStdString();
    QList<standin::StoredFile> before;
    QList<WorkspaceFileItem> reverted;
    for (int i = 0; i < 190; ++i) {
        const QString path = u"lib/part_%1.dart"_s.arg(i, 3, 10, QChar(u'0'));
        before.append({path, u"// before %1\n"_s.arg(i).leftJustified(100, u'-')});
        reverted.append(WorkspaceFileItem(path, u"// reverted %1\n"_s.arg(i) + QString(9 * 1024, u'x')));
    }
    setCloudFiles(before);
    open();
    files().setAutosaveDelay(1h);
    ASSERT_TRUE(awaitTask(workspace->history().createSnapshot(u"Larger"_s, reverted)));
    const ProjectSnapshotMeta larger = workspace->history().snapshots().constFirst();
    const Texts disk = onDisk();

    state().sheets().setShown(WorkspaceSheet::History, true);
    orchestrator().askRevert(larger);
    ASSERT_TRUE(m_small->fill(GetParam().leaving));
    awaitTask(orchestrator().confirmRevert(), 60s);
    EXPECT_EQ(onDisk(), disk) << "nothing of the revert reached the disk unrecorded";
    EXPECT_EQ(count(kRevert), 0);
    EXPECT_TRUE(workspace->history().status().startsWith(u"Not reverted — the record that lets a revert"_s))
        << workspace->history().status().toStdString();
    EXPECT_TRUE(workspace->history().status().contains(u"No space left on device"_s));
    EXPECT_EQ(atService(), textsOf(before));
    EXPECT_FALSE(files().isDirty());
}

INSTANTIATE_TEST_SUITE_P(Room, RevertOnADiskTooFullForItsRecord,
                         ::testing::Values(RecordRoom{"none_at_all", 0},
                                           RecordRoom{"for_a_small_record_only", 16 * 1024}),
                         CaseName());

// More texts refused at close than a snapshot holds: the snapshot keeps what it can, the notice
// names only those, and the rest come back in the project's next window, unsaved.
TEST_F(FullDiskRoadTest, EveryTextRefusedAtClosePastTheSnapshotsCapIsKept)
{
    QList<standin::StoredFile> project{{u"pubspec.yaml"_s, u"name: app\n"_s}};
    for (int i = 0; i < 205; ++i)
        project.append({u"lib/f%1.dart"_s.arg(i, 3, 10, QChar(u'0')), u"int f%1() => %1;\n"_s.arg(i)});
    setCloudFiles(project);
    open();
    files().setAutosaveDelay(1h);
    Texts typed;
    {
        const QString below = root + u'/';
        const ScopedWriteFault full([below](const QString &path) {
            return path.startsWith(below) && !path.startsWith(below + u".qel/"_s) ? ENOSPC : 0;
        });
        for (const standin::StoredFile &file : std::as_const(project)) {
            if (!file.path.startsWith(u"lib/"_s))
                continue;
            const QString text = u"int typed() => 0; // "_s + file.path + u'\n';
            files().updateFile(file.path, text);
            typed.insert(file.path, text.toUtf8());
        }
        ASSERT_TRUE(waitUntil([this] { return files().status().contains(u"No space left on device"_s); }))
            << files().status().toStdString();
        workspace.reset();
        ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, 60s));
    }

    open();
    const QList<KeptInSnapshot> named = files().notice().keptInSnapshots();
    ASSERT_EQ(named.size(), 1);
    const qsizetype inSnapshot = named.constFirst().paths.size();
    EXPECT_EQ(inSnapshot, ProjectHistoryStore::maxSnapshotFiles);
    QStringList comeBack;
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        if (!named.constFirst().paths.contains(it.key()))
            comeBack.append(it.key());
    }
    ASSERT_EQ(comeBack.size(), typed.size() - inSnapshot);
    for (const QString &path : std::as_const(comeBack)) {
        const std::optional<QString> held = heldText(path);
        EXPECT_TRUE(held && held->toUtf8() == typed.value(path)) << path.toStdString() << " is let go";
    }
    EXPECT_TRUE(files().isDirty());
    const standin::Snapshot &kept = standIn().state().workspace(u"p1"_s).snapshots.constFirst();
    for (const QString &path : named.constFirst().paths) {
        const auto there = std::find_if(kept.files.cbegin(), kept.files.cend(),
                                        [&path](const standin::StoredFile &file) { return file.path == path; });
        EXPECT_TRUE(there != kept.files.cend() && there->content.toUtf8() == typed.value(path))
            << "the notice names " << path.toStdString() << ", which the snapshot does not keep";
    }
}

} // namespace
