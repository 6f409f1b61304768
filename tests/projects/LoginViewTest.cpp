#include "ProjectsTestSupport.h"

#include "projects/LoginView.h"
#include "service/APIClient.h"
#include "service/AppConfigTesting.h"
#include "support/ManualInputClock.h"
#include "support/SignInRequests.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "widgets/ColorDot.h"
#include "widgets/KeyHold.h"
#include "widgets/QELTheme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::RouteKey;
using standin::ScriptedReply;

namespace {

template <typename Case>
requires requires(const Case &c)
{
    c.name;
}
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

const RouteKey kSignIn{"POST", u"/api/auth/desktop"_s};
const RouteKey kProbe{"GET", u"/api/desktop/releases"_s};

QColor textColour(const QLabel &label)
{
    return label.palette().color(QPalette::WindowText);
}

// The colour of the first opaque pixel of a one-colour icon.
QColor iconColour(const QLabel &label)
{
    const QImage image = label.pixmap().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255)
                return pixel;
        }
    }
    return {};
}

class LoginViewTest : public SessionViewTest
{
protected:
    // Signed in, then the service restarted and forgot the session: the next request ends it.
    void endTheSession()
    {
        signIn();
        restartStandIn();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(awaitTask(APIClient::shared().requestJSON({.path = u"/api/projects"_s})));
        ASSERT_FALSE(auth().isAuthenticated());
    }

    void SetUp() override
    {
        SessionViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        view = std::make_unique<LoginView>(auth(), LoginView::Replaced::Nothing);
        email = view->findChild<QLineEdit *>(u"email"_s);
        password = view->findChild<QLineEdit *>(u"password"_s);
        submit = view->findChild<QPushButton *>(u"submit"_s);
        status = view->findChild<QLabel *>(u"status"_s);
        badge = view->findChild<QLabel *>(u"connection"_s);
        ASSERT_TRUE(email && password && submit && status && badge);
    }

    void TearDown() override
    {
        view.reset();
        SessionViewTest::TearDown();
    }

    // Shown and active, as a window is when the user types into it.
    void showActive()
    {
        view->resize(1100, 700);
        view->show();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    QString submitText() const
    {
        for (const QLabel *label : submit->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                return label->text();
        }
        return {};
    }

    std::unique_ptr<LoginView> view;
    QLineEdit *email = nullptr;
    QLineEdit *password = nullptr;
    QPushButton *submit = nullptr;
    QLabel *status = nullptr;
    QLabel *badge = nullptr;
};

struct ReachabilityCase {
    const char *name;
    std::function<void(LoginViewTest &)> probe;
    QString text;
    QColor (*dot)();
};

class LoginBadgeTest : public LoginViewTest, public ::testing::WithParamInterface<ReachabilityCase>
{
};

TEST_P(LoginBadgeTest, TellsWhetherTheServiceAnswers)
{
    GetParam().probe(*this);
    EXPECT_EQ(badge->text(), GetParam().text);
    EXPECT_EQ(view->findChild<ColorDot *>()->color(), GetParam().dot());
}

RefusingAddress &refusing()
{
    static RefusingAddress address;
    return address;
}

INSTANTIATE_TEST_SUITE_P(
    LoginView, LoginBadgeTest,
    ::testing::Values(ReachabilityCase{"not_yet_known", [](LoginViewTest &) {}, u"Checking API…"_s, &QELTheme::muted},
                      ReachabilityCase{"reachable", [](LoginViewTest &t) { awaitTask(t.auth().probeAPI()); },
                                       u"Connected to 127.0.0.1"_s, &QELTheme::success},
                      ReachabilityCase{"unreachable",
                                       [](LoginViewTest &t) {
                                           AppConfig::Testing::setApiBase(refusing().baseUrl());
                                           awaitTask(t.auth().probeAPI());
                                       },
                                       u"Cannot reach API — check network"_s, &QELTheme::danger}),
    CaseName());

struct HostCase {
    const char *name;
    QString base;
    QString host;
};

class ServiceHostTest : public ::testing::TestWithParam<HostCase>
{
protected:
    void TearDown() override { AppConfig::Testing::reset(); }
};

TEST_P(ServiceHostTest, IsTheHostOfTheBaseOrTheWholeBase)
{
    AppConfig::Testing::setApiBase(GetParam().base);
    EXPECT_EQ(LoginView::serviceHost(), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(LoginView, ServiceHostTest,
                         ::testing::Values(HostCase{"loopback", u"http://127.0.0.1:8787"_s, u"127.0.0.1"_s},
                                           HostCase{"https", u"https://api.example.com"_s, u"api.example.com"_s},
                                           HostCase{"no_host", u"service"_s, u"service"_s}),
                         CaseName());

TEST_F(LoginViewTest, TheHintNamesTheServiceNotAnAddress)
{
    EXPECT_EQ(view->findChild<QLabel *>(u"hint"_s)->text(), u"Use the same email and password as on the Qel website"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"version"_s)->text(), u"v0.4.29"_s);
}

struct InputCase {
    const char *name;
    QString email;
    QString password;
    bool canSubmit;
};

class LoginInputTest : public LoginViewTest, public ::testing::WithParamInterface<InputCase>
{
};

TEST_P(LoginInputTest, ContinueNeedsAnAddressAndAPassword)
{
    email->setText(GetParam().email);
    password->setText(GetParam().password);
    EXPECT_EQ(view->canSubmit(), GetParam().canSubmit);
    EXPECT_EQ(submit->isEnabled(), GetParam().canSubmit);
    EXPECT_EQ(submitText(), u"Continue"_s);
}

INSTANTIATE_TEST_SUITE_P(LoginView, LoginInputTest,
                         ::testing::Values(InputCase{"both_empty", QString(), QString(), false},
                                           InputCase{"blank_address", u" \t "_s, u"pw"_s, false},
                                           InputCase{"no_password", u"a@b.c"_s, QString(), false},
                                           InputCase{"blank_password_counts", u"a@b.c"_s, u" "_s, true},
                                           InputCase{"padded_address", u"  a@b.c "_s, u"pw"_s, true}),
                         CaseName());

TEST_F(LoginViewTest, WhileSigningInTheButtonWaitsAndTheStatusInforms)
{
    ScriptedReply held = ScriptedReply::held(ScriptedReply::json(200, {{u"access_token"_s, u"t"_s}}));
    standIn().enqueue(kSignIn, held);
    email->setText(u"demo@example.com"_s);
    password->setText(u"demo-password"_s);
    submit->click();
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));

