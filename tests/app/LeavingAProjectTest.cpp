// Leaving a project, whichever way, ends what its runs started: the application signed in against
// the in-process stand-in, its toolchains the fake tools.
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "common/ToolPathsTesting.h"
#include "devices/DevicesStore.h"
#include "projects/AppState.h"
#include "service/AuthStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/WorkspaceView.h"

#include "support/AppFakes.h"
#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "support/ViewTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <list>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const ProjectItem kLanding{u"demo-landing"_s, u"Launch Landing Page"_s, u"nextjs"_s, u"2026-12-08T16:05:00Z"_s};

struct Leaving {
    std::string name;
    std::function<void(QELApp &)> leave;

    // GoogleTest finds this friend by argument-dependent lookup and prints the name; without it, a
    // failing case would show the raw bytes of the struct.
    friend void PrintTo(const Leaving &leaving, std::ostream *out) { *out << leaving.name; }
};

class LeavingAProjectTest : public StandInViewTest, public ::testing::WithParamInterface<Leaving>
{
protected:
    void SetUp() override
    {
        StandInViewTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ToolPaths::Testing::setFakeFolder(fakeToolsFolder());
        m_env.emplace_back("QEL_FAKE_TOOL_LOG", path(u"calls"_s).toUtf8());
        m_env.emplace_back("QEL_FAKE_NPM_PIDS", path(u"npm-pids"_s).toUtf8());
        m_env.emplace_back("QEL_FAKE_NPM_SERVER_PID", path(u"server-pid"_s).toUtf8());
        // Beside a live server the chat's build is a type check: it hangs, so it still runs when the project is left.
        m_env.emplace_back("QEL_FAKE_TSC", "hang");
        standIn()
            .state()
            .workspace(kLanding.id())
            .files.append({u"tsconfig.json"_s, u"{\"compilerOptions\": {\"strict\": true}}\n"_s});
        // The kill switch is shared by the whole process, so TearDown has to put the default grace
        // back.
        BuildProcessKillSwitch::shared().setKillGrace(2s);
    }

    void TearDown() override
    {
        // The application goes before its tasks are awaited: the type check hangs, so waiting
        // first could use up the 30 seconds. An optional is empty when the test stopped before
        // starting that run.
        app.reset();
        for (std::optional<QCoro::Task<>> *task : {&server, &build}) {
            if (*task)
                awaitTask(std::move(**task), 30s);
        }
        // These singletons outlive the application, and a run left in them would reach the next
        // case.
        LiveRunSession::shared().detach(true);
        BuildProcessKillSwitch::shared().forceResetForNewBuild();
        BuildProcessKillSwitch::shared().setKillGrace(ChildProcess::kKillGrace);
        ToolPaths::Testing::reset();
        m_env.clear();
        StandInViewTest::TearDown();
    }

    Workspace *openWorkspace() const
    {
        auto *view = qobject_cast<WorkspaceView *>(app->mainWindow().rootView().currentScreen());
        return view ? &view->workspace() : nullptr;
    }

    bool toolCalled(const QString &call) const { return fileLines(path(u"calls"_s)).contains(call); }

    // A server pid must have been recorded: with none, "nothing is alive" would hold even if no
    // server had ever started.
    bool nothingRuns() const
    {
        const qint64 serverPid = pidInFile(path(u"server-pid"_s));
        return noProcessAliveIn(path(u"npm-pids"_s)) && serverPid > 0 && !isProcessAlive(serverPid);
    }

    QString path(const QString &name) const { return m_scratch.filePath(name); }

    std::unique_ptr<QELApp> app;
    // Held here rather than awaited in the test, so that both runs are still under way when the
    // project is left.
    std::optional<QCoro::Task<>> server;
    std::optional<QCoro::Task<>> build;

private:
    QTemporaryDir m_scratch;
    std::list<ScopedEnv> m_env;
};

// A live development server and, beside it, the chat's check of the same project.
TEST_P(LeavingAProjectTest, EndsTheLiveServerAndTheBuildOfItsRuns)
{
    app = std::make_unique<QELApp>(processAlerts(), processUrls());
    app->launch();
    awaitTask(app->auth().signIn(u"demo@example.com"_s, u"demo-password"_s));
    app->appState().openProject(kLanding, std::nullopt);
    // The null check comes first because another screen may still be showing on early polls.
    ASSERT_TRUE(waitUntil([this] { return openWorkspace() && openWorkspace()->orchestrator().isPolling(); }, 30s));
    Workspace &workspace = *openWorkspace();
    workspace.orchestrator().setPollIntervals(10ms, 10ms);
    workspace.deviceStore().setMode(u"run"_s);
    server = workspace.orchestrator().runBuild();
    // The server has to be live before the chat is sent, since only then is the chat's build a
    // type check.
    ASSERT_TRUE(waitUntil([] { return LiveRunSession::shared().isLive(); }, 60s));
    workspace.chat().setDraft(u"build web"_s);
    build = workspace.orchestrator().sendChat();
    // Leaving before the check has started would prove nothing about ending it.
    ASSERT_TRUE(waitUntil([this] { return toolCalled(u"tsc --noEmit --pretty false"_s); }, 30s));

    // The workspace may be gone after this call, so the reference above is not used again.
    GetParam().leave(*app);

    EXPECT_TRUE(waitUntil([this] { return nothingRuns(); }, underLoad(kExitBound))) << "a process outlived the project";
    EXPECT_FALSE(LiveRunSession::shared().isLive());
}

// Each case runs the whole test afresh with its own application; the quit case calls the window's
// closing step directly, so the test process lives on to look for survivors.
INSTANTIATE_TEST_SUITE_P(
    Ways, LeavingAProjectTest,
    ::testing::Values(Leaving{"back_to_projects",
                              [](QELApp &app) { app.mainWindow().backToProjectsAction().trigger(); }},
                      Leaving{"sign_out", [](QELApp &app) { app.mainWindow().signOutAction().trigger(); }},
                      // What the quit does first, while the event loop still turns.
                      Leaving{"quit", [](QELApp &app) { app.mainWindow().rootView().closeForQuit(); }}),
    CaseName());

} // namespace
