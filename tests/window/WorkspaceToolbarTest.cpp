/*
 * Checks the workspace toolbar against the stores behind it: a change in files, devices or layout
 * must show in the controls, and using a control must reach its store. The fixture builds a
 * toolbar on the workspace of WindowTest and finds the parts by object name, type or accessible
 * name. AgentStateTest stands apart: it shows the agent view alone in a bare window and needs no
 * workspace.
 */
#include "WindowTestSupport.h"

#include "support/TestCases.h"
#include "widgets/AgentBadge.h"
#include "widgets/ElidedLabel.h"
#include "widgets/StatusDot.h"
#include "workspace/files/FilesStore.h"
#include "workspace/window/AgentStateView.h"
#include "workspace/window/DeviceMenuButton.h"
#include "workspace/window/LayoutControls.h"
#include "workspace/window/LayoutToggle.h"
#include "workspace/window/ModePicker.h"
#include "workspace/window/WorkspaceToolbar.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class WorkspaceToolbarTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        toolbar = std::make_unique<WorkspaceToolbar>(*workspace);
        toolbar->resize(1400, 44);
        toolbar->show();
    }

    void TearDown() override
    {
        // The toolbar refers to the workspace, so it goes before the base fixture destroys that.
        toolbar.reset();
        WindowTest::TearDown();
    }

    // The object name is needed, since the toolbar has another QLabel, the framework badge.
    QLabel *dirtyDot() const { return toolbar->findChild<QLabel *>(u"dirtyDot"_s); }
    DeviceMenuButton *deviceMenu() const { return toolbar->findChild<DeviceMenuButton *>(); }
    ModePicker *modePicker() const { return toolbar->findChild<ModePicker *>(); }
    LayoutControls *layoutControls() const { return toolbar->findChild<LayoutControls *>(); }

    // The device menu's entries as it opens: titles, "—" for the separator, "(off)" for disabled ones.
    QStringList deviceEntries() const
    {
        QMenu *menu = deviceMenu()->menu();
        // Sent by hand in place of opening the menu, so that the entries match the current devices
        // without a popup on screen.
        Q_EMIT menu->aboutToShow();
        QStringList entries;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                entries.append(u"—"_s);
            else
                entries.append(action->text() + (action->isEnabled() ? QString() : u" (off)"_s));
        }
        return entries;
    }

    // Compares the raw action text, so an & in a name has to be written as &&. Gives null when no
    // entry matches. The menu is refreshed on each call, so use the action at once and do not keep
    // it.
    QAction *deviceEntry(const QString &text) const
    {
        QMenu *menu = deviceMenu()->menu();
        Q_EMIT menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    std::unique_ptr<WorkspaceToolbar> toolbar;
};

TEST_F(WorkspaceToolbarTest, ACleanProjectShowsItsTitleAndFrameworkWithoutTheUnsavedDot)
{
    auto *title = toolbar->findChild<ElidedLabel *>(u"title"_s);
    ASSERT_TRUE(title);
    // Name and empty framework come from the project in WindowTest.
    EXPECT_EQ(title->text(), u"Habit Tracker"_s);
    EXPECT_EQ(toolbar->findChild<QLabel *>(u"frameworkBadge"_s)->text(), u"flutter"_s)
        << "a project without a framework builds as Flutter";
    EXPECT_FALSE(dirtyDot()->isVisible());
    EXPECT_FALSE(toolbar->findChild<AgentStateView *>()->isVisible()) << "no agent has answered yet";
}

TEST_F(WorkspaceToolbarTest, TheUnsavedDotShowsExactlyWhileEditsAreUnsaved)
{
    workspace->files().setDirty(true);
    EXPECT_TRUE(dirtyDot()->isVisible());
    EXPECT_EQ(dirtyDot()->text(), u"●"_s);
    workspace->files().setDirty(false);
    EXPECT_FALSE(dirtyDot()->isVisible());
}

TEST_F(WorkspaceToolbarTest, TheBackButtonAsksToLeaveTheProject)
{
    QSignalSpy back(toolbar.get(), &WorkspaceToolbar::backRequested);
    // Found by the accessible name, so renaming it breaks this test as well as the list in the
    // last one.
    auto *button = named<QAbstractButton>(*toolbar, u"Back to Projects"_s);
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(back.count(), 1);
}

