#pragma once

#include "files/WorkspaceServiceTest.h"

#include "devices/DeviceFields.h"
#include "devices/DevicesStore.h"
#include "service/APIClient.h"
#include "widgets/QELTheme.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceView.h"

#include <QApplication>
#include <QWidget>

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
        QObject::connect(&workspace->orchestrator(), &WorkspaceOrchestrator::actionStarted, &workspace->orchestrator(),
                         [this](WorkspaceAction action) { actions.append(action); });
    }

    void TearDown() override
    {
        workspace.reset();
        WorkspaceServiceTest::TearDown();
    }

    WorkspaceState &state() const { return workspace->state(); }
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
    QList<WorkspaceAction> actions;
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
