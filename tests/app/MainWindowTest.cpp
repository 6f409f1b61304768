#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "projects/AppState.h"
#include "projects/LoginView.h"
#include "projects/NewProjectSheet.h"
#include "projects/ProjectsStore.h"
#include "projects/ProjectsView.h"
#include "service/APIClient.h"
#include "service/AuthStore.h"
#include "service/KeychainStore.h"
#include "service/KeychainStoreTesting.h"
#include "service/ServicePaths.h"
#include "support/ManualInputClock.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KeyHold.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/ChatComposer.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceView.h"

#include "AppScreens.h"
#include "DemoSession.h"

#include "support/ViewTestSupport.h"

#include "support/AppFakes.h"
#include "support/TestCases.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const standin::RouteKey kProbe{"GET", u"/api/desktop/releases"_s};
const standin::RouteKey kCompile{"POST", QString(ServicePaths::compile)};
const standin::RouteKey kListProjects{"GET", u"/api/projects"_s};
const QString kSessionExpired = u"Session expired. Sign in again."_s;

// Holds one application per case. The constructor leaves app null, so a case calls launch(), or
// builds the app itself when it must look at it before the window is shown.
class MainWindowTest : public StandInViewTest
{
protected:
    void TearDown() override
    {
        // The app goes first: whatever it raises while being destroyed is still cleared by the
        // next step, and it no longer runs when the base fixture tears down.
        app.reset();
        // The alerts are the process's: a case that raised one leaves none to the next.
        processAlerts().shown.clear();
        StandInViewTest::TearDown();
    }

    void launch()
    {
        // The new app is constructed before the assignment destroys an old one, so two would exist
        // for a moment. A case that starts the application twice resets app first.
        app = std::make_unique<QELApp>(processAlerts(), processUrls());
        app->launch();
    }

    // Goes straight to the auth store, past the sign-in screen, for cases that are about what
    // follows. A failed assertion here ends only this helper; the calling case runs on and fails
    // at its own screen checks.
    void signIn()
    {
        awaitTask(app->auth().signIn(u"demo@example.com"_s, u"demo-password"_s));
        ASSERT_TRUE(app->auth().isAuthenticated());
    }

    QWidget *screen() const { return shownScreen(*app); }

    template <typename Screen>
    Screen *screenAs() const
    {
        return shownScreen<Screen>(*app);
    }

    // The screen that was shown goes once the change has unwound.
    static bool gone(const QPointer<QWidget> &old)
    {
        return waitUntil([&] { return old.isNull(); });
    }

    Workspace *openWorkspace() const { return shownWorkspace(*app); }
    // The test:: qualifier is needed: inside the class the plain name finds this member, which
    // hides the free function of the same name.
    bool workspaceOpens(const ProjectItem &project) const { return test::workspaceOpens(*app, project.id()); }

    // Signs in through the sign-in screen, as a user types.
    void signInOnScreen(const QString &email)
    {
        // Expects the sign-in screen to be showing already. It does not wait for the outcome, so a
        // caller waits for the list or the workspace that should follow.
        auto *login = screenAs<LoginView>();
        ASSERT_TRUE(login);
        // A screen that came by itself takes keys once it was clicked a moment after it could be
        // seen.
        if (login->keyHold()) {
            ASSERT_TRUE(waitUntilSeen(*login));
        }
        // Moves the manual clock by the whole hold instead of sleeping. Without this step the
        // click and the typing below could still fall within the hold.
        clock.advance(KeyHold::moment);
        auto &emailBox = childNamed<QLineEdit>(*login, u"email"_s);
        QTest::mouseClick(&emailBox, Qt::LeftButton);
        // Types the address only when the box holds another one. A box that kept the right e-mail
        // is left as it is, so the case also shows that the kept text can be submitted.
        if (emailBox.text() != email) {
            emailBox.clear();
            typeText(emailBox, email);
        }
        typeText(childNamed<QLineEdit>(*login, u"password"_s), u"demo-password"_s);
        childNamed<QPushButton>(*login, u"submit"_s).click();
    }

