#pragma once

#include "files/WorkspaceServiceTest.h"

#include "service/APIClient.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <memory>

namespace qel::test {

// An open workspace of the stand-in's project "p1" (a Flutter app of two files) whose actions a
// test calls directly.
class WorkspaceActionsTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        // Stored before the workspace is built, so both files are in place before any open().
        setCloudFiles({{QStringLiteral("lib/main.dart"), QStringLiteral("void main() {}")},
                       {QStringLiteral("pubspec.yaml"), QStringLiteral("name: app")}});
        workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    }

    void TearDown() override
    {
        // The workspace goes first, while what the base class set up still stands.
        workspace.reset();
        WorkspaceServiceTest::TearDown();
    }

    // Opens the workspace, waits for its files and snapshot list, and forgets the requests so far.
    void open()
    {
        workspace->open();
        // A timeout here ends only open(), not the calling test, which has to check
        // HasFatalFailure() itself.
        ASSERT_TRUE(waitUntil([this] { return orchestrator().isPolling(); }));
        // Requests counted after this leave out those that opening made.
        standIn().clearRequests();
    }

    WorkspaceOrchestrator &orchestrator() const { return workspace->orchestrator(); }
    WorkspaceState &state() const { return workspace->state(); }
    WorkspaceSheets &sheets() const { return workspace->state().sheets(); }
    FilesStore &files() const { return workspace->files(); }
    ProjectHistoryStore &history() const { return workspace->history(); }
    ChatStore &chat() const { return workspace->chat(); }
    TerminalStore &terminal() const { return workspace->terminal(); }

    // One entry per chat line in the same order, so an index here is also the line's index.
    QStringList chatTexts() const
    {
        QStringList texts;
        for (const ChatLine &line : chat().lines())
            texts.append(line.text);
        return texts;
    }

    ProjectItem project{QStringLiteral("p1"), QStringLiteral("Habit Tracker"), QStringLiteral("nextjs"), QString()};
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
};

} // namespace qel::test