    EXPECT_FALSE(submit->isEnabled());
    EXPECT_EQ(submitText(), u"Signing in…"_s);
    EXPECT_TRUE(view->findChild<QWidget *>(u"statusRow"_s)->isVisibleTo(view.get()));
    EXPECT_EQ(status->text(), u"Signing in…"_s);
    EXPECT_EQ(textColour(*status), QELTheme::muted());
    EXPECT_TRUE(
        near(iconColour(*view->findChild<QWidget *>(u"statusRow"_s)->findChild<QLabel *>()), QELTheme::accent()));
    standIn().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !auth().busy(); }));
}

TEST_F(LoginViewTest, ReturnInThePasswordBoxSignsInWithTheTrimmedAddressAndThePasswordAsTyped)
{
    showActive();
    email->setText(u"  Someone@Example.com  "_s);
    password->setText(u" secret "_s);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return standIn().count(kSignIn) == 1 && !auth().busy(); }));

    const QJsonObject sent = standIn().requests(kSignIn).constFirst().json;
    EXPECT_EQ(sent.value("email"_L1), u"someone@example.com"_s);
    EXPECT_EQ(sent.value("password"_L1), u" secret "_s);
}

TEST_F(LoginViewTest, ReturnInThePasswordBoxSignsInEvenWithoutAnAddress)
{
    showActive();
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !auth().status().isEmpty(); }));

    EXPECT_EQ(status->text(), u"Enter a valid email and password."_s);
    EXPECT_EQ(textColour(*status), QELTheme::danger());
    EXPECT_TRUE(
        near(iconColour(*view->findChild<QWidget *>(u"statusRow"_s)->findChild<QLabel *>()), QELTheme::danger()));
    EXPECT_EQ(standIn().count(kSignIn), 0);
}

TEST_F(LoginViewTest, ReturnInTheEmailBoxOnlyMovesTheFocus)
{
    showActive();
    email->setFocus();
    email->setText(u"demo@example.com"_s);
    password->setText(u"demo-password"_s);
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_TRUE(password->hasFocus());
    EXPECT_EQ(standIn().count(kSignIn), 0);
}

TEST_F(LoginViewTest, TypedTextSurvivesAFailedSignIn)
{
    EXPECT_FALSE(view->findChild<QWidget *>(u"statusRow"_s)->isVisibleTo(view.get())) << "no status, no line";
    email->setText(u"demo@example.com"_s);
    password->setText(u"wrong"_s);
    submit->click();
    ASSERT_TRUE(waitUntil([&] { return auth().statusIsError(); }));

    EXPECT_EQ(email->text(), u"demo@example.com"_s);
    EXPECT_EQ(password->text(), u"wrong"_s);
    EXPECT_TRUE(view->findChild<QWidget *>(u"statusRow"_s)->isVisibleTo(view.get()));
}