    // Where the first request of the key stands among all the stand-in received; -1 for none.
    qsizetype firstOf(const standin::RouteKey &key)
    {
        // An empty action in the key matches requests with whatever action, so such a key finds
        // the first request to the path. Positions count from 0, which lets two keys be compared
        // for order.
        const QList<standin::RecordedRequest> &all = standIn().requests();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).method == key.method && all.at(i).path == key.path
                && (key.action.isEmpty() || all.at(i).action == key.action))
                return i;
        }
        return -1;
    }

    // The requests after the first of the key that carried a bearer.
    QList<standin::RecordedRequest> bearersAfter(const standin::RouteKey &key)
    {
        QList<standin::RecordedRequest> carried;
        // Starts just behind the first match: found at 4, the slice begins at 5. If the key was
        // never requested, firstOf() gives -1 and the slice begins at 0, so the whole list is
        // looked at.
        for (const auto &request : standIn().requests().sliced(firstOf(key) + 1)) {
            if (!request.header("Authorization").isEmpty())
                carried.append(request);
        }
        return carried;
    }

    // Null until launch() or the case itself fills it, and null again after TearDown(). The
    // helpers that look up a screen dereference it, so they need a running app.
    std::unique_ptr<QELApp> app;
    // Stands in for real time where input is held back; it moves only when signInOnScreen()
    // advances it.
    ManualInputClock clock;
};

TEST_F(MainWindowTest, IsADarkQelWindowOfAtLeast1100By700)
{
    launch();
    const MainWindow &window = app->mainWindow();
    EXPECT_EQ(window.windowTitle(), u"Qel"_s);
    EXPECT_EQ(window.minimumSize(), QSize(1100, 700));
    EXPECT_EQ(window.palette().color(QPalette::Window), QELTheme::bg());
}

TEST_F(MainWindowTest, OpensLargerThanItsMinimumWhereTheScreenHasRoom)
{
    // The four results agree with 92% of the screen, rounded, then kept between 1100 by 700 and
    // 1440 by 900. For 1366 by 768 that is 1256.72 and 706.56, so 1257 by 707, with neither bound
    // reached.
    EXPECT_EQ(MainWindow::firstSize({1920, 1200}), QSize(1440, 900));
    EXPECT_EQ(MainWindow::firstSize({1366, 768}), QSize(1257, 707));
    // The two sides are bounded separately: 1280 gives 1178, while 720 would give 662 and is
    // raised to 700.
    EXPECT_EQ(MainWindow::firstSize({1280, 720}), QSize(1178, 700));
    // The minimum wins even over the screen itself: on 1024 by 600 the window is larger than the
    // space there is.
    EXPECT_EQ(MainWindow::firstSize({1024, 600}), QSize(1100, 700));
    launch();
    const MainWindow &window = app->mainWindow();
    const QRect screen = window.screen()->availableGeometry();
    // The real screen differs from machine to machine, so the expected size is worked out by the
    // function whose results were checked above with fixed numbers.
    EXPECT_EQ(window.size(), MainWindow::firstSize(screen.size()));
    // Centred, give or take the rounding of two centres.
    EXPECT_LE((window.geometry().center() - screen.center()).manhattanLength(), 4);
}

TEST_F(MainWindowTest, SettingsOpenInTheThemeCentredOverTheWindowAndWhollyOnItsScreen)
{
    launch();
    app->showSettings();
    const SettingsView *settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->palette().color(QPalette::Window), QELTheme::bg());
    EXPECT_TRUE(settings->screen()->availableGeometry().contains(settings->frameGeometry()));
    const QPoint off = settings->frameGeometry().center() - app->mainWindow().frameGeometry().center();
    // The horizontal and vertical distances are added up: an offset of (2, -2) makes 4 and passes,
    // (3, 2) makes 5 and fails.
    EXPECT_LE(off.manhattanLength(), 4);
}

// One thing that can be open when the quit key is pressed. The opener gets a signed-in app and
// returns null if it does not find the screen it needs, which ends the case at its first check.
struct QuitCase {
    const char *name;
    // Opens what the key is pressed in and returns it.
    std::function<QWidget *(QELApp &app)> open;
};

class QuitFromAWindowTest : public MainWindowTest, public ::testing::WithParamInterface<QuitCase>
{
};

TEST_P(QuitFromAWindowTest, ControlQClosesWhatIsOpenThenQuits)
{
    launch();
    signIn();
    // A guarded pointer, since closing may delete the widget; the checks after the key press must
    // be able to tell a deleted widget from a hidden one.
    QPointer<QWidget> open = GetParam().open(*app);
    ASSERT_TRUE(open);
    ASSERT_TRUE(waitUntil([&open] { return open->isVisible(); }));
    // The key is to arrive as a user's would, in the active window, so the case waits for
    // activation before it looks up the focus widget.
    open->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(open));
    // Sends the key to the focused child where there is one, such as a text box, since that is
    // where typing lands and where the shortcut could be swallowed. Otherwise the window itself
    // gets it.
    QWidget *keys = open->focusWidget() ? open->focusWidget() : open.data();
    bool windowShownWhenClosed = false;
    // Notes, at the moment the dialog finishes, whether the main window is still visible. Looking
    // afterwards could not tell the order, because by then both are closed.
    if (auto *sheet = qobject_cast<QDialog *>(open.data())) {
        QObject::connect(sheet, &QDialog::finished, app.get(),
                         [&] { windowShownWhenClosed = app->mainWindow().isVisible(); });
    }

    QTest::keyClick(keys, Qt::Key_Q, Qt::ControlModifier);
    // Deleted or merely hidden both count as closed.
    EXPECT_TRUE(waitUntil([&open] { return !open || !open->isVisible(); }));
    EXPECT_TRUE(waitUntil([this] { return !app->mainWindow().isVisible(); })) << "the application winds down";
    if (qobject_cast<QDialog *>(open.data())) {
        EXPECT_TRUE(windowShownWhenClosed) << "the sheet closes first";
    }
}

