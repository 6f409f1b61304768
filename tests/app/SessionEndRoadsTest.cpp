// What the user meets when the session ends under an open project: the keys they go on typing,
// and the project the service no longer has once they have signed in again.
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "common/AppPaths.h"
#include "projects/AppState.h"
#include "projects/LoginView.h"
#include "projects/ProjectsStore.h"
#include "projects/ProjectsView.h"
#include "service/APIClient.h"
#include "service/AuthStore.h"
#include "service/KeychainStoreTesting.h"
#include "support/ManualInputClock.h"
#include "widgets/KeyHold.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/window/ChatComposer.h"
#include "workspace/window/WorkspaceView.h"

#include "AppScreens.h"
#include "DemoSession.h"

#include "support/AppFakes.h"
#include "support/SignInRequests.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SessionEndRoadsTest : public StandInViewTest
{
public:
    // The ways the service ends a session, the next time a request of it reaches the service.
    void restartService() { restartStandIn(); }
    void refuseRenewal()
    {
        standIn().state().expireAccessTokens();
        standIn().enqueue(kRefresh, standin::ScriptedReply::raw(401, R"({"error":"Invalid refresh token"})"));
        standIn().enqueue(kTokenGrant, standin::ScriptedReply::raw(400, R"({"error_code":"refresh_token_not_found"})"));
    }

protected:
    void TearDown() override
    {
        app.reset();
        processAlerts().shown.clear();
        processUrls().opened.clear();
        StandInViewTest::TearDown();
    }

    void launchSignedIn()
    {
        app = std::make_unique<QELApp>(processAlerts(), processUrls());
        app->launch();
        awaitTask(app->auth().signIn(kDemo, u"demo-password"_s));
        ASSERT_TRUE(app->auth().isAuthenticated());
    }

    QWidget *screen() const { return shownScreen(*app); }

    template <typename Screen>
    Screen *screenAs() const
    {
        return shownScreen<Screen>(*app);
    }

    Workspace *openWorkspace() const { return shownWorkspace(*app); }
    bool workspaceOpens(const QString &projectId) const { return test::workspaceOpens(*app, projectId); }

    QStringList passwordsSent() { return passwordsSentToSignIn(standIn()); }

    // A line as the user types it into the window: to whatever has the focus.
    void typeLine(const QString &line)
    {
        QWindow &window = *app->mainWindow().windowHandle();
        typeIntoWindow(window, line);
        QTest::keyClick(&window, Qt::Key_Return);
    }

    // Signed in, in the editor of an open project, typing the text until the service forgot the
    // session and the sign-in page came; that page.
    LoginView *endTheSessionUnderTheEditor(const QString &typed)
    {
        launchSignedIn();
        app->appState().openProject(kHabits, std::nullopt);
        if (!workspaceOpens(kHabits.id()))
            return nullptr;
        app->mainWindow().activateWindow();
        if (!QTest::qWaitForWindowActive(&app->mainWindow()))
            return nullptr;
        auto *editor = screen()->findChild<CodeEditorView *>();
        if (!editor)
            return nullptr;
        editor->setFocus();
        standIn().clearRequests();
        restartService();
        for (int line = 0; line < 60 && !screenAs<LoginView>(); ++line) {
            typeIntoWindow(*app->mainWindow().windowHandle(), typed);
            waitUntil([this] { return screenAs<LoginView>() != nullptr; }, 200ms);
        }
        return screenAs<LoginView>();
    }

    std::unique_ptr<QELApp> app;
};

struct SessionEndCase {
    const char *name;
    void (SessionEndRoadsTest::*end)();
};

class KeysWhileTheSessionEndsTest : public SessionEndRoadsTest, public ::testing::WithParamInterface<SessionEndCase>
{
};

