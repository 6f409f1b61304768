#include "WindowTestSupport.h"

#include "run/LiveRunFixture.h"
#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"
#include "support/KeychainScope.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/window/ToolbarActions.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class ToolbarActionsTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        actionsView = std::make_unique<ToolbarActions>(*workspace, liveRun);
        actionsView->resize(1200, 40);
        actionsView->show();
    }

    void TearDown() override
    {
        actionsView.reset();
        liveRun.detach(true);
        WindowTest::TearDown();
    }

    QPushButton &button(const QString &objectName) const { return childNamed<QPushButton>(*actionsView, objectName); }

    bool shows(const QString &objectName) const { return button(objectName).isVisibleTo(actionsView.get()); }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }

    RecordingUrlOpener urls;
    RecordingTabRefresher tabs;
    LiveRunSession liveRun{urls, tabs};
    std::unique_ptr<ToolbarActions> actionsView;
};

TEST_F(ToolbarActionsTest, AFlutterProjectInRunModeNeedsADeviceForRun)
{
    EXPECT_FALSE(actionsView->isWebFramework());
    EXPECT_FALSE(actionsView->hasMultiFramework());
    EXPECT_TRUE(shows(u"actionRun"_s));
    EXPECT_FALSE(shows(u"actionStopAll"_s));
    EXPECT_FALSE(button(u"actionRun"_s).isEnabled());
    EXPECT_EQ(button(u"actionRun"_s).toolTip(), u"Local build only on this computer — never deploys to Vercel"_s);

    devices().setSelectedId(u"linux"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled());
    devices().setSelectedId(QString());
    devices().setMode(u"analyze"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled());
    EXPECT_EQ(button(u"actionRun"_s).text(), u"Analyze"_s);
    EXPECT_EQ(button(u"actionRun"_s).accessibleName(), u"Analyze"_s);
}

TEST_F(ToolbarActionsTest, TheFrameworksAreLookedUpWhenTheFileListChanges)
{
    setCloudFiles({{u"package.json"_s, u"{\"name\":\"shop\"}"_s}, {u"app/page.tsx"_s, u"export default 1"_s}});
    awaitTask(workspace->files().load(true));
    ASSERT_TRUE(waitUntil([this] { return actionsView->isWebFramework(); }));
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled()) << "a web project runs without a device";

    // An edit leaves the list as it was; a new file changes it.
    workspace->files().updateFile(u"app/page.tsx"_s, u"export default 2"_s);
    workspace->files().applyRemoteFile(u"pubspec.yaml"_s, u"name: shop"_s, false);
    ASSERT_TRUE(waitUntil([this] { return actionsView->hasMultiFramework(); }));
    EXPECT_FALSE(actionsView->isWebFramework()) << "Flutter beside Next.js";
}

TEST_F(ToolbarActionsTest, ABusyPipelineSwapsRunForStopAll)
{
    devices().setBuilding(true);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(shows(u"actionStopAll"_s));
    EXPECT_FALSE(shows(u"actionRun"_s));
    button(u"actionStopAll"_s).click();
    EXPECT_EQ(actions, QList<WorkspaceAction>{WorkspaceAction::StopAllAgents});
    devices().setBuilding(false);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(shows(u"actionRun"_s));
}

TEST_F(ToolbarActionsTest, RunStartsOneRunPerPress)
{
    devices().setSelectedId(u"linux"_s);
    state().setRunPending(true);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_FALSE(button(u"actionRun"_s).isEnabled());
    // A press that slips through while the first has not returned starts nothing.
    awaitTask(workspace->orchestrator().runBuild());
    EXPECT_TRUE(actions.isEmpty());
    state().setRunPending(false);
    ASSERT_TRUE(redrawn(*actionsView));
    button(u"actionRun"_s).click();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first(), WorkspaceAction::RunBuild);
    EXPECT_EQ(actions.count(WorkspaceAction::RunBuild), 1);
    // The run itself ends here without a toolchain; then Run is ready again.
    ASSERT_TRUE(waitUntil([&] { return !state().runPending(); }));
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled());
}

TEST_F(ToolbarActionsTest, FixAndSaveFollowTheirRules)
{
    EXPECT_FALSE(button(u"actionFix"_s).isEnabled());
    devices().setJobErrors({u"lib/main.dart:1:1: Error: x"_s});
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionFix"_s).isEnabled());
    button(u"actionFix"_s).click();
    // The Fix starts the repair.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first(), WorkspaceAction::FixFromLogs);
    EXPECT_EQ(actions.count(WorkspaceAction::FixFromLogs), 1);
    EXPECT_TRUE(actions.contains(WorkspaceAction::RunFixVerifyLoop));
    state().setFixVerifyRunning(true);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_FALSE(button(u"actionFix"_s).isEnabled());

    EXPECT_FALSE(button(u"actionSave"_s).isEnabled());
    EXPECT_TRUE(button(u"actionHistory"_s).isEnabled());
}