// Works only while the project list is the current screen, that is, signed in with no project
// open; otherwise the cast fails and null is returned.
QWidget *newProjectSheet(QELApp &app)
{
    auto *projects = qobject_cast<ProjectsView *>(app.mainWindow().rootView().currentScreen());
    if (!projects)
        return nullptr;
    projects->showNewProjectSheet();
    return &projects->newProjectSheet();
}

QWidget *workspaceSheet(QELApp &app, WorkspaceSheet which)
{
    // Opens the project first, because the sheets belong to a workspace. The screen is read
    // straight after, so the switch must have happened within this call.
    app.appState().openProject(kHabits, std::nullopt);
    auto *view = qobject_cast<WorkspaceView *>(app.mainWindow().rootView().currentScreen());
    if (!view)
        return nullptr;
    // Shows the sheet by changing the workspace's state, not by calling the view; the presenter's
    // frame for the same sheet is then what the key is pressed in.
    view->workspace().state().sheets().setShown(which, true);
    return view->sheets().frame(which);
}

QWidget *settingsWindow(QELApp &app)
{
    app.showSettings();
    return app.settingsWindow();
}

// Covers a sheet over the list, two over a workspace, and a separate window. The lambdas fix which
// sheet is meant, since an opener takes nothing but the app.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, QuitFromAWindowTest,
    ::testing::Values(
        QuitCase{"newProjectSheet", newProjectSheet},
        QuitCase{"newFileSheet", [](QELApp &app) { return workspaceSheet(app, WorkspaceSheet::NewFile); }},
        QuitCase{"historySheet", [](QELApp &app) { return workspaceSheet(app, WorkspaceSheet::History); }},
        QuitCase{"settingsWindow", settingsWindow}),
    CaseName());

TEST_F(MainWindowTest, TheQelMenuGoesBackToProjectsAndSignsOut)
{
    launch();
    QMenu *qel = nullptr;
    QStringList everyCommand;
    // One pass finds the Qel menu and gathers the commands of all the menus in the order of the
    // menu bar. A command added to whichever menu therefore changes the list compared at the end.
    for (QAction *menu : app->mainWindow().menuBar()->actions()) {
        if (menu->text() == u"Qel"_s)
            qel = menu->menu();
        for (QAction *item : menu->menu()->actions()) {
            if (!item->isSeparator())
                everyCommand.append(item->text());
        }
    }
    ASSERT_TRUE(qel);
    QStringList items;
    // A separator has no text to compare, so a dash marks its place and the grouping is checked
    // along with the order.
    for (QAction *item : qel->actions())
        items.append(item->isSeparator() ? u"—"_s : item->text());
    EXPECT_EQ(items, (QStringList{u"Back to Projects"_s, u"—"_s, u"Sign Out"_s}));
    EXPECT_EQ(app->mainWindow().backToProjectsAction().shortcut(), QKeySequence(u"Ctrl+Shift+W"_s));
    EXPECT_EQ(everyCommand, (QStringList{u"Settings…"_s, u"Quit"_s, u"Back to Projects"_s, u"Sign Out"_s}))
        << "no command opens a further window";
}

TEST_F(MainWindowTest, SwitchesBetweenSignInListAndWorkspace)
{
    launch();
    ASSERT_TRUE(screenAs<LoginView>());

    signIn();
    // Held as a guarded pointer because the list is expected to be deleted once the workspace has
    // replaced it.
    QPointer<QWidget> list = screenAs<ProjectsView>();
    ASSERT_TRUE(list);

    app->appState().openProject(kHabits, std::nullopt);
    auto *workspace = screenAs<WorkspaceView>();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->workspace().project(), kHabits);
    EXPECT_EQ(workspace->findChild<ElidedLabel *>(u"title"_s)->text(), u"Habit Tracker"_s);
    EXPECT_TRUE(gone(list));

    // Its back control closes it; a new, empty list takes its place.
    QPointer<QWidget> closed = workspace;
    workspace->findChild<QToolButton *>(u"back"_s)->click();
    EXPECT_TRUE(gone(closed));
    ASSERT_TRUE(screenAs<ProjectsView>());
    EXPECT_EQ(app->appState().selectedProject(), std::nullopt);
}

