// A page that comes by itself in front of a user who is typing code: no typed key reaches the
// page's controls, however long the user paused before typing on; a click into it once it could
// be seen or its shown step lets go, and a screen reader is told the step while it holds. When it
// could be seen counts from its paint in sight, and a click from when it was made.
#include "widgets/KeyHold.h"
#include "support/ManualInputClock.h"
#include "widgets/PageSight.h"

#include "support/TestCases.h"
#include "support/ViewTestSupport.h"

#include <QLabel>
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

// What a click lands on: a box, the page's text or its button.
enum class Target { Box, Text, Button };

// Two boxes, a line of text and a button, the page's own focus on itself as the sign-in page has it.
class HeldPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        showPage();
        if (HasFatalFailure())
            return;
        hold = new KeyHold(page, kStep, kTold);
        clock.advance(busyBeforeThePaint);
        ASSERT_TRUE(waitUntilSeen(page));
    }

    void showPage()
    {
        auto *layout = new QVBoxLayout(&page);
        first = new QLineEdit(&page);
        second = new QLineEdit(&page);
        text = new QLabel(u"Keys typed elsewhere do not reach this page."_s, &page);
        button = new QPushButton(u"Continue"_s, &page);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(text);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &page, [this] { ++clicks; });
        // Return in the second box sends, as Return in the password box signs in.
        QObject::connect(second, &QLineEdit::returnPressed, &page, [this] { ++submits; });
        page.setAccessibleDescription(u"The page's own description"_s);
        page.setFocusPolicy(Qt::StrongFocus);
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        page.setFocus();
    }

    QWindow &window() { return *page.windowHandle(); }

    // Longer than any moment the hold ever waited for.
    void pause() { clock.advance(10 * KeyHold::moment); }

    QWidget &target(Target which) const
    {
        switch (which) {
        case Target::Box:
            return *second;
        case Target::Text:
            return *text;
        case Target::Button:
            break;
        }
        return *button;
    }

    void expectNothingReachedThePage() const
    {
        EXPECT_TRUE(first->text().isEmpty()) << first->text().toStdString();
        EXPECT_TRUE(second->text().isEmpty()) << second->text().toStdString();
        EXPECT_FALSE(first->hasFocus() || second->hasFocus() || button->hasFocus());
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(submits, 0);
        EXPECT_TRUE(hold && hold->isHolding());
    }

public:
    // How long the event loop was busy between the page's making and its first paint.
    std::chrono::milliseconds busyBeforeThePaint{0};
    ManualInputClock clock;
    QWidget elsewhere; // another window the user may be in
    QWidget page;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QLabel *text = nullptr;
    QPushButton *button = nullptr;
    int clicks = 0;
    int submits = 0;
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

// A click that came before the page could be seen was meant for what the page replaced under the
// pointer: on a box, the text or the button, at once or late in the moment, it takes no focus,
// presses nothing and lets nothing go; code typed after a pause then reaches nothing either.
class AClickInTheFirstMomentTest : public HeldPage, public ::testing::WithParamInterface<TypedShape>
{
};

