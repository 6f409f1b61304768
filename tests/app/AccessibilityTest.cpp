/*
 * Launches the whole application for each test and meets it through its accessibility tree or
 * through key presses. Tests start at the sign-in screen and move on to the projects and a
 * project's workspace, either by the helpers that call the application's objects directly or,
 * where the route itself is under test, by accessible presses and keys. Screens replace each other
 * as the event loop runs, so each step waits for its screen or its data before looking at it. What
 * an action did is then read from the application's own state, such as the open project or the
 * selected path.
 */
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "projects/AppState.h"
#include "projects/LoginView.h"
#include "projects/NewProjectSheet.h"
#include "projects/ProjectListView.h"
#include "projects/ProjectsView.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/WorkspaceView.h"

#include "support/AccessibleTree.h"
#include "support/AppFakes.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The application as a user of a screen reader, or of the keyboard alone, meets it.
class AccessibilityTest : public StandInViewTest
{
protected:
    // Leaves early if the base class skipped or failed, since an assertion or skip in there ends
    // only that function. TearDown still runs in that case and copes with an app that was never
    // made.
    void SetUp() override
    {
        StandInViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        app = std::make_unique<QELApp>(processAlerts(), processUrls());
        app->launch();
        window().activateWindow();
        // Keyboard focus belongs to the active window; until then QApplication::focusWidget() may
        // be null and the Tab helper would have nothing to send keys to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    void TearDown() override
    {
        // Destroyed while everything the base class set up is still in place, as the application
        // was built on top of it.
        app.reset();
        StandInViewTest::TearDown();
    }

    MainWindow &window() const { return app->mainWindow(); }
    // Asked for anew on each use, because the root view's current screen changes during a test.
    QWidget *screen() const { return window().rootView().currentScreen(); }

    // Waits until the current screen is of the given type and casts once more afterwards, so a
    // wait that runs out yields null. Callers assert on the pointer before they use it.
    template <typename Screen>
    Screen *waitForScreen() const
    {
        waitUntil([this] { return qobject_cast<Screen *>(screen()) != nullptr; });
        return qobject_cast<Screen *>(screen());
    }

    // Tab until the widget has the keyboard, as many times as there are controls at most.
    static bool tabTo(const QWidget &target)
    {
        // Each key goes to whichever widget has the focus at that moment. A target that already
        // has it takes no step, and the bound of 40 ends the loop for a target that Tab never
        // reaches.
        for (int step = 0; step < 40 && QApplication::focusWidget() != &target; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == &target;
    }

    // Goes through the action interface, as a screen reader does, rather than through a mouse
    // event. A failed assertion leaves only this helper, so callers also check what the press
    // brought about.
    static void press(QAccessibleInterface &node)
    {
        QAccessibleActionInterface *actions = node.actionInterface();
        ASSERT_TRUE(actions);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    }

    // Signs in without the form, for tests that are about later screens; it returns once the
    // projects screen is up.
    void signIn()
    {
        awaitTask(app->auth().signIn(u"demo@example.com"_s, u"demo-password"_s));
        ASSERT_TRUE(waitForScreen<ProjectsView>());
    }

    // Opens the project without the list and waits for its files, so that the explorer has its
    // rows when the caller looks. Returns null if the workspace never became the current screen.
    WorkspaceView *openShop()
    {
        app->appState().openProject({u"demo-habits"_s, u"Habit Tracker"_s, u"flutter"_s, u"2026-12-01T09:30:00Z"_s},
                                    std::nullopt);
        auto *workspace = waitForScreen<WorkspaceView>();
        if (workspace)
            waitUntil([workspace] { return workspace->workspace().files().isComplete(); });
        return workspace;
    }

    std::unique_ptr<QELApp> app;
};

// Walks the screens in the order a user meets them and audits each for controls without a name and
// for names shared by controls that do different things. The helpers return the offenders, so
// comparing with an empty list makes a failure print them.
TEST_F(AccessibilityTest, EveryControlOfEveryScreenHasANameThatNoControlDoingOtherwiseShares)
{
    ASSERT_TRUE(waitForScreen<LoginView>());
    EXPECT_EQ(unnamedControls(window()), QStringList()) << "sign-in";
    EXPECT_EQ(sharedControlNames(window()), QStringList()) << "sign-in";
    // An empty audit alone would also pass on a screen with no controls, so the expected ones are
    // looked up by role and name.
    for (const auto &[role, name] : {std::pair{QAccessible::EditableText, u"Email"_s},
                                     {QAccessible::EditableText, u"Password"_s},
                                     {QAccessible::PushButton, u"Continue"_s}})
        EXPECT_TRUE(findAccessible(window(), role, name)) << name.toStdString();

    signIn();
    auto *projects = waitForScreen<ProjectsView>();
    // The row arrives after the screen does; auditing sooner would look at a list without it.
    ASSERT_TRUE(waitUntil([this] { return findAccessible(window(), QAccessible::ListItem, u"Habit Tracker"_s); }));
    EXPECT_EQ(unnamedControls(window()), QStringList()) << "projects";
    EXPECT_EQ(sharedControlNames(window()), QStringList()) << "projects";
    EXPECT_TRUE(findAccessible(window(), QAccessible::PushButton, u"Sign out"_s));

    auto *sheet = projects->findChild<NewProjectSheet *>();
    ASSERT_TRUE(sheet);
    // The sheet is audited from its own node once it is visible, not as part of the main window.
    sheet->open();
    ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
    EXPECT_EQ(unnamedControls(*sheet), QStringList()) << "new project";
    EXPECT_EQ(sharedControlNames(*sheet), QStringList()) << "new project";
    EXPECT_TRUE(findAccessible(*sheet, QAccessible::EditableText, u"Describe the app"_s));
    EXPECT_TRUE(findAccessible(*sheet, QAccessible::EditableText, u"Project title"_s));
    EXPECT_TRUE(findAccessible(*sheet, QAccessible::PushButton, u"Close"_s));
    // Dismissed before the projects screen beneath it gives way to the workspace.
    sheet->reject();

    WorkspaceView *workspace = openShop();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(unnamedControls(window()), QStringList()) << "workspace";
    EXPECT_EQ(sharedControlNames(window()), QStringList()) << "workspace";
    {
        // A development server live: the toolbar and the Output's bar both refresh and open its page.
        LiveRunSession::shared().attachWeb(nullptr, u"http://localhost:3000"_s, {});
        // The session is shared by the whole process, and an assertion below may leave this block
        // early; the guard detaches it either way, so that no later test starts with a live page.
        const auto detach = qScopeGuard([] { LiveRunSession::shared().detach(false); });
        workspace->workspace().state().layout().setBottomTab(BottomTab::Output);
        // Wide enough that neither row hands its buttons to a More menu.
        window().resize(2400, 900);
        // The new width has to reach the layout before the buttons are looked for.
        ASSERT_TRUE(redrawn(window()));
        ASSERT_TRUE(
            waitUntil([this] { return findAccessible(window(), QAccessible::PushButton, u"Open live preview"_s); }));
        EXPECT_TRUE(findAccessible(window(), QAccessible::PushButton, u"Open in browser"_s));
        EXPECT_EQ(sharedControlNames(window()), QStringList()) << "workspace with a live page";
    }
    auto *explorer = workspace->findChild<FileTreeView *>();
    ASSERT_TRUE(explorer);
    for (const QString &button : {u"New file"_s, u"New folder"_s})
        EXPECT_TRUE(findAccessible(*explorer, QAccessible::PushButton, button)) << button.toStdString();
    // The label is filled in some time after the workspace opens; waiting keeps the check below
    // from looking for an empty name.
    ASSERT_TRUE(waitUntil([&] { return !workspace->workspace().files().localPathLabel().isEmpty(); }));
    EXPECT_TRUE(findAccessible(*explorer, QAccessible::StaticText, workspace->workspace().files().localPathLabel()))
        << "the checkout path is read whole, however short its drawing";

    // The settings are a window of their own, so the audits of the main window did not cover them.
    window().settingsAction().trigger();
    SettingsView *settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_EQ(unnamedControls(*settings), QStringList()) << "settings";
    EXPECT_EQ(sharedControlNames(*settings), QStringList()) << "settings";
}

// What an assistive tool is told each part is: the settings window is a window, as the main window
// is, not a filler of something else; the explorer is a tree whose rows are tree items.
TEST_F(AccessibilityTest, TheSettingsWindowIsAWindowAndTheExplorerATreeOfTreeItems)
{
    signIn();
    window().settingsAction().trigger();
    SettingsView *settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    QAccessibleInterface *settingsNode = QAccessible::queryAccessibleInterface(settings);
    ASSERT_TRUE(settingsNode);
    EXPECT_EQ(settingsNode->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window())->role(), QAccessible::Window);
    EXPECT_EQ(settingsNode->text(QAccessible::Name), u"Settings"_s);
    // Closed before the workspace opens, so the rest of the test has the main window alone.
    settings->close();

    WorkspaceView *workspace = openShop();
    ASSERT_TRUE(workspace);
    auto *outline = workspace->findChild<FileTreeOutline *>();
    ASSERT_TRUE(outline);
    QAccessibleInterface *explorer = QAccessible::queryAccessibleInterface(outline);
    ASSERT_TRUE(explorer);
    EXPECT_EQ(explorer->role(), QAccessible::Tree);
    // Its rows are its children that stand for no widget (a card shown among them does).
    QStringList rows;
    QStringList otherRoles;
    for (int i = 0; i < explorer->childCount(); ++i) {
        QAccessibleInterface *row = explorer->child(i);
        // A node with an object stands for a widget and is passed over; the rows of the view have
        // no object of their own.
        if (!row || row->object())
            continue;
        rows.append(row->text(QAccessible::Name));
        if (row->role() != QAccessible::TreeItem)
            otherRoles.append(QString::fromLatin1(qAccessibleRoleString(row->role())));
    }
    // Two rows known to be in the project prove that the loop did find rows; with none, the check
    // on roles below would pass without testing anything.
    EXPECT_TRUE(rows.contains(u"lib"_s) && rows.contains(u"pubspec.yaml"_s)) << rows.join(u", "_s).toStdString();
    EXPECT_EQ(otherRoles, QStringList()) << "every row is a tree item";
}

TEST_F(AccessibilityTest, AProjectRowsPressOpensTheProjectAndAFileRowsSelectsTheFile)
{
    signIn();
    QAccessibleInterface *row = nullptr;
    // The lookup is repeated inside the wait and keeps its last find, so the press goes to the
    // node found when the wait succeeded.
    ASSERT_TRUE(waitUntil([&] {
        row = findAccessible(window(), QAccessible::ListItem, u"Habit Tracker"_s);
        return row != nullptr;
    }));
    press(*row);
    auto *workspace = waitForScreen<WorkspaceView>();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->workspace().project().id(), u"demo-habits"_s);