TEST_F(MainWindowTest, TheWorkspaceIsMadeAnewForEveryOpeningAndOwnsItsFileStore)
{
    launch();
    signIn();
    app->appState().openProject(kHabits, std::nullopt);
    QPointer<WorkspaceView> first = screenAs<WorkspaceView>();
    ASSERT_TRUE(first);
    // The workspace and its file store are watched on their own, so that one of them outliving the
    // view would be noticed and not hidden by the view's deletion.
    QPointer<Workspace> workspace = &first->workspace();
    QPointer<FilesStore> files = &workspace->files();
    EXPECT_EQ(files->projectId(), kHabits.id());

    // Opening the project that is already open must not rebuild anything, or edits and chat held
    // in the workspace would be lost.
    app->appState().openProject(kHabits, std::nullopt);
    EXPECT_EQ(screenAs<WorkspaceView>(), first) << "the same project keeps its workspace";

    app->mainWindow().backToProjectsAction().trigger();
    // All three must be gone before the project is opened again; otherwise the last check could be
    // reading the old workspace.
    EXPECT_TRUE(waitUntil([&] { return first.isNull() && workspace.isNull() && files.isNull(); }));
    app->appState().openProject(kHabits, std::nullopt);
    ASSERT_TRUE(screenAs<WorkspaceView>());
    EXPECT_EQ(screenAs<WorkspaceView>()->workspace().files().projectId(), kHabits.id());
}

TEST_F(MainWindowTest, TheWorkspaceExplorerShowsTheProjectsFilesAndSelectsOne)
{
    launch();
    signIn();
    app->appState().openProject(kHabits, std::nullopt);
    auto *workspace = screenAs<WorkspaceView>();
    ASSERT_TRUE(workspace);
    auto *explorer = workspace->findChild<FileTreeView *>();
    ASSERT_TRUE(explorer);
    const FileTreeModel &model = explorer->outline().treeModel();
    ASSERT_TRUE(waitUntil([&] { return model.indexOfPath(u"lib/main.dart"_s).isValid(); }));

    // Emits the explorer's own signal in place of a mouse click on a row. This checks the wiring
    // from the explorer to the store, and back to the model's selected role.
    Q_EMIT explorer->fileSelected(u"lib/main.dart"_s);
    EXPECT_EQ(workspace->workspace().files().selectedPath(), u"lib/main.dart"_s);
    EXPECT_TRUE(model.data(model.indexOfPath(u"lib/main.dart"_s), FileTreeModel::SelectedRole).toBool());

    // The explorer's new-file button opens the path sheet, whose Create makes the file.
    Q_EMIT explorer->newFileRequested();
    WorkspaceState &state = workspace->workspace().state();
    ASSERT_TRUE(state.sheets().isShown(WorkspaceSheet::NewFile));
    state.sheets().setNewPath(u"lib/home.dart"_s);
    // The creation finishes later, so the new row and the closing of the sheet are waited for,
    // while the selection is expected as soon as the row is there.
    workspace->workspace().orchestrator().createFileFromSheet();
    EXPECT_TRUE(waitUntil([&] { return model.indexOfPath(u"lib/home.dart"_s).isValid(); }));
    EXPECT_EQ(workspace->workspace().files().selectedPath(), u"lib/home.dart"_s);
    EXPECT_TRUE(waitUntil([&] { return !state.sheets().isShown(WorkspaceSheet::NewFile); }));
}

TEST_F(MainWindowTest, ClosingTheProjectDuringItsOpenSequenceTouchesNothingAfterwards)
{
    launch();
    signIn();
    const standin::RouteKey download{"GET", u"/api/workspace/files"_s};
    const standin::RouteKey chatHistory{"GET", u"/api/workspace/chat"_s};
    // Queued before the project opens, so that the first download is the request that gets held
    // and the open sequence stops in its middle.
    standIn().enqueue(download,
                      standin::ScriptedReply::held(standin::ScriptedReply::json(200, {{"files", QJsonArray()}})));
    app->appState().openProject(kHabits, u"first prompt"_s);
    QPointer<WorkspaceView> view = screenAs<WorkspaceView>();
    ASSERT_TRUE(view);
    QPointer<Workspace> workspace = &view->workspace();
    // One held request means the download has reached the service and its reply is parked; only
    // now does closing the project interrupt the sequence.
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));

    view->findChild<QToolButton *>(u"back"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return view.isNull() && workspace.isNull(); }));
    // The download answers a workspace that is gone; under the sanitizers a late resume would crash here.
    ASSERT_EQ(standIn().releaseHeld(), 1);
    // Passes by running out of time: a chat history request within 200 ms would mean that the
    // sequence went on after its workspace was gone.
    EXPECT_FALSE(waitUntil([&] { return standIn().count(chatHistory) > 0; }, std::chrono::milliseconds(200)))
        << "the sequence started nothing after the close";
    EXPECT_TRUE(screenAs<ProjectsView>());
}

