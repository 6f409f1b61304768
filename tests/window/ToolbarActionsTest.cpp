/*
 * Exercises the toolbar's run, stop, fix, save, deploy, history and live-run buttons by changing
 * the state they follow and pressing them. A change in a store reaches the buttons with a later
 * redraw, so a test sets the state, waits for redrawn() and only then reads visibility, enabled
 * state or tooltip. Presses are judged by what they leave behind: the layout, the terminal, the
 * job log, the sheets or the addresses given to a recording opener. Live runs are fake processes
 * attached to the one LiveRunSession that the toolbar also uses.
 */
#include "WindowTestSupport.h"

#include "run/LiveRunFixture.h"
#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"
#include "support/KeychainScope.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "widgets/OverflowRow.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/window/ToolbarActions.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class ToolbarActionsTest : public WindowTest
{
protected:
    // The base class goes first, because the toolbar is built on the workspace it provides. The
    // toolbar is shown on its own, wide enough at 1200 pixels that the tests meet the overflow
    // menu only when they narrow it.
    void SetUp() override
    {
        WindowTest::SetUp();
        actionsView = std::make_unique<ToolbarActions>(*workspace, liveRun);
        actionsView->resize(1200, 40);
        actionsView->show();
    }

    // Taken down in the reverse order of use: first the toolbar, which works on both the live run
    // and the workspace, then whatever run a test left attached, and the workspace last.
    void TearDown() override
    {
        actionsView.reset();
        liveRun.detach(true);
        WindowTest::TearDown();
    }

    QPushButton &button(const QString &objectName) const { return childNamed<QPushButton>(*actionsView, objectName); }

    // Asks whether the toolbar itself hides the button, which does not depend on the toolbar's own
    // window being on screen.
    bool shows(const QString &objectName) const { return button(objectName).isVisibleTo(actionsView.get()); }

    BuildSessionStore &session() const { return workspace->buildSessionStore(); }

    // The opener and the refresher are declared before the session built from them: members are
    // constructed in this order and destroyed in reverse, so both exist for as long as the session
    // does.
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
    const QString why =
        u"No device selected — choose one in the device menu, or pick Analyze or APK, which need none"_s;
    EXPECT_EQ(button(u"actionRun"_s).toolTip(), why) << "the off Run says why, not what it would do";
    EXPECT_EQ(button(u"actionRun"_s).accessibleDescription(), why);

    devices().setSelectedId(u"linux"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled());
    EXPECT_EQ(button(u"actionRun"_s).toolTip(), u"Local build only on this computer — never deploys to Vercel"_s);
    // The device is cleared again, so it is the mode alone that makes Run available here. The mode
    // also renames the button, and the accessible name has to follow the visible text.
    devices().setSelectedId(QString());
    devices().setMode(u"analyze"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled());
    EXPECT_EQ(button(u"actionRun"_s).text(), u"Analyze"_s);
    EXPECT_EQ(button(u"actionRun"_s).accessibleName(), u"Analyze"_s);
}

// The share of the button's face that is the run's green.
double tintShare(QPushButton &run)
{
    // grab() renders the button into a pixmap, so the measure does not depend on what covers it on
    // the screen.
    const QImage face = run.grab().toImage();
    qsizetype tinted = 0;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x)
            tinted += near(face.pixelColor(x, y), QELTheme::success(), 24) ? 1 : 0;
    }
    // A face of 100 by 30 pixels with 1800 tinted ones gives 1800 / 3000 = 0.6. The casts come
    // before the division; whole-number division would give 0 for any face not fully tinted.
    return double(tinted) / double(face.width() * face.height());
}