    FilesStore &files = workspace->workspace().files();
    ASSERT_TRUE(waitUntil([&files] { return files.isComplete(); }));
    auto *tree = workspace->findChild<FileTreeOutline *>();
    ASSERT_TRUE(tree);
    // A folder row's press opens or closes the folder, as a click does.
    const auto pressFolder = [&] {
        QAccessibleInterface *folder = findAccessible(*tree, QAccessible::TreeItem, u"lib"_s);
        ASSERT_TRUE(folder);
        const bool wasOpen = files.expandedFolders().contains(u"lib"_s);
        EXPECT_EQ(folder->state().expanded, wasOpen);
        EXPECT_EQ(folder->state().collapsed, !wasOpen);
        press(*folder);
        EXPECT_EQ(files.expandedFolders().contains(u"lib"_s), !wasOpen);
    };
    // Leaves lib open in both cases. If it starts closed, one press opens it and the second is
    // skipped; if it starts open, the first press closes it and the second opens it again.
    pressFolder();
    if (!files.expandedFolders().contains(u"lib"_s))
        pressFolder();

    QAccessibleInterface *file = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        file = findAccessible(*tree, QAccessible::TreeItem, u"main.dart"_s);
        return file != nullptr;
    })) << "the opened folder's files are read out";
    press(*file);
    // The row is read out by its bare name, main.dart, while the selection holds the path from the
    // project's root.
    EXPECT_EQ(files.selectedPath(), u"lib/main.dart"_s);
}