TEST_F(MainWindowTest, AFailedFirstDownloadOffersRetryWhichBringsTheFiles)
{
    launch();
    signIn();
    const standin::RouteKey download{"GET", u"/api/workspace/files"_s};
    // The override answers each download with 503 until the scripts are cleared, so the failure
    // lasts until the case ends it.
    standIn().setOverride(download, standin::ScriptedReply::raw(503, R"({"error":"Service down"})"));
    app->appState().openProject(kHabits, std::nullopt);
    auto *workspace = screenAs<WorkspaceView>();
    ASSERT_TRUE(workspace);
    auto *retry = workspace->findChild<QPushButton *>(u"retry"_s);
    ASSERT_TRUE(retry);
    ASSERT_TRUE(waitUntil([retry] { return retry->isVisible(); }));
    EXPECT_EQ(retry->text(), u"Retry"_s);
    // The text shown is the error field of the reply's JSON body, not a general message about the
    // status code.
    EXPECT_EQ(workspace->findChild<QLabel *>(u"filesStatus"_s)->text(), u"Service down"_s);

    // Must come before the click, or the retry would meet the same 503.
    standIn().clearScripts();
    retry->click();
    FilesStore &files = workspace->workspace().files();
    // Waits for the status text that a finished download leaves; on failure the status reached is
    // printed instead.
    ASSERT_TRUE(waitUntil([&files] { return files.status().contains(u"downloaded once"_s); }))
        << files.status().toStdString();
    EXPECT_TRUE(files.isComplete());
    EXPECT_TRUE(waitUntil([retry] { return !retry->isVisible(); }));
    EXPECT_FALSE(files.files().isEmpty());
}

TEST_F(MainWindowTest, AQuitWaitsForTheUploadOfEditsTypedJustBeforeIt)
{
    launch();
    signIn();
    app->appState().openProject(kHabits, std::nullopt);
    auto *workspace = screenAs<WorkspaceView>();
    ASSERT_TRUE(workspace);
    FilesStore &files = workspace->workspace().files();
    // The edit waits for the whole download, so that it changes a file that is there and cannot be
    // mixed up with files still arriving.
    ASSERT_TRUE(waitUntil([&files] { return files.isComplete(); }));
    // The order matters: the text goes to whichever path is selected at that moment.
    files.setSelectedPath(u"lib/main.dart"_s);
    files.updateSelected(u"typed just before quitting"_s);

    const standin::RouteKey upload{"PUT", u"/api/workspace/files"_s};
    // Holding the upload's reply keeps it pending for as long as the case needs to look at the
    // application in the middle of its quit.
    standIn().enqueue(upload, standin::ScriptedReply::held(standin::ScriptedReply::raw(200, "{}")));
    QEvent quit(QEvent::Quit);
    // Hands the quit to the application directly and returns the handler's answer, so the case can
    // go on and watch. The window is gone at once, while the upload is still counted as pending.
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quit)) << "held back while the upload is under way";
    EXPECT_EQ(app->uploads().pendingCount(), 1);
    EXPECT_FALSE(app->mainWindow().isVisible());
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() > 0; }));
    standIn().releaseHeld();
    EXPECT_TRUE(waitUntil([this] { return app->uploads().pendingCount() == 0; }));
}

TEST_F(MainWindowTest, MenuSignOutClosesTheProjectFirst)
{
    launch();
    signIn();
    app->appState().openProject(kHabits, u"first prompt"_s);
    // Two levels tell two things apart: the outer one is empty if the signal never came, the inner
    // one is empty if no project was open when it came.
    std::optional<std::optional<ProjectItem>> projectAtSignOut;
    QObject::connect(&app->auth(), &AuthStore::isAuthenticatedChanged, &app->auth(),
                     [&] { projectAtSignOut = app->appState().selectedProject(); });

    // Signing out has to clear the project before the signal goes out. Checked only afterwards, a
    // project closed too late would look the same.
    app->mainWindow().signOutAction().trigger();

    EXPECT_FALSE(app->auth().isAuthenticated());
    ASSERT_TRUE(projectAtSignOut);
    EXPECT_EQ(*projectAtSignOut, std::nullopt);
    ASSERT_TRUE(screenAs<LoginView>());
    // With the project closed at sign-out, the next sign-in leads to the list and not back into
    // the workspace.
    signIn();
    EXPECT_TRUE(screenAs<ProjectsView>());
}

