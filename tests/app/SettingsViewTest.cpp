#include "app/SettingsView.h"
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "widgets/ColorDot.h"

#include "support/AppFakes.h"
#include "support/ViewTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Each test gets a fresh view that is built but not shown. Tests that need focus, keys or real
// visibility call show() themselves; the others read labels and use isVisibleTo().
class SettingsViewTest : public SessionViewTest
{
protected:
    void SetUp() override
    {
        SessionViewTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function, so it has
        // to be asked for here before auth() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        view = std::make_unique<SettingsView>(auth());
    }

    void TearDown() override
    {
        // The view was built over auth(), so it goes before the base class takes the session down.
        view.reset();
        SessionViewTest::TearDown();
    }

    // The name must be that of a label inside the view: findChild() gives null for any other, and
    // the result is used at once.
    QString text(const QString &name) const { return view->findChild<QLabel *>(name)->text(); }
    QPushButton *signOut() const { return view->findChild<QPushButton *>(u"signOut"_s); }

    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ShowsTheAccountTheServiceAndTheVersion)
{
    signIn();
    EXPECT_EQ(text(u"email"_s), u"demo@example.com"_s);
    // The view is not shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the button would appear if the view did.
    EXPECT_TRUE(signOut()->isVisibleTo(view.get()));
    EXPECT_EQ(text(u"api"_s), standIn().baseUrl());
    // The version is written out, here and in the signed-out test, so both change together with
    // the number the label shows.
    EXPECT_EQ(text(u"version"_s), u"0.4.29"_s);
    EXPECT_EQ(view->palette().color(QPalette::Window), QELTheme::bg()) << "dark like the window it belongs to";
    EXPECT_EQ(view->findChild<QLabel *>(u"email"_s)->palette().color(QPalette::WindowText), QELTheme::muted());
}

TEST_F(SettingsViewTest, SignedOutShowsADashAndNoSignOut)
{
    signIn();
    signOut()->click();
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_EQ(text(u"email"_s), u"—"_s);
    EXPECT_FALSE(signOut()->isVisibleTo(view.get()));
    EXPECT_EQ(text(u"version"_s), u"0.4.29"_s);
}

// A session the service no longer knows ends by itself and keeps its address for the sign-in page:
// the window, open then or opened after, says nobody is signed in, and offers no Sign Out.
TEST_F(SettingsViewTest, ASessionThatEndedByItselfShowsNobodySignedIn)
{
    signIn();
    restartStandIn();
    ASSERT_FALSE(HasFatalFailure());
    // The restart alone tells the client nothing; this request has to fail before auth() counts as
    // signed out.
    EXPECT_FALSE(awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s})));
    ASSERT_FALSE(auth().isAuthenticated());
    ASSERT_EQ(auth().email(), u"demo@example.com"_s) << "kept for the sign-in page";

    // Built after the session ended, this one reads the state at construction, while the fixture's
    // view, built before, has to follow the change.
    const SettingsView opened(auth());
    for (const SettingsView *window : {static_cast<const SettingsView *>(view.get()), &opened}) {
        EXPECT_EQ(window->findChild<QLabel *>(u"email"_s)->text(), u"—"_s);
        EXPECT_FALSE(window->findChild<QPushButton *>(u"signOut"_s)->isVisibleTo(window));
    }
}

// A Space or Return pressed as it opens changes nothing; signing out closes it over the sign-in page.
TEST_F(SettingsViewTest, OpensOnAControlThatChangesNothingAndClosesOnSignOut)
{
    signIn();
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    EXPECT_EQ(QApplication::focusWidget(), view->findChild<QPushButton *>(u"testConnection"_s));
    // Keys sent to the window handle go to the focus widget, here the test button, and not to Sign
    // Out.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(view->windowHandle(), key);
    EXPECT_TRUE(auth().isAuthenticated());

    signOut()->click();
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(view->isVisible());
}

TEST_F(SettingsViewTest, TestConnectionShowsTheLatestProbe)
{
    const ColorDot *dot = view->findChild<ColorDot *>();
    EXPECT_EQ(text(u"reachability"_s), u"Unknown"_s);
    EXPECT_EQ(dot->color(), SettingsView::systemGray());

    view->findChild<QPushButton *>(u"testConnection"_s)->click();
    // apiReachable() is an optional, empty until a first probe has ended, so having any value
    // marks the end of this one.
    ASSERT_TRUE(waitUntil([&] { return auth().apiReachable().has_value(); }));
    EXPECT_EQ(text(u"reachability"_s), u"Reachable"_s);
    EXPECT_EQ(dot->color(), SettingsView::systemGreen());
    ASSERT_TRUE(waitUntil([&] { return text(u"testResult"_s).startsWith(u"The service answered at "_s); }))
        << "the test says what it found, also when the status row stays as it was";

    // The address has to stay in scope until the second probe has been answered, and the base is
    // switched only after the first result was read.
    const RefusingAddress refusing;
    AppConfig::Testing::setApiBase(refusing.baseUrl());
    view->findChild<QPushButton *>(u"testConnection"_s)->click();
    // An optional equals false only when it holds false. The true left by the first probe, or an
    // empty value, keeps this waiting.
    ASSERT_TRUE(waitUntil([&] { return auth().apiReachable() == false; }));
    EXPECT_EQ(text(u"reachability"_s), u"Unreachable"_s);
    EXPECT_EQ(dot->color(), SettingsView::systemRed());
    EXPECT_TRUE(waitUntil([&] { return text(u"testResult"_s).startsWith(u"No answer from the service at "_s); }));
}