TEST_F(ToolbarActionsTest, AnOffRunIsPaintedOffWithoutItsTint)
{
    QPushButton &run = button(u"actionRun"_s);
    ASSERT_FALSE(run.isEnabled());
    // Measured before a device is chosen, since the same button is measured again once it is
    // enabled. The limits lie far apart, 0.02 and 0.5, so the label and the edges do not decide
    // the outcome.
    const double off = tintShare(run);
    devices().setSelectedId(u"linux"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    ASSERT_TRUE(run.isEnabled());
    const double on = tintShare(run);
    EXPECT_GT(on, 0.5) << "an enabled Run is filled with its green";
    EXPECT_LT(off, 0.02) << "a disabled Run shows no green at all";
}

TEST_F(ToolbarActionsTest, EveryOffButtonSaysWhy)
{
    // Covers hidden buttons too, as findChildren does not look at visibility. The description must
    // equal the tooltip, so a screen reader gives the same reason as the pointer does.
    for (const QPushButton *off : actionsView->findChildren<QPushButton *>()) {
        if (!off->isEnabled()) {
            EXPECT_FALSE(off->toolTip().isEmpty()) << off->objectName().toStdString();
            EXPECT_EQ(off->accessibleDescription(), off->toolTip()) << off->objectName().toStdString();
        }
    }
    EXPECT_EQ(button(u"actionDeploy"_s).toolTip(), u"Deploy opens after a successful local run — press Run first"_s);
    EXPECT_EQ(button(u"actionSave"_s).toolTip(), u"No file is open"_s);
}

TEST_F(ToolbarActionsTest, ANarrowToolbarPutsTheButtonsAfterRunIntoMoreWholeAndPressable)
{
    FakeRun server = startFake({u"hang"_s});
    // The process is moved into the session, so the local FakeRun no longer holds it. With a web
    // run attached the row has more buttons to fit.
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s, {});
    ASSERT_TRUE(redrawn(*actionsView));
    // Only 40 pixels more than the smallest width the toolbar can take, so some of the buttons
    // have to move into the menu.
    actionsView->resize(actionsView->minimumSizeHint().width() + 40, 40);
    // Qt posts layout requests instead of handling them at once. Delivering them here settles
    // which buttons stay in the row before the test looks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    OverflowRow &row = actionsView->row();
    ASSERT_TRUE(row.moreButton().isVisibleTo(actionsView.get()));
    EXPECT_TRUE(shows(u"actionStopAll"_s)) << "Stop all never gives way";
    // A button still in the row must have at least its preferred width: the row makes room by
    // moving whole buttons out, not by squeezing them.
    for (const QPushButton *shown : actionsView->findChildren<QPushButton *>()) {
        if (shown->isVisibleTo(actionsView.get())) {
            EXPECT_GE(shown->width(), shown->sizeHint().width()) << shown->text().toStdString();
        }
    }
    // Stands in for opening the menu: Qt emits this signal just before a menu appears, so the
    // entries can be read without a popup on screen.
    Q_EMIT row.moreMenu().aboutToShow();
    QStringList entries;
    for (const QAction *entry : row.moreMenu().actions()) {
        // Separators have no text worth comparing, and one at the end would be taken for the last
        // entry.
        if (!entry->isSeparator())
            entries.append(entry->text());
    }
    EXPECT_EQ(entries.last(), u"Save — No file is open"_s) << "an entry that is off says why";
    EXPECT_TRUE(entries.contains(u"Open in browser"_s));
    // The menu's Open opens the preview as the button does.
    for (QAction *entry : row.moreMenu().actions()) {
        if (entry->text() == u"Open in browser"_s)
            entry->trigger();
    }
    EXPECT_TRUE(waitUntil([this] { return urls.opened.size() == 1; }));
}

TEST_F(ToolbarActionsTest, TheFrameworksAreLookedUpWhenTheFileListChanges)
{
    setCloudFiles({{u"package.json"_s, u"{\"name\":\"shop\"}"_s}, {u"app/page.tsx"_s, u"export default 1"_s}});
    awaitTask(workspace->files().load(true));
    // The lookup finishes some time after the files are loaded, so its answer is waited for, and
    // the redraw after it.
    ASSERT_TRUE(waitUntil([this] { return actionsView->isWebFramework(); }));
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled()) << "a web project runs without a device";

    // An edit leaves the list as it was; a new file changes it.
    workspace->files().updateFile(u"app/page.tsx"_s, u"export default 2"_s);
    // The list now holds package.json, app/page.tsx and pubspec.yaml, signs of two frameworks. The
    // project therefore counts as multi-framework and no longer as a web one.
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
    // Stop all appears disabled and becomes pressable a moment later. The wait is needed because
    // click() on a disabled button does nothing.
    ASSERT_TRUE(waitUntil([this] { return button(u"actionStopAll"_s).isEnabled(); }));
    button(u"actionStopAll"_s).click();
    // The Stop ends the run and cancels the session; Run is offered again.
    EXPECT_TRUE(waitUntil([this] { return stoppedAll() && devices().jobStatus() == u"cancelled"_s; }));
    EXPECT_FALSE(devices().building());
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(shows(u"actionRun"_s));
}