TEST_F(MainWindowTest, SettingsSignOutKeepsTheProjectForTheNextSignIn)
{
    launch();
    signIn();
    app->appState().openProject(kHabits, std::nullopt);
    // Taken before the sign-out to follow the old workspace screen: the selection survives, the
    // screen does not, and a new one is built at the next sign-in.
    QPointer<QWidget> before = screen();

    app->showSettings();
    ASSERT_TRUE(app->settingsWindow());
    app->settingsWindow()->findChild<QPushButton *>(u"signOut"_s)->click();

    ASSERT_TRUE(screenAs<LoginView>());
    EXPECT_EQ(app->appState().selectedProject(), kHabits);
    EXPECT_TRUE(gone(before));
    signIn();
    ASSERT_TRUE(screenAs<WorkspaceView>());
    EXPECT_EQ(screenAs<WorkspaceView>()->workspace().project(), kHabits);
}

TEST_F(MainWindowTest, BackToProjectsWhileSignedOutKeepsTheSignInScreenAndWhatWasTyped)
{
    launch();
    signIn();
    // A prompt is passed as well, so that the case can tell whether going back also drops what was
    // waiting to be sent.
    app->appState().openProject(kHabits, u"prompt"_s);
    app->showSettings();
    app->settingsWindow()->findChild<QPushButton *>(u"signOut"_s)->click();
    auto *login = screenAs<LoginView>();
    ASSERT_TRUE(login);
    login->findChild<QLineEdit *>(u"email"_s)->setText(u"typed@example.com"_s);

    app->mainWindow().backToProjectsAction().trigger();

    // Compares the widget itself: a rebuilt sign-in screen would be another object and would have
    // lost the typed address.
    EXPECT_EQ(screenAs<LoginView>(), login);
    EXPECT_EQ(login->findChild<QLineEdit *>(u"email"_s)->text(), u"typed@example.com"_s);
    EXPECT_EQ(app->appState().selectedProject(), std::nullopt);
    EXPECT_EQ(app->appState().pendingBootstrapPrompt(), std::nullopt);
}

TEST_F(MainWindowTest, TheFirstShowChecksARestoredSessionAndSignsOutAnInvalidOne)
{
    // Saved before the app exists, since it reads the session when it is constructed. No refresh
    // token is stored, so there is nothing to renew the refused session with.
    KeychainStore::Testing::set(u"not-a-live-token"_s, u"access_token"_s);
    KeychainStore::Testing::set(u"demo@example.com"_s, u"email"_s);
    app = std::make_unique<QELApp>(processAlerts(), processUrls());
    // The saved session is read off the main thread.
    ASSERT_TRUE(waitUntil([&] { return screenAs<ProjectsView>() != nullptr; }))
        << "a restored session opens on the list";

    // Launching is held back until the list has been seen, because the first show starts the check
    // that replaces it with the sign-in screen.
    app->launch();
    ASSERT_TRUE(waitUntil([&] { return screenAs<LoginView>() != nullptr; }));
    EXPECT_EQ(app->auth().status(), u"Session expired. Sign in again."_s);
    EXPECT_TRUE(waitUntil([&] {
        return standIn().count({"GET", u"/api/desktop/releases"_s}) >= 1;
    })) << "the update check and the probe ask the service";
    EXPECT_TRUE(processAlerts().shown.isEmpty()) << "this build is the newest release";
}

// The session's roads: a keyring that asks and is cancelled, tokens that live seconds, and a
// service that restarts and knows the session no more, from the workspace and at start.

