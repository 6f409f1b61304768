/*
 * Drives a split area through its WorkspaceLayout and through resizing, then reads back which
 * panes are visible and how large they are. Changes to the layout reach the panes without a
 * further call, so tests check right after them; after a resize they first wait for the new width.
 * The area keeps sizes across changes, and much of the testing is about which size comes back: the
 * ideal one, the one the user dragged, or the one a pane had before it was hidden.
 */
#include "workspace/window/WorkspaceSplitArea.h"
#include "support/TestCases.h"
#include "support/ViewTestSupport.h"
#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/window/PaneBounds.h"
#include "workspace/window/PaneSlot.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

class WorkspaceSplitAreaTest : public ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        area = std::make_unique<WorkspaceSplitArea>(layout);
        // Wide enough for the ideal sizes: side panel 280 and chat 400 leave up to 670 for the
        // editor column.
        area->resize(1350, 820);
        area->show();
    }

    int size(WorkspacePane pane) const { return area->paneSize(pane); }
    QStringList shown() const
    {
        QStringList panes;
        // The order is fixed here, so expected lists must name the panes as side, editor, bottom,
        // chat. isVisible() also needs visible parents, hence the show() in SetUp.
        for (PaneSlot *slot : {&area->sidePanel(), &area->editorPane(), &area->bottomPane(), &area->chatPane()}) {
            if (slot->isVisible())
                panes.append(slot->objectName());
        }
        return panes;
    }

    // Declared before area, which was built on it: members are destroyed in reverse order, so the
    // layout outlives the area.
    WorkspaceLayout layout;
    std::unique_ptr<WorkspaceSplitArea> area;
};

TEST_F(WorkspaceSplitAreaTest, ANewWindowShowsEveryPaneAtItsIdealSize)
{
    EXPECT_EQ(shown(), (QStringList{u"sidePanel"_s, u"editorPane"_s, u"bottomPane"_s, u"chatPane"_s}));
    EXPECT_EQ(size(WorkspacePane::SidePanel), 280);
    EXPECT_EQ(size(WorkspacePane::ChatPane), 400);
    EXPECT_EQ(size(WorkspacePane::BottomPane), 240);
    EXPECT_GE(size(WorkspacePane::EditorColumn), 320);
}

// The split area's width in a window of 1100, the minimum: the window less the activity bar and
// its divider.
constexpr int kNarrowestArea = 1100 - 48 - 1;

TEST_F(WorkspaceSplitAreaTest, ANarrowWindowGivesTheEditorItsRoomFromTheChatFirst)
{
    // The width is 1100 - 48 - 1 = 1051. With the ideal 280 and 400 the editor column would get at
    // most 371, so the chat first gives up its 100 down to 300, and the side panel covers what is
    // still needed.
    area->resize(kNarrowestArea, 652);
    ASSERT_TRUE(waitUntil([this] { return area->width() == kNarrowestArea; }));
    EXPECT_GE(size(WorkspacePane::EditorColumn), PaneBounds::editorColumnRoom);
    EXPECT_EQ(size(WorkspacePane::ChatPane), 300) << "down to its minimum";
    EXPECT_GT(size(WorkspacePane::SidePanel), 200) << "the side panel gives only the rest";
    EXPECT_EQ(size(WorkspacePane::BottomPane), 240);

    // No handle was dragged, so the squeezed sizes are not kept as the user's choice.
    area->resize(1350, 820);
    ASSERT_TRUE(waitUntil([this] { return area->width() == 1350; }));
    EXPECT_EQ(size(WorkspacePane::SidePanel), 280) << "a wider window gives back the ideal sizes";
    EXPECT_EQ(size(WorkspacePane::ChatPane), 400);
}

TEST_F(WorkspaceSplitAreaTest, ThePanesTheUserSizedKeepTheirSizeWhileTheWindowChanges)
{
    QList<int> row = area->sizes();
    // The side panel goes from 280 to 340, and the editor column gives the same 60. The sum stays
    // equal, so the splitter has nothing to redistribute.
    row[0] += 60; // the user drags the side panel wider
    row[1] -= 60;
    area->setSizes(row);
    // QSplitter emits this when a handle is dragged, not from setSizes(), so the test sends it to
    // make the change count as the user's. Handle 1 is the one between the first two panes.
    Q_EMIT area->splitterMoved(row[0], 1);
    area->resize(1500, 820);
    ASSERT_TRUE(waitUntil([this] { return area->width() == 1500; }));
    EXPECT_EQ(size(WorkspacePane::SidePanel), 340) << "the editor takes what the window gains";
    EXPECT_EQ(size(WorkspacePane::ChatPane), 400);
    area->resize(1300, 820);
    ASSERT_TRUE(waitUntil([this] { return area->width() == 1300; }));
    EXPECT_EQ(size(WorkspacePane::SidePanel), 340) << "and what it loses";
}

struct FocusCase {
    std::string name;
    LayoutFocus focus;
    // In the order in which shown() lists them.
    QStringList shown;
};

class FocusLayoutTest : public WorkspaceSplitAreaTest, public ::testing::WithParamInterface<FocusCase>
{
};

TEST_P(FocusLayoutTest, EachPresetShowsItsPanes)
{
    layout.applyFocus(GetParam().focus);
    EXPECT_EQ(shown(), GetParam().shown);
}

