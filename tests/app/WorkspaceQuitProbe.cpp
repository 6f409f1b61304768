// The application as a user starts it (the program's start, with what the last run left in the
// user's runtime folder), against an in-process stand-in of the service: it signs
// in, opens a project and quits once the scenario has reached its point. Exits with the
// application's own exit code, 3 when the point was never reached.
//   workspace_quit_probe <fake tools folder> open            quits once the workspace polls
//   workspace_quit_probe <fake tools folder> chat-install    opens the Next.js project with a
//                                                            first prompt; quits while the build
//                                                            its reply starts runs npm install
//   workspace_quit_probe <fake tools folder> dev-server      runs the Next.js project; quits while
//                                                            its development server is live
//   workspace_quit_probe <fake tools folder> refresh         quits while a refresh of the session
//                                                            waits for the service's answer
#include "app/AppLaunch.h"
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/QELApplication.h"
#include "app/RootView.h"
#include "common/CancelToken.h"
#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "projects/AppState.h"
#include "service/AppConfigTesting.h"
#include "service/AuthStore.h"
#include "standin/StandInService.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/WorkspaceView.h"

#include "support/AppFakes.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kReachBound = 60s;

const qel::ProjectItem kHabits{u"demo-habits"_s, u"Habit Tracker"_s, u"flutter"_s, {}};
const qel::ProjectItem kLanding{u"demo-landing"_s, u"Launch Landing Page"_s, u"nextjs"_s, {}};

qel::Workspace *openWorkspace(qel::QELApp &app)
{
    auto *view = qobject_cast<qel::WorkspaceView *>(app.mainWindow().rootView().currentScreen());
    return view ? &view->workspace() : nullptr;
}

qel::WorkspaceOrchestrator *openOrchestrator(qel::QELApp &app)
{
    qel::Workspace *workspace = openWorkspace(app);
    return workspace ? &workspace->orchestrator() : nullptr;
}

QCoro::Task<bool> reached(std::function<bool()> point)
{
    // The application's start takes minutes on a busy computer.
    const auto deadline = std::chrono::steady_clock::now() + qel::test::underLoad(kReachBound);
    while (!point()) {
        if (std::chrono::steady_clock::now() > deadline)
            co_return false;
        co_await qel::sleepFor(20ms, nullptr);
    }
    co_return true;
}

QCoro::Task<> driveThenQuit(qel::AppLaunch *launch, qel::standin::StandInService *standIn, QString scenario,
                            QString toolLog)
{
    std::function<bool()> opened = [launch] { return launch->app() != nullptr; };
    if (!co_await reached(std::move(opened))) {
        QCoreApplication::exit(3);
        co_return;
    }
    qel::QELApp *app = launch->app();
    co_await app->auth().signIn(u"demo@example.com"_s, u"demo-password"_s);
    const bool chat = scenario == "chat-install"_L1;
    const bool devServer = scenario == "dev-server"_L1;
    app->appState().openProject(chat || devServer ? kLanding : kHabits,
                                chat ? std::optional<QString>(u"add a pricing page"_s) : std::nullopt);
    // Named before the co_await.
    std::function<bool()> point = [app] {
        const qel::WorkspaceOrchestrator *orchestrator = openOrchestrator(*app);
        return orchestrator && orchestrator->isPolling();
    };
    if (chat) {
        point = [toolLog] {
            QFile log(toolLog);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("npm install");
        };
    }
    if (!co_await reached(std::move(point))) {
        QCoreApplication::exit(3);
        co_return;
    }
    if (scenario == "refresh"_L1) {
        const qel::standin::RouteKey refresh{"POST", u"/api/auth/desktop"_s, u"refresh"_s};
        standIn->setOverride(refresh, qel::standin::ScriptedReply::held(qel::standin::ScriptedReply::route()));
        app->auth().refreshSession();
        std::function<bool()> asked = [standIn, refresh] { return standIn->count(refresh) > 0; };
        if (!co_await reached(std::move(asked))) {
            QCoreApplication::exit(3);
            co_return;
        }
    }
    if (devServer) {
        qel::Workspace *workspace = openWorkspace(*app);
        workspace->deviceStore().setMode(u"run"_s);
        workspace->orchestrator().runBuild();
        std::function<bool()> live = [] { return qel::LiveRunSession::shared().isLive(); };
        if (!co_await reached(std::move(live))) {
            QCoreApplication::exit(3);
            co_return;
        }
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString fakes = QString::fromLocal8Bit(argv[1]);
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    qel::QELApplication application(argc, argv);
    QTemporaryDir scratch;
    const QString toolLog = scratch.filePath(u"tools.log"_s);
    qputenv("QEL_FAKE_TOOL_LOG", QFile::encodeName(toolLog));
    if (scenario == "chat-install"_L1)
        qputenv("QEL_FAKE_NPM_INSTALL", "hang");
    qel::ToolPaths::Testing::setFakeFolder(fakes);

    qel::standin::StandInService standIn;
    if (!standIn.listen(0))
        return 2;
    qel::AppConfig::Testing::setApiBase(standIn.baseUrl());
    qel::AppConfig::Testing::setSupabaseURL(standIn.baseUrl());

    qel::test::ScriptedAlertPresenter alerts;
    qel::test::RecordingUrlOpener urls;
    qel::AppLaunch launch(alerts, urls, scratch.filePath(u"instance"_s), {.waitBound = kReachBound});
    launch.start();
    QTimer::singleShot(0, &application,
                       [&launch, &standIn, scenario, toolLog] { driveThenQuit(&launch, &standIn, scenario, toolLog); });
    return qel::QELApplication::exec();
}
