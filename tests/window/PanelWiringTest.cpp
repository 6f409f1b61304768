#include "WindowTestSupport.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "widgets/RowActivation.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/panels/BuildPipelinePanel.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/panels/IssuesListView.h"
#include "workspace/panels/IssuesPanel.h"
#include "workspace/window/PanelWiring.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class PanelWiringTest : public WindowTest
{
protected:
    template <typename Widget = QPushButton>
    static Widget &child(const QWidget &root, const QString &objectName)
    {
        return childNamed<Widget>(root, objectName);
    }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }
};

struct BuildPressCase {
    std::string name;
    QString button;
    std::optional<WorkspaceAction> action;
};

class BuildPanelPressTest : public PanelWiringTest, public ::testing::WithParamInterface<BuildPressCase>
{
};

TEST_P(BuildPanelPressTest, EachButtonRunsItsActionOnce)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    panel->show();
    devices().setJobLogs({u"Running Gradle task"_s});
    if (GetParam().button == u"buildStop"_s)
        devices().setBuilding(true);
    ASSERT_TRUE(waitUntil([&] { return child(*panel, GetParam().button).isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return child(*panel, GetParam().button).isVisible(); }));
    child(*panel, GetParam().button).click();
    // The action comes first and once; what it starts in turn (a repair's issue refresh) may follow.
    if (GetParam().action) {
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.first(), *GetParam().action);
        EXPECT_EQ(actions.count(*GetParam().action), 1);
    } else
        EXPECT_EQ(layout().bottomTab(), BottomTab::Output);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, BuildPanelPressTest,
    ::testing::Values(BuildPressCase{"stop", u"buildStop"_s, WorkspaceAction::StopAllAgents},
                      BuildPressCase{"start", u"buildStart"_s, WorkspaceAction::RunBuild},
                      BuildPressCase{"retry", u"buildRetry"_s, WorkspaceAction::RunBuild},
                      BuildPressCase{"openOutput", u"openOutput"_s, std::nullopt},
                      BuildPressCase{"sendErrors", u"sendErrors"_s, WorkspaceAction::SendBuildErrorsToChat},
                      BuildPressCase{"fixWithAI", u"buildFixWithAI"_s, WorkspaceAction::FixFromLogs}),
    CaseName());

TEST_F(PanelWiringTest, BuildPanelFollowsTheDeviceRun)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    devices().setJobId(u"local-9f8e7d6c"_s);
    devices().setBuildPhase(u"installing_dependencies"_s);
    devices().setBuildSteps({{u"analyze"_s, u"Analyzing project"_s, BuildStepState::Running, u"Detecting…"_s}});
    EXPECT_TRUE(waitUntil([&] { return child<QLabel>(*panel, u"buildTitle"_s).text() == u"BUILD #local-9f"_s; }));
    EXPECT_EQ(child<QLabel>(*panel, u"buildStatus"_s).text(), u"Status: installing_dependencies"_s);
    EXPECT_EQ(child<QLabel>(*panel, u"stepTitle"_s).text(), u"Analyzing project"_s);
}

TEST_F(PanelWiringTest, StartStaysOffWhileARunIsAskedFor)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    state().setRunPending(true);
    EXPECT_TRUE(waitUntil([&] { return !child(*panel, u"buildStart"_s).isEnabled(); }));
    EXPECT_FALSE(child(*panel, u"buildRetry"_s).isEnabled());
    state().setRunPending(false);
    EXPECT_TRUE(waitUntil([&] { return child(*panel, u"buildStart"_s).isEnabled(); }));
}

TEST_F(PanelWiringTest, IssuesPanelScansFixesAndOpensARowsFile)
{
    const std::unique_ptr<IssuesPanel> panel(PanelWiring::issuesPanel(*workspace));
    panel->show();
    session().setIssues({{.id = u"x"_s,
                          .source = u"editor"_s,
                          .severity = u"error"_s,
                          .message = u"Undefined name 'foo'"_s,
                          .path = u"lib/main.dart"_s,
                          .line = 1}});
    QAbstractItemModel &rows = *panel->list().model();
    ASSERT_TRUE(waitUntil(
        [&] { return rows.rowCount() == 1 && rows.index(0, 0).data().toString().startsWith(u"Undefined"_s); }));

    child(*panel, u"fixAll"_s).click();
    // The Fix starts the repair.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first(), WorkspaceAction::FixFromLogs);
    EXPECT_EQ(actions.count(WorkspaceAction::FixFromLogs), 1);
    EXPECT_TRUE(actions.contains(WorkspaceAction::RunFixVerifyLoop));
    actions.clear();
    child(*panel, u"scanAll"_s).click();
    EXPECT_EQ(actions, QList<WorkspaceAction>{WorkspaceAction::RefreshIssues});
    layout().setBottomTab(BottomTab::Build);
    RowActivation::of(panel->list())->activate(rows.index(0, 0));
    EXPECT_EQ(layout().bottomTab(), BottomTab::Issues);
}

TEST_F(PanelWiringTest, DevicePanelSelectsAndRescans)
{
    const std::unique_ptr<DevicesPanel> panel(PanelWiring::devicesPanel(*workspace, false));
    panel->show();
    devices().setDevices({{u"emulator-5554"_s, u"Pixel 7"_s, u"android"_s, u"mobile"_s, true},
                          {u"linux"_s, u"Linux"_s, u"linux-x64"_s, u"desktop"_s}});
    ASSERT_TRUE(waitUntil([&] { return panel->findChildren<QPushButton *>(u"device"_s).size() == 2; }));
    panel->findChildren<QPushButton *>(u"device"_s).at(1)->click();
    EXPECT_EQ(devices().selectedId(), u"linux"_s);
    EXPECT_EQ(workspace->devices().selectedDeviceLabel(), u"Linux"_s);

    child(*panel, u"rescan"_s).click();
    EXPECT_EQ(actions, QList<WorkspaceAction>{WorkspaceAction::RescanDevices});
    devices().setConnecting(true);
    EXPECT_TRUE(waitUntil([&] { return !child(*panel, u"rescan"_s).isEnabled(); }));
}

} // namespace
