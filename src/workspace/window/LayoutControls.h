#pragma once

#include <QWidget>

class QToolButton;

namespace qel {

class LayoutToggle;
class WorkspaceLayout;

// The toolbar's trailing controls: the Explorer, Panel and Chat toggles and the Layout focus menu
// of the four presets, over the window's layout.
class LayoutControls final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayoutControls)

public:
    explicit LayoutControls(WorkspaceLayout &layout, QWidget *parent = nullptr);

    LayoutToggle &explorerToggle() const { return *m_explorer; }
    LayoutToggle &panelToggle() const { return *m_panel; }
    LayoutToggle &chatToggle() const { return *m_chat; }
    QToolButton &focusMenuButton() const { return *m_focusMenu; }

private:
    void showToggles();

    WorkspaceLayout &m_layout;
    LayoutToggle *m_explorer;
    LayoutToggle *m_panel;
    LayoutToggle *m_chat;
    QToolButton *m_focusMenu;
};

} // namespace qel