TEST_P(AClickInTheFirstMomentTest, IsNoWayInForCodeTypedAfterAPause)
{
    const QSignalSpy released(hold.data(), &KeyHold::released);
    std::chrono::milliseconds at{0};
    for (const auto &[which, when] : {std::pair{Target::Box, 0ms},
                                      {Target::Text, 300ms},
                                      {Target::Button, 600ms},
                                      {Target::Box, KeyHold::moment - 1ms}}) {
        clock.advance(when - at);
        at = when;
        clickThroughWindow(target(which));
    }
    EXPECT_TRUE(page.hasFocus()) << "the page keeps the focus";

    clock.advance(1500ms);
    typeIntoWindow(window(), GetParam().text);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Down})
        QTest::keyClick(&window(), key);
    pause();
    typeIntoWindow(window(), u"secret();\n"_s);
    expectNothingReachedThePage();
    EXPECT_EQ(released.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(KeyHold, AClickInTheFirstMomentTest, ::testing::ValuesIn(typedShapes()), CaseName());

// Once the page could be seen, a click on it is the user's: it lets go and does what a click does.
struct ClickAfterTheMoment {
    const char *name;
    Target target;
};

class AClickAfterTheMomentTest : public HeldPage, public ::testing::WithParamInterface<ClickAfterTheMoment>
{
};

TEST_P(AClickAfterTheMomentTest, LetsGoAndActs)
{
    const QSignalSpy released(hold.data(), &KeyHold::released);
    clickThroughWindow(target(GetParam().target));
    ASSERT_TRUE(hold && hold->isHolding());
    clock.advance(KeyHold::moment);
    clickThroughWindow(target(GetParam().target));

    EXPECT_EQ(released.count(), 1);
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
    EXPECT_EQ(clicks, GetParam().target == Target::Button ? 1 : 0);
    if (GetParam().target == Target::Box) {
        EXPECT_TRUE(second->hasFocus());
        typeIntoWindow(window(), u"demo-password\n"_s);
        EXPECT_EQ(second->text(), u"demo-password"_s);
        EXPECT_EQ(submits, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyHold, AClickAfterTheMomentTest,
                         ::testing::Values(ClickAfterTheMoment{"box", Target::Box},
                                           ClickAfterTheMoment{"text", Target::Text},
                                           ClickAfterTheMoment{"button", Target::Button}),
                         CaseName());

// The event loop was busy as the page came (what it replaced was still going), so the page was
// painted seconds after it was made. A click made before that paint, or in the moment after it, was
// aimed at what the user saw then, however late the loop hands it on: long after a moment since the
// page was made and since it was painted, it lets nothing go. A click made once the painted page
// could be seen is a way in.
struct LateClick {
    const char *name;
    std::chrono::milliseconds madeSinceThePaint; // negative: made before it
};

class AClickHandedOnLateTest : public HeldPage, public ::testing::WithParamInterface<LateClick>
{
public:
    AClickHandedOnLateTest() { busyBeforeThePaint = 5s; }
};

TEST_P(AClickHandedOnLateTest, IsNoWayIn)
{
    const std::chrono::milliseconds paintedAt = clock.now();
    clock.advance(3 * KeyHold::moment);
    for (Target which : {Target::Box, Target::Text, Target::Button})
        clickMadeAt(paintedAt + GetParam().madeSinceThePaint, target(which));
    typeIntoWindow(window(), u"\treturn 11;\n"_s);
    expectNothingReachedThePage();

    clickThroughWindow(*second);
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
    EXPECT_TRUE(second->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(KeyHold, AClickHandedOnLateTest,
                         ::testing::Values(LateClick{"made_while_the_loop_was_busy", -3s},
                                           LateClick{"made_as_it_was_painted", 0ms},
                                           LateClick{"made_in_the_moment_after_the_paint", 700ms}),
                         CaseName());

// Away from the page's window: minimised, hidden, or in another window. The page came, or had been
// seen, while the user was away; the click that brings the user back, and one in the moment after,
// were aimed at what the window showed before, however long the page waited: they let nothing go.
// Back, the page counts its moment from its paint again.
struct Away {
    const char *name;
    void (*leave)(HeldPage &);
    void (*comeBack)(HeldPage &);
    bool seenBefore; // the page had been seen before the user went away
};

class AwayFromThePageTest : public HeldPage, public ::testing::WithParamInterface<Away>
{
public:
    static void minimise(HeldPage &t) { t.page.showMinimized(); }
    static void hide(HeldPage &t) { t.page.hide(); }
    static void otherWindow(HeldPage &t)
    {
        t.elsewhere.show();
        t.elsewhere.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&t.elsewhere));
    }
    static void backToThePage(HeldPage &t)
    {
        t.page.showNormal();
        t.page.activateWindow();
        // Offscreen keeps the keys with a window it hid, and so tells the widgets of no change.
        QApplication::setActiveWindow(&t.page);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&t.page));
    }

protected:
    void SetUp() override
    {
        if (GetParam().seenBefore) {
            HeldPage::SetUp();
            if (HasFatalFailure())
                return;
            GetParam().leave(*this);
            return;
        }
        showPage();
        if (HasFatalFailure())
            return;
        GetParam().leave(*this);
        hold = new KeyHold(page, kStep, kTold);
    }
};

TEST_P(AwayFromThePageTest, TheClickThatComesBackIsNoWayIn)
{
    pause();
    EXPECT_FALSE(page.findChild<PageSight *>()->since().has_value()) << "out of sight";
    GetParam().comeBack(*this);
    clickThroughWindow(*second);
    ASSERT_TRUE(waitUntilSeen(page));
    clock.advance(KeyHold::moment - 1ms);
    clickThroughWindow(*second);
    typeIntoWindow(window(), u"\treturn 11;\n"_s);
    expectNothingReachedThePage();

    clock.advance(1ms);
    clickThroughWindow(*second);
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
    EXPECT_TRUE(second->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(KeyHold, AwayFromThePageTest,
                         ::testing::Values(Away{"came_while_minimised", &AwayFromThePageTest::minimise,
                                                &AwayFromThePageTest::backToThePage, false},
                                           Away{"came_while_hidden", &AwayFromThePageTest::hide,
                                                &AwayFromThePageTest::backToThePage, false},
                                           Away{"came_while_in_another_window", &AwayFromThePageTest::otherWindow,
                                                &AwayFromThePageTest::backToThePage, false},
                                           Away{"seen_then_minimised", &AwayFromThePageTest::minimise,
                                                &AwayFromThePageTest::backToThePage, true},
                                           Away{"seen_then_in_another_window", &AwayFromThePageTest::otherWindow,
                                                &AwayFromThePageTest::backToThePage, true}),
                         CaseName());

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
    static void click(HeldPage &, QLineEdit &box) { clickThroughWindow(box); }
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

// Alt alone is no step, after a pause or with a click of the first moment before it: the S typed
// after it is dropped like any key.
TEST_F(HeldPage, AltAloneLetsNothingGo)
{
    clickThroughWindow(*second);
    for (int round = 0; round < 2; ++round) {
        pause();
        QTest::keyClick(&window(), Qt::Key_Alt, Qt::AltModifier);
        typeIntoWindow(window(), u"s"_s);
    }
    expectNothingReachedThePage();
}

// The step lets go on its letter's press with Alt held, and that letter is the step's: after a
// click of the first moment, Alt+S then the password leaves the password as typed.
TEST_F(HeldPage, TheStepsLetterIsNotTyped)
{
    QObject::connect(hold.data(), &KeyHold::stepTaken, second, [this] { second->setFocus(); });
    clickThroughWindow(*second);
    pause();
    QTest::keyClick(&window(), Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(second->hasFocus());
    typeIntoWindow(window(), u"demo-password\n"_s);
    EXPECT_EQ(second->text(), u"demo-password"_s);
    EXPECT_EQ(submits, 1);
}

// On a layout whose letters are not Latin, Alt and the key that carries S on a US keyboard gives
// the layout's own letter: it is the step all the same, and that letter is not typed. Alt and the
// layout's letter of another key is not.
class TheStepOnANonLatinLayoutTest : public HeldPage, public ::testing::WithParamInterface<NonLatinLayout>
{
};

TEST_P(TheStepOnANonLatinLayoutTest, LetsGoAndTypesNothing)
{
    const QSignalSpy stepped(hold.data(), &KeyHold::stepTaken);
    QObject::connect(hold.data(), &KeyHold::stepTaken, second, [this] { second->setFocus(); });
    altChordOnLayout(window(), GetParam().onD);
    ASSERT_TRUE(hold && hold->isHolding());

    altChordOnLayout(window(), GetParam().onS);
    EXPECT_EQ(stepped.count(), 1);
    EXPECT_TRUE(waitUntil([this] { return hold.isNull(); }));
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(second->text().isEmpty()) << second->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(KeyHold, TheStepOnANonLatinLayoutTest, ::testing::ValuesIn(nonLatinLayouts()), CaseName());

} // namespace
