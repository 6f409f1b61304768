/*
 * Builds the build, issues and devices panels through PanelWiring on a live workspace and checks
 * the link in both directions. A test either presses a child widget and looks at the stores, the
 * layout or the recorded requests, or sets a store and looks at the widget. Panels redraw later
 * than the stores change, so widget checks mostly poll with waitUntil. The build buttons share one
 * parameterized test, whose cases carry a pointer to the fixture method that recognises the effect
 * of the press.
 */
#include "WindowTestSupport.h"

#include "agents/AgentCancelGate.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "widgets/RowActivation.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/panels/BuildPipelinePanel.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/panels/IssuesListModel.h"
#include "workspace/panels/IssuesListView.h"
#include "workspace/panels/IssuesPanel.h"
#include "workspace/window/PanelWiring.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const standin::RouteKey kCompile{"POST", u"/api/ai/compile"_s};

// The predicates below are public because the case table names them from outside the class, as in
// &PanelWiringTest::ranOnce; as protected members they could not be named there.
class PanelWiringTest : public WindowTest
{
protected:
    template <typename Widget = QPushButton>
    static Widget &child(const QWidget &root, const QString &objectName)
    {
        return childNamed<Widget>(root, objectName);
    }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }

public:
    // Both halves must hold: the stop went out, and the device store records the job as cancelled.
    bool stoppedRun() { return stoppedAll() && devices().jobStatus() == u"cancelled"_s; }
    // One Run, up to its first step on this computer.
    bool ranOnce()
    {
        // The line must be in the terminal exactly once. At zero the caller keeps polling, and a
        // count of two does not pass for one run.
        return terminalCount(u"[qel] Run = local only on this computer — never deploys to Vercel"_s) == 1;
    }
    bool showsOutput() { return layout().bottomTab() == BottomTab::Output; }
    // The run's context went to the chat as one repair request.
    bool sentErrors()
    {
        // The log line searched for is the one the press test puts in the job logs, so finding it
        // in the prompt shows that the logs travelled with the request. The size test comes first,
        // as first() needs a non-empty list.
        const QList<standin::RecordedRequest> sent = standIn().requests(kCompile);
        return sent.size() == 1 && sent.first().json.value("prompt"_L1).toString().contains(u"Running Gradle task"_s);
    }
    bool repairing() { return repairBegan(); }
};

// One button and its expected effect. The predicate is polled, so it has to be free of side
// effects and return false until the effect is there.
struct BuildPressCase {
    std::string name;
    QString button;
    // What the press did, once it had time to.
    bool (PanelWiringTest::*done)();
};

class BuildPanelPressTest : public PanelWiringTest, public ::testing::WithParamInterface<BuildPressCase>
{
};

TEST_P(BuildPanelPressTest, EachButtonDoesItsWorkOnce)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    panel->show();
    // Set before the press for all cases, though only sendErrors looks for this line in what was
    // sent.
    devices().setJobLogs({u"Running Gradle task"_s});
    // Stop is the one case that needs a build under way; the other buttons are pressed without
    // one.
    if (GetParam().button == u"buildStop"_s)
        devices().setBuilding(true);
    // Qt ignores click() on a disabled button, so a press before the panel has caught up with the
    // stores would do nothing and the test would fail later, for no visible reason.
    ASSERT_TRUE(waitUntil([&] { return child(*panel, GetParam().button).isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return child(*panel, GetParam().button).isVisible(); }));
    child(*panel, GetParam().button).click();
    // The member pointer is bound to this fixture on each poll; the added parentheses are needed
    // because a call binds tighter than ->*.
    EXPECT_TRUE(waitUntil([this] { return (this->*GetParam().done)(); }));
}

// Start and retry share ranOnce, since both lead to the same first line of a local run.
INSTANTIATE_TEST_SUITE_P(Buttons, BuildPanelPressTest,
                         ::testing::Values(BuildPressCase{"stop", u"buildStop"_s, &PanelWiringTest::stoppedRun},
                                           BuildPressCase{"start", u"buildStart"_s, &PanelWiringTest::ranOnce},
                                           BuildPressCase{"retry", u"buildRetry"_s, &PanelWiringTest::ranOnce},
                                           BuildPressCase{"openOutput", u"openOutput"_s, &PanelWiringTest::showsOutput},
                                           BuildPressCase{"sendErrors", u"sendErrors"_s, &PanelWiringTest::sentErrors},
                                           BuildPressCase{"fixWithAI", u"buildFixWithAI"_s,
                                                          &PanelWiringTest::repairing}),
                         CaseName());

