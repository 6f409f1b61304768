#include "workspace/orchestration/Workspace.h"

#include "devices/DeviceFields.h"
#include "devices/DevicesStore.h"
#include "environment/EnvironmentStore.h"
#include "files/FilesTestSupport.h"
#include "service/APIClient.h"
#include "standin/StandInService.h"
#include "support/StandInFixture.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ServiceFilesQueue.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Method and path together make the key, so uploads and downloads are counted apart although they
// share a path.
const standin::RouteKey kUpload{"PUT", u"/api/workspace/files"_s};
const standin::RouteKey kDownload{"GET", u"/api/workspace/files"_s};
const ProjectItem kProject{u"p1"_s, u"Habits"_s, u"flutter"_s, QString()};

class WorkspaceTest : public StandInTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the lines below already use standIn().
        StandInTest::SetUp();
        // The project folder lies under the real home directory and would survive from one test to
        // the next; removing it here as well as in TearDown() also covers a run that was cut
        // short.
        QDir(projects).removeRecursively();
        standIn().state().addProject(demo, {kProject.id(), kProject.title(), kProject.framework(), QString()});
        // Tests edit lib/main.dart and leave pubspec.yaml alone, so the second file shows whether
        // an upload disturbs what was not edited.
        standIn().state().workspace(kProject.id()).files = {{u"lib/main.dart"_s, u"void main() {}"_s},
                                                            {u"pubspec.yaml"_s, u"name: habits"_s}};
        // The workspace talks through this shared client, so the token has to be in place before
        // open().
        APIClient::shared().setAccessToken(standIn().state().issueSession(demo).accessToken);
    }

    void TearDown() override
    {
        workspace.reset();
        QDir(projects).removeRecursively();
        StandInTest::TearDown();
    }

    // The project open and loaded, with the main file in the editor.
    FilesStore &openProject()
    {
        // make_unique builds the new workspace before the assignment destroys an old one, so a
        // test that reopens the project calls workspace.reset() first. The tests also leave the
        // returned reference alone after that reset.
        workspace = std::make_unique<Workspace>(kProject, APIClient::shared(), uploads);
        workspace->open();
        FilesStore &files = workspace->files();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a reference.
        EXPECT_TRUE(waitUntil([&files] { return files.isComplete(); }));
        files.setSelectedPath(u"lib/main.dart"_s);
        // Forgets the requests made while loading, so the counts in a test start from zero.
        standIn().clearRequests();
        return files;
    }

    // Gives nullopt for a path the service does not hold, which differs from an empty file.
    // Comparing nullopt with a text is simply false, so the result can be polled in waitUntil()
    // before the file arrives.
    std::optional<QString> cloudText(const QString &path)
    {
        for (const standin::StoredFile &file : standIn().state().workspace(kProject.id()).files) {
            if (file.path == path)
                return file.content;
        }
        return std::nullopt;
    }

    const QString demo = u"demo@example.com"_s;
    const QString projects = QDir::homePath() + u"/QEL-Projects"_s;
    // Declared before workspace, which is handed it on construction, so it is built earlier and
    // destroyed later.
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
};

} // namespace

TEST_F(WorkspaceTest, LeavingWithinTheAutosaveDelayStillUploadsTheEdit)
{
    FilesStore &files = openProject();
    // An hour puts the autosave timer beyond the test's reach: an upload seen below can come only
    // from the closing.
    files.setAutosaveDelay(1h);
    files.updateSelected(u"void main() { track(); }"_s);
    workspace.reset();
    EXPECT_EQ(standIn().count(kUpload), 0) << "nothing had gone out before leaving";

    ASSERT_TRUE(waitUntil([this] { return cloudText(u"lib/main.dart"_s) == u"void main() { track(); }"_s; }));
    EXPECT_EQ(cloudText(u"pubspec.yaml"_s), u"name: habits"_s);
    // The service has the text before the client has finished with the answer, so the test also
    // waits for the upload itself to end.
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
}

