#pragma once

#include "files/WorkspaceServiceTest.h"

#include "devices/DeviceFields.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "widgets/QELTheme.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceView.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace qel::test {

// A workspace of the stand-in's project "p1" for the window's views, with the application's look.
class WindowTest : public WorkspaceServiceTest
{
protected:
    void SetUp() override
    {
        WorkspaceServiceTest::SetUp();
        QELTheme::apply(*qApp);
        setCloudFiles({{QStringLiteral("lib/main.dart"), QStringLiteral("void main() {}")}});
        workspace = std::make_unique<Workspace>(project, APIClient::shared(), uploads);
    }

    void TearDown() override
    {
        workspace.reset();
        WorkspaceServiceTest::TearDown();
    }

    WorkspaceState &state() const { return workspace->state(); }
    ChatStore &chatStore() const { return workspace->chat(); }

    // What the workspace's actions leave behind, for tests that press their controls.
    // A Stop all ran: the build session was cancelled and nothing repairs.
    bool stoppedAll() const
    {
        return workspace->buildSessionStore().status() == QStringLiteral("cancelled") && !state().fixVerifyRunning();
    }
    // The repair loop began: it is running, or it said so in the chat (a repair without its tool
    // here says so at its first check instead).
    bool repairBegan() const
    {
        return state().fixVerifyRunning()
               || std::any_of(chatStore().lines().cbegin(), chatStore().lines().cend(), [](const ChatLine &line) {
                      return line.role == ChatLine::assistantRole
                             && (line.text.startsWith(QStringLiteral("Repairing "))
                                 || line.text.contains(QStringLiteral(" not found on this computer")));
                  });
    }
    // How many lines of the workspace's terminal read exactly so.
    qsizetype terminalCount(const QString &line) const { return workspace->terminal().lines().count(line); }
    WorkspaceLayout &layout() const { return workspace->state().layout(); }
    DevicesStore &devices() const { return workspace->deviceStore(); }

    // The widget of that type whose accessible name is name, below root.
    template <typename Widget>
    static Widget *named(const QWidget &root, const QString &name)
    {
        for (Widget *widget : root.findChildren<Widget *>()) {
            if (widget->accessibleName() == name)
                return widget;
        }
        return nullptr;
    }

    ProjectItem project{QStringLiteral("p1"), QStringLiteral("Habit Tracker"), QString(), QString()};
    DetachedUploads uploads{APIClient::shared()};
    std::unique_ptr<Workspace> workspace;
};

// The whole window of that workspace, shown when a test asks; its poll loop turns once.
class WorkspaceViewTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        workspace->orchestrator().setPollIntervals(std::chrono::hours(1), std::chrono::hours(1));
    }

    void TearDown() override
    {
        view.reset();
        WindowTest::TearDown();
    }

    void showView()
    {
        view = std::make_unique<WorkspaceView>(*workspace);
        view->resize(1400, 860);
        view->show();
    }

    SheetFrame *sheet(WorkspaceSheet which) const { return view->sheets().frame(which); }

    std::unique_ptr<WorkspaceView> view;
};

} // namespace qel::test
