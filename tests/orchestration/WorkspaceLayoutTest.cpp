/*
 * Drives WorkspaceLayout directly, with no service or orchestrator behind it. A pane's visibility
 * comes from two pieces of state, a flag that says it is wanted and the layout focus that says it
 * is allowed, and the tables check them together and apart. Presets write both at once, while the
 * toggles and rail buttons read what the last call left, so those tests are sequences whose order
 * matters. Most results are compared as one text naming the visible panes, which catches a pane
 * too many as well as one missing. The enum tests pin the raw texts, the icons and the list
 * orders.
 */
#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/orchestration/BottomTab.h"
#include "workspace/orchestration/LayoutFocus.h"
#include "workspace/orchestration/SideRail.h"

#include "support/TestCases.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

// The panes shown, in the split area's order, as a readable text: "side editor bottom chat".
QString shownPanes(const WorkspaceLayout &layout)
{
    QStringList shown;
    // The order of the text is the order of this table, since the layout is only asked about one
    // pane at a time. With just the side panel and chat visible the result is "side chat", and
    // with nothing visible it is empty.
    const std::pair<WorkspacePane, QString> names[] = {{WorkspacePane::SidePanel, u"side"_s},
                                                       {WorkspacePane::EditorColumn, u"editor"_s},
                                                       {WorkspacePane::BottomPane, u"bottom"_s},
                                                       {WorkspacePane::ChatPane, u"chat"_s}};
    for (const auto &[pane, name] : names) {
        if (layout.isShown(pane))
            shown.append(name);
    }
    return shown.join(u' ');
}

// Takes bottom before chat, whereas PresetCase declares chat before bottom. All four are plain
// bools, so a swapped pair compiles without complaint; pass the fields by name.
void setFlags(WorkspaceLayout &layout, bool side, bool editor, bool bottom, bool chat)
{
    layout.setShowSide(side);
    layout.setShowEditor(editor);
    layout.setShowBottom(bottom);
    layout.setShowChat(chat);
}

// These defaults are the starting point of the tests below that build a layout and set nothing
// first, so a changed default shows up here before it confuses them.
TEST(WorkspaceLayoutTest, ANewWindowWantsEveryPaneInBalancedFocusOnExplorerAndTerminal)
{
    const WorkspaceLayout layout;
    EXPECT_TRUE(layout.showSide() && layout.showEditor() && layout.showBottom() && layout.showChat());
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(layout.sideRail(), SideRail::Explorer);
    EXPECT_EQ(layout.bottomTab(), BottomTab::Terminal);
    EXPECT_EQ(shownPanes(layout), u"side editor bottom chat"_s);
}

// Each focus with every pane wanted, and with one pane's flag off at a time.
struct VisibilityCase {
    std::string name;
    LayoutFocus focus;
    // The flags as wanted, in the order setFlags takes them; what is really visible stands in the
    // next field.
    bool side, editor, bottom, chat;
    QString shown;
};

class VisibilityTableTest : public ::testing::TestWithParam<VisibilityCase>
{
};

TEST_P(VisibilityTableTest, APaneShowsWhileItsFlagIsSetAndTheFocusAllowsIt)
{
    const VisibilityCase &c = GetParam();
    WorkspaceLayout layout;
    layout.setLayoutFocus(c.focus);
    // The flags are written after the focus, so the row's own flags are in force whatever setting
    // the focus may have done to them.
    setFlags(layout, c.side, c.editor, c.bottom, c.chat);
    EXPECT_EQ(shownPanes(layout), c.shown);
}

