// The update alert opens by itself while the user types code: whatever the pauses between lines,
// no typed key presses one of its buttons and no address is opened; a click once the alert could
// be seen still chooses. Keys typed into a box of the window behind it stay with that box.
#include "app/MainWindow.h"
#include "app/QELApp.h"
#include "app/RootView.h"
#include "app/UpdateChecker.h"
#include "projects/LoginView.h"
#include "support/ManualInputClock.h"
#include "widgets/KeyHold.h"
#include "widgets/MessageBoxAlertPresenter.h"

#include "support/AppFakes.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The update alert, opened by itself: the service offers a newer release than this build.
class UpdateAlertTest : public StandInViewTest
{
protected:
    // Over the window the user types into.
    void openAlert()
    {
        typing.show();
        typing.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&typing));
        standIn().state().latestReleaseVersion = u"0.4.30"_s;
        check.emplace(UpdateChecker::check(alerts, urls));
        ASSERT_TRUE(waitUntil([this] { return (box = shownMessageBox()) != nullptr; }));
        ASSERT_TRUE(waitUntilSeen(*box));
    }

    // The check ended having opened the downloads page, once.
    void expectDownloadsOpened()
    {
        awaitTask(std::move(*check));
        ASSERT_EQ(urls.opened.size(), 1);
        EXPECT_TRUE(urls.opened.constFirst().path().endsWith(u"/en/downloads"_s));
    }

    ManualInputClock clock;
    QWidget typing;
    MessageBoxAlertPresenter alerts;
    RecordingUrlOpener urls;
    std::optional<QCoro::Task<>> check;
    QMessageBox *box = nullptr;
};

class UpdateAlertKeysTest : public UpdateAlertTest, public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(UpdateAlertKeysTest, OpenNothingHoweverLongThePauseAndAClickStillChooses)
{
    openAlert();
    ASSERT_FALSE(HasFatalFailure());

    // A window manager may well hand the alert the keys: they go to it.
    for (int line = 0; line < 4; ++line) {
        typeIntoWindow(*box->windowHandle(), GetParam().text);
        clock.advance(10 * KeyHold::moment);
    }
    EXPECT_TRUE(box->isVisible()) << "a typed key answered the alert";
    EXPECT_EQ(box->clickedButton(), nullptr);
    EXPECT_EQ(urls.opened, QList<QUrl>());

    QPushButton *openDownloads = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Open Downloads"_s)
            openDownloads = qobject_cast<QPushButton *>(button);
    }
    ASSERT_TRUE(openDownloads);
    QTest::mouseClick(openDownloads, Qt::LeftButton);
    expectDownloadsOpened();
}

INSTANTIATE_TEST_SUITE_P(UpdateAlert, UpdateAlertKeysTest, ::testing::ValuesIn(typedShapes()), CaseName());

// A click on the alert's text 0.3 s after it opened came before the user could see it: Return
// 2.3 s later opens nothing, and neither do code and Space typed after a pause. A click once it
// could be seen is the user's, and then Return answers its default button.
TEST_F(UpdateAlertTest, AClickInTheFirstMomentIsNoWayIn)
{
    openAlert();
    ASSERT_FALSE(HasFatalFailure());
    auto &text = childNamed<QLabel>(*box, u"qt_msgbox_label"_s);
    QWindow &window = *box->windowHandle();

    clock.advance(300ms);
    clickThroughWindow(text);
    clock.advance(2300ms);
    QTest::keyClick(&window, Qt::Key_Return);
    clock.advance(10 * KeyHold::moment);
    typeIntoWindow(window, u"\treturn 11;\n"_s);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(box->isVisible()) << "a key answered the alert";
    EXPECT_EQ(urls.opened, QList<QUrl>());

    clickThroughWindow(text);
    QTest::keyClick(&window, Qt::Key_Return);
    expectDownloadsOpened();
}

// At the start the sign-in page gives the e-mail box the keys, and the service offers a newer
// release: the update alert comes up while the user types the address. What is typed stays with
// the box it is typed into, and nothing typed answers the alert.
TEST_F(UpdateAlertTest, KeysTypedAtTheSignInPageUnderTheLaunchsAlertStayWithTheBox)
{
    // The crash guard may keep the alerts of the first application it met for the process.
    static MessageBoxAlertPresenter processLongAlerts;
    standIn().state().latestReleaseVersion = u"0.4.30"_s;
    QELApp app(processLongAlerts, processUrls());
    app.launch();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.mainWindow()));
    auto *login = qobject_cast<LoginView *>(app.mainWindow().rootView().currentScreen());
    ASSERT_TRUE(login);
    auto &email = childNamed<QLineEdit>(*login, u"email"_s);
    // The box the window's keys go to; offscreen activates the alert as it shows, which a window
    // manager does not for an alert shown without activating.
    ASSERT_TRUE(waitUntil([&] { return app.mainWindow().focusWidget() == &email && (box = shownMessageBox()); }));

    typeIntoWindow(*app.mainWindow().windowHandle(), u"demo@example.com\tdemo-password"_s);
    EXPECT_EQ(email.text(), u"demo@example.com"_s);
    EXPECT_EQ(childNamed<QLineEdit>(*login, u"password"_s).text(), u"demo-password"_s);
    EXPECT_TRUE(box->isVisible()) << "a typed key answered the alert";
    EXPECT_EQ(processUrls().opened, QList<QUrl>());
    box->close();
    EXPECT_TRUE(waitUntil([] { return shownMessageBox() == nullptr; }));
}

} // namespace
