// A page that comes by itself in front of a user who is typing code: no typed key reaches the
// page's controls, however long the user paused before typing on; a click into it or its shown
// step lets go, and a screen reader is told the step while it holds.
#include "widgets/KeyHold.h"
#include "widgets/KeyHoldTesting.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QKeySequence kStep(Qt::ALT | Qt::Key_S);
const QString kTold = u"Click a box or press Alt+S to sign in."_s;

// Two boxes and a button, the page's own focus on itself as the sign-in page has it.
class HeldPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&page);
        first = new QLineEdit(&page);
        second = new QLineEdit(&page);
        button = new QPushButton(u"Continue"_s, &page);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &page, [this] { ++clicks; });
        page.setAccessibleDescription(u"The page's own description"_s);
        page.setFocusPolicy(Qt::StrongFocus);
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        page.setFocus();
        hold = new KeyHold(page, kStep, kTold);
    }

    QWindow &window() { return *page.windowHandle(); }

    // Longer than any moment the hold ever waited for.
    void pause() { clock.advance(10 * KeyHold::quiet); }

    void expectNothingReachedThePage() const
    {
        EXPECT_TRUE(first->text().isEmpty()) << first->text().toStdString();
        EXPECT_TRUE(second->text().isEmpty()) << second->text().toStdString();
        EXPECT_FALSE(first->hasFocus() || second->hasFocus() || button->hasFocus());
        EXPECT_EQ(clicks, 0);
        EXPECT_TRUE(hold && hold->isHolding());
    }

    KeyHoldTesting::ManualClock clock;
    QWidget page;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QPushButton *button = nullptr;
    int clicks = 0;
    QPointer<KeyHold> hold;
};

// Every shape of code, typed at once and again after pauses, Backspace and the arrows with it.
class KeysTypedAsCodeTest : public HeldPage, public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(KeysTypedAsCodeTest, ReachNothingHoweverLongThePause)
{
    typeIntoWindow(window(), GetParam().text);
    for (int round = 0; round < 3; ++round) {
        pause();
        typeIntoWindow(window(), GetParam().text);
        for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Down, Qt::Key_Up, Qt::Key_Tab, Qt::Key_Backtab})
            QTest::keyClick(&window(), key);
    }
    expectNothingReachedThePage();
    EXPECT_EQ(page.accessibleDescription(), kTold) << "a screen reader hears how to turn to it";
}

INSTANTIATE_TEST_SUITE_P(KeyHold, KeysTypedAsCodeTest, ::testing::ValuesIn(typedShapes()), CaseName());

// The two ways in: each lets go, gives the page its own description back, and the keys after it
// are the page's.
struct WayIn {
    const char *name;
    void (*take)(HeldPage &page, QLineEdit &box);
    bool stepTaken;
};

class WaysInTest : public HeldPage, public ::testing::WithParamInterface<WayIn>
{
public:
    static void click(HeldPage &, QLineEdit &box) { QTest::mouseClick(&box, Qt::LeftButton); }
    static void step(HeldPage &, QLineEdit &box)
    {
        QTest::keySequence(box.window()->windowHandle(), kStep);
        // The page moves the focus where its step promised.
        box.setFocus();
    }
};

TEST_P(WaysInTest, LetGoAndTheKeysAfterAreThePages)
{
    const QSignalSpy released(hold.data(), &KeyHold::released);
    const QSignalSpy stepped(hold.data(), &KeyHold::stepTaken);
    typeIntoWindow(window(), u"\t\treturn 11;\n"_s);
    pause();
    GetParam().take(*this, *second);

    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(stepped.count(), GetParam().stepTaken ? 1 : 0);
    EXPECT_EQ(page.accessibleDescription(), u"The page's own description"_s);
    EXPECT_TRUE(first->text().isEmpty()) << "the keys typed before were dropped, not sent";
    typeIntoWindow(window(), u"a\tb"_s);
    EXPECT_EQ(second->text(), u"a"_s);
    EXPECT_TRUE(button->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(KeyHold, WaysInTest,
                         ::testing::Values(WayIn{"click", &WaysInTest::click, false},
                                           WayIn{"shown_step", &WaysInTest::step, true}),
                         CaseName());

// The step is a way in even while the typing goes on: no line of code is typed with it.
TEST_F(HeldPage, TheStepLetsGoWhileTheTypingGoesOn)
{
    typeIntoWindow(window(), u"int f() {\n"_s);
    QTest::keySequence(&window(), kStep);
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
}

// A click as the page appears may have been meant for what was there: the clicked box takes
// keys only once the typing has stopped for a moment.
TEST_F(HeldPage, AClickAsItAppearsGivesTheBoxTheKeysOnlyAfterTheMoment)
{
    QTest::mouseClick(second, Qt::LeftButton);
    typeIntoWindow(window(), u"\treturn 11;\n"_s);
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(clicks, 0);
    ASSERT_TRUE(hold && hold->isSettling());

    pause();
    typeIntoWindow(window(), u"typed"_s);
    EXPECT_EQ(second->text(), u"typed"_s);
}

} // namespace