// Besides focus and flag, the bottom pane depends on the editor: with the editor flag off and the
// bottom flag on, balanced focus expects "side chat", not "side bottom chat". The rows for bottom
// focus match those for balanced one by one, so that focus filters nothing by itself.
INSTANTIATE_TEST_SUITE_P(
    EachFocusAndPane, VisibilityTableTest,
    ::testing::Values(
        VisibilityCase{"balanced_all", LayoutFocus::Balanced, true, true, true, true, u"side editor bottom chat"_s},
        VisibilityCase{"balanced_no_side", LayoutFocus::Balanced, false, true, true, true, u"editor bottom chat"_s},
        VisibilityCase{"balanced_no_editor_hides_bottom", LayoutFocus::Balanced, true, false, true, true,
                       u"side chat"_s},
        VisibilityCase{"balanced_no_bottom", LayoutFocus::Balanced, true, true, false, true, u"side editor chat"_s},
        VisibilityCase{"balanced_no_chat", LayoutFocus::Balanced, true, true, true, false, u"side editor bottom"_s},
        VisibilityCase{"balanced_nothing", LayoutFocus::Balanced, false, false, false, false, u""_s},
        VisibilityCase{"editor_all", LayoutFocus::Editor, true, true, true, true, u"editor"_s},
        VisibilityCase{"editor_no_editor", LayoutFocus::Editor, true, false, true, true, u""_s},
        VisibilityCase{"chat_all", LayoutFocus::Chat, true, true, true, true, u"chat"_s},
        VisibilityCase{"chat_no_chat_is_empty", LayoutFocus::Chat, true, true, true, false, u""_s},
        VisibilityCase{"bottom_all", LayoutFocus::Bottom, true, true, true, true, u"side editor bottom chat"_s},
        VisibilityCase{"bottom_no_side", LayoutFocus::Bottom, false, true, true, true, u"editor bottom chat"_s},
        VisibilityCase{"bottom_no_editor_hides_bottom", LayoutFocus::Bottom, true, false, true, true, u"side chat"_s},
        VisibilityCase{"bottom_no_bottom", LayoutFocus::Bottom, true, true, false, true, u"side editor chat"_s},
        VisibilityCase{"bottom_no_chat", LayoutFocus::Bottom, true, true, true, false, u"side editor bottom"_s}),
    CaseName());

// Asks the static rule alone, with no layout and so no flags. That is why the bottom pane's
// dependence on the editor column does not appear here.
TEST(WorkspaceLayoutTest, EveryFocusAllowsExactlyItsPanes)
{
    const std::pair<LayoutFocus, QString> allowed[] = {
        {LayoutFocus::Balanced, u"side editor bottom chat"_s},
        {LayoutFocus::Editor, u"editor"_s},
        {LayoutFocus::Chat, u"chat"_s},
        {LayoutFocus::Bottom, u"side editor bottom chat"_s},
    };
    const std::pair<WorkspacePane, QString> panes[] = {{WorkspacePane::SidePanel, u"side"_s},
                                                       {WorkspacePane::EditorColumn, u"editor"_s},
                                                       {WorkspacePane::BottomPane, u"bottom"_s},
                                                       {WorkspacePane::ChatPane, u"chat"_s}};
    for (const auto &[focus, expected] : allowed) {
        QStringList got;
        for (const auto &[pane, name] : panes) {
            if (WorkspaceLayout::focusAllows(focus, pane))
                got.append(name);
        }
        // The focus's raw value is added to the failure message because the loop would otherwise
        // not tell which of the four rows failed.
        EXPECT_EQ(got.join(u' '), expected) << rawValue(focus).toStdString();
    }
}

struct PresetCase {
    std::string name;
    LayoutFocus focus;
    // Chat comes before bottom here, unlike in VisibilityCase, and the rows below are written in
    // this order.
    bool side, editor, chat, bottom;
    QString shown;
};

class PresetTest : public ::testing::TestWithParam<PresetCase>
{
};

TEST_P(PresetTest, SetsTheFocusThenTheFourFlags)
{
    const PresetCase &c = GetParam();
    WorkspaceLayout layout;
    // Each flag starts as the opposite of what the preset should leave, so a preset that forgets
    // one fails. For the chat row side, editor and bottom start on and chat starts off, and
    // applyFocus has to turn all four round.
    setFlags(layout, !c.side, !c.editor, !c.bottom, !c.chat);
    layout.applyFocus(c.focus);
    EXPECT_EQ(layout.layoutFocus(), c.focus);
    EXPECT_EQ(layout.showSide(), c.side);
    EXPECT_EQ(layout.showEditor(), c.editor);
    EXPECT_EQ(layout.showChat(), c.chat);
    EXPECT_EQ(layout.showBottom(), c.bottom);
    EXPECT_EQ(shownPanes(layout), c.shown);
}

