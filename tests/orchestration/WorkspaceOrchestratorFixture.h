/*
 * Builds a workspace for one project on top of the service fixture and records what its
 * orchestrator does. SetUp seeds two cloud files; a test then calls make, and only after that may
 * it use the accessors, which dereference the workspace. Actions announced after make land in one
 * list, which the tests count or compare.
 */
#pragma once

#include "files/WorkspaceServiceTest.h"

#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qel::test {

inline const ProjectItem kProject{QStringLiteral("p1"), QStringLiteral("Habit Tracker"), QString(), QString()};

class WorkspaceOrchestratorTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        setCloudFiles({{QStringLiteral("lib/main.dart"), QStringLiteral("void main() {}")},
                       {QStringLiteral("pubspec.yaml"), QStringLiteral("name: app")}});
    }

    void TearDown() override
    {
        // The workspace goes first, while the uploads it was given and the base fixture's set-up
        // still exist.
        workspace.reset();
        WorkspaceServiceTest::TearDown();
    }

    // A workspace for "p1" whose first prompt (if any) is handed out once.
    void make(std::optional<QString> firstPrompt = std::nullopt)
    {
        // Copies of the callback share this one optional, so a prompt taken through one of them is
        // gone for the others and a second call gets nullopt.
        auto pending = std::make_shared<std::optional<QString>>(std::move(firstPrompt));
        workspace = std::make_unique<Workspace>(kProject, APIClient::shared(), uploads,
                                                [pending] { return std::exchange(*pending, std::nullopt); });
        // Ten milliseconds for both pauses let several poll turns pass within a short wait.
        orchestrator().setPollIntervals(std::chrono::milliseconds(10), std::chrono::milliseconds(10));
        QObject::connect(&orchestrator(), &WorkspaceOrchestrator::actionStarted, &orchestrator(),
                         [this](WorkspaceAction action) { actions.append(action); });
    }

    WorkspaceOrchestrator &orchestrator() const { return workspace->orchestrator(); }
    WorkspaceState &state() const { return workspace->state(); }
    FilesStore &files() const { return workspace->files(); }
    DevicesStore &devices() const { return workspace->deviceStore(); }

    qsizetype countOf(WorkspaceAction action) const { return actions.count(action); }

    // Opens the workspace and waits until its poll loop runs.
    void openAndWait()
    {
        workspace->open();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(waitUntil([this] { return orchestrator().isPolling(); }));
    }

    // Declared before the workspace, so it is destroyed after it.
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
    QList<WorkspaceAction> actions;
};

} // namespace qel::test
