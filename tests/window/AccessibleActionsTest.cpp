/*
 * Drives the workspace window through its accessibility tree and checks that the effects match
 * those of a mouse. The fixture shows the window, finds controls by scope and name, and performs
 * their actions; small predicates then look at the layout and the widgets until the effect
 * appears. ControlActionTest applies this to a table of controls. Menus need a different path,
 * because opening one blocks until it closes, so their entries are read or chosen from a timer
 * queued beforehand. The remaining tests collect control names over many window states and demand
 * that no two controls clash.
 */
#include "WindowTestSupport.h"

#include "widgets/OverflowRow.h"
#include "workspace/files/FilesStore.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/SidePanel.h"
#include "workspace/window/ToolbarActions.h"
#include "workspace/window/WorkspaceToolbar.h"
#include "workspace/window/WorkspaceView.h"

#include "support/AccessibleTree.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The window as an assistive tool drives it: it finds a control by its name and does the control's
// action, Toggle for a checkable one and Press for the others, never a click.
class AccessibleActionsTest : public WorkspaceViewTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since the view and the workspace used below
        // come from it.
        WorkspaceViewTest::SetUp();
        showView();
        // Waits for the file list, so that tests don't act on a window that is still filling. A
        // failed assertion here keeps the test body from running.
        ASSERT_TRUE(waitUntil([this] { return workspace->files().isComplete(); }));
        // The view is also the context object, so the connection goes away with it.
        QObject::connect(view.get(), &WorkspaceView::closeRequested, view.get(), [this] { ++m_closes; });
    }

    // The first control of that name under the widget of that object name ("" for the whole window).
    QAccessibleInterface *control(const QString &scope, const QString &name) const
    {
        // findChild searches only below the view and never returns the view itself, so the whole
        // window needs its own branch.
        QWidget *root = scope.isEmpty() ? view.get() : view->findChild<QWidget *>(scope);
        if (!root)
            return nullptr;
        QAccessibleInterface *found = nullptr;
        forEachAccessible(*root, [&](QAccessibleInterface &node) {
            // The role check passes over plain texts that happen to carry the same name. The walk
            // goes on after a match, but only the first one is kept.
            if (!found && isControl(node.role()) && node.text(QAccessible::Name) == name)
                found = &node;
        });
        return found;
    }

    static ::testing::AssertionResult act(QAccessibleInterface &node)
    {
        QAccessibleActionInterface *actions = node.actionInterface();
        if (!actions)
            return ::testing::AssertionFailure() << "no actions";
        const QStringList names = actions->actionNames();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        // Toggle wins whenever it is offered, so a checkable control is switched and not pressed.
        // Whatever offers neither action fails below, with the names it does offer.
        const QString action = names.contains(toggle) ? toggle : QAccessibleActionInterface::pressAction();
        if (!names.contains(action))
            return ::testing::AssertionFailure() << "actions: " << names.join(u", "_s).toStdString();
        actions->doAction(action);
        // Success means only that the action was sent. Its effect may come later, so callers have
        // to wait for it themselves.
        return ::testing::AssertionSuccess();
    }

public:
    // These are public because the predicates for the case table are built by free functions,
    // which see the fixture only from outside.
    WorkspaceLayout &panes() const { return layout(); }
    int closes() const { return m_closes; }
    bool sectionShown(SideRail rail, const QString &title) const
    {
        const auto *panel = view->sidePanel().findChild<SidePanel *>();
        // Asks both the layout state and the widgets, so a layout that changed without the panel
        // following it, or the reverse, doesn't count as shown.
        return layout().sideRail() == rail && view->sidePanel().isVisible() && panel->title() == title
               && panel->section(rail)->isVisible();
    }
    bool tabShown(BottomTab tab) const
    {
        // Tab buttons are found by an object name made of "tab" and the tab's raw value, so
        // renaming either one breaks this lookup.
        const auto *button = view->bottomPane().findChild<QAbstractButton *>(u"tab"_s + rawValue(tab));
        return layout().bottomTab() == tab && button->isChecked();
    }
    // The sheet may not exist yet, so it is tested for null before its visibility is asked.
    bool sheetShown(WorkspaceSheet which) const { return sheet(which) && sheet(which)->isVisible(); }