// The user types a line at a time into the editor while the session ends under it: what was typed
// up to the switch is in the working copy, and nothing typed after it reaches the password box or
// the service, a Return in the sign-in page's first moment included. A click at once where the
// editor was, over the password box, was meant for the editor: the code typed after a pause is not
// sent either.
TEST_P(KeysWhileTheSessionEndsTest, NeverReachThePasswordBoxAndTheEditorsLinesAreSaved)
{
    ManualInputClock clock;
    launchSignedIn();
    app->appState().openProject(kHabits, std::nullopt);
    ASSERT_TRUE(workspaceOpens(kHabits.id()));
    Workspace &workspace = *openWorkspace();
    workspace.files().setAutosaveDelay(20ms);
    const QString path = workspace.files().localRoot() + u'/' + workspace.files().selectedPath();
    ASSERT_FALSE(workspace.files().selectedPath().isEmpty());
    app->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow()));
    auto *editor = screen()->findChild<CodeEditorView *>();
    ASSERT_TRUE(editor);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QWindow &window = *app->mainWindow().windowHandle();
    const QPoint whereTheEditorWas = editor->mapTo(&app->mainWindow(), editor->rect().center());

    QStringList typedInEditor{u"editor line 0"_s};
    typeLine(typedInEditor.constFirst());
    standIn().clearRequests();
    (this->*GetParam().end)();
    ASSERT_FALSE(HasFatalFailure());
    for (int line = 1; line <= 60 && !screenAs<LoginView>(); ++line) {
        const QString text = u"editor line %1"_s.arg(line);
        typeLine(text);
        if (!screenAs<LoginView>())
            typedInEditor.append(text);
        // A line a second, as the user types; the page may come meanwhile.
        waitUntil([this] { return screenAs<LoginView>() != nullptr; }, 200ms);
    }
    ASSERT_TRUE(screenAs<LoginView>()) << "the session ended";
    LoginView &login = *screenAs<LoginView>();
    auto &password = childNamed<QLineEdit>(login, u"password"_s);
    EXPECT_EQ(childNamed<QLineEdit>(login, u"email"_s).text(), kDemo);

    typeLine(u"typed at once"_s);
    ASSERT_TRUE(login.keyHold());
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, whereTheEditorWas);
    clock.advance(300ms);
    clickThroughWindow(password);
    clock.advance(3s);
    typeLine(u"secret();"_s);
    clock.advance(10s);
    typeLine(u"typed after a while"_s);

    EXPECT_TRUE(password.text().isEmpty()) << password.text().toStdString();
    EXPECT_FALSE(password.hasFocus());
    EXPECT_EQ(childNamed<QLineEdit>(login, u"email"_s).text(), kDemo);
    EXPECT_EQ(passwordsSent(), QStringList());
    EXPECT_TRUE(waitUntil([&] {
        const QString saved = QString::fromUtf8(readFile(path));
        return std::all_of(typedInEditor.cbegin(), typedInEditor.cend(),
                           [&saved](const QString &line) { return saved.contains(line); });
    })) << readFile(path).toStdString();
}

INSTANTIATE_TEST_SUITE_P(SessionEndRoads, KeysWhileTheSessionEndsTest,
                         ::testing::Values(SessionEndCase{"service_restarted", &SessionEndRoadsTest::restartService},
                                           SessionEndCase{"renewal_refused", &SessionEndRoadsTest::refuseRenewal}),
                         CaseName());

// Code typed into the editor while the session ends, with the keys that start and end its lines:
// however long the user pauses between lines after the sign-in page came, no key of it reaches a
// box of the page and no sign-in request carries it; Alt+S, which the page shows, moves into it.
class CodeTypedWhileTheSessionEndsTest : public SessionEndRoadsTest, public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(CodeTypedWhileTheSessionEndsTest, ReachesNoBoxOfTheSignInPage)
{
    ManualInputClock clock;
    LoginView *login = endTheSessionUnderTheEditor(GetParam().text);
    ASSERT_TRUE(login) << "the session ended";
    QWindow &window = *app->mainWindow().windowHandle();
    for (int line = 0; line < 3; ++line) {
        clock.advance(10 * KeyHold::moment);
        typeIntoWindow(window, GetParam().text);
    }