// The service may take the closed window's backup after answering the reopened one: a pull sent
// before that backup ended would bring the older text back over the typed one.
TEST_F(WorkspaceTest, AReopenedWindowPullsOnlyAfterTheClosedOnesBackupEnded)
{
    const QString typed = u"void main() { typedBeforeClosing(); }"_s;
    const QString root = projects + u"/p1"_s;
    FilesStore &closing = openProject();
    closing.setAutosaveDelay(1h);
    closing.updateSelected(typed);
    // The typed text reaches the disk although the autosave delay is an hour: that delay holds
    // back the upload, not the local write.
    ASSERT_TRUE(waitUntil([&] { return fileContent(root, u"lib/main.dart"_s) == typed.toUtf8(); }));
    // The next upload gets its usual answer only once releaseHeld() is called, which keeps the
    // closed window's backup under way for as long as the test needs.
    standIn().enqueue(kUpload, standin::ScriptedReply::held(standin::ScriptedReply::route()));
    workspace.reset();
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() > 0; }));

    FilesStore &reopened = openProject();
    // The task is kept and awaited later: it cannot finish while the backup is held, so awaiting
    // it here would block the release below.
    QCoro::Task<> pulling = reopened.load(true);
    // Waiting until the pull stands in the queue gives the zero below its meaning; without this
    // the count might only have been read too early.
    ASSERT_TRUE(waitUntil([&reopened] { return reopened.serviceQueue()->waitingCount() > 0; }));
    EXPECT_EQ(standIn().count(kDownload), 0);
    EXPECT_EQ(standIn().releaseHeld(), 1);
    awaitTask(std::move(pulling));
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));

    EXPECT_EQ(standIn().count(kDownload), 1);
    EXPECT_EQ(cloudText(u"lib/main.dart"_s), typed);
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), typed.toUtf8());
    EXPECT_EQ(reopened.selectedContent(), typed);
    EXPECT_FALSE(QDir(root + u"/.qel/backup"_s).exists()) << "nothing was set aside";
    EXPECT_TRUE(reopened.notice().isEmpty());
}

TEST_F(WorkspaceTest, LeavingWithNothingUnsentHandsNothingOver)
{
    FilesStore &files = openProject();
    files.setAutosaveDelay(0ms);
    files.updateSelected(u"saved already"_s);
    // No longer dirty means the autosave has finished, so the one upload counted at the end is
    // that one and the closing added none.
    ASSERT_TRUE(waitUntil([&files] { return !files.isDirty(); }));
    workspace.reset();
    // The keystroke's own disk write may still be on its way as the window closes: the close writes it
    // once more, and sends nothing.
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_EQ(standIn().count(kUpload), 1);
}

TEST_F(WorkspaceTest, AnOpenWorkspaceWhoseFilesNeverLoadedHandsNothingOver)
{
    standIn().setOverride({"GET", u"/api/workspace/files"_s}, standin::ScriptedReply::raw(503, "{}"));
    workspace = std::make_unique<Workspace>(kProject, APIClient::shared(), uploads);
    workspace->open();
    FilesStore &files = workspace->files();
    ASSERT_TRUE(waitUntil([&files] { return files.needsRetry(); }));
    // The file is created in a list that never received the cloud's two files, so uploading that
    // list would not represent the project.
    EXPECT_TRUE(awaitTask(files.createFile(u"draft.md"_s, u"typed"_s)));
    workspace.reset();
    EXPECT_EQ(uploads.pendingCount(), 0);
    EXPECT_EQ(standIn().count(kUpload), 0);
}

TEST_F(WorkspaceTest, OwnsTheProjectsDeviceStoreWhoseFieldsTheWindowReads)
{
    openProject();
    DevicesStore &store = workspace->deviceStore();
    EXPECT_EQ(store.projectId(), kProject.id());
    // Set up after opening, so that only the changes made below are counted.
    QSignalSpy changed(&workspace->devices(), &DeviceFields::changed);

    workspace->devices().setMode(u"apk"_s);
    EXPECT_EQ(store.mode(), u"apk"_s);
    store.setBuilding(true);
    EXPECT_TRUE(workspace->devices().building());
    EXPECT_TRUE(workspace->pipelineBusy());
    // One signal for setMode() and one for setBuilding(true); the count is taken before building
    // is switched off again.
    EXPECT_EQ(changed.size(), 2);
    store.setBuilding(false);

    store.startKeepAlive();
    // close() and not reset(), because the store is still asked about its timer afterwards.
    workspace->close();
    EXPECT_FALSE(store.keepAliveRunning());
}

namespace {

struct LabelCase {
    const char *name;
    QString label;
    QString target;
};

class WorkspaceEnvironmentTarget : public WorkspaceTest, public ::testing::WithParamInterface<LabelCase>
{
};

// The environment is asked for the tools of the stack the project's label names from the moment
// the workspace is made, before its files are looked at (and they are, later, as they come).
TEST_P(WorkspaceEnvironmentTarget, IsTheLabelsStackBeforeTheFilesAreLookedAt)
{
    // Only the label differs from kProject, and open() is not called, so the target has to come
    // from construction alone.
    const ProjectItem project{u"p1"_s, u"Habits"_s, GetParam().label, QString()};
    workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    EXPECT_EQ(workspace->environment().target().id, GetParam().target);
}

// The label is not always the target's id: "flutter" and "auto" both lead to "flutter-ios", while
// "nextjs" stays as it is.
INSTANTIATE_TEST_SUITE_P(Labels, WorkspaceEnvironmentTarget,
                         ::testing::Values(LabelCase{"nextjs", u"nextjs"_s, u"nextjs"_s},
                                           LabelCase{"flutter", u"flutter"_s, u"flutter-ios"_s},
                                           LabelCase{"auto", u"auto"_s, u"flutter-ios"_s}),
                         CaseName());

} // namespace