// The bottom preset hides chat through its flag, not its focus: bottom focus allows all four
// panes, yet the row expects "side editor bottom" because the preset clears the chat flag.
INSTANTIATE_TEST_SUITE_P(
    FourPresets, PresetTest,
    ::testing::Values(PresetCase{"balanced", LayoutFocus::Balanced, true, true, true, true,
                                 u"side editor bottom chat"_s},
                      PresetCase{"editor", LayoutFocus::Editor, false, true, false, false, u"editor"_s},
                      PresetCase{"chat", LayoutFocus::Chat, false, false, true, false, u"chat"_s},
                      PresetCase{"bottom", LayoutFocus::Bottom, true, true, false, true, u"side editor bottom"_s}),
    CaseName());

TEST(WorkspaceLayoutTest, MaximizePanelPicksTheBuildTabEvenWhenThePaneWasShown)
{
    WorkspaceLayout layout;
    // Issues is neither the default tab nor the one the preset picks, so finding Build afterwards
    // proves that the preset made the change. The bottom pane is already visible in a new layout.
    layout.setBottomTab(BottomTab::Issues);
    layout.applyFocus(LayoutFocus::Bottom);
    EXPECT_EQ(layout.bottomTab(), BottomTab::Build);
    layout.setBottomTab(BottomTab::Output);
    layout.applyFocus(LayoutFocus::Editor);
    EXPECT_EQ(layout.bottomTab(), BottomTab::Output) << "only the bottom preset picks a tab";
}

TEST(WorkspaceLayoutTest, UnderEditorFocusAWantedBottomPaneShowsOnlyBackInBalanced)
{
    WorkspaceLayout layout;
    layout.applyFocus(LayoutFocus::Editor);
    // The flag is stored although editor focus lets only the editor through, so wanting a pane and
    // seeing it are separate here.
    layout.setShowBottom(true);
    EXPECT_FALSE(layout.isShown(WorkspacePane::BottomPane));
    layout.applyFocus(LayoutFocus::Balanced);
    EXPECT_TRUE(layout.isShown(WorkspacePane::BottomPane));
}

TEST(WorkspaceLayoutTest, TheExplorerToggleRestoresEveryPaneOutOfAPresetAndKeepsTheTab)
{
    WorkspaceLayout layout;
    layout.applyFocus(LayoutFocus::Bottom);
    EXPECT_TRUE(layout.isShown(WorkspacePane::SidePanel));
    EXPECT_FALSE(layout.explorerToggleOn()) << "off under bottom focus, although the side panel shows";
    EXPECT_TRUE(layout.panelToggleOn());
    // Outside balanced focus this acts as a return to the full layout instead of inverting the
    // side flag. Chat, whose flag the bottom preset cleared, comes back too, while the tab the
    // preset picked stays.
    layout.toggleExplorer();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(shownPanes(layout), u"side editor bottom chat"_s);
    EXPECT_EQ(layout.bottomTab(), BottomTab::Build);

    // In balanced it only hides and shows the side panel.
    layout.toggleExplorer();
    EXPECT_EQ(shownPanes(layout), u"editor bottom chat"_s);
    EXPECT_FALSE(layout.explorerToggleOn());
    layout.toggleExplorer();
    EXPECT_TRUE(layout.explorerToggleOn());
}

TEST(WorkspaceLayoutTest, PanelAndChatTogglesLeaveAMaximizedEditorForBalanced)
{
    WorkspaceLayout layout;
    layout.applyFocus(LayoutFocus::Editor);
    EXPECT_FALSE(layout.panelToggleOn());
    EXPECT_FALSE(layout.chatToggleOn());
    // The editor preset left only the editor flag on. The toggle changes the focus and turns on
    // its own pane's flag, nothing more, so the result is "editor bottom".
    layout.togglePanel();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(shownPanes(layout), u"editor bottom"_s) << "the side panel and chat stay hidden";

    // Applying the preset again clears the bottom flag that togglePanel set; without it the next
    // check would find the bottom pane beside the chat.
    layout.applyFocus(LayoutFocus::Editor);
    layout.toggleChat();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(shownPanes(layout), u"editor chat"_s);

    // Outside the editor focus the chat toggle only inverts its flag.
    layout.toggleChat();
    EXPECT_EQ(shownPanes(layout), u"editor"_s);
}

