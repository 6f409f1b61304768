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

} // namespace qel::test
