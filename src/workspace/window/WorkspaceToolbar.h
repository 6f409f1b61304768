#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace qel {

class AgentStateView;
class DeviceMenuButton;
class ElidedLabel;
class LayoutControls;
class ModePicker;
class StatusDot;
class Workspace;

// The window's top row, left to right: back, the project's title, its framework, a dot while edits
// are unsaved and the agents' state; then, at the right edge, the device status, device menu and
// run mode, the place of the action buttons (Run, Deploy, History, ...), and the layout controls.
class WorkspaceToolbar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceToolbar)

public:
    explicit WorkspaceToolbar(Workspace &workspace, QWidget *parent = nullptr);

    // Where the action buttons go, in their order, 8 points apart, after the run-mode picker.
    QHBoxLayout &actionGroup() const { return *m_actionGroup; }
    // Puts the action buttons there; Tab reaches them after the run mode, as they stand.
    void placeActions(QWidget *actions);

Q_SIGNALS:
    // The back button: leave the project for the project list.
    void backRequested();

private:
    QWidget *buildControlGroup();
    void showDirty();
    void showAgentState();
    void showDevicesOnline();

    Workspace &m_workspace;
    QToolButton *m_back;
    ElidedLabel *m_title;
    QLabel *m_framework;
    QLabel *m_dirtyDot;
    AgentStateView *m_agentState;
    StatusDot *m_devicesOnline = nullptr;
    DeviceMenuButton *m_deviceMenu = nullptr;
    ModePicker *m_modePicker = nullptr;
    QHBoxLayout *m_actionGroup = nullptr;
    LayoutControls *m_layoutControls;
};

} // namespace qel
