/*
 * Keeps the pane flags and the focus as one value that the setters, toggles and presets copy,
 * alter and hand to assign(), which stores it and signals. The side section and the bottom tab
 * change apart from it, each with its own signal. What is visible is worked out on demand by
 * isShown() from the focus and the flags, so a flag can stay set while the focus hides its pane.
 */
#include "workspace/orchestration/WorkspaceLayout.h"

using namespace Qt::StringLiterals;

namespace qel {

WorkspaceLayout::WorkspaceLayout(QObject *parent) : QObject(parent) {}

void WorkspaceLayout::assign(const Panes &next)
{
    const Panes now = panes();
    if (now.focus == next.focus && now.side == next.side && now.editor == next.editor && now.chat == next.chat
        && now.bottom == next.bottom)
        return;
    // All five fields are stored before the signal, so a slot that reads them never sees half a
    // preset.
    m_focus = next.focus;
    m_showSide = next.side;
    m_showEditor = next.editor;
    m_showChat = next.chat;
    m_showBottom = next.bottom;
    Q_EMIT panesChanged();
}

void WorkspaceLayout::setPane(bool Panes::*flag, bool show)
{
    Panes next = panes();
    next.*flag = show;
    assign(next);
}

void WorkspaceLayout::setShowSide(bool show)
{
    setPane(&Panes::side, show);
}

void WorkspaceLayout::setShowEditor(bool show)
{
    setPane(&Panes::editor, show);
}

void WorkspaceLayout::setShowChat(bool show)
{
    setPane(&Panes::chat, show);
}

void WorkspaceLayout::setShowBottom(bool show)
{
    setPane(&Panes::bottom, show);
}

// Leaves the four flags as they are, unlike applyFocus(): Chat focus with the chat flag off shows
// no pane at all.
void WorkspaceLayout::setLayoutFocus(LayoutFocus focus)
{
    Panes next = panes();
    next.focus = focus;
    assign(next);
}

void WorkspaceLayout::setSideRail(SideRail rail)
{
    if (m_sideRail == rail)
        return;
    m_sideRail = rail;
    Q_EMIT sideRailChanged();
}

void WorkspaceLayout::setBottomTab(BottomTab tab)
{
    if (m_bottomTab == tab)
        return;
    m_bottomTab = tab;
    Q_EMIT bottomTabChanged();
}

bool WorkspaceLayout::focusAllows(LayoutFocus focus, WorkspacePane pane)
{
    switch (focus) {
    case LayoutFocus::Balanced:
    case LayoutFocus::Bottom:
        return true;
    case LayoutFocus::Editor:
        return pane == WorkspacePane::EditorColumn;
    case LayoutFocus::Chat:
        return pane == WorkspacePane::ChatPane;
    }
    Q_UNREACHABLE();
    return false;
}

bool WorkspaceLayout::isShown(WorkspacePane pane) const
{
    if (!focusAllows(m_focus, pane))
        return false;
    switch (pane) {
    case WorkspacePane::SidePanel:
        return m_showSide;
    case WorkspacePane::EditorColumn:
        return m_showEditor;
    case WorkspacePane::BottomPane:
        // The bottom pane lies inside the editor column, so hiding the editor hides it too, though
        // its own flag stays set.
        return m_showBottom && isShown(WorkspacePane::EditorColumn);
    case WorkspacePane::ChatPane:
        return m_showChat;
    }
    Q_UNREACHABLE();
    return false;
}

void WorkspaceLayout::applyFocus(LayoutFocus focus)
{
    switch (focus) {
    case LayoutFocus::Balanced:
        assign({focus, true, true, true, true});
        return;
    case LayoutFocus::Editor:
        assign({focus, false, true, false, false});
        return;
    case LayoutFocus::Chat:
        assign({focus, false, false, true, false});
        return;
    case LayoutFocus::Bottom:
        // This focus allows every pane; only the cleared flag hides the chat, so toggleChat()
        // brings it back without leaving the focus.
        assign({focus, true, true, false, true});
        setBottomTab(BottomTab::Build);
        return;
    }
}

bool WorkspaceLayout::explorerToggleOn() const
{
    // Off under the Bottom preset even though the side panel shows there, which matches the click:
    // it restores all panes instead of hiding one.
    return m_showSide && m_focus == LayoutFocus::Balanced;
}

bool WorkspaceLayout::panelToggleOn() const
{
    return m_showBottom && m_focus != LayoutFocus::Editor;
}

bool WorkspaceLayout::chatToggleOn() const
{
    return m_showChat && m_focus != LayoutFocus::Editor;
}

void WorkspaceLayout::toggleExplorer()
{
    // Out of a preset the toggle restores every pane rather than hiding the side panel; the tab stays.
    if (m_focus != LayoutFocus::Balanced)
        assign({LayoutFocus::Balanced, true, true, true, true});
    else
        setShowSide(!m_showSide);
}

// From the Editor preset the bottom flag goes from false to true and the focus to balanced, while
// the side panel and chat stay hidden.
void WorkspaceLayout::togglePanel()
{
    Panes next = panes();
    if (next.focus == LayoutFocus::Editor)
        next.focus = LayoutFocus::Balanced;
    next.bottom = !next.bottom;
    assign(next);
}

void WorkspaceLayout::toggleChat()
{
    Panes next = panes();
    if (next.focus == LayoutFocus::Editor) {
        next.focus = LayoutFocus::Balanced;
        // Set rather than flipped: the Editor focus hid the chat whatever its flag said, so the
        // click has to show it.
        next.chat = true;
    } else {
        next.chat = !next.chat;
    }
    assign(next);
}

void WorkspaceLayout::selectRail(SideRail rail)
{
    Panes next = panes();
    next.focus = LayoutFocus::Balanced;
    // Asked before setSideRail(), after which any visible side panel would count as already on
    // this section and be hidden.
    if (isRailSelected(rail)) {
        next.side = false;
    } else {
        setSideRail(rail);
        next.side = true;
        next.editor = true;
    }
    assign(next);
}

void WorkspaceLayout::toggleChatFocus()
{
    // Leaving goes through the Balanced preset, which turns all four panes on; the arrangement
    // from before the focus is not remembered.
    applyFocus(m_focus == LayoutFocus::Chat ? LayoutFocus::Balanced : LayoutFocus::Chat);
}

QString WorkspaceLayout::chatFocusToggleName() const
{
    return m_focus == LayoutFocus::Chat ? u"Leave chat focus"_s : u"Focus chat"_s;
}

void WorkspaceLayout::toggleEditorFocus()
{
    applyFocus(m_focus == LayoutFocus::Editor ? LayoutFocus::Balanced : LayoutFocus::Editor);
}

} // namespace qel