private:
    // A count rather than a flag, so that a control asking twice to close is noticed.
    int m_closes = 0;
};

struct ActionCase {
    const char *name;
    // The widget the control lies in, by object name ("" for the whole window), and the control's name.
    QString scope;
    QString control;
    // Prepares the layout before the control is looked up. Null leaves the window as it opened.
    std::function<void(WorkspaceLayout &)> before;
    // Polled until it holds, so it must only read state and must not change any.
    std::function<bool(const AccessibleActionsTest &)> done;
};

class ControlActionTest : public AccessibleActionsTest, public ::testing::WithParamInterface<ActionCase>
{
};

TEST_P(ControlActionTest, DoesWhatAClickDoes)
{
    const ActionCase &test = GetParam();
    if (test.before)
        test.before(layout());
    // Looked up only after the preparation, because changing the layout can change which controls
    // exist.
    QAccessibleInterface *node = control(test.scope, test.control);
    ASSERT_TRUE(node) << test.control.toStdString();
    ASSERT_TRUE(act(*node));
    // A push button's Press clicks a moment later, as a click seen to go down and up does.
    EXPECT_TRUE(waitUntil([&] { return test.done(*this); }));
}

std::function<void(WorkspaceLayout &)> onSection(SideRail rail)
{
    // The rail is captured by value: the case table is built before any fixture exists, and the
    // function runs long after this one has returned.
    return [rail](WorkspaceLayout &layout) { layout.setSideRail(rail); };
}

std::function<void(WorkspaceLayout &)> onTab(BottomTab tab)
{
    return [tab](WorkspaceLayout &layout) { layout.setBottomTab(tab); };
}

std::function<bool(const AccessibleActionsTest &)> showsSection(SideRail rail, const QString &title)
{
    // The title is compared as well as the rail, which catches a panel that switches its content
    // but keeps the old heading.
    return [rail, title](const AccessibleActionsTest &test) { return test.sectionShown(rail, title); };
}

std::function<bool(const AccessibleActionsTest &)> showsTab(BottomTab tab)
{
    return [tab](const AccessibleActionsTest &test) { return test.tabShown(tab); };
}

std::function<bool(const AccessibleActionsTest &)> inFocus(LayoutFocus focus)
{
    return [focus](const AccessibleActionsTest &test) { return test.panes().layoutFocus() == focus; };
}

std::function<bool(const AccessibleActionsTest &)> hides(bool (WorkspaceLayout::*shown)() const)
{
    // The member pointer lets one predicate serve the side, bottom, editor and chat panes. It
    // reports a state, not a change, so a case proves something only if its pane is visible
    // beforehand.
    return [shown](const AccessibleActionsTest &test) { return !(test.panes().*shown)(); };
}

const auto leavesTheProject = [](const AccessibleActionsTest &test) { return test.closes() == 1; };