TEST_F(WorkspaceToolbarTest, TheDeviceMenuListsDevicesNoDevicesAndRescan)
{
    EXPECT_EQ(deviceMenu()->label(), u"No device"_s);
    EXPECT_EQ(deviceEntries(), (QStringList{u"No devices (off)"_s, u"—"_s, u"Rescan"_s}));

    // With devices listed but none chosen, the label changes from "No device" to "Select device".
    // The second device has an & in both id and name, to show that the two are kept apart.
    devices().setDevices({{u"emulator-5554"_s, u"Pixel 7"_s}, {u"a&b"_s, u"Ann & Bob's phone"_s}});
    EXPECT_EQ(deviceMenu()->label(), u"Select device"_s);
    EXPECT_EQ(deviceEntries(), (QStringList{u"Pixel 7"_s, u"Ann && Bob's phone"_s, u"—"_s, u"Rescan"_s}))
        << "a name's & is shown, not taken as a shortcut mark";

    // Choosing a device only selects it.
    deviceEntry(u"Ann && Bob's phone"_s)->trigger();
    // The selection holds the id, not the shown name. The doubled & belongs to the menu text
    // alone; the button's label has a single one.
    EXPECT_EQ(devices().selectedId(), u"a&b"_s);
    EXPECT_EQ(deviceMenu()->label(), u"Ann & Bob's phone"_s);
    EXPECT_EQ(deviceMenu()->accessibleName(), u"Ann & Bob's phone"_s);
    EXPECT_EQ(devices().mode(), u"run"_s);
    EXPECT_FALSE(devices().connecting()) << "no scan";
    EXPECT_EQ(devices().status(), QString());

    // Rescan scans at once (the whole road is in DeviceRescanTest).
    deviceEntry(u"Rescan"_s)->trigger();
    // The scan has to be marked as running right after the click, before the event loop turns.
    EXPECT_TRUE(devices().connecting());
    EXPECT_EQ(devices().status(), u"Rescanning local devices…"_s);
    // Waits for the scan to end, so it is not still running when TearDown destroys the workspace.
    EXPECT_TRUE(waitUntil([this] { return !devices().connecting(); }));
}

TEST_F(WorkspaceToolbarTest, TheStatusDotFollowsTheDevicesBeingOnline)
{
    auto *dot = toolbar->findChild<StatusDot *>();
    // The dot is off until the store reports the devices online, whatever the device list holds.
    EXPECT_FALSE(dot->isOnline());
    devices().setOnline(true);
    EXPECT_TRUE(dot->isOnline());
    EXPECT_EQ(dot->accessibleName(), u"Local devices online"_s);
}

TEST_F(WorkspaceToolbarTest, TheModePickerIsBoundBothWaysToTheRunMode)
{
    ModePicker *picker = modePicker();
    QStringList options;
    for (int i = 0; i < picker->count(); ++i)
        options.append(picker->itemText(i));
    EXPECT_EQ(options, (QStringList{u"Run"_s, u"Analyze"_s, u"APK"_s, u"iOS"_s}));
    EXPECT_EQ(picker->width(), 88);
    EXPECT_EQ(picker->currentText(), u"Run"_s);

    picker->setCurrentIndex(2);
    // QComboBox emits activated() for a choice by the user, not for setCurrentIndex(), so the test
    // sends it itself. Index 2 is "APK", which becomes the mode "apk".
    Q_EMIT picker->activated(2);
    EXPECT_EQ(devices().mode(), u"apk"_s);
    // The way back: a mode set in the store moves the picker.
    devices().setMode(u"ios"_s);
    EXPECT_EQ(picker->currentText(), u"iOS"_s);
}

struct AgentStateCase {
    std::string name;
    bool busy;
    QString phase;
    QString agent;
    QString model;
    QString shown; // "live: <text>", "badge" or "nothing"
};

// Needs just the application's look, so it skips the service and workspace of WindowTest.
class AgentStateTest : public ::testing::TestWithParam<AgentStateCase>
{
protected:
    void SetUp() override { QELTheme::apply(*qApp); }
};

TEST_P(AgentStateTest, ShowsTheLiveIndicatorTheBadgeOrNothing)
{
    const AgentStateCase &c = GetParam();
    QWidget window;
    // A child of the window on the stack, which deletes it. The window is shown first, as
    // isVisible() would otherwise be false in every case.
    auto *view = new AgentStateView(&window);
    window.show();
    view->showState(c.busy, c.phase, c.agent, c.model);
    QString shown = u"nothing"_s;
    // The live indicator is asked first, so a view that showed both would be read as live.
    if (view->showsLiveIndicator())
        shown = u"live: "_s + view->liveText();
    else if (view->showsBadge())
        shown = u"badge"_s;
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(view->isVisible(), c.shown != u"nothing"_s);
}