    auto &email = childNamed<QLineEdit>(*login, u"email"_s);
    auto &password = childNamed<QLineEdit>(*login, u"password"_s);
    EXPECT_EQ(email.text(), kDemo);
    EXPECT_TRUE(password.text().isEmpty()) << password.text().toStdString();
    EXPECT_FALSE(email.hasFocus() || password.hasFocus());
    EXPECT_EQ(passwordsSent(), QStringList());

    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(password.hasFocus()) << "the shown step moves into the page";
    EXPECT_EQ(passwordsSent(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(SessionEndRoads, CodeTypedWhileTheSessionEndsTest, ::testing::ValuesIn(typedShapes()),
                         CaseName());

// At the page that came in front of the editor the user presses Alt alone, by habit or to reach
// the menus, types on and presses Return twice, as the File menu's first item would then open: no
// menu opens, no window comes over the page, no box changes and no sign-in goes out. A menu's
// letter with Alt, Settings' keys, Down and Return open nothing either.
TEST_F(SessionEndRoadsTest, ABareAltAtTheHeldPageOpensNoMenuAndNoWindow)
{
    ManualInputClock clock;
    LoginView *login = endTheSessionUnderTheEditor(u"editor line\n"_s);
    ASSERT_TRUE(login) << "the session ended";
    ASSERT_TRUE(login->keyHold());
    QWindow &window = *app->mainWindow().windowHandle();

    QTest::keyClick(&window, Qt::Key_Alt, Qt::AltModifier);
    typeIntoWindow(window, u"ab;\n\n"_s);
    clock.advance(10 * KeyHold::moment);
    QTest::keyClick(&window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Return})
        QTest::keyClick(&window, key);

    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
    EXPECT_FALSE(app->mainWindow().menuBar()->hasFocus()) << "the menu bar took the keys";
    EXPECT_TRUE(!app->settingsWindow() || !app->settingsWindow()->isVisible()) << "Settings came over the page";
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_EQ(childNamed<QLineEdit>(*login, u"email"_s).text(), kDemo);
    EXPECT_TRUE(childNamed<QLineEdit>(*login, u"password"_s).text().isEmpty());
    EXPECT_EQ(passwordsSent(), QStringList());
    EXPECT_TRUE(login->keyHold() && login->keyHold()->isHolding());
}

// A saved session the service refuses at the start: the sign-in page comes in front of nothing the
// user acted in, so the password typed at once goes into the password box and signs in. A key
// pressed in the project list while the start-up check ran makes the page one that replaced the
// user's work: it holds the keys.
struct StartCase {
    const char *name;
    bool keyInTheList;
};

class TheSignInPageAtTheStartTest : public SessionEndRoadsTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(TheSignInPageAtTheStartTest, TakesThePasswordTypedAtOnceUnlessTheUserWorkedBefore)
{
    ManualInputClock clock;
    KeychainStore::Testing::set(u"sa_forgotten"_s, u"access_token"_s);
    KeychainStore::Testing::set(u"sr_forgotten"_s, u"refresh_token"_s);
    KeychainStore::Testing::set(kDemo, u"email"_s);
    // The refusal waits until the list has been shown.
    standIn().enqueue(kTokenGrant, standin::ScriptedReply::held(standin::ScriptedReply::raw(
                                       400, R"({"error_code":"refresh_token_not_found"})")));
    app = std::make_unique<QELApp>(processAlerts(), processUrls());
    app->launch();
    ASSERT_TRUE(waitUntil([this] { return screenAs<ProjectsView>() != nullptr && standIn().heldCount() == 1; }));
    app->mainWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow()));
    QWindow &window = *app->mainWindow().windowHandle();
    if (GetParam().keyInTheList)
        QTest::keyClick(&window, Qt::Key_Down);
    standIn().releaseHeld();

    ASSERT_TRUE(waitUntil([this] { return screenAs<LoginView>() != nullptr; }));
    LoginView &login = *screenAs<LoginView>();
    auto &password = childNamed<QLineEdit>(login, u"password"_s);
    EXPECT_EQ(childNamed<QLabel>(login, u"status"_s).text(), u"Session expired. Sign in again."_s);
    EXPECT_EQ(login.keyHold() != nullptr, GetParam().keyInTheList);
    if (!GetParam().keyInTheList) {
        ASSERT_TRUE(waitUntil([&password] { return password.hasFocus(); }));
    }
    typeLine(u"demo-password"_s);

    if (GetParam().keyInTheList) {
        EXPECT_TRUE(password.text().isEmpty());
        EXPECT_EQ(passwordsSent(), QStringList());
        return;
    }
    EXPECT_TRUE(waitUntil([this] { return app->auth().isAuthenticated(); })) << app->auth().status().toStdString();
    EXPECT_EQ(passwordsSent(), QStringList{u"demo-password"_s});
}

INSTANTIATE_TEST_SUITE_P(SessionEndRoads, TheSignInPageAtTheStartTest,
                         ::testing::Values(StartCase{"nothing_done_before", false},
                                           StartCase{"a_key_in_the_list_before", true}),
                         CaseName());

