#pragma once

#include "workspace/orchestration/BottomTab.h"
#include "workspace/orchestration/LayoutFocus.h"
#include "workspace/orchestration/SideRail.h"

#include <QObject>

#include <array>

namespace qel {

// The four panes of the window's split area, left to right (the bottom pane sits below the
// editor, inside the editor column).
enum class WorkspacePane { SidePanel, EditorColumn, BottomPane, ChatPane };

inline constexpr std::array allWorkspacePanes{WorkspacePane::SidePanel, WorkspacePane::EditorColumn,
                                              WorkspacePane::BottomPane, WorkspacePane::ChatPane};

// Which panes the window wants, its layout focus, the side panel's section and the bottom pane's
// tab, with the presets and toggles that change them. A pane shows only while its flag is set and
// the focus allows it (isShown); the flags change one at a time too, so every combination occurs.
// Kept per window and never saved. Main thread only.
class WorkspaceLayout final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceLayout)

public:
    // Every pane wanted, focus balanced, the Explorer section and the Terminal tab.
    explicit WorkspaceLayout(QObject *parent = nullptr);

    bool showSide() const { return m_showSide; }
    bool showEditor() const { return m_showEditor; }
    bool showChat() const { return m_showChat; }
    bool showBottom() const { return m_showBottom; }
    LayoutFocus layoutFocus() const { return m_focus; }
    void setShowSide(bool show);
    void setShowEditor(bool show);
    void setShowChat(bool show);
    void setShowBottom(bool show);
    void setLayoutFocus(LayoutFocus focus);

    SideRail sideRail() const { return m_sideRail; }
    void setSideRail(SideRail rail);
    BottomTab bottomTab() const { return m_bottomTab; }
    void setBottomTab(BottomTab tab);

    // Whether the focus lets the pane show at all, whatever its flag says.
    static bool focusAllows(LayoutFocus focus, WorkspacePane pane);
    // The pane is in the split area now: wanted, allowed, and (for the bottom pane) inside a shown
    // editor column.
    bool isShown(WorkspacePane pane) const;

    // The presets: sets the focus, then the four flags; Bottom also picks the Build tab.
    void applyFocus(LayoutFocus focus);

    // The toolbar's three layout toggles: their on state and their click.
    bool explorerToggleOn() const;
    bool panelToggleOn() const;
    bool chatToggleOn() const;
    void toggleExplorer();
    void togglePanel();
    void toggleChat();

    // The activity bar's section button: back to the balanced focus; hides the panel when it shows
    // that section already, else shows it on the section, with the editor.
    bool isRailSelected(SideRail rail) const { return m_showSide && m_sideRail == rail; }
    void selectRail(SideRail rail);
    // The activity bar's chat button and the editor pane's maximise button: into their focus, or
    // back to balanced from it.
    void toggleChatFocus();
    void toggleEditorFocus();
    // What the buttons that toggle the chat focus (the activity bar's, the chat header's) say they do now.
    QString chatFocusToggleName() const;

Q_SIGNALS:
    // Any of the four flags or the focus changed; sent once per operation.
    void panesChanged();
    void sideRailChanged();
    void bottomTabChanged();

private:
    struct Panes {
        LayoutFocus focus;
        bool side;
        bool editor;
        bool chat;
        bool bottom;
    };
    void assign(const Panes &panes);
    void setPane(bool Panes::*flag, bool show);
    Panes panes() const { return {m_focus, m_showSide, m_showEditor, m_showChat, m_showBottom}; }

    LayoutFocus m_focus = LayoutFocus::Balanced;
    bool m_showSide = true;
    bool m_showEditor = true;
    bool m_showChat = true;
    bool m_showBottom = true;
    SideRail m_sideRail = SideRail::Explorer;
    BottomTab m_bottomTab = BottomTab::Terminal;
};

} // namespace qel
