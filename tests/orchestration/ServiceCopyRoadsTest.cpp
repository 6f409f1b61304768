// The service holds what the user chose: a revert reaches the disk, "synced" follows an upload
// that carried the change, and no build holds edits back. Driven through the real workspace, the
// stand-in and the fake tools; disk and service compared byte for byte.
#include "WorkspaceRoadsFixture.h"

#include "support/TestCases.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;
using standin::StoredFile;

namespace {

class ServiceCopyRoadsTest : public WorkspaceRoadsTest
{
protected:
    QString cloudText(const QString &path) { return QString::fromUtf8(atService().value(path, "<missing>")); }

    // The text the last upload carried for a path.
    QString lastSentText(const QString &path)
    {
        const QList<standin::RecordedRequest> uploads = requestsOf(kUpload);
        if (uploads.isEmpty())
            return u"<nothing sent>"_s;
        for (const QJsonValue &record : uploads.constLast().json.value("files"_L1).toArray()) {
            if (record.toObject().value("path"_L1).toString() == path)
                return record.toObject().value("content"_L1).toString();
        }
        return u"<missing>"_s;
    }

    FilesStore &files() const { return workspace->files(); }
};

// The road of the report: a chat adds Dart screens to a Next.js project, a tool leaves a lock file,
// and the user reverts to the snapshot from before. The service's copy and the working copy both
// become the snapshot; what left the disk is kept in the working copy's backup and named in the
// sheet; the next edit's backup brings none of it back.
TEST_F(ServiceCopyRoadsTest, ARevertAfterAChatAddedFilesLeavesTheSnapshotOnDiskAndAtTheService)
{
    setCloudFiles(kNextProject);
    flutterCalls({});
    open();
    const QString label = u"Before local Next.js run"_s;
    const QString snapshotId = standIn().state().takeSnapshot(u"p1"_s, label, kNextProject).id;
    awaitTask(workspace->history().load());
    say(u"add a home page"_s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
    ASSERT_TRUE(atService().contains(u"lib/home_page.dart"_s));
    const QByteArray homePage = fileContent(root, u"lib/home_page.dart"_s);
    // What local tools leave: a lock file (text, so a backup carries it) and an image (not text).
    const QByteArray image("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12);
    putFile(root, u"package-lock.json"_s, "{\"lockfileVersion\": 3}\n");
    putFile(root, u"public/logo.png"_s, image);
    awaitTask(files().reloadFromLocal(true));
    ASSERT_TRUE(atService().contains(u"package-lock.json"_s));

    // The build may have left the deploy sheet open: one sheet shows at a time.
    for (const WorkspaceSheet sheet : allWorkspaceSheets)
        state().sheets().setShown(sheet, false);
    state().sheets().setShown(WorkspaceSheet::History, true);
    awaitTask(orchestrator().revertToSnapshot(snapshotId, label));

    EXPECT_EQ(atService(), textsOf(kNextProject));
    Texts expectedOnDisk = textsOf(kNextProject);
    expectedOnDisk.insert(u"public/logo.png"_s, image); // no backup could carry it
    EXPECT_EQ(onDisk(), expectedOnDisk);
    EXPECT_FALSE(existsAt(root, u"lib"_s)) << "the folders the revert emptied go too";
    ASSERT_EQ(backups().size(), 1);
    const QString kept = root + u"/.qel/backup/"_s + backups().constFirst();
    EXPECT_EQ(fileContent(kept, u"lib/home_page.dart"_s), homePage);
    EXPECT_EQ(fileContent(kept, u"package-lock.json"_s), "{\"lockfileVersion\": 3}\n");
    EXPECT_TRUE(isFileAt(kept, u"lib/main.dart"_s));
    EXPECT_TRUE(isFileAt(kept, u"pubspec.yaml"_s));

    // The sheet stays open to say what left the disk and where it is kept.
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::History));
    const QString note = state().sheets().historyNote();
    EXPECT_TRUE(note.contains(u".qel/backup/"_s + backups().constFirst())) << note.toStdString();
    for (const QString &path : {u"lib/home_page.dart"_s, u"package-lock.json"_s, u"pubspec.yaml"_s})
        EXPECT_TRUE(note.contains(path)) << note.toStdString();
    EXPECT_EQ(chat().lines().constLast().text, u"Reverted project to “"_s + label + u"” (local + cloud)."_s);
    state().sheets().setShown(WorkspaceSheet::History, false);
    EXPECT_TRUE(state().sheets().historyNote().isEmpty());

    files().setAutosaveDelay(20ms);
    files().setSelectedPath(u"app/page.tsx"_s);
    const QString edited = u"export default function Home() { return <p>edited</p>; }\n"_s;
    files().updateSelected(edited);
    ASSERT_TRUE(waitUntil([&] { return !files().isDirty() && cloudText(u"app/page.tsx"_s) == edited; }));
    Texts expected = textsOf(kNextProject);
    expected.insert(u"app/page.tsx"_s, edited.toUtf8());
    EXPECT_EQ(atService(), expected);
    expectedOnDisk.insert(u"app/page.tsx"_s, edited.toUtf8());
    EXPECT_EQ(onDisk(), expectedOnDisk);
}

// A revert whose files do not come leaves memory as it was; nothing goes out that would undo the
// revert at the service, until the files come.
TEST_F(ServiceCopyRoadsTest, ARevertWhoseFilesDoNotComeSendsNothingUntilTheyDo)
{
    setCloudFiles(kFlutterProject);
    open();
    const QList<StoredFile> before{{u"pubspec.yaml"_s, u"name: app\n"_s}};
    const QString snapshotId = standIn().state().takeSnapshot(u"p1"_s, u"One file"_s, before).id;
    files().setAutosaveDelay(20ms);
    standIn().enqueue(kDownload, ScriptedReply::raw(502, "<html>Bad gateway</html>"));
    awaitTask(orchestrator().revertToSnapshot(snapshotId, u"One file"_s));
    EXPECT_EQ(atService(), textsOf(before));
    EXPECT_FALSE(files().isComplete());
    EXPECT_TRUE(files().needsRetry());

    files().setSelectedPath(u"lib/main.dart"_s);
    files().updateSelected(u"void main() { typed(); }\n"_s);
    EXPECT_FALSE(waitUntil([this] { return count(kUpload) > 0; }, 300ms)) << "the old files went out";
    EXPECT_EQ(atService(), textsOf(before));

    awaitTask(files().retry());
    EXPECT_TRUE(files().isComplete());
    // The file typed into since stands; the file the service's copy lacks leaves the disk.
    ASSERT_TRUE(waitUntil([this] { return !files().isDirty(); }));
    Texts expected = textsOf(before);
    expected.insert(u"lib/main.dart"_s, "void main() { typed(); }\n");
    EXPECT_EQ(atService(), expected);
    EXPECT_EQ(onDisk(), expected);
}

// A file too large to hold, rewritten on disk by a local tool and imported each time: every
// import sends the disk's text, and "Synced" is said only once the upload carrying it is back.
// The uploads' replies are held, so what they carried is read from the requests.
struct LargeImport {
    std::string name;
    bool openedBetween; // the file is chosen in the editor after the first import
};

class LargeImportTest : public ServiceCopyRoadsTest, public ::testing::WithParamInterface<LargeImport>
{
};

TEST_P(LargeImportTest, TheSecondTextReachesTheServiceBeforeTheStatusSaysSynced)
{
    setCloudFiles(kFlutterProject);
    open();
    const QString project = u"ios/Runner.xcodeproj/project.pbxproj"_s;
    // Seen at each "Synced" status: the first character of the text the last upload carried.
    QString sentWhenSynced;
    QObject::connect(&files(), &FilesStore::statusChanged, &files(), [&] {
        if (files().status().startsWith(u"Synced"_s))
            sentWhenSynced += lastSentText(project).left(1);
    });

    for (const char fill : {'a', 'b'}) {
        SCOPED_TRACE(fill);
        const QByteArray text(WorkingCopy::maxHeldBytes + 10, fill);
        putFile(root, project, text);
        files().setStatus(QString());
        holdNext(kUpload);
        auto import = files().importLocalPaths({project}, root);
        waitForHeldReply();
        EXPECT_FALSE(files().status().startsWith(u"Synced"_s)) << files().status().toStdString();
        standIn().releaseHeld();
        EXPECT_EQ(awaitTask(std::move(import)), 1);
        EXPECT_EQ(files().status(), u"Synced 1 iOS/Xcode file(s) to cloud"_s);
        EXPECT_TRUE(lastSentText(project).toUtf8() == text);
        EXPECT_FALSE(files().isDirty());
        if (GetParam().openedBetween) {
            files().setSelectedPath(project);
            ASSERT_TRUE(waitUntil([&] { return state().editorText().toUtf8() == text; }));
        }
    }
    EXPECT_EQ(sentWhenSynced, u"ab"_s);
}

INSTANTIATE_TEST_SUITE_P(Imports, LargeImportTest,
                         ::testing::Values(LargeImport{"imported_twice", false},
                                           LargeImport{"opened_between_the_imports", true}),
                         CaseName());

// A build the chat asks for, typed alone or after a reply's files, holds no edit back: one typed
// while it runs reaches the service by its autosave, the build still running.
struct BuildFromChat {
    std::string name;
    QString prompt;
};

class EditDuringChatBuildTest : public ServiceCopyRoadsTest, public ::testing::WithParamInterface<BuildFromChat>
{
};

TEST_P(EditDuringChatBuildTest, AnEditTypedWhileTheBuildRunsReachesTheServiceByItsAutosave)
{
    setCloudFiles(kNextProject);
    setEnv("QEL_FAKE_NPM_BUILD", "hang");
    flutterCalls({});
    open();
    files().setAutosaveDelay(20ms);
    chat().setDraft(GetParam().prompt);
    QCoro::Task<> request = orchestrator().sendChat();
    ASSERT_TRUE(waitUntil([this] { return session().logs().contains(u"> build"_s); }, 30s))
        << session().logs().join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([this] { return !files().isDirty(); }));

    files().setSelectedPath(u"app/page.tsx"_s);
    const QString edited = files().selectedContent() + u"// typed during the build\n"_s;
    files().updateSelected(edited);
    EXPECT_TRUE(waitUntil([&] { return cloudText(u"app/page.tsx"_s) == edited && !files().isDirty(); }, 5s))
        << files().status().toStdString();
    EXPECT_TRUE(workspace->pipelineBusy()) << "the build still runs";
    EXPECT_EQ(fileContent(root, u"app/page.tsx"_s), edited.toUtf8());

    awaitTask(orchestrator().stopAllAgents());
    awaitTask(std::move(request), 30s);
}

INSTANTIATE_TEST_SUITE_P(Builds, EditDuringChatBuildTest,
                         ::testing::Values(BuildFromChat{"typed_build", u"build web"_s},
                                           BuildFromChat{"reply_then_build", u"add a pricing page and build web"_s}),
                         CaseName());

} // namespace
