#pragma once

#include "workspace/orchestration/WorkspaceLayout.h"

#include <QHash>
#include <QSplitter>

namespace qel {

class PaneSlot;

// The resizable part of the window: side panel, editor column (editor pane above the bottom pane)
// and chat, left to right, in a row whose handles the user drags. It shows exactly the panes the layout says are shown,
// each within its bounds for the current focus; a pane that comes back gets the size it had beside the editor. The
// editor takes what the window gains or loses, but a narrow window gives it its room first.
class WorkspaceSplitArea final : public QSplitter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceSplitArea)

public:
    explicit WorkspaceSplitArea(WorkspaceLayout &layout, QWidget *parent = nullptr);

    PaneSlot &sidePanel() const { return *m_side; }
    PaneSlot &editorPane() const { return *m_editor; }
    PaneSlot &bottomPane() const { return *m_bottom; }
    PaneSlot &chatPane() const { return *m_chat; }

    // The pane's size along its split (the bottom pane's height, the others' widths); 0 while hidden.
    int paneSize(WorkspacePane pane) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *paneWidget(WorkspacePane pane) const;
    const QSplitter *splitOf(WorkspacePane pane) const;
    void followLayout();
    void rememberSizes();
    void placeSizes();
    void roomForEditor(int rowRoom, int &side, int &chat) const;

    WorkspaceLayout &m_layout;
    QSplitter *m_column;
    PaneSlot *m_side;
    PaneSlot *m_editor;
    PaneSlot *m_bottom;
    PaneSlot *m_chat;
    // Takes the room of a hidden editor column that no other pane may take.
    QWidget *m_filler;
    // Sizes the user gave the side panel, chat and bottom pane beside the editor, for their return
    // and for a window that grows again.
    QHash<WorkspacePane, int> m_lastSizes;
    // What they were last placed at.
    QHash<WorkspacePane, int> m_placedSizes;
    bool m_placed = false;
};

inline size_t qHash(WorkspacePane pane, size_t seed = 0)
{
    return ::qHash(int(pane), seed);
}

} // namespace qel
