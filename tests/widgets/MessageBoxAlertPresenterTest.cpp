#include "widgets/MessageBoxAlertPresenter.h"

#include "support/ManualInputClock.h"
#include "widgets/KeyHold.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "support/ViewTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

Alert updateAlert()
{
    return {.message = u"Qel 0.5.0 is available"_s,
            .informativeText = u"You have 0.4.29."_s,
            .buttons = {u"Open Downloads"_s, u"Later"_s}};
}

// A window with a box the user is typing into.
class TypingWindow
{
public:
    TypingWindow() : m_field(new QLineEdit(&m_window)) {}

    // Shown, with the keys in its box.
    bool hasTheKeys()
    {
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        const bool active = QTest::qWaitForWindowActive(&m_window);
        m_field->setFocus();
        return active;
    }

    QWidget &window() { return m_window; }
    QLineEdit &field() const { return *m_field; }

private:
    QWidget m_window;
    QLineEdit *m_field;
};

} // namespace

TEST(MessageBoxAlertPresenterTest, ShowsTheTextsAsPlainTextAndAnswersTheButtonChosen)
{
    MessageBoxAlertPresenter presenter;
    QCoro::Task<int> answer = presenter.present({.message = u"Qel <i>hit</i> an error"_s,
                                                 .informativeText = u"Reason: <b>disk</b> & more"_s,
                                                 .style = Alert::Style::Warning,
                                                 .buttons = {u"Continue"_s, u"Quit"_s}});
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));

    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), u"Qel <i>hit</i> an error"_s);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    const auto *message = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->font().bold());
    EXPECT_EQ(box->informativeText(), u"Reason: <b>disk</b> & more"_s);
    const auto *informative = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);

    const QList<QAbstractButton *> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), u"Continue"_s);
    EXPECT_EQ(buttons[1]->text(), u"Quit"_s);
    EXPECT_EQ(box->defaultButton(), buttons[0]);

    buttons[1]->click();
    EXPECT_EQ(awaitTask(std::move(answer)), 1);
}

TEST(MessageBoxAlertPresenterTest, AnInformationalAlertAnswersItsDefaultButton)
{
    MessageBoxAlertPresenter presenter;
    QCoro::Task<int> answer = presenter.present(updateAlert());
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    box->defaultButton()->click();
    EXPECT_EQ(awaitTask(std::move(answer)), 0);
}

// An alert comes by itself, while the user may be typing elsewhere: it takes no key focus, and no
// key answers it (Return to its default button neither) until the user has turned to it, however
// long the pause; the alert says how to turn to it, on screen and to a screen reader.
TEST(MessageBoxAlertPresenterTest, AnAlertTakesNoKeysUntilTheUserTurnsToIt)
{
    ManualInputClock clock;
    TypingWindow typing;
    ASSERT_TRUE(typing.hasTheKeys());

    MessageBoxAlertPresenter presenter;
    QCoro::Task<int> answer = presenter.present(updateAlert());
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));
    EXPECT_NE(QApplication::activeWindow(), box);
    EXPECT_FALSE(box->isActiveWindow());
    ASSERT_TRUE(waitUntilSeen(*box)) << "in sight over the window the user is in";
    const auto &hint = childNamed<QLabel>(*box, u"keyHoldHint"_s);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_TRUE(hint.text().contains(u"press Esc to close it"_s)) << hint.text().toStdString();
    EXPECT_EQ(box->accessibleDescription(), hint.text());

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(box, key);
    clock.advance(10 * KeyHold::moment);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isVisible()) << "no key answered it";

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(hint.isVisible());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(awaitTask(std::move(answer)), 0) << "turned to, its default button answers Return";
}

// The update alert comes up while the user types code elsewhere: however long the user pauses
// between lines, no key of it (Tab, Space, Return among them) presses a button of the alert.
// Escape, which the alert shows, closes it with no button chosen.
class KeysTypedAsCodeAtAnAlertTest : public ::testing::TestWithParam<TypedShape>
{
};

TEST_P(KeysTypedAsCodeAtAnAlertTest, PressNoButtonAndEscapeClosesIt)
{
    ManualInputClock clock;
    MessageBoxAlertPresenter presenter;
    QCoro::Task<int> answer = presenter.present(updateAlert());
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));
    const QPointer<KeyHold> hold = box->findChild<KeyHold *>();
    ASSERT_TRUE(hold);

    for (int round = 0; round < 3; ++round) {
        typeIntoWindow(*box->windowHandle(), GetParam().text);
        clock.advance(10 * KeyHold::moment);
    }
    EXPECT_TRUE(box->isVisible()) << "a key answered it";
    EXPECT_EQ(box->clickedButton(), nullptr);
    EXPECT_TRUE(hold && hold->isHolding());

    QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(awaitTask(std::move(answer)), -1);
}

INSTANTIATE_TEST_SUITE_P(MessageBoxAlertPresenter, KeysTypedAsCodeAtAnAlertTest, ::testing::ValuesIn(typedShapes()),
                         CaseName());

namespace {

// Closed by the window manager, or with the windows at quit, an alert answers no button, also one
// that offers no button for Escape; and none keeps a program whose windows have closed running.
TEST(MessageBoxAlertPresenterTest, ClosedFromOutsideItAnswersNoButton)
{
    MessageBoxAlertPresenter presenter;
    QCoro::Task<int> answer = presenter.present(updateAlert());
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));

    EXPECT_TRUE(box->close());
    EXPECT_EQ(awaitTask(std::move(answer)), -1);
    EXPECT_EQ(shownMessageBox(), nullptr);
}

// The user types into a box of a window while an alert comes up over it: an alert that only brings
// news leaves the keys going into that box; a modal one holds the window until it is answered.
struct Modality {
    const char *name;
    bool modal;
    QString typedIntoTheBox;
};

class KeysTypedUnderAnAlertTest : public ::testing::TestWithParam<Modality>
{
};

TEST_P(KeysTypedUnderAnAlertTest, GoWhereTheUserTypesThemUnlessItIsModal)
{
    TypingWindow typing;
    ASSERT_TRUE(typing.hasTheKeys());
    typeIntoWindow(*typing.window().windowHandle(), u"demo@"_s);

    MessageBoxAlertPresenter presenter;
    Alert alert = updateAlert();
    alert.modal = GetParam().modal;
    QCoro::Task<int> answer = presenter.present(alert);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&box] { return (box = shownMessageBox()) != nullptr; }));
    if (!GetParam().modal) {
        // A window manager that gives a new window the keys all the same: they come back.
        QSignalSpy givenTheKeys(box->windowHandle(), &QWindow::activeChanged);
        box->windowHandle()->requestActivate();
        ASSERT_TRUE(givenTheKeys.wait());
        EXPECT_TRUE(waitUntil([&typing] { return typing.window().isActiveWindow(); }));
        EXPECT_TRUE(typing.field().hasFocus());
    }
    typeIntoWindow(*typing.window().windowHandle(), u"example.com\n"_s);

    EXPECT_EQ(typing.field().text(), GetParam().typedIntoTheBox);
    EXPECT_TRUE(box->isVisible()) << "no key answered it";
    box->close();
    EXPECT_EQ(awaitTask(std::move(answer)), -1);
}

INSTANTIATE_TEST_SUITE_P(MessageBoxAlertPresenter, KeysTypedUnderAnAlertTest,
                         ::testing::Values(Modality{"news", false, u"demo@example.com"_s},
                                           Modality{"modal", true, u"demo@"_s}),
                         CaseName());

} // namespace