// The second click of a double click on Run lands where Stop all has just taken Run's place: it
// stops nothing; a press a moment later does.
TEST_F(ToolbarActionsTest, AClickRightAfterStopAllTookRunsPlaceLeavesTheRunGoing)
{
    devices().setBuilding(true);
    ASSERT_TRUE(redrawn(*actionsView));
    ASSERT_TRUE(shows(u"actionStopAll"_s));

    // Sent as real mouse events while the button is still disabled. Running the event loop
    // afterwards gives a stop that had been started by mistake the chance to show before the
    // checks.
    QTest::mouseClick(&button(u"actionStopAll"_s), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(devices().building());
    EXPECT_FALSE(stoppedAll());

    ASSERT_TRUE(waitUntil([this] { return button(u"actionStopAll"_s).isEnabled(); }));
    QTest::mouseClick(&button(u"actionStopAll"_s), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return stoppedAll() && !devices().building(); }));
}

TEST_F(ToolbarActionsTest, RunStartsOneRunPerPress)
{
    // A run writes this line to the terminal when it starts, so the number of times it appears is
    // the number of runs started.
    const QString runLine = u"[qel] Run = local only on this computer — never deploys to Vercel"_s;
    devices().setSelectedId(u"linux"_s);
    // Set by hand to imitate a first press that is still under way.
    state().setRunPending(true);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_FALSE(button(u"actionRun"_s).isEnabled());
    // A press that slips through while the first has not returned starts nothing.
    awaitTask(workspace->orchestrator().runBuild());
    EXPECT_EQ(terminalCount(runLine), 0);
    EXPECT_EQ(layout().bottomTab(), BottomTab::Terminal) << "the pane stays as it was";
    state().setRunPending(false);
    ASSERT_TRUE(redrawn(*actionsView));
    // By the time click() returns, the run is already marked pending and the Output tab is in
    // front, so a second press right after it finds Run taken.
    button(u"actionRun"_s).click();
    EXPECT_TRUE(state().runPending());
    EXPECT_EQ(layout().bottomTab(), BottomTab::Output);
    // The run itself ends here without a toolchain; then Run is ready again.
    ASSERT_TRUE(waitUntil([&] { return !state().runPending(); }));
    EXPECT_EQ(terminalCount(runLine), 1);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionRun"_s).isEnabled());
}

TEST_F(ToolbarActionsTest, FixAndSaveFollowTheirRules)
{
    EXPECT_FALSE(button(u"actionFix"_s).isEnabled());
    // A single job error is enough to make Fix available.
    devices().setJobErrors({u"lib/main.dart:1:1: Error: x"_s});
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_TRUE(button(u"actionFix"_s).isEnabled());
    button(u"actionFix"_s).click();
    // The Fix starts the repair, with the chat and the Issues tab in view.
    EXPECT_TRUE(repairBegan());
    EXPECT_TRUE(layout().showChat());
    EXPECT_EQ(layout().bottomTab(), BottomTab::Issues);
    // While a fix is being verified, Fix is off, so a second repair cannot be started from the
    // toolbar on top of it.
    state().setFixVerifyRunning(true);
    ASSERT_TRUE(redrawn(*actionsView));
    EXPECT_FALSE(button(u"actionFix"_s).isEnabled());

    EXPECT_FALSE(button(u"actionSave"_s).isEnabled());
    EXPECT_TRUE(button(u"actionHistory"_s).isEnabled());
}