// Takes the whole route with keys alone: it never calls the sign-in or open-project helpers, and
// looks into the widgets only to learn where the focus is.
TEST_F(AccessibilityTest, TheKeyboardAloneSignsInOpensAProjectAndSelectsAFile)
{
    auto *login = waitForScreen<LoginView>();
    ASSERT_TRUE(login);
    auto *email = login->findChild<QWidget *>(u"email"_s);
    ASSERT_TRUE(waitUntil([email] { return email->hasFocus(); })) << "the e-mail box takes the keyboard";
    QTest::keyClicks(email, u"demo@example.com"_s);
    QTest::keyClick(email, Qt::Key_Tab);
    auto *password = login->findChild<QWidget *>(u"password"_s);
    ASSERT_TRUE(password->hasFocus());
    QTest::keyClicks(password, u"demo-password"_s);
    QTest::keyClick(password, Qt::Key_Tab);
    auto *submit = login->findChild<QWidget *>(u"submit"_s);
    ASSERT_TRUE(submit->hasFocus()) << "Tab goes e-mail, password, Continue";
    // Space presses the button that has the focus, so the form is submitted without a mouse.
    QTest::keyClick(submit, Qt::Key_Space);

    auto *projects = waitForScreen<ProjectsView>();
    ASSERT_TRUE(projects);
    auto *list = projects->findChild<ProjectListView *>();
    ASSERT_TRUE(list);
    // Rows must have arrived too: the search below starts at index(0, 0), which is invalid in an
    // empty model.
    ASSERT_TRUE(waitUntil([list] { return list->isVisible() && list->model()->rowCount() > 0; }));
    ASSERT_TRUE(tabTo(*list)) << "Tab reaches the project list";
    // match() returns an empty list when nothing fits; value(0) turns that into an invalid index,
    // which the assertion catches.
    const QModelIndex shop =
        list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, u"Habit Tracker"_s).value(0);
    ASSERT_TRUE(shop.isValid());
    // row() is -1 while no row is current, which counts as above the target. With the project at
    // row 2 and row 0 current, two presses get there.
    while (list->currentIndex().row() < shop.row())
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);

    auto *workspace = waitForScreen<WorkspaceView>();
    ASSERT_TRUE(workspace);
    FilesStore &files = workspace->workspace().files();
    ASSERT_TRUE(waitUntil([&files] { return files.isComplete(); }));
    auto *tree = workspace->findChild<FileTreeOutline *>();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(tabTo(*tree)) << "Tab reaches the explorer";
    const FileTreeModel &model = tree->treeModel();
    // The target is looked up on each call, since opening a folder changes which rows there are.
    // Only Down is pressed, so the target has to lie at or below the current row; the bound of 50
    // ends the search if it does not.
    const auto moveTo = [&](const QString &path) {
        const QModelIndex target = model.indexOfPath(path);
        for (int step = 0; step < 50 && tree->currentIndex() != target; ++step)
            QTest::keyClick(tree, Qt::Key_Down);
        return tree->currentIndex() == target;
    };
    ASSERT_TRUE(moveTo(u"lib"_s));
    const bool wasOpen = files.expandedFolders().contains(u"lib"_s);
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(files.expandedFolders().contains(u"lib"_s), !wasOpen) << "Return opens or closes the folder";
    // Return has just closed a folder that was open, so a second one opens it again; main.dart can
    // be reached only while lib is open.
    if (wasOpen)
        QTest::keyClick(tree, Qt::Key_Return);
    // The file's row lies below its folder's, where the current row still is, so moving down is
    // enough.
    ASSERT_TRUE(moveTo(u"lib/main.dart"_s));
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(files.selectedPath(), u"lib/main.dart"_s);
}

} // namespace