// The bottom preset hides just the chat; the editor and chat presets leave a single pane.
INSTANTIATE_TEST_SUITE_P(
    Presets, FocusLayoutTest,
    ::testing::Values(
        FocusCase{"balanced", LayoutFocus::Balanced, {u"sidePanel"_s, u"editorPane"_s, u"bottomPane"_s, u"chatPane"_s}},
        FocusCase{"editor", LayoutFocus::Editor, {u"editorPane"_s}},
        FocusCase{"chat", LayoutFocus::Chat, {u"chatPane"_s}},
        FocusCase{"bottom", LayoutFocus::Bottom, {u"sidePanel"_s, u"editorPane"_s, u"bottomPane"_s}}),
    CaseName());

TEST_F(WorkspaceSplitAreaTest, TheChatTakesItsWiderBoundsOnlyUnderChatFocus)
{
    EXPECT_EQ(area->chatPane().minimumWidth(), 300);
    EXPECT_EQ(area->chatPane().maximumWidth(), 720);
    layout.applyFocus(LayoutFocus::Chat);
    EXPECT_EQ(area->chatPane().minimumWidth(), 420);
    EXPECT_EQ(area->chatPane().maximumWidth(), 1200);
    // The area is 1350 wide, so it is the maximum of 1200 that stops the chat.
    EXPECT_EQ(size(WorkspacePane::ChatPane), 1200) << "alone, the chat fills up to its maximum";
    layout.applyFocus(LayoutFocus::Balanced);
    EXPECT_EQ(area->chatPane().minimumWidth(), 300);
    EXPECT_EQ(area->chatPane().maximumWidth(), 720);
    // The 1200 must not be remembered as the chat's size beside the editor, or it would come back
    // cut to 720 instead of at 400.
    EXPECT_EQ(size(WorkspacePane::ChatPane), 400) << "back beside the editor at the size it had there";
}

TEST_F(WorkspaceSplitAreaTest, BoundsFollowTheOneTable)
{
    // The three numbers are minimum, ideal and maximum size. The checks below compare the slots'
    // real limits with them, so the table and the widgets cannot drift apart.
    EXPECT_EQ(PaneBounds::of(WorkspacePane::SidePanel, LayoutFocus::Bottom), (PaneBounds{200, 280, 520}));
    EXPECT_EQ(PaneBounds::of(WorkspacePane::BottomPane, LayoutFocus::Bottom), (PaneBounds{120, 240, 560}))
        << "Maximize panel changes no bound";
    EXPECT_EQ(area->sidePanel().minimumWidth(), 200);
    EXPECT_EQ(area->sidePanel().maximumWidth(), 520);
    // The bottom pane lies under the editor, so its bounds limit the height and not the width.
    EXPECT_EQ(area->bottomPane().minimumHeight(), 120);
    EXPECT_EQ(area->bottomPane().maximumHeight(), 560);
    EXPECT_EQ(area->editorPane().minimumSize(), QSize(280, 140));
}

TEST_F(WorkspaceSplitAreaTest, APaneThatComesBackGetsItsLastSizeAgain)
{
    QList<int> row = area->sizes();
    // From 280 to 370. No splitterMoved follows, so the size that returns has to come from what
    // the pane measured when it was hidden.
    row[0] += 90; // the user drags the side panel wider
    row[1] -= 90;
    area->setSizes(row);
    ASSERT_EQ(size(WorkspacePane::SidePanel), 370);

    layout.setShowSide(false);
    EXPECT_EQ(size(WorkspacePane::SidePanel), 0);
    layout.setShowSide(true);
    EXPECT_EQ(size(WorkspacePane::SidePanel), 370);

    // A preset hides panes by another way than the switch above. Both the dragged 370 and the
    // untouched 240 must survive it.
    layout.applyFocus(LayoutFocus::Editor);
    layout.applyFocus(LayoutFocus::Balanced);
    EXPECT_EQ(size(WorkspacePane::SidePanel), 370);
    EXPECT_EQ(size(WorkspacePane::BottomPane), 240);
}

TEST_F(WorkspaceSplitAreaTest, WithEveryPaneUnwantedTheAreaIsEmpty)
{
    layout.setShowSide(false);
    layout.setShowEditor(false);
    // The bottom pane was not switched off, yet it disappears with the editor above it. That is
    // why it returns below when just the editor is shown again.
    layout.setShowChat(false);
    EXPECT_TRUE(shown().isEmpty());
    layout.setShowEditor(true);
    EXPECT_EQ(shown(), (QStringList{u"editorPane"_s, u"bottomPane"_s}));
}

TEST_F(WorkspaceSplitAreaTest, ASlotTakesOneViewAndReplacesItWhole)
{
    auto *first = new QLabel(u"first"_s);
    area->chatPane().setContent(first);
    // Watches the first label, as its plain pointer would dangle after the replacement.
    QPointer<QLabel> gone = first;
    auto *second = new QLabel(u"second"_s);
    area->chatPane().setContent(second);
    // The old view is deleted within setContent(), without waiting for the event loop, so callers
    // must not touch it afterwards. The slot becomes the parent of the new one.
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(area->chatPane().content(), second);
    EXPECT_EQ(second->parentWidget(), &area->chatPane());
}

} // namespace
