// What the user meets when the session ends under an open project: the keys they go on typing,
// and the project the service no longer has once they have signed in again.
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "common/AppPaths.h"
#include "projects/AppState.h"
#include "projects/LoginView.h"
#include "service/APIClient.h"
#include "service/AuthStore.h"
#include "widgets/KeyHold.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/window/WorkspaceView.h"

#include "support/AppFakes.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const ProjectItem kHabits{u"demo-habits"_s, u"Habit Tracker"_s, u"flutter"_s, u"2026-12-01T09:30:00Z"_s};
const QString kDemo = u"demo@example.com"_s;
const standin::RouteKey kAuthDesktop{"POST", u"/api/auth/desktop"_s};
const standin::RouteKey kRefresh{"POST", u"/api/auth/desktop"_s, u"refresh"_s};
const standin::RouteKey kTokenGrant{"POST", u"/auth/v1/token"_s};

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

    QWidget *screen() const { return app->mainWindow().rootView().currentScreen(); }

    template <typename Screen>
    Screen *screenAs() const
    {
        return qobject_cast<Screen *>(screen());
    }

    Workspace *openWorkspace() const
    {
        auto *view = screenAs<WorkspaceView>();
        return view ? &view->workspace() : nullptr;
    }

    bool workspaceOpens(const QString &projectId) const
    {
        return waitUntil(
            [&] {
                const Workspace *workspace = openWorkspace();
                return workspace && workspace->project().id() == projectId && workspace->orchestrator().isPolling();
            },
            30s);
    }

    // Every password a sign-in carried; the refresh that met the end of the session carries none.
    QStringList passwordsSent()
    {
        QStringList passwords;
        for (const standin::RecordedRequest &request : standIn().requests(kAuthDesktop)) {
            if (request.json.contains("password"_L1))
                passwords.append(request.json.value("password"_L1).toString());
        }
        return passwords;
    }

    // A line as the user types it into the window: to whatever has the focus.
    void typeLine(const QString &line)
    {
        QWindow &window = *app->mainWindow().windowHandle();
        typeIntoWindow(window, line);
        QTest::keyClick(&window, Qt::Key_Return);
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
// the service, a Return in the sign-in page's first moment included.
TEST_P(KeysWhileTheSessionEndsTest, NeverReachThePasswordBoxAndTheEditorsLinesAreSaved)
{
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
    ASSERT_TRUE(waitUntil([&login] { return !login.keyHold() || !login.keyHold()->isSettling(); }, 5s));
    typeLine(u"typed after a while"_s);

    EXPECT_TRUE(password.text().isEmpty());
    EXPECT_FALSE(password.hasFocus());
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

} // namespace