// Opens the menu through its button's ShowMenu and chooses the entry through its own Press: a menu
// opened so runs until an entry is chosen, so the entry is chosen once the menu shows.
::testing::AssertionResult chooseInMenu(QAccessibleInterface *menuButton, const QString &entry)
{
    if (!menuButton || !menuButton->actionInterface())
        return ::testing::AssertionFailure() << "no menu button with actions";
    bool pressed = false;
    QStringList seen;
    // Must be queued before the menu is opened. Opening runs the menu's own event loop and returns
    // only once the menu has closed, and this timer fires inside that loop.
    QTimer::singleShot(0, qApp, [entry, &pressed, &seen] {
        // If no popup is open, the flag stays false and the wait below runs out, which turns into
        // a failure with an empty list of entries.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAccessibleInterface *node = nullptr;
        forEachAccessible(*menu, [&](QAccessibleInterface &item) {
            // Names are gathered even after a match, so a failure can list what the menu really
            // offered.
            seen.append(item.text(QAccessible::Name));
            if (!node && item.role() == QAccessible::MenuItem && item.text(QAccessible::Name) == entry)
                node = &item;
        });
        if (node && node->actionInterface()) {
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            pressed = true;
        }
        // Closes the menu even when the entry wasn't found. Otherwise its event loop would go on
        // and the call that opened it would never return.
        menu->close();
    });
    menuButton->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    // The press happened in the timer's callback, so its flag is the only sign that the entry was
    // found and chosen.
    if (!waitUntil([&pressed] { return pressed; }))
        return ::testing::AssertionFailure() << "entries: " << seen.join(u", "_s).toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(AccessibleActionsTest, TheLayoutMenuOpensAndItsEntriesApplyTheirPreset)
{
    ASSERT_TRUE(chooseInMenu(control(u"toolbar"_s, u"Layout focus"_s), u"Maximize editor"_s));
    EXPECT_TRUE(waitUntil([this] { return layout().layoutFocus() == LayoutFocus::Editor; }));
}

TEST_F(AccessibleActionsTest, AToolbarActionInTheMoreMenuActsAsItsButtonDoes)
{
    FilesStore &files = workspace->files();
    files.setSelectedPath(u"lib/main.dart"_s);
    files.updateSelected(u"void main() { }"_s);
    // Confirms that there is something to save, since the last check, that the file is no longer
    // dirty, would otherwise pass without any saving.
    ASSERT_TRUE(files.isDirty());
    // In a narrow window the toolbar's last buttons wait in its More menu.
    view->resize(820, 700);
    OverflowRow &row = view->toolbar().findChild<ToolbarActions *>()->row();
    ASSERT_TRUE(waitUntil([&] { return row.moreButton().isVisible(); }));
    const auto *save = view->toolbar().findChild<QPushButton *>(u"actionSave"_s);
    ASSERT_TRUE(save);
    // The button has moved out of sight but its enabled state is still what the test waits for
    // before it chooses Save in the menu. The tooltip is printed if the wait fails.
    ASSERT_TRUE(waitUntil([save] { return save->isEnabled(); })) << save->toolTip().toStdString();
    ASSERT_TRUE(chooseInMenu(control(u"toolbar"_s, u"More toolbar actions"_s), u"Save"_s));
    EXPECT_TRUE(waitUntil([&files] { return !files.isDirty(); })) << "saved and backed up";
}

TEST_F(AccessibleActionsTest, NoTwoControlsThatDoDifferentThingsShareAName)
{
    for (const SideRail rail : allSideRails) {
        for (const BottomTab tab : allBottomTabs) {
            // Each pairing of section and tab is tried, because a clash may arise only when two
            // particular pages are visible together.
            layout().setSideRail(rail);
            layout().setBottomTab(tab);
            EXPECT_EQ(sharedControlNames(*view), QStringList())
                << rawValue(rail).toStdString() << " · " << rawValue(tab).toStdString();
        }
    }
    // The name must stay the same when the mode changes, so the current mode is read from the
    // value instead.
    QAccessibleInterface *picker = findAccessible(*view, QAccessible::ComboBox, u"Run mode"_s);
    ASSERT_TRUE(picker) << "the mode picker is named for itself, not for its mode";
    EXPECT_EQ(picker->text(QAccessible::Value), u"Run"_s);
}

// The history sheet over the window, a web preview live: two snapshots of one label, the set-aside
// folders, and the question a Revert asks.
TEST_F(AccessibleActionsTest, TheHistorySheetsControlsShareNoNameWithEachOtherOrTheWindow)
{
    const QString label = u"Before local Next.js run"_s;
    // Two snapshots with the same label make the label useless for telling them apart, so the
    // names of their Revert buttons need something more.
    standIn().state().takeSnapshot(u"p1"_s, label, cloudFiles());
    standIn().state().takeSnapshot(u"p1"_s, label, cloudFiles());
    // Written before the history is opened, so that the folder is already there when the sheet
    // loads.
    putFile(root, u".qel/backup/20261214-200111/lib/main.dart"_s, "void main() {}\n");
    LiveRunSession::shared().attachWeb(nullptr, u"http://localhost:3000"_s, {});
    // The session is shared by the whole process. The guard detaches it even when an assertion
    // leaves the test early, so the next test doesn't start with a live preview.
    const auto detach = qScopeGuard([] { LiveRunSession::shared().detach(false); });
    awaitTask(workspace->orchestrator().openHistory());
    SheetFrame *history = sheet(WorkspaceSheet::History);
    ASSERT_TRUE(history);
    ASSERT_TRUE(waitUntil([&] { return history->findChildren<QPushButton *>(u"revert"_s).size() == 2; }));
    // The live page's button must have reached the toolbar first, or the name check would run over
    // a window that lacks it.
    EXPECT_TRUE(waitUntil([this] { return control(u"toolbar"_s, u"Open in browser"_s) != nullptr; }));

    QStringList reverts;
    for (const QPushButton *revert : history->findChildren<QPushButton *>(u"revert"_s))
        reverts.append(revert->accessibleName());
    for (const QString &name : std::as_const(reverts))
        EXPECT_TRUE(name.startsWith(u"Revert to "_s + label + u", "_s)) << "with its time: " << name.toStdString();
    // value() gives an empty string for a missing index instead of stopping the program.
    EXPECT_NE(reverts.value(0), reverts.value(1));

    const auto walk = [&](const char *page) {
        QMap<QString, int> counts;
        // Window and sheet are counted into the same map, so a name used once in each adds up to
        // two and is reported, which separate counts would miss.
        countControlNames(*view, counts);
        countControlNames(*history, counts);
        EXPECT_EQ(sharedControlNames(counts), QStringList()) << page;
        EXPECT_EQ(unnamedControls(*history), QStringList()) << page;
    };
    walk("snapshots");
    EXPECT_TRUE(findAccessible(*history, QAccessible::PushButton, u"Refresh history"_s));
    state().sheets().setHistoryPage(HistoryPage::SetAside);
    walk("set aside");
    // Goes back to the snapshots first, since the Revert button clicked next belongs to that page.
    state().sheets().setHistoryPage(HistoryPage::Snapshots);
    history->findChildren<QPushButton *>(u"revert"_s).constFirst()->click();
    // Without this, the last walk could look at the plain snapshots page again and pass without
    // having seen the question.
    ASSERT_TRUE(state().sheets().revertAsked());
    walk("revert question");
}

// What an assistive tool reads of the menu a More button opens: its entries' names.
QStringList menuEntryNames(QAccessibleInterface *menuButton)
{
    QStringList names;
    if (!menuButton || !menuButton->actionInterface())
        return names;
    bool read = false;
    // Queued ahead of the action for the same reason as in chooseInMenu: the menu blocks while it
    // is open.
    QTimer::singleShot(0, qApp, [&names, &read] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        forEachAccessible(*menu, [&names](QAccessibleInterface &item) {
            // Entries without a name, as separators may be, are left out, because they would count
            // as sharing an empty name.
            if (item.role() == QAccessible::MenuItem && !item.text(QAccessible::Name).isEmpty())
                names.append(item.text(QAccessible::Name));
        });
        read = true;
        // Closing ends the menu's event loop. Nothing is chosen, so the window stays as it was for
        // the counts that follow.
        menu->close();
    });
    menuButton->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    // The outcome isn't checked here. A menu that never opened leaves the list empty, and the
    // caller rejects an empty list.
    waitUntil([&read] { return read; });
    return names;
}

