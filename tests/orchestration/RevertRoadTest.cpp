// Every revert can be undone: it asks first, keeps the current files as a snapshot, and reverting
// to that snapshot brings them back. Driven through the real workspace with the fake tools; disk,
// memory and the service compared.
#include "WorkspaceRoadsFixture.h"

#include "support/TestCases.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <optional>

using namespace qel;
using namespace qel::test;

namespace {

const QString kPage = u"app/page.tsx"_s;
const QString kOriginal = u"export default function Home() { return null; }\n"_s;
const QString kEdited = u"export default function Home() { return <h1>Saved edit</h1>; }\n"_s;
const QString kRunLabel = u"Before local Next.js run"_s;
const QString kKeptLabel = u"Before revert to Before local Next.js run"_s;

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
    const std::optional<ProjectSnapshotMeta> kept = snapshot(kKeptLabel);
    ASSERT_TRUE(kept) << "the saved edit is kept as a snapshot first";
    ASSERT_EQ(requestsOf(kSnapshot).size(), 1);
    EXPECT_TRUE(requestsOf(kSnapshot).constFirst().body.contains("Saved edit"));
    EXPECT_TRUE(everywhere(kOriginal));
    EXPECT_FALSE(history().isBusy());

    standIn().clearRequests();
    orchestrator().askRevert(*kept);
    awaitTask(orchestrator().confirmRevert());
    EXPECT_TRUE(everywhere(kEdited)) << "the revert is undone";
    EXPECT_EQ(count(kRevert), 1);
    EXPECT_EQ(count(kSnapshot), 0) << "the current files are the run's snapshot, listed already";
    EXPECT_EQ(chat().lines().constLast().text, u"Reverted project to “"_s + kKeptLabel + u"” (local + cloud)."_s);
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
    EXPECT_FALSE(snapshot(kKeptLabel));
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
