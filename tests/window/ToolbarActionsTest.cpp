#include "WindowTestSupport.h"

#include "run/LiveRunFixture.h"
#include "service/KeychainStore.h"
#include "support/KeychainScope.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/BuildSessionFieldValues.h"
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

    BuildSessionFieldValues &session() const
    {
        return static_cast<BuildSessionFieldValues &>(workspace->buildSession());
    }

    RecordingUrlOpener urls;
    RecordingTabRefresher tabs;
    LiveRunSession liveRun{urls, tabs};
    std::unique_ptr<ToolbarActions> actionsView;
};

TEST_F(ToolbarActionsTest, AFlutterProjectInRunModeNeedsADeviceForRun)
{
    EXPECT_FALSE(actionsView->isWebFramework());
    EXPECT_FALSE(actionsView->hasMultiFramework());
    EXPECT_TRUE(shows(u"run"_s));
    EXPECT_FALSE(shows(u"stopAll"_s));
    EXPECT_FALSE(button(u"run"_s).isEnabled());
    EXPECT_EQ(button(u"run"_s).toolTip(), u"Local build only on this computer — never deploys to Vercel"_s);

    devices().setSelectedId(u"linux"_s);
    EXPECT_TRUE(button(u"run"_s).isEnabled());
    devices().setSelectedId(QString());
    devices().setMode(u"analyze"_s);
    EXPECT_TRUE(button(u"run"_s).isEnabled());
    EXPECT_EQ(button(u"run"_s).text(), u"Analyze"_s);
    EXPECT_EQ(button(u"run"_s).accessibleName(), u"Analyze"_s);
}

TEST_F(ToolbarActionsTest, ABusyPipelineSwapsRunForStopAll)
{
    devices().setBuilding(true);
    EXPECT_TRUE(shows(u"stopAll"_s));
    EXPECT_FALSE(shows(u"run"_s));
    button(u"stopAll"_s).click();
    EXPECT_EQ(actions, QList<WorkspaceAction>{WorkspaceAction::StopAllAgents});
    devices().setBuilding(false);
    EXPECT_TRUE(shows(u"run"_s));
}

TEST_F(ToolbarActionsTest, RunStartsOneRunPerPress)
{
    devices().setSelectedId(u"linux"_s);
    state().setRunPending(true);
    EXPECT_FALSE(button(u"run"_s).isEnabled());
    // A press that slips through while the first has not returned starts nothing.
    awaitTask(workspace->orchestrator().runBuild());
    EXPECT_TRUE(actions.isEmpty());
    state().setRunPending(false);
    button(u"run"_s).click();
    EXPECT_EQ(actions, QList<WorkspaceAction>{WorkspaceAction::RunBuild});
    EXPECT_FALSE(state().runPending());
    EXPECT_TRUE(button(u"run"_s).isEnabled());
}

TEST_F(ToolbarActionsTest, FixAndSaveFollowTheirRules)
{
    EXPECT_FALSE(button(u"fix"_s).isEnabled());
    devices().setJobErrors({u"lib/main.dart:1:1: Error: x"_s});
    EXPECT_TRUE(button(u"fix"_s).isEnabled());
    button(u"fix"_s).click();
    EXPECT_EQ(actions, QList<WorkspaceAction>{WorkspaceAction::FixFromLogs});
    state().setFixVerifyRunning(true);
    EXPECT_FALSE(button(u"fix"_s).isEnabled());

    EXPECT_FALSE(button(u"save"_s).isEnabled());
    EXPECT_TRUE(button(u"history"_s).isEnabled());
}

TEST_F(ToolbarActionsTest, DeployWaitsForASuccessAndOpensItsSheetWithTheStoredToken)
{
    if (!hasSessionBus())
        GTEST_SKIP() << kNoSessionBus;
    const KeychainScope keychain;
    EXPECT_FALSE(button(u"deploy"_s).isEnabled());
    session().setStatus(u"success"_s);
    ASSERT_TRUE(button(u"deploy"_s).isEnabled());

    button(u"deploy"_s).click();
    WorkspaceSheets &sheets = state().sheets();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(sheets.vercelTokenDraft(), QString());

    sheets.setShown(WorkspaceSheet::DeployChoice, false);
    KeychainStore::set(u"vercel-secret"_s, u"vercel_token"_s);
    button(u"deploy"_s).click();
    EXPECT_EQ(sheets.vercelTokenDraft(), u"vercel-secret"_s);
}

TEST_F(ToolbarActionsTest, HistoryOpensItsSheet)
{
    button(u"history"_s).click();
    EXPECT_TRUE(state().sheets().isShown(WorkspaceSheet::History));
}

TEST_F(ToolbarActionsTest, LiveFlutterControlsEchoTheirActionIntoTheLogs)
{
    for (const QString &name : {u"hotReload"_s, u"hotRestart"_s, u"refresh"_s, u"open"_s, u"restartDev"_s})
        EXPECT_FALSE(shows(name)) << name.toStdString();
    FakeRun app = startFake({u"hang"_s}, QDir::tempPath(), true);
    liveRun.attachFlutter(std::move(app.process), u"Pixel 7"_s, {});
    EXPECT_TRUE(shows(u"hotReload"_s));
    EXPECT_TRUE(shows(u"hotRestart"_s));
    EXPECT_FALSE(shows(u"refresh"_s));

    button(u"hotReload"_s).click();
    EXPECT_EQ(workspace->terminal().lines().last(), u"[qel] Hot reload · Hot reload sent"_s);
    EXPECT_EQ(devices().jobLogs().last(), u"[qel] Hot reload · Hot reload sent"_s);
    button(u"hotRestart"_s).click();
    EXPECT_EQ(devices().jobLogs().last(), u"[qel] Hot restart · Hot restart sent"_s);
}

TEST_F(ToolbarActionsTest, LiveWebControlsRefreshAndOpenThePreview)
{
    FakeRun server = startFake({u"hang"_s});
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s, {});
    EXPECT_TRUE(shows(u"refresh"_s));
    EXPECT_TRUE(shows(u"open"_s));
    EXPECT_TRUE(shows(u"restartDev"_s));
    EXPECT_FALSE(shows(u"hotReload"_s));

    button(u"refresh"_s).click();
    EXPECT_EQ(workspace->terminal().lines().last(), u"[qel] Web refresh · Opened preview"_s);
    const qsizetype logged = devices().jobLogs().size();
    button(u"open"_s).click();
    EXPECT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(devices().jobLogs().size(), logged);
}

TEST_F(ToolbarActionsTest, EveryButtonHasAName)
{
    for (const QPushButton *button : actionsView->findChildren<QPushButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
}

} // namespace
