/*
 * Checks that keyboard focus is outlined on buttons but not on a text field or after a click, and
 * that a disabled control explains itself. The fixture shows one active window and moves focus
 * with real Tab keys; the cases then compare the ring's reported target with pixels grabbed from
 * the window. The last case uses a lone button and no fixture.
 */
#include "widgets/FocusRing.h"
#include "widgets/ActionButton.h"
#include "widgets/DisabledReason.h"
#include "widgets/QELTheme.h"

#include "support/TestSupport.h"
#include "support/ViewTestSupport.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Two style-sheet buttons and a text field in a row, as the toolbar holds them.
class FocusRingTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        auto *row = new QHBoxLayout(&window);
        // The margins leave space around the controls, where the outline is looked for.
        row->setContentsMargins(20, 20, 20, 20);
        run = ActionButton::makeProminent(u"Run"_s, QELTheme::success(), &window, u"play.fill"_s);
        history = ActionButton::make(u"History"_s, &window);
        field = new QLineEdit(&window);
        for (QWidget *widget : std::initializer_list<QWidget *>{run, history, field})
            row->addWidget(widget);
        window.resize(400, 80);
        window.show();
        window.activateWindow();
        // Focus only arrives in an active window, so the cases cannot start before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Sends the key to whatever has the focus, or to the window while nothing has it.
    void tab() { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab); }

    // Whether the accent outline shows just outside the control's edges.
    bool outlined(const QWidget &control)
    {
        const QImage image = window.grab().toImage();
        // One pixel is added on each side: for a control whose left edge is at x = 20, the sample
        // is taken at x = 19, halfway down. The tolerance of 60 allows for blending at the
        // outline's edge.
        const QRect around = QRect(control.mapTo(&window, QPoint()), control.size()).adjusted(-1, -1, 1, 1);
        const QPoint middleLeft(around.left(), around.center().y());
        return static_cast<bool>(near(image.pixelColor(middleLeft), QELTheme::accent(), 60));
    }

    // Declared before the window, so it is destroyed after the window and its controls.
    FocusRing ring;
    QWidget window;
    QPushButton *run = nullptr;
    QPushButton *history = nullptr;
    QLineEdit *field = nullptr;
};

TEST_F(FocusRingTest, TabStopsOnButtonsAreOutlinedAndATextFieldShowsItsOwn)
{
    // Starting from the last control makes the first Tab wrap to Run, wherever activation had put
    // the focus.
    field->setFocus(Qt::OtherFocusReason);
    tab();
    ASSERT_EQ(QApplication::focusWidget(), run) << "Tab wraps around to the first control";
    EXPECT_EQ(ring.target(), run);
    EXPECT_TRUE(ring.isShown());
    EXPECT_TRUE(outlined(*run));

    tab();
    ASSERT_EQ(QApplication::focusWidget(), history);
    EXPECT_EQ(ring.target(), history);
    EXPECT_TRUE(outlined(*history));
    // There is one ring, so it must have left the previous button.
    EXPECT_FALSE(outlined(*run));

    tab();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(ring.isShown());
}

TEST_F(FocusRingTest, AClickThatMovesTheFocusShowsNoOutline)
{
    QTest::mouseClick(history, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), history);
    EXPECT_FALSE(ring.isShown());
}

TEST_F(FocusRingTest, TheOutlineGoesWithItsControl)
{
    // Gives the reason a Shift+Tab would, so the ring takes the button as a target without a key
    // being sent.
    history->setFocus(Qt::BacktabFocusReason);
    ASSERT_EQ(ring.target(), history);
    // Deleting a child also takes it out of its parent, so the window will not delete it again;
    // the ring must not keep the old pointer.
    delete history;
    EXPECT_FALSE(ring.isShown());
    EXPECT_EQ(ring.target(), nullptr);
}

TEST(DisabledReasonTest, AnOffControlSaysWhyAndItsHelpComesBack)
{
    QPushButton button(u"Run"_s);
    DisabledReason::apply(button, false, u"No device selected"_s, u"Local build only"_s);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), u"No device selected"_s);
    EXPECT_EQ(button.accessibleDescription(), u"No device selected"_s);

    // The same reason is passed again; with the control on, it must give way to the help text.
    DisabledReason::apply(button, true, u"No device selected"_s, u"Local build only"_s);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), u"Local build only"_s);
    EXPECT_EQ(button.accessibleDescription(), u"Local build only"_s);
}

} // namespace
