#pragma once

#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/window/WorkspaceView.h"

#include "support/TestSupport.h"

#include <QString>

#include <chrono>

namespace qel::test {

// The screen the application's main window shows, as the type asked for; none when it shows another.
template <typename Screen = QWidget>
Screen *shownScreen(const QELApp &app)
{
    return qobject_cast<Screen *>(app.mainWindow().rootView().currentScreen());
}

// The workspace of the project the window shows; none while it shows no project.
inline Workspace *shownWorkspace(const QELApp &app)
{
    auto *view = shownScreen<WorkspaceView>(app);
    return view ? &view->workspace() : nullptr;
}

// The project's workspace is shown and has run its open sequence.
inline bool workspaceOpens(const QELApp &app, const QString &projectId)
{
    return waitUntil(
        [&] {
            const Workspace *workspace = shownWorkspace(app);
            return workspace && workspace->project().id() == projectId && workspace->orchestrator().isPolling();
        },
        std::chrono::seconds(30));
}

} // namespace qel::test