TEST_F(ToolbarActionsTest, DeployWaitsForASuccessAndOpensItsSheetWithTheStoredToken)
{
    // The keyring is reached over the session bus, so without one the test is skipped instead of
    // failing.
    if (!hasSessionBus())
        GTEST_SKIP() << kNoSessionBus;
    const KeychainScope keychain;
    EXPECT_FALSE(button(u"actionDeploy"_s).isEnabled());
    // The status is set directly on the store, so Deploy opens up without a build having run.
    session().setStatus(u"success"_s);
    ASSERT_TRUE(redrawn(*actionsView));
    ASSERT_TRUE(button(u"actionDeploy"_s).isEnabled());

    button(u"actionDeploy"_s).click();
    WorkspaceSheets &sheets = state().sheets();
    EXPECT_TRUE(sheets.isShown(WorkspaceSheet::DeployChoice));
    EXPECT_EQ(sheets.vercelTokenDraft(), QString());

    // The sheet is closed and Deploy pressed again after a token has been stored. The first press
    // left the draft empty, so a filled draft shows that the keyring is read at each press and not
    // just once.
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
    // With no live run attached, all five of its controls stay hidden; which of them appear later
    // depends on the kind of run.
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
    // One press writes the same line to the terminal and to the job log: the action's name, then
    // its result. Both are read straight after the click, so the echo must not be delayed.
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
    // The log's length is taken after Refresh has written its line, so the comparison below
    // concerns Open alone, which must add nothing.
    const qsizetype logged = devices().jobLogs().size();
    button(u"actionOpen"_s).click();
    // Two addresses in all: one from Refresh, which opened the preview, and one from Open.
    EXPECT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(devices().jobLogs().size(), logged);
}

TEST_F(ToolbarActionsTest, OpenSaysSoWhenNoBrowserCouldBeStarted)
{
    QStringList lines;
    FakeRun server = startFake({u"hang"_s});
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s,
                      [&lines](const QString &line) { lines.append(line); });
    ASSERT_TRUE(redrawn(*actionsView));
    // Makes the recording opener report that no browser started. The message then gives the
    // address, so the user can still reach the preview by hand.
    urls.browserStarts = false;
    button(u"actionOpen"_s).click();
    EXPECT_EQ(lines, QStringList{u"[qel] Could not open a browser — open http://localhost:3000 yourself"_s});
    EXPECT_EQ(liveRun.lastAction(), u"Could not open a browser"_s);

    // A failed attempt leaves the run attached, so the next press opens the preview as usual.
    urls.browserStarts = true;
    button(u"actionOpen"_s).click();
    EXPECT_EQ(lines.last(), u"[qel] Opened http://localhost:3000"_s);
}

// The server's lines go to the Output; the terminal keeps the user's commands.
TEST_F(ToolbarActionsTest, RestartDevRestartsTheServerWithItsLinesInTheDeviceLogNotTheTerminal)
{
    FakeRun server = startFake({u"hang"_s});
    liveRun.attachWeb(std::move(server.process), u"http://localhost:3000"_s, {});
    ASSERT_TRUE(redrawn(*actionsView));
    button(u"actionRestartDev"_s).click();
    EXPECT_EQ(liveRun.lastAction(), u"Restarting dev server…"_s);
    // The old run is let go at once, before the new server is up, so for the length of the restart
    // the session has no run.
    EXPECT_EQ(liveRun.kind(), LiveRunSession::Kind::None);
    // The working copy holds no Node app, so the new server never comes up.
    const QString failed = u"[qel] Failed to restart web dev server"_s;
    EXPECT_TRUE(waitUntil([&] { return devices().jobLogs().contains(failed); }));
    // The failure was waited for in the job log first; only then does its absence from the
    // terminal mean anything.
    EXPECT_FALSE(workspace->terminal().lines().contains(failed));
}

TEST_F(ToolbarActionsTest, EveryButtonHasAName)
{
    // Hidden buttons are found as well, so the live-run controls are checked here without a run
    // being attached.
    for (const QPushButton *button : actionsView->findChildren<QPushButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
}

} // namespace