// A project made before the service restarted is gone from it: after signing in again the window
// says that its files are safe in the working copy and where, opens that folder, sends the
// project's files no more, marks nothing unsaved and leads back to the project list.
TEST_F(SessionEndRoadsTest, AProjectTheServiceNoLongerHasIsKeptOnDiskWithTheWayBack)
{
    launchSignedIn();
    const standin::Project made = standIn().state().createProject(kDemo, u"Pricing page"_s, u"nextjs"_s);
    standIn().state().workspace(made.id).files = {{u"README.md"_s, u"# Pricing\n"_s}};
    app->appState().openProject(ProjectItem(made.id, made.title, made.framework, made.updatedAt), std::nullopt);
    ASSERT_TRUE(workspaceOpens(made.id));
    const QString root = openWorkspace()->files().localRoot();
    ASSERT_TRUE(QFile::exists(root + u"/README.md"_s));

    restartStandIn();
    ASSERT_FALSE(HasFatalFailure());
    QFile readme(root + u"/README.md"_s);
    ASSERT_TRUE(readme.open(QIODevice::Append));
    readme.write("changed while signed out\n");
    readme.close();
    ASSERT_TRUE(waitUntil([this] { return screenAs<LoginView>() != nullptr; }, 30s));
    awaitTask(app->auth().signIn(kDemo, u"demo-password"_s));
    ASSERT_TRUE(workspaceOpens(made.id)) << "back into the project that was open";
    Workspace &workspace = *openWorkspace();
    auto &bar = childNamed<QWidget>(*screen(), u"missingProjectBar"_s);
    ASSERT_TRUE(waitUntil([&] { return bar.isVisible() && !workspace.files().isDirty(); }, 10s))
        << workspace.files().status().toStdString();
    EXPECT_TRUE(childNamed<QLabel>(bar, u"missingProjectText"_s).text().contains(u"~/QEL-Projects/"_s + made.id));
    EXPECT_FALSE(childNamed<QWidget>(*screen(), u"dirtyDot"_s).isVisible()) << "nothing is unsaved";
    EXPECT_FALSE(childNamed<QWidget>(*screen(), u"statusRetry"_s).isVisible()) << "no Retry of a backup";
    // Nor does it ask the service for code: Send is off, in the bar's words.
    auto *composer = screen()->findChild<ChatComposer *>();
    ASSERT_TRUE(composer);
    workspace.chat().setDraft(u"Add a pricing table"_s);
    EXPECT_FALSE(composer->sendButton().isEnabled());
    EXPECT_EQ(composer->sendButton().toolTip(), childNamed<QLabel>(bar, u"missingProjectText"_s).text());

    // An edit is written into the working copy and sent nowhere.
    const standin::RouteKey upload{"PUT", u"/api/workspace/files"_s};
    const int uploads = standIn().count(upload);
    workspace.files().setAutosaveDelay(0ms);
    workspace.files().updateSelected(u"# Pricing\nkept here\n"_s);
    ASSERT_TRUE(waitUntil([&] {
        return !workspace.files().isDirty() && workspace.files().status().contains(u"no longer has this project"_s);
    })) << workspace.files().status().toStdString();
    EXPECT_TRUE(readFile(root + u'/' + workspace.files().selectedPath()).contains("kept here"));
    EXPECT_FALSE(awaitTask(workspace.files().backupToCloud()));
    EXPECT_EQ(standIn().count(upload), uploads) << "no backup goes out for a project the service lacks";

    childNamed<QPushButton>(bar, u"openProjectFolder"_s).click();
    ASSERT_EQ(processUrls().opened.size(), 1);
    EXPECT_EQ(processUrls().opened.constFirst(), QUrl::fromLocalFile(root));
    EXPECT_FALSE(childNamed<QLabel>(bar, u"folderNotOpened"_s).isVisible());

    // With no file manager here, the bar names the whole path and copies it.
    processUrls().browserStarts = false;
    const auto opens = qScopeGuard([] { processUrls().browserStarts = true; });
    childNamed<QPushButton>(bar, u"openProjectFolder"_s).click();
    EXPECT_TRUE(childNamed<QLabel>(bar, u"folderNotOpened"_s).isVisible());
    EXPECT_TRUE(childNamed<QLabel>(bar, u"folderNotOpened"_s).text().contains(root));
    childNamed<QPushButton>(bar, u"copyProjectPath"_s).click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root);
    childNamed<QPushButton>(bar, u"backToProjects"_s).click();
    ASSERT_TRUE(waitUntil([this] { return screenAs<ProjectsView>() != nullptr; }));
    ProjectsStore &list = screenAs<ProjectsView>()->store();
    EXPECT_TRUE(waitUntil([&list] { return !list.busy() && !list.projects().isEmpty(); }));
}

} // namespace