// The service restarts while a project is open and a prompt meets it: the sign-in screen comes
// with the e-mail kept and a sentence, the project's pollers go, nothing is sent for the forgotten
// session again, and signing in leads back into the project with the prompt ready to send.
TEST_F(MainWindowTest, AServiceThatForgotTheSessionLeadsToSignInThenBackIntoTheProjectWithThePrompt)
{
    launch();
    awaitTask(app->auth().signIn(kDemo, u"demo-password"_s));
    app->appState().openProject(kHabits, std::nullopt);
    ASSERT_TRUE(workspaceOpens(kHabits));
    QPointer<Workspace> workspace = openWorkspace();
    // Pollers that turn often: one that went on would show at once.
    workspace->orchestrator().setPollIntervals(20ms, 20ms);
    // From here the tokens the app holds are unknown to the service, and the next request to be
    // refused sets off the refresh.
    restartStandIn();
    // A failed assertion inside the helper returns only from the helper, so the case must ask for
    // it and stop here.
    ASSERT_FALSE(HasFatalFailure());

    const QString prompt = u"Add a settings page"_s;
    auto *composer = screen()->findChild<ChatComposer *>();
    ASSERT_TRUE(composer);
    typeText(childNamed<QPlainTextEdit>(*composer, u"chatComposerEditor"_s), prompt);
    composer->sendButton().click();

    ASSERT_TRUE(waitUntil([this] { return screenAs<LoginView>() != nullptr; }));
    LoginView &login = *screenAs<LoginView>();
    EXPECT_EQ(childNamed<QLineEdit>(login, u"email"_s).text(), kDemo);
    EXPECT_EQ(childNamed<QLabel>(login, u"status"_s).text(), kSessionExpired);
    EXPECT_TRUE(waitUntil([&workspace] { return workspace.isNull(); })) << "the project and its pollers went";
    // The sign-in screen's probe comes after the session ended; nothing before it or after it
    // carried a token once the refresh was refused.
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kProbe) >= 1; }));
    // Exactly one attempt: the refused prompt and the fast pollers must not each try the dead
    // refresh token.
    EXPECT_EQ(standIn().count(kTokenGrant), 1);
    // Read before signing in again, since requests of the new session carry a token by right and
    // would be gathered too.
    const auto afterRefusal = bearersAfter(kTokenGrant);
    // The message is evaluated only when the check fails, so constFirst() is never called on an
    // empty list.
    EXPECT_TRUE(afterRefusal.isEmpty()) << afterRefusal.constFirst().path.toStdString();

    signInOnScreen(kDemo);
    ASSERT_TRUE(workspaceOpens(kHabits)) << "back in the project that was open";
    Workspace &reopened = *openWorkspace();
    EXPECT_EQ(reopened.chat().draft(), prompt);
    EXPECT_EQ(standIn().count(kRefresh), 1) << "no refresh right after the sign-in";

    auto *newComposer = screen()->findChild<ChatComposer *>();
    ASSERT_TRUE(newComposer);
    EXPECT_EQ(childNamed<QPlainTextEdit>(*newComposer, u"chatComposerEditor"_s).toPlainText(), prompt);
    // Counted before the click, so the wait below cannot be satisfied by a compile request sent
    // earlier.
    const qsizetype compilesBefore = standIn().count(kCompile);
    newComposer->sendButton().click();
    // Both parts are needed: the chat is also not busy before the request has gone out, and a
    // request that has arrived is not yet answered.
    ASSERT_TRUE(waitUntil([&] { return standIn().count(kCompile) > compilesBefore && !reopened.chat().isBusy(); }));
    EXPECT_EQ(standIn().requests(kCompile).constLast().json.value("prompt"_L1).toString(), prompt);
    EXPECT_FALSE(reopened.chat().lastChangedPaths().isEmpty()) << reopened.chat().status().toStdString();
}

// A saved session the restarted service no longer knows: the start opens on the sign-in screen
// with the e-mail kept, and the next start does not meet the dead session again.
TEST_F(MainWindowTest, ASavedSessionTheServiceForgotOpensOnSignInWithTheEmailKept)
{
    KeychainStore::Testing::set(u"sa_forgotten"_s, u"access_token"_s);
    KeychainStore::Testing::set(u"sr_forgotten"_s, u"refresh_token"_s);
    KeychainStore::Testing::set(kDemo, u"email"_s);
    launch();
    // The saved session is read off the main thread: the list shows it, then the check ends it.
    ASSERT_TRUE(waitUntil([this] { return screenAs<ProjectsView>() != nullptr; }));
    ASSERT_TRUE(waitUntil([this] { return screenAs<LoginView>() != nullptr; }));
    LoginView &login = *screenAs<LoginView>();
    EXPECT_EQ(childNamed<QLineEdit>(login, u"email"_s).text(), kDemo);
    EXPECT_EQ(childNamed<QLabel>(login, u"status"_s).text(), kSessionExpired);
    // The refused session must leave the keychain as well; tokens left there would be restored at
    // the next start. The e-mail is not a secret of the session and stays.
    EXPECT_FALSE(KeychainStore::Testing::get(u"access_token"_s).has_value());
    EXPECT_FALSE(KeychainStore::Testing::get(u"refresh_token"_s).has_value());
    EXPECT_EQ(standIn().count(kTokenGrant), 1) << "the refused refresh token, once";

    // The first app is destroyed before the second is made, and the recorded requests are cleared,
    // so the counts below belong to the second start alone.
    app.reset();
    standIn().clearRequests();
    launch();
    // A count of zero means little before the start has done its work; the probe's arrival shows
    // that the app is already talking to the service.
    ASSERT_TRUE(waitUntil([this] { return standIn().count(kProbe) >= 1; }));
    EXPECT_TRUE(screenAs<LoginView>());
    EXPECT_EQ(standIn().count(kRefresh), 0);
    EXPECT_EQ(standIn().count(kTokenGrant), 0);

    signInOnScreen(kDemo);
    ASSERT_TRUE(waitUntil([this] { return screenAs<ProjectsView>() != nullptr; }));
}