// Reopened after a sign-out, the window shows nothing of the session that ended: neither the last
// test's answer nor one still on its way then.
TEST_F(SettingsViewTest, ReopenedAfterSignOutShowsNoTestOfTheOldSession)
{
    signIn();
    view->show();
    view->findChild<QPushButton *>(u"testConnection"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return text(u"testResult"_s).startsWith(u"The service answered at "_s); }));

    // The answer still on its way says the service is down, so its landing shows.
    const standin::RouteKey probe{"GET", u"/api/desktop/releases"_s};
    standIn().enqueue(probe, standin::ScriptedReply::held(standin::ScriptedReply::raw(503, "{}")));
    view->findChild<QPushButton *>(u"testConnection"_s)->click();
    // One held reply proves that the request reached the service before the sign-out; otherwise
    // the test could pass with no answer on its way.
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));
    signOut()->click();
    ASSERT_FALSE(view->isVisible());
    standIn().releaseHeld();
    // Without this wait the text could be read before the late answer landed, and would be empty
    // for the wrong reason.
    ASSERT_TRUE(waitUntil([&] { return auth().apiReachable() == false; }));

    view->show();
    EXPECT_EQ(text(u"testResult"_s), QString());
    EXPECT_EQ(text(u"email"_s), u"—"_s);
}

TEST_F(SettingsViewTest, EscapeAndControlWCloseTheWindow)
{
    // The second round shows the same view again, so closing by Escape must leave it usable.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get())) << keys.toString().toStdString();
        QTest::keySequence(view->windowHandle(), keys);
        EXPECT_TRUE(waitUntil([&] { return !view->isVisible(); })) << keys.toString().toStdString();
    }
}

// Settings opens over the main window and wholly inside it, at the window's smallest size and
// wherever it lies on the screen now, and is tied to it so that a window manager keeps it there.
class SettingsPlacementTest : public StandInViewTest, public ::testing::WithParamInterface<Qt::Corner>
{
protected:
    void TearDown() override
    {
        app.reset();
        StandInViewTest::TearDown();
    }

    std::unique_ptr<QELApp> app;
};

TEST_P(SettingsPlacementTest, OpensInsideTheSmallestMainWindow)
{
    app = std::make_unique<QELApp>(processAlerts(), processUrls());
    app->launch();
    MainWindow &window = app->mainWindow();
    // Opened once before, where the window was then.
    window.settingsAction().trigger();
    // The first opening creates the window and gives it a place; the second must not reuse that
    // place once the main window has shrunk and moved.
    ASSERT_TRUE(app->settingsWindow());
    app->settingsWindow()->close();
    window.resize(MainWindow::minimumWindowSize);
    const QRect screen = window.screen()->availableGeometry();
    // The size includes the frame, as the final check compares frames. A frame of 800 by 600 on an
    // area of 1920 by 1080 at the origin has its bottom right at (1919, 1079), so its top left is
    // at (1120, 480).
    QRect placed(QPoint(), window.frameGeometry().size());
    switch (GetParam()) {
    case Qt::TopLeftCorner:
        placed.moveTopLeft(screen.topLeft());
        break;
    case Qt::BottomRightCorner:
        placed.moveBottomRight(screen.bottomRight());
        break;
    // Any other corner stands for the middle of the screen; the suite passes Qt::TopRightCorner
    // for it.
    default:
        placed.moveCenter(screen.center());
        break;
    }
    window.move(placed.topLeft());
    // A window manager may apply the move later, and Settings is to be placed against where the
    // window really lies.
    ASSERT_TRUE(waitUntil([&] { return window.frameGeometry().topLeft() == placed.topLeft(); }));

    window.settingsAction().trigger();
    SettingsView *settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitUntil([settings] { return settings->isVisible(); }));
    EXPECT_TRUE(window.frameGeometry().contains(settings->frameGeometry()))
        << "window " << window.frameGeometry().y() << "+" << window.frameGeometry().height() << ", settings "
        << settings->frameGeometry().y() << "+" << settings->frameGeometry().height();
    EXPECT_EQ(settings->windowHandle()->transientParent(), window.windowHandle());
}

INSTANTIATE_TEST_SUITE_P(MainWindowCorners, SettingsPlacementTest,
                         ::testing::Values(Qt::TopLeftCorner, Qt::BottomRightCorner, Qt::TopRightCorner),
                         [](const ::testing::TestParamInfo<Qt::Corner> &info) {
                             // These names mirror the switch in the test: a corner added to the
                             // values needs a case there and a name here, or it runs as a second
                             // "centred".
                             return info.param == Qt::TopLeftCorner       ? "top_left"
                                    : info.param == Qt::BottomRightCorner ? "bottom_right"
                                                                          : "centred";
                         });

} // namespace