TEST_F(PanelWiringTest, BuildPanelFollowsTheDeviceRun)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    devices().setJobId(u"local-9f8e7d6c"_s);
    devices().setBuildPhase(u"installing_dependencies"_s);
    devices().setBuildSteps({{u"analyze"_s, u"Analyzing project"_s, BuildStepState::Running, u"Detecting…"_s}});
    // The title shows the first eight characters of the job id: "local-" takes six of them, so two
    // of the hex digits remain. The status and step labels are read right after, which relies on
    // the same redraw bringing all three.
    EXPECT_TRUE(waitUntil([&] { return child<QLabel>(*panel, u"buildTitle"_s).text() == u"BUILD #local-9f"_s; }));
    EXPECT_EQ(child<QLabel>(*panel, u"buildStatus"_s).text(), u"Status: installing_dependencies"_s);
    EXPECT_EQ(child<QLabel>(*panel, u"stepTitle"_s).text(), u"Analyzing project"_s);
}

TEST_F(PanelWiringTest, ARunsJobIsLocalAndEightCharactersOfWhichThePanelShowsTwo)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    panel->show();
    ASSERT_TRUE(waitUntil([&] { return child(*panel, u"buildStart"_s).isEnabled(); }));
    child(*panel, u"buildStart"_s).click();
    // The click only asks for the run; the id appears some time later, so it is awaited before it
    // is copied and matched.
    ASSERT_TRUE(waitUntil([this] { return !devices().jobId().isEmpty(); }));
    const QString job = devices().jobId();
    EXPECT_TRUE(QRegularExpression(u"^local-[0-9A-F]{8}$"_s).match(job).hasMatch()) << job.toStdString();
    // For an id such as local-1A2B3C4D the title has to read BUILD #local-1A.
    EXPECT_TRUE(waitUntil([&] { return child<QLabel>(*panel, u"buildTitle"_s).text() == u"BUILD #"_s + job.left(8); }));
    // The run is still going at this point, so it is stopped and awaited before the test ends.
    awaitTask(workspace->orchestrator().stopAllAgents());
    // The app-wide stop switch goes down again for the tests that follow.
    AgentCancelGate::shared().beginWork();
}

TEST_F(PanelWiringTest, StartStaysOffWhileARunIsAskedFor)
{
    const std::unique_ptr<BuildPipelinePanel> panel(PanelWiring::buildPanel(*workspace));
    state().setRunPending(true);
    EXPECT_TRUE(waitUntil([&] { return !child(*panel, u"buildStart"_s).isEnabled(); }));
    EXPECT_FALSE(child(*panel, u"buildRetry"_s).isEnabled());
    // Lowering the flag has to bring Start back, which shows that the pending run alone held the
    // button.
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
    // The row count is tested first, so index(0, 0) is read only once there is a row.
    ASSERT_TRUE(waitUntil(
        [&] { return rows.rowCount() == 1 && rows.index(0, 0).data().toString().startsWith(u"Undefined"_s); }));

    child(*panel, u"fixAll"_s).click();
    EXPECT_TRUE(repairBegan());

    // The scan finds the whole project's issues, and the panel's rows take them.
    workspace->files().setFiles({{u"lib/broken.dart"_s, u"void f() {"_s}});
    // Moved away from Issues first, so that the check after the click proves the scan brought the
    // tab forward.
    layout().setBottomTab(BottomTab::Build);
    child(*panel, u"scanAll"_s).click();
    EXPECT_EQ(layout().bottomTab(), BottomTab::Issues);
    // Takes either store's list through its auto parameter; the elements need only a path.
    const auto listsBroken = [](const auto &issues) {
        return std::any_of(issues.cbegin(), issues.cend(),
                           [](const auto &issue) { return issue.path == u"lib/broken.dart"_s; });
    };
    EXPECT_TRUE(waitUntil([&] { return listsBroken(state().editorIssues()) && listsBroken(session().issues()); }));
    // The repair still runs and may redraw the list at any turn: activate a row that is an issue now.
    QModelIndex brokenRow;
    ASSERT_TRUE(waitUntil([&] {
        // The match is on the start of the location, so text after the path does not matter. With
        // no hit, value(0) gives an invalid index and the polling goes on.
        const QModelIndexList found =
            rows.match(rows.index(0, 0), IssuesListModel::LocationRole, u"lib/broken.dart"_s, 1, Qt::MatchStartsWith);
        brokenRow = found.value(0);
        return brokenRow.isValid();
    }));
    layout().setBottomTab(BottomTab::Build);
    // A plain QModelIndex does not survive a model reset, so the row is activated without another
    // wait after it was found.
    RowActivation::of(panel->list())->activate(brokenRow);
    EXPECT_EQ(layout().bottomTab(), BottomTab::Issues);
    EXPECT_EQ(workspace->files().selectedPath(), u"lib/broken.dart"_s);
}