TEST_F(ToolbarActionsTest, DeployWaitsForASuccessAndOpensItsSheetWithTheStoredToken)
{
    if (!hasSessionBus())
        GTEST_SKIP() << kNoSessionBus;
    const KeychainScope keychain;
    EXPECT_FALSE(button(u"actionDeploy"_s).isEnabled());
    session().setStatus(u"success"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    ASSERT_TRUE(button(u"actionDeploy"_s).isEnabled());

    button(u"actionDeploy"_s).click();
    WorkspaceSheets &sheets = state().sheets();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(sheets.vercelTokenDraft(), QString());

    sheets.setShown(WorkspaceSheet::DeployChoice, false);
    KeychainStore::Testing::set(u"vercel-secret"_s, u"vercel_token"_s);
    button(u"actionDeploy"_s).click();
    // Read from the keyring off the main thread.
    EXPECT_TRUE(waitUntil([&sheets] { return sheets.vercelTokenDraft() == u"vercel-secret"_s; }));
}

TEST_F(ToolbarActionsTest, HistoryOpensItsSheet)
{
    button(u"actionHistory"_s).click();
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::History));
}

TEST_F(ToolbarActionsTest, LiveFlutterControlsEchoTheirActionIntoTheLogs)
{
    for (const QString &name :
         {u"actionHotReload"_s, u"actionHotRestart"_s, u"actionRefresh"_s, u"actionOpen"_s, u"actionRestartDev"_s})
        EXPECT_FALSE(shows(name)) << name.toStdString();
    FakeRun app = startFake({u"hang"_s}, QDir::tempPath(), true);
    liveRun.attachFlutter(std::move(app.process), u"Pixel 7"_s, {});
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(shows(u"actionHotReload"_s));
    EXPECT_TRUE(shows(u"actionHotRestart"_s));
    EXPECT_FALSE(shows(u"actionRefresh"_s));

    button(u"actionHotReload"_s).click();
    EXPECT_EQ(workspace->terminal().lines().last(), u"[qel] Hot reload · Hot reload sent"_s);
    EXPECT_EQ(devices().jobLogs().last(), u"[qel] Hot reload · Hot reload sent"_s);
    button(u"actionHotRestart"_s).click();
    EXPECT_EQ(devices().jobLogs().last(), u"[qel] Hot restart · Hot restart sent"_s);
}

TEST_F(ToolbarActionsTest, LiveWebControlsRefreshAndOpenThePreview)
{
    FakeRun server = startFake({u"hang"_s});
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s, {});
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(shows(u"actionRefresh"_s));
    EXPECT_TRUE(shows(u"actionOpen"_s));
    EXPECT_TRUE(shows(u"actionRestartDev"_s));
    EXPECT_FALSE(shows(u"actionHotReload"_s));

    button(u"actionRefresh"_s).click();
    EXPECT_EQ(workspace->terminal().lines().last(), u"[qel] Web refresh · Opened preview"_s);
    const qsizetype logged = devices().jobLogs().size();
    button(u"actionOpen"_s).click();
    EXPECT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(devices().jobLogs().size(), logged);
}

TEST_F(ToolbarActionsTest, RestartDevRestartsTheServerWithItsLinesInTheTerminalAndTheDeviceLog)
{
    FakeRun server = startFake({u"hang"_s});
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s, {});
    ASSERT_TRUE(redrawn(*actionsView));
    button(u"actionRestartDev"_s).click();
    EXPECT_EQ(liveRun.lastAction(), u"Restarting dev server…"_s);
    EXPECT_EQ(liveRun.kind(), LiveRunSession::Kind::None);
    // The working copy holds no Node app, so the new server never comes up.
    const QString failed = u"[qel] Failed to restart web dev server"_s;
    EXPECT_TRUE(waitUntil([&] { return workspace->terminal().lines().contains(failed); }));
    EXPECT_TRUE(devices().jobLogs().contains(failed));
}

TEST_F(ToolbarActionsTest, EveryButtonHasAName)
{
    for (const QPushButton *button : actionsView->findChildren<QPushButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
}

} // namespace
