// A window that closes while its project's disk work is still queued goes at once: the work runs
// on without it, and what the user typed reaches the disk and the service all the same. A window
// of the project opened meanwhile reads behind it.
#include "WorkspaceActionsTest.h"

#include "workspace/files/LocalProjectMirror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kMain = u"lib/main.dart"_s;

class ClosingWithDiskWorkTest : public WorkspaceActionsTest
{
protected:
    // Holds the project's disk queue until let go, or until a bound that only a close which waits
    // for the disk ever reaches.
    void holdTheDisk()
    {
        const auto job =
            files().mirror().onDisk([gate = m_gate.get_future().share(), &ended = m_heldJobEnded](const WorkingCopy &) {
                gate.wait_for(std::chrono::seconds(10));
                ended = true;
            });
        Q_UNUSED(job)
    }

    void letTheDiskGo() { m_gate.set_value(); }

    std::atomic<bool> m_heldJobEnded = false;

private:
    std::promise<void> m_gate;
};

TEST_F(ClosingWithDiskWorkTest, TheWindowGoesAtOnceAndTheQueuedWorkStillLands)
{
    open();
    files().setAutosaveDelay(0ms);
    holdTheDisk();
    const QString typed = u"void main() { typedBeforeTheClose(); }"_s;
    files().updateFile(kMain, typed);

    workspace.reset();
    EXPECT_FALSE(m_heldJobEnded) << "the close waited for the disk";

    // Opened again meanwhile: its first read waits for what the closed window queued.
    workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    auto loading = files().load();
    letTheDiskGo();
    awaitTask(std::move(loading));
    EXPECT_TRUE(m_heldJobEnded);
    ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }));
    EXPECT_EQ(fileContent(root, kMain), typed.toUtf8());
    const QList<standin::StoredFile> cloud = cloudFiles();
    EXPECT_TRUE(cloud.contains(standin::StoredFile{kMain, typed}));
    const qsizetype held = indexOfPath(files().files(), kMain);
    ASSERT_GE(held, 0);
    EXPECT_EQ(files().files().at(held).contentUtf8(), typed.toUtf8());
}

} // namespace