// In a narrow window both the toolbar and the bottom panel hand buttons to a More menu: each menu
// button names its menu, and no entry shares a name with a control that does something else.
TEST_F(AccessibleActionsTest, EachMoreMenuIsNamedForItsRowAndItsEntriesShareNoName)
{
    LiveRunSession::shared().attachWeb(nullptr, u"http://localhost:3000"_s, {});
    const auto detach = qScopeGuard([] { LiveRunSession::shared().detach(false); });
    layout().setBottomTab(BottomTab::Output);
    view->resize(820, 700);
    OverflowRow &toolbarRow = view->toolbar().findChild<ToolbarActions *>()->row();
    auto *bottomRow = view->bottomPane().findChild<OverflowRow *>(u"tools"_s);
    ASSERT_TRUE(bottomRow);
    // Both rows have to overflow before either menu is read, as a row that still fits has no menu
    // to open.
    ASSERT_TRUE(waitUntil([&] { return toolbarRow.moreButton().isVisible() && bottomRow->moreButton().isVisible(); }));
    // The toolbar shows the live page's buttons once it has redrawn.
    ASSERT_TRUE(redrawn(*view));

    QAccessibleInterface *toolbarMore = control(u"toolbar"_s, u"More toolbar actions"_s);
    QAccessibleInterface *bottomMore = control(u"bottomTabBar"_s, u"Bottom panel actions"_s);
    ASSERT_TRUE(toolbarMore);
    ASSERT_TRUE(bottomMore);
    const QStringList toolbarEntries = menuEntryNames(toolbarMore);
    const QStringList bottomEntries = menuEntryNames(bottomMore);
    EXPECT_FALSE(toolbarEntries.isEmpty());
    EXPECT_FALSE(bottomEntries.isEmpty());

    QMap<QString, int> counts;
    countControlNames(*view, counts);
    for (const QString &entry : toolbarEntries + bottomEntries)
        ++counts[entry];
    EXPECT_EQ(sharedControlNames(counts), QStringList())
        << toolbarEntries.join(u", "_s).toStdString() << " | " << bottomEntries.join(u", "_s).toStdString();
}