// The keyring asks for a new keyring's password when the session is first kept, and tokens live
// seconds: while it asks, the project list loads and an expired token is renewed at once; its
// prompt cancelled, the user is told once and the keyring is not asked again.
TEST_F(MainWindowTest, WhileTheKeyringAsksTheAppWorksAndOnceCancelledItIsNotAskedAgain)
{
    ASSERT_TRUE(processAlerts().shown.isEmpty());
    // Set before the sign-in, so that the first access token is issued with three seconds to live.
    standIn().state().setAccessTokenLifetime(3s);
    launch();
    // Waits for the reading of saved sessions to end, so that it cannot overlap the sign-in that
    // follows.
    ASSERT_TRUE(waitUntil([this] { return screenAs<LoginView>() != nullptr && !app->auth().isRestoring(); }));
    // Stores are held from before the sign-in, so the very first attempt to keep the session is
    // the one that waits.
    KeychainStore::Testing::holdStores();
    signInOnScreen(kDemo);

    ASSERT_TRUE(waitUntil([this] { return screenAs<ProjectsView>() != nullptr; }));
    ProjectsStore &projects = screenAs<ProjectsView>()->store();
    ASSERT_TRUE(waitUntil([&projects] { return !projects.projects().isEmpty(); })) << projects.status().toStdString();
    EXPECT_TRUE(KeychainStore::Testing::isStoreWaiting()) << "the list loaded while the keyring asked";
    const qsizetype firstRefresh = firstOf(kRefresh);
    // With the list at position 3, a result of -1 (no refresh) or 5 passes and 2 fails: a refresh
    // may follow the list but not come before it.
    EXPECT_TRUE(firstRefresh < 0 || firstRefresh > firstOf(kListProjects)) << "no refresh right after the sign-in";

    // The token runs out; the requests that meet it share one refresh, which takes effect at once.
    const QString first = APIClient::shared().accessToken();
    ASSERT_TRUE(waitUntil([&] { return !standIn().state().emailForAccessToken(first); }, 30s));
    // The renewed token must outlive the rest of the case, or further expiries would upset the
    // exact refresh counts.
    standIn().state().setAccessTokenLifetime(1h);
    const int refreshes = standIn().count(kRefresh);
    app->appState().openProject(kHabits, std::nullopt);
    ASSERT_TRUE(workspaceOpens(kHabits));
    // Opening a project sends several requests with the expired token; one more refresh, and not
    // one per request, shows that they wait for the same renewal.
    EXPECT_EQ(standIn().count(kRefresh), refreshes + 1);
    EXPECT_NE(APIClient::shared().accessToken(), first);
    EXPECT_FALSE(openWorkspace()->chat().historyFailed()) << openWorkspace()->chat().status().toStdString();
    EXPECT_TRUE(KeychainStore::Testing::isStoreWaiting()) << "all the while the keyring asked";

    // The prompt is cancelled: said once, and never asked again in this run.
    KeychainStore::Testing::releaseStores(true);
    ASSERT_TRUE(waitUntil([] { return processAlerts().shown.size() == 1; }));
    EXPECT_EQ(processAlerts().shown.constFirst().message, u"This session will not be remembered on this computer."_s);
    // Forces another renewal, which gives the app a new session to keep. That is the occasion on
    // which it could wrongly turn to the keyring again.
    standIn().state().expireAccessTokens();
    ASSERT_TRUE(awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s})));
    // One refresh for the opened project and one for this request; the renewed session works
    // although it cannot be saved.
    EXPECT_EQ(standIn().count(kRefresh), refreshes + 2);
    // A read through the keyring's queue runs after the stores asked for before it.
    KeychainStore::Testing::get(u"email"_s);
    // Still the one store from the sign-in: neither of the two renewals added another, and the
    // user saw no second alert.
    EXPECT_EQ(KeychainStore::Testing::storesAskedCount(), 1);
    EXPECT_EQ(processAlerts().shown.size(), 1);
}

} // namespace