TEST_F(LoginViewTest, TheEmailBoxGetsTheFocusOnceTheProbeAnswered)
{
    ScriptedReply held = ScriptedReply::held(ScriptedReply::json(200, {{u"version"_s, u"0.4.29"_s}}));
    standIn().enqueue(kProbe, held);
    showActive();
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));
    EXPECT_FALSE(email->hasFocus());
    EXPECT_FALSE(password->hasFocus());

    standIn().releaseHeld();
    EXPECT_TRUE(waitUntil([&] { return email->hasFocus(); }));
    EXPECT_EQ(auth().apiReachable(), true);
}

// After a session the service no longer knows, the screen comes by itself in front of whatever the
// user was typing into: it keeps the address, says why and waits. No box takes the keys and no typed
// key submits, however long the user paused; a click into a box once the page could be seen, or
// Alt+S, which the page shows, gives it the keys. A sign-out keeps no address, and the screen it
// brings hands the first box the keys as before.
class LoginAfterSessionEndTest : public LoginViewTest
{
protected:
    void SetUp() override
    {
        LoginViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        endTheSession();
        ASSERT_FALSE(HasFatalFailure());
        view = std::make_unique<LoginView>(auth(), LoginView::Replaced::Work);
        email = view->findChild<QLineEdit *>(u"email"_s);
        password = view->findChild<QLineEdit *>(u"password"_s);
        submit = view->findChild<QPushButton *>(u"submit"_s);
        status = view->findChild<QLabel *>(u"status"_s);
        showActive();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntilSeen(*view));
    }

    QStringList passwordsSent() { return passwordsSentToSignIn(standIn()); }

    // Longer than any moment the page ever waited for.
    void pause() { clock.advance(10 * KeyHold::moment); }

    // Keys as a user typing into the window sends them: to whatever has the focus.
    void typeLine(const QString &text)
    {
        typeIntoWindow(*view->windowHandle(), text);
        QTest::keyClick(view->windowHandle(), Qt::Key_Return);
    }

    ManualInputClock clock;
};

TEST_F(LoginAfterSessionEndTest, KeepsTheAddressSaysWhyAndGivesNoBoxTheKeys)
{
    EXPECT_TRUE(view->cameByItself());
    EXPECT_EQ(email->text(), kDemoEmail);
    EXPECT_EQ(status->text(), u"Session expired. Sign in again."_s);
    ASSERT_TRUE(waitUntil([&] { return auth().apiReachable() == true; }));
    typeLine(u"secret"_s);
    pause();
    typeLine(u"more"_s);

    EXPECT_FALSE(email->hasFocus());
    EXPECT_FALSE(password->hasFocus());
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(email->text(), kDemoEmail);
    EXPECT_EQ(passwordsSent(), QStringList());
    EXPECT_FALSE(auth().busy());

    auth().signOut();
    LoginView afterSignOut(auth(), LoginView::Replaced::Work);
    EXPECT_FALSE(afterSignOut.cameByItself());
    EXPECT_TRUE(afterSignOut.findChild<QLineEdit *>(u"email"_s)->text().isEmpty());
}

// A click in the page's first moment was meant for the editor the page replaced under the pointer:
// it gives the box under it no focus, and neither the Return typed at once nor the line of code
// typed after a pause is sent. A click once the page could be seen is the user's.
TEST_F(LoginAfterSessionEndTest, AClickInItsFirstMomentIsNotAWayIn)
{
    clock.advance(300ms);
    clickThroughWindow(*password);
    EXPECT_FALSE(password->hasFocus());
    typeLine(u"typed-for-the-editor"_s);
    clock.advance(600ms);
    clickThroughWindow(*email);
    EXPECT_FALSE(email->hasFocus());
    clock.advance(3s);
    typeLine(u"secret();"_s);
    EXPECT_TRUE(password->text().isEmpty()) << password->text().toStdString();
    EXPECT_EQ(email->text(), kDemoEmail);
    EXPECT_EQ(passwordsSent(), QStringList());
    ASSERT_TRUE(view->keyHold() && view->keyHold()->isHolding());

    // The click that lets go came after the moment: the box takes the keys.
    clickThroughWindow(*password);
    EXPECT_TRUE(password->hasFocus());
    typeLine(u"demo-password"_s);
    ASSERT_TRUE(waitUntil([&] { return auth().isAuthenticated() && !auth().busy(); }));
    EXPECT_EQ(passwordsSent(), QStringList{u"demo-password"_s});
}