// Being busy wins over a known agent: the first case names Planner and still expects the live
// text, with "Agent live…" filling in for the empty phase. When idle, the agent's name decides: in
// the last case a model without an agent shows nothing.
INSTANTIATE_TEST_SUITE_P(
    ChatStates, AgentStateTest,
    ::testing::Values(AgentStateCase{"busy_without_phase", true, QString(), u"Planner"_s, QString(),
                                     u"live: Agent live…"_s},
                      AgentStateCase{"busy_thinking", true, u"Thinking…"_s, QString(), QString(), u"live: Thinking…"_s},
                      AgentStateCase{"idle_after_an_answer", false, u"Done"_s, u"Coder"_s, u"gpt-5"_s, u"badge"_s},
                      AgentStateCase{"idle_before_any_answer", false, QString(), QString(), u"gpt-5"_s, u"nothing"_s}),
    CaseName());

TEST_F(WorkspaceToolbarTest, LayoutTogglesShowTheirRuleAndApplyTheirClick)
{
    LayoutControls *controls = layoutControls();
    EXPECT_TRUE(controls->explorerToggle().isOn());
    EXPECT_TRUE(controls->panelToggle().isOn());
    EXPECT_TRUE(controls->chatToggle().isOn());

    layout().applyFocus(LayoutFocus::Bottom);
    // A toggle does not simply mirror its pane: the bottom preset keeps the side panel on screen,
    // yet the explorer toggle reads off.
    EXPECT_FALSE(controls->explorerToggle().isOn());
    EXPECT_TRUE(controls->panelToggle().isOn());
    EXPECT_FALSE(controls->chatToggle().isOn());
    // Under a preset, a click on an off toggle first returns to Balanced, which is why the chat
    // toggle comes on as well.
    controls->explorerToggle().click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Balanced);
    EXPECT_TRUE(controls->explorerToggle().isOn());
    EXPECT_TRUE(controls->chatToggle().isOn());

    // Already in Balanced, the click switches the bottom pane alone.
    controls->panelToggle().click();
    EXPECT_FALSE(layout().showBottom());
    EXPECT_FALSE(controls->panelToggle().isOn());

    layout().applyFocus(LayoutFocus::Editor);
    controls->chatToggle().click();
    EXPECT_EQ(layout().layoutFocus(), LayoutFocus::Balanced);
    EXPECT_TRUE(controls->chatToggle().isOn());
    // Leaving the editor preset through the chat toggle brings back the chat but not the side
    // panel, unlike the explorer click above.
    EXPECT_FALSE(controls->explorerToggle().isOn()) << "the side panel stays hidden";
}

TEST_F(WorkspaceToolbarTest, TheLayoutFocusMenuAppliesTheFourPresets)
{
    QMenu *menu = layoutControls()->focusMenuButton().menu();
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{u"Balanced"_s, u"Maximize editor"_s, u"Maximize chat"_s, u"Maximize panel"_s}));
    const LayoutFocus expected[] = {LayoutFocus::Balanced, LayoutFocus::Editor, LayoutFocus::Chat, LayoutFocus::Bottom};
    // Runs backwards so that Balanced comes last, straight after the editor preset has hidden the
    // other panes. The check after the loop then proves that it brings back all four.
    for (int i = 3; i >= 0; --i) {
        menu->actions().at(i)->trigger();
        EXPECT_EQ(layout().layoutFocus(), expected[i]) << titles.at(i).toStdString();
    }
    EXPECT_TRUE(layout().showSide() && layout().showEditor() && layout().showChat() && layout().showBottom());
}

TEST_F(WorkspaceToolbarTest, EveryControlHasAnAccessibleNameAndTheActionGroupHasItsPlace)
{
    // "No device" is the name of the device menu while the list is empty, so no devices may be set
    // before this check.
    for (const QString &name : {u"Back to Projects"_s, u"Side panel"_s, u"Panel"_s, u"Chat"_s, u"Layout focus"_s,
                                u"Run mode"_s, u"No device"_s}) {
        EXPECT_TRUE(named<QWidget>(*toolbar, name)) << name.toStdString();
    }
    // A visible text is enough; a button fails when it has neither text nor accessible name.
    for (const QAbstractButton *button : toolbar->findChildren<QAbstractButton *>())
        EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty())
            << button->metaObject()->className();

    // The action buttons of a later view go after the mode picker, in the control group's row.
    EXPECT_EQ(toolbar->actionGroup().count(), 0);
    // The spacing is set in advance, while the row is still empty, so buttons added later need not
    // set it.
    EXPECT_EQ(toolbar->actionGroup().spacing(), 8);
}

} // namespace
