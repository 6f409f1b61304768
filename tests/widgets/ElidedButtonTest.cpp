/*
 * Checks on real widgets how a titled button gives way when room is short and how a toggle reports
 * to its owner. The two elided-button cases size a host window from the button's own size hint, so
 * they hold for whatever font is in use, then wait for the layout to settle before reading the
 * shown title. The toggle case counts callback runs and needs no window.
 */
#include "widgets/ElidedButton.h"
#include "widgets/ActionButton.h"
#include "widgets/OverflowRow.h"
#include "widgets/ToggleAction.h"

#include "support/ViewTestSupport.h"

#include <QAccessibleActionInterface>
#include <QBoxLayout>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class ElidedButtonTest : public ThemedTest
{
};

TEST_F(ElidedButtonTest, ARowShortOfRoomShortensTheTitleWithAnEllipsisAndKeepsTheWholeName)
{
    QWidget host;
    auto *row = new QHBoxLayout(&host);
    ElidedButton *button = ActionButton::makeElided(u"Approve plan & build"_s, &host, u"checkmark.seal"_s);
    row->addWidget(button);
    // The extra 40 pixels leave room for the layout's margins around the button.
    host.resize(button->sizeHint().width() + 40, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(button->shownTitle(), u"Approve plan & build"_s) << "the whole title where it fits";
    EXPECT_EQ(button->text(), u"Approve plan && build"_s) << "an & is no shortcut";

    // Taken while the title is whole; the later widths are measured against it.
    const int whole = button->sizeHint().width();
    host.resize(whole / 2, 40);
    ASSERT_TRUE(waitUntil([&] { return button->width() < whole; }));
    EXPECT_TRUE(button->shownTitle().endsWith(u"…"_s)) << button->shownTitle().toStdString();
    // Without its last character, the ellipsis, what is shown must be a plain beginning of the
    // title.
    EXPECT_TRUE(u"Approve plan & build"_s.startsWith(button->shownTitle().chopped(1)));
    // If the hint shrank with the shown title, the layout would have no reason to give the width
    // back when the host grows again.
    EXPECT_EQ(button->sizeHint().width(), whole) << "it still asks for the whole title";
    EXPECT_LT(button->minimumSizeHint().width(), whole / 2);
    EXPECT_EQ(button->accessibleName(), u"Approve plan & build"_s);

    host.resize(whole + 40, 40);
    EXPECT_TRUE(waitUntil([&] { return button->shownTitle() == u"Approve plan & build"_s; }));
}

TEST_F(ElidedButtonTest, AFixedButtonOfANarrowOverflowRowShortensRatherThanWidenTheRow)
{
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    auto *row = new OverflowRow(8, u"More actions"_s);
    ElidedButton *main = ActionButton::makeElided(u"Re-scan & install"_s, nullptr);
    row->addControl(main, OverflowRow::Placement::Fixed);
    row->addControl(ActionButton::make(u"Refresh"_s, nullptr));
    layout->addWidget(row);
    // The row's minimum must not include the fixed button's full width, or the host could not
    // become narrower than the title.
    EXPECT_LT(row->minimumSizeHint().width(), main->sizeHint().width());
    // For a hint of 200 the host is 160 wide, too narrow for the whole title even before margins.
    host.resize(main->sizeHint().width() / 2 + 60, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(waitUntil([&] { return row->moreButton().isVisible(); }));
    EXPECT_LE(row->geometry().right(), host.width());
    EXPECT_TRUE(main->shownTitle().endsWith(u"…"_s)) << main->shownTitle().toStdString();
}

// The owner keeps the state: every toggle runs the action, the owner's showing of it none.
TEST(ToggleActionTest, AClickAndAnAssistiveToggleRunTheActionAndShowingTheStateRunsNone)
{
    QToolButton button;
    button.setCheckable(true);
    button.setAccessibleName(u"Explorer"_s);
    int runs = 0;
    ToggleAction::connect(button, &button, [&runs](bool) { ++runs; });

    button.click();
    EXPECT_EQ(runs, 1);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(node && node->actionInterface());
    // Toggling through accessibility changes the checked state but emits no clicked signal, so an
    // action tied to clicks alone would leave the count at 1.
    node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(runs, 2) << "Toggle checks the button without a click";
    // Both states are shown in turn, so at least one call really changes the button, whichever
    // state it was left in.
    ToggleAction::show(button, true);
    ToggleAction::show(button, false);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(button.isChecked());
}

} // namespace