// Each case gets a fresh window, so its starting point is the opening layout plus its own
// preparation. Explorer is the section shown at the start, and pressing the shown section hides
// the side panel, so the case that wants Explorer to appear must first switch to Environment. The
// bottom tabs differ: pressing the one already shown leaves it in place.
INSTANTIATE_TEST_SUITE_P(
    Window, ControlActionTest,
    ::testing::Values(
        // The activity bar: the rail buttons are page tabs, pressed to show their section.
        ActionCase{"rail_explorer_over_environment", u"activityBar"_s, u"Explorer"_s, onSection(SideRail::Environment),
                   showsSection(SideRail::Explorer, u"EXPLORER"_s)},
        ActionCase{"rail_device_list", u"activityBar"_s, u"Device list"_s, nullptr,
                   showsSection(SideRail::Devices, u"DEVICES"_s)},
        ActionCase{"rail_environment", u"activityBar"_s, u"Environment"_s, nullptr,
                   showsSection(SideRail::Environment, u"ENVIRONMENT"_s)},
        ActionCase{"rail_of_the_shown_section", u"activityBar"_s, u"Explorer"_s, nullptr,
                   hides(&WorkspaceLayout::showSide)},
        ActionCase{"rail_chat_focus", u"activityBar"_s, u"Focus chat"_s, nullptr, inFocus(LayoutFocus::Chat)},
        ActionCase{"rail_projects", u"activityBar"_s, u"Projects"_s, nullptr, leavesTheProject},
        // The toolbar.
        ActionCase{"toolbar_back", u"toolbar"_s, u"Back to Projects"_s, nullptr, leavesTheProject},
        ActionCase{"toolbar_side_panel", u"toolbar"_s, u"Side panel"_s, nullptr, hides(&WorkspaceLayout::showSide)},
        ActionCase{"toolbar_panel", u"toolbar"_s, u"Panel"_s, nullptr, hides(&WorkspaceLayout::showBottom)},
        ActionCase{"toolbar_chat", u"toolbar"_s, u"Chat"_s, nullptr, hides(&WorkspaceLayout::showChat)},
        ActionCase{"toolbar_history", u"toolbar"_s, u"History"_s, nullptr,
                   [](const AccessibleActionsTest &test) { return test.sheetShown(WorkspaceSheet::History); }},
        // The panels' headers.
        ActionCase{"side_minimize", u"sideHeader"_s, u"Minimize section"_s, nullptr, hides(&WorkspaceLayout::showSide)},
        ActionCase{"editor_maximize", u"editorHeader"_s, u"Maximize editor"_s, nullptr, inFocus(LayoutFocus::Editor)},
        ActionCase{"editor_minimize", u"editorHeader"_s, u"Minimize editor"_s, nullptr,
                   hides(&WorkspaceLayout::showEditor)},
        ActionCase{"chat_focus", u"chatHeader"_s, u"Focus chat"_s, nullptr, inFocus(LayoutFocus::Chat)},
        ActionCase{"chat_hide", u"chatHeader"_s, u"Hide chat"_s, nullptr, hides(&WorkspaceLayout::showChat)},
        // The bottom pane's tabs are page tabs too.
        ActionCase{"tab_terminal", u"bottomTabBar"_s, u"Terminal"_s, onTab(BottomTab::Output),
                   showsTab(BottomTab::Terminal)},
        ActionCase{"tab_output", u"bottomTabBar"_s, u"Output"_s, nullptr, showsTab(BottomTab::Output)},
        ActionCase{"tab_issues", u"bottomTabBar"_s, u"Issues"_s, nullptr, showsTab(BottomTab::Issues)},
        ActionCase{"tab_devices", u"bottomTabBar"_s, u"Devices"_s, nullptr, showsTab(BottomTab::Devices)},
        ActionCase{"tab_build", u"bottomTabBar"_s, u"Build"_s, nullptr, showsTab(BottomTab::Build)},
        ActionCase{"tab_of_the_shown_tab", u"bottomTabBar"_s, u"Terminal"_s, nullptr, showsTab(BottomTab::Terminal)},
        ActionCase{"panel_maximize", u"bottomTabBar"_s, u"Maximize panel"_s, nullptr, inFocus(LayoutFocus::Bottom)},
        ActionCase{"panel_hide", u"bottomTabBar"_s, u"Hide panel"_s, nullptr, hides(&WorkspaceLayout::showBottom)}),
    CaseName());