TEST(WorkspaceLayoutTest, UnderChatFocusThePanelAndChatTogglesFollowTheirFlags)
{
    WorkspaceLayout layout;
    layout.applyFocus(LayoutFocus::Chat);
    EXPECT_TRUE(layout.chatToggleOn());
    EXPECT_FALSE(layout.panelToggleOn());
    // Chat focus does not let the bottom pane through, yet its toggle now reads as on, because
    // here it reports the flag and not the visibility.
    layout.setShowBottom(true);
    EXPECT_TRUE(layout.panelToggleOn());
    // Only the chat flag goes off. The bottom flag is still on, but that does not make its pane
    // appear, so nothing is left to show.
    layout.toggleChat();
    EXPECT_EQ(shownPanes(layout), u""_s) << "the split area is empty; toolbar and activity bar remain";
}

TEST(WorkspaceLayoutTest, AnnouncesOneChangePerOperationAndNoneForNoChange)
{
    WorkspaceLayout layout;
    QSignalSpy panes(&layout, &WorkspaceLayout::panesChanged);
    QSignalSpy tab(&layout, &WorkspaceLayout::bottomTabChanged);
    // From a new layout this changes the focus, the chat flag and the tab, and still has to arrive
    // as a single panesChanged and a single bottomTabChanged.
    layout.applyFocus(LayoutFocus::Bottom);
    EXPECT_EQ(panes.count(), 1);
    EXPECT_EQ(tab.count(), 1);
    // Neither call changes a value: the preset is already in force and has the side flag on. Both
    // counts therefore stay at 1.
    layout.applyFocus(LayoutFocus::Bottom);
    layout.setShowSide(true);
    EXPECT_EQ(panes.count(), 1);
    EXPECT_EQ(tab.count(), 1);
}

// One row shape for both enums that have a raw text and an icon, so each table can be checked by
// the same kind of loop.
template <typename Enum>
struct RawCase {
    Enum value;
    QString raw;
    QString icon;
};

TEST(WorkspaceEnumsTest, RawValuesAndIconsOfTheTabsAndRails)
{
    const RawCase<BottomTab> tabs[] = {{BottomTab::Terminal, u"Terminal"_s, u"terminal"_s},
                                       {BottomTab::Output, u"Output"_s, u"list.bullet.rectangle"_s},
                                       {BottomTab::Issues, u"Issues"_s, u"exclamationmark.triangle"_s},
                                       {BottomTab::Devices, u"Devices"_s, u"iphone"_s},
                                       {BottomTab::Build, u"Build"_s, u"hammer"_s}};
    // Stops the test before the loop indexes a list of another length, and makes a newly added tab
    // fail until it has a row here.
    ASSERT_EQ(std::size(tabs), allBottomTabs.size());
    for (size_t i = 0; i < std::size(tabs); ++i) {
        EXPECT_EQ(allBottomTabs[i], tabs[i].value) << "tab bar order";
        EXPECT_EQ(rawValue(tabs[i].value), tabs[i].raw);
        EXPECT_EQ(icon(tabs[i].value), tabs[i].icon);
        EXPECT_EQ(bottomTabFromRawValue(tabs[i].raw), tabs[i].value);
    }
    const RawCase<SideRail> rails[] = {{SideRail::Explorer, u"Explorer"_s, u"folder"_s},
                                       {SideRail::Devices, u"Devices"_s, u"iphone"_s},
                                       {SideRail::Environment, u"Environment"_s, u"cpu"_s}};
    ASSERT_EQ(std::size(rails), allSideRails.size());
    for (size_t i = 0; i < std::size(rails); ++i) {
        EXPECT_EQ(allSideRails[i], rails[i].value) << "activity bar order";
        EXPECT_EQ(rawValue(rails[i].value), rails[i].raw);
        EXPECT_EQ(icon(rails[i].value), rails[i].icon);
        EXPECT_EQ(sideRailFromRawValue(rails[i].raw), rails[i].value);
    }
    // The focuses have no icon column, so only the round trip through the raw text is checked.
    for (const LayoutFocus focus : allLayoutFocuses)
        EXPECT_EQ(layoutFocusFromRawValue(rawValue(focus)), focus);
}