TEST_F(PanelWiringTest, DevicePanelSelectsAndRescans)
{
    const std::unique_ptr<DevicesPanel> panel(PanelWiring::devicesPanel(*workspace, false));
    panel->show();
    devices().setDevices({{u"emulator-5554"_s, u"Pixel 7"_s, u"android"_s, u"mobile"_s, true},
                          {u"linux"_s, u"Linux"_s, u"linux-x64"_s, u"desktop"_s}});
    ASSERT_TRUE(waitUntil([&] { return panel->findChildren<QPushButton *>(u"device"_s).size() == 2; }));
    // The second button belongs to the second device, so this also relies on the buttons keeping
    // the store's order.
    panel->findChildren<QPushButton *>(u"device"_s).at(1)->click();
    EXPECT_EQ(devices().selectedId(), u"linux"_s);
    EXPECT_EQ(workspace->devices().selectedDeviceLabel(), u"Linux"_s);

    // Rescan scans at once (the whole road, the button held back meanwhile, is in DeviceRescanTest).
    // A scan with no flutter may end before the panel's next frame, so the store is asked here.
    child(*panel, u"rescan"_s).click();
    EXPECT_EQ(devices().status(), u"Rescanning local devices…"_s);
    EXPECT_TRUE(devices().connecting());
    // The store ends the scan before the button is redrawn, so both are awaited.
    EXPECT_TRUE(waitUntil([&] { return !devices().connecting() && child(*panel, u"rescan"_s).isEnabled(); }));
}

// A scan says what it found where the user looks, also when it found nothing.
TEST_F(PanelWiringTest, AScanSaysWhatItFoundInTheIssuesPanel)
{
    const std::unique_ptr<IssuesPanel> panel(PanelWiring::issuesPanel(*workspace));
    // The panel is never shown in this test, so isVisible() would be false throughout; isHidden()
    // tells whether the label itself was hidden.
    const auto &summary = child<QLabel>(*panel, u"scanSummary"_s);
    EXPECT_TRUE(summary.isHidden()) << "nothing before the first scan";

    const struct {
        const char *name;
        QList<WorkspaceFileItem> files;
        QString found;
    } scans[] = {{"nothing", {{u"lib/main.dart"_s, u"void main() {}"_s}}, u"no issues found"_s},
                 {"one_file_broken", {{u"lib/broken.dart"_s, u"void f() {"_s}}, u"issue(s) found"_s}};
    for (const auto &scan : scans) {
        workspace->files().setFiles(scan.files);
        // The panel redraws at its next frame: the last scan's summary goes before this one starts.
        state().setScanSummary({});
        // Without this wait the next one could pass at once on the summary of the scan before.
        ASSERT_TRUE(waitUntil([&] { return summary.isHidden(); })) << scan.name;
        child(*panel, u"scanAll"_s).click();
        ASSERT_TRUE(waitUntil([&] { return !summary.isHidden(); })) << scan.name;
        // Each case replaces the project with a single file, hence the count of one. Only the
        // start and the end of the text are compared, not what stands between them.
        EXPECT_TRUE(summary.text().startsWith(u"Scanned 1 file(s) at "_s)) << summary.text().toStdString();
        EXPECT_TRUE(summary.text().endsWith(scan.found)) << summary.text().toStdString();
    }
}

} // namespace