// The rail's sections and the bottom pane's tabs are read as page tabs in a page tab list, the one
// shown selected, never as check boxes; pressing one shows its page.
TEST_F(AccessibleActionsTest, TheRailAndTheBottomTabsAreReadAsPageTabs)
{
    const auto tabsUnder = [this](const QString &scope) {
        QList<QAccessibleInterface *> tabs;
        forEachAccessible(*view->findChild<QWidget *>(scope), [&tabs](QAccessibleInterface &node) {
            // Checked for each node under the scope, not just the tabs, so a button that falls
            // back to a check box fails by name instead of merely being missing from the list.
            EXPECT_NE(node.role(), QAccessible::CheckBox) << node.text(QAccessible::Name).toStdString();
            if (node.role() == QAccessible::PageTab)
                tabs.append(&node);
        });
        return tabs;
    };
    const QList<QAccessibleInterface *> rails = tabsUnder(u"rails"_s);
    const QList<QAccessibleInterface *> bottom = tabsUnder(u"bottomTabs"_s);
    // The counts tie the tree to the enumerations: a new section or tab without a page tab of its
    // own fails here.
    ASSERT_EQ(rails.size(), qsizetype(std::size(allSideRails)));
    ASSERT_EQ(bottom.size(), qsizetype(std::size(allBottomTabs)));
    for (QAccessibleInterface *tab : rails + bottom) {
        ASSERT_TRUE(tab->parent());
        EXPECT_EQ(tab->parent()->role(), QAccessible::PageTabList) << tab->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(tab->parent()->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(tab->state().selectable);
    }

    for (const BottomTab tab : allBottomTabs) {
        // The tab's raw value is also its accessible name, so the same string finds the control.
        QAccessibleInterface *node = control(u"bottomTabBar"_s, rawValue(tab));
        ASSERT_TRUE(node) << rawValue(tab).toStdString();
        EXPECT_EQ(node->role(), QAccessible::PageTab);
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Checked without waiting, so a page tab has to act at once, unlike the push buttons in
        // the case table.
        EXPECT_TRUE(tabShown(tab)) << rawValue(tab).toStdString();
        // The node just pressed must be the only selected one. Comparing addresses works because
        // Qt keeps one accessible interface per widget, so this lookup and the earlier walk return
        // the same object.
        for (QAccessibleInterface *other : bottom)
            EXPECT_EQ(other->state().selected, other == node) << other->text(QAccessible::Name).toStdString();
    }
}

} // namespace