TEST(WorkspaceEnumsTest, RawValuesMatchExactlyLetterCaseIncluded)
{
    // Tabs and rails are written with a capital and focuses in lower case, so the same spelling
    // rule cannot serve all three. A text that does not match gives nullopt, not a default value.
    EXPECT_EQ(bottomTabFromRawValue(u"terminal"), std::nullopt);
    EXPECT_EQ(bottomTabFromRawValue(u"Terminal"), BottomTab::Terminal);
    EXPECT_EQ(layoutFocusFromRawValue(u"chat"), LayoutFocus::Chat);
    EXPECT_EQ(layoutFocusFromRawValue(u"Chat"), std::nullopt);
    EXPECT_EQ(sideRailFromRawValue(u"explorer"), std::nullopt);
    EXPECT_EQ(sideRailFromRawValue(u""), std::nullopt);
}

} // namespace

namespace {

TEST(WorkspaceLayoutRailTest, TheSelectedSectionsButtonHidesThePanelAndAnotherShowsIt)
{
    WorkspaceLayout layout;
    ASSERT_TRUE(layout.isRailSelected(SideRail::Explorer));
    // Explorer is selected and visible, so its button hides the panel. While hidden it no longer
    // counts as selected, which is why the same call at the next step shows the panel again.
    layout.selectRail(SideRail::Explorer);
    EXPECT_FALSE(layout.showSide());
    EXPECT_FALSE(layout.isRailSelected(SideRail::Explorer)) << "drawn unselected while hidden";
    layout.selectRail(SideRail::Explorer);
    EXPECT_TRUE(layout.isRailSelected(SideRail::Explorer));

    // Hidden first, so that choosing another section has to reopen the panel as well as switch it.
    layout.setShowSide(false);
    layout.selectRail(SideRail::Devices);
    EXPECT_TRUE(layout.isRailSelected(SideRail::Devices));
    layout.setShowSide(false);
    layout.selectRail(SideRail::Environment);
    EXPECT_EQ(layout.sideRail(), SideRail::Environment);
    layout.setShowSide(false);
    EXPECT_EQ(layout.sideRail(), SideRail::Environment) << "hiding keeps the section";
}

TEST(WorkspaceLayoutRailTest, ARailButtonAfterMaximizeChatGivesTheBalancedLayoutWithoutTheBottomPane)
{
    WorkspaceLayout layout;
    layout.applyFocus(LayoutFocus::Chat);
    // The chat preset turned off side, editor and bottom. The rail button brings back side and
    // editor but leaves the bottom flag alone, so the layout is balanced with three panes.
    layout.selectRail(SideRail::Devices);
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(shownPanes(layout), u"side editor chat"_s);
}

TEST(WorkspaceLayoutRailTest, TheChatAndEditorButtonsGoToTheirFocusAndBack)
{
    WorkspaceLayout layout;
    layout.toggleChatFocus();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Chat);
    layout.toggleChatFocus();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced);
    EXPECT_EQ(shownPanes(layout), u"side editor bottom chat"_s);

    // Starting from bottom focus tells the two possible returns apart: from balanced, going back
    // to the previous focus and going to balanced would look the same.
    layout.applyFocus(LayoutFocus::Bottom);
    layout.toggleEditorFocus();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Editor);
    layout.toggleEditorFocus();
    EXPECT_EQ(layout.layoutFocus(), LayoutFocus::Balanced) << "back to balanced, not the focus before";
}

} // namespace