// Shown at the start, or over a screen the user never acted in, the page came in front of no work:
// the password box takes the keys once the service answered, and a password typed at once signs in.
TEST_F(LoginViewTest, AfterASessionThatEndedAtTheStartThePasswordBoxTakesTheKeys)
{
    endTheSession();
    ASSERT_FALSE(HasFatalFailure());
    view = std::make_unique<LoginView>(auth(), LoginView::Replaced::Nothing);
    password = view->findChild<QLineEdit *>(u"password"_s);
    showActive();
    EXPECT_FALSE(view->cameByItself());
    EXPECT_EQ(view->keyHold(), nullptr);
    EXPECT_FALSE(childNamed<QLabel>(*view, u"keyHoldHint"_s).isVisible());
    EXPECT_EQ(childNamed<QLabel>(*view, u"status"_s).text(), u"Session expired. Sign in again."_s);
    ASSERT_TRUE(waitUntil([&] { return password->hasFocus(); }));

    typeIntoWindow(*view->windowHandle(), u"demo-password\n"_s);
    ASSERT_TRUE(waitUntil([&] { return auth().isAuthenticated() && !auth().busy(); }));
    EXPECT_EQ(passwordsSentToSignIn(standIn()).constLast(), u"demo-password"_s);
}

// Code typed after a pause, as a user who stopped to think types it: two Tabs then a line, one Tab,
// Space, Return, a function body. None of it reaches a box, moves the focus or sends a sign-in.
class CodeAfterAPauseAtTheSignInPageTest : public LoginAfterSessionEndTest,
                                           public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(CodeAfterAPauseAtTheSignInPageTest, ReachesNoBoxAndSendsNoSignIn)
{
    for (int line = 0; line < 3; ++line) {
        pause();
        typeIntoWindow(*view->windowHandle(), GetParam().text);
        QTest::keyClick(view->windowHandle(), Qt::Key_Backspace);
        QTest::keyClick(view->windowHandle(), Qt::Key_Down);
    }
    EXPECT_EQ(email->text(), kDemoEmail);
    EXPECT_TRUE(password->text().isEmpty()) << password->text().toStdString();
    EXPECT_FALSE(email->hasFocus() || password->hasFocus() || submit->hasFocus());
    EXPECT_EQ(passwordsSent(), QStringList());
    EXPECT_FALSE(auth().busy());
    ASSERT_TRUE(view->keyHold() && view->keyHold()->isHolding());
}

INSTANTIATE_TEST_SUITE_P(LoginView, CodeAfterAPauseAtTheSignInPageTest, ::testing::ValuesIn(typedShapes()), CaseName());

// The page says how to turn to it, on screen and to a screen reader; a click into the password box
// and the shown Alt+S each give the password box the keys, and the page no longer says it.
struct TurnToThePage {
    const char *name;
    void (*turn)(LoginView &view, QLineEdit &password);
};

class TurningToTheSignInPageTest : public LoginAfterSessionEndTest, public ::testing::WithParamInterface<TurnToThePage>
{
};

TEST_P(TurningToTheSignInPageTest, GivesThePasswordBoxTheKeys)
{
    const auto &hint = childNamed<QLabel>(*view, u"keyHoldHint"_s);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_TRUE(hint.text().contains(u"press Alt+S"_s)) << hint.text().toStdString();
    EXPECT_EQ(view->accessibleDescription(), hint.text());
    typeLine(u"\t\treturn 11;"_s);
    pause();

    GetParam().turn(*view, *password);
    EXPECT_TRUE(password->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return view->keyHold() == nullptr; }));
    EXPECT_FALSE(hint.isVisible());
    EXPECT_TRUE(view->accessibleDescription().isEmpty());
    EXPECT_TRUE(password->text().isEmpty()) << "the keys typed before were dropped, not sent";

    typeLine(u"demo-password"_s);
    ASSERT_TRUE(waitUntil([&] { return auth().isAuthenticated() && !auth().busy(); }));
    EXPECT_EQ(passwordsSent(), QStringList{u"demo-password"_s});
}

INSTANTIATE_TEST_SUITE_P(
    LoginView, TurningToTheSignInPageTest,
    ::testing::Values(TurnToThePage{"click",
                                    [](LoginView &, QLineEdit &box) { QTest::mouseClick(&box, Qt::LeftButton); }},
                      TurnToThePage{"shown_step",
                                    [](LoginView &page, QLineEdit &) {
                                        QTest::keyClick(page.windowHandle(), Qt::Key_S, Qt::AltModifier);
                                    }}),
    CaseName());

} // namespace
