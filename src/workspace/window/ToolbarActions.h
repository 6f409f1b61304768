#pragma once

#include "widgets/OverflowRow.h"

#include <QWidget>

class QPushButton;
class QTimer;

namespace qel {

class FrameRedraw;
class LiveRunSession;
class Workspace;

// The toolbar's action buttons, in order: Stop all or Run, Deploy, History, the live run's controls
// (Hot Reload and Hot Restart for a Flutter app, Refresh, Open and Restart Dev for a development
// server, each group after a short divider), Fix and Save. Which show and which can be pressed
// follows ToolbarRules, applied once a frame after what they read changed; a button that is off
// says why. Where the toolbar is too narrow, the buttons after Run give way to a More menu from the
// end. Presses go to the orchestrator. The project's frameworks are those its files show
// (ProjectStack), not looked up at every change of a rule's input.
class ToolbarActions final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarActions)

public:
    ToolbarActions(Workspace &workspace, LiveRunSession &liveRun, QWidget *parent = nullptr);

    // Whether the project counts as a web project for Run, and has several buildable trees, as
    // the last look at the disk found.
    bool isWebFramework() const;
    bool hasMultiFramework() const;
    // The rules are waiting for the end of the frame.
    bool isRedrawPending() const;
    OverflowRow &row() const { return *m_row; }

private:
    QPushButton *add(QPushButton *button, const QString &objectName, const QString &toolTip = {},
                     OverflowRow::Placement placement = OverflowRow::Placement::Overflows);
    void addDivider();
    void connectActions();
    void showRules();

    Workspace &m_workspace;
    LiveRunSession &m_liveRun;
    OverflowRow *m_row;
    FrameRedraw *m_redraw;
    // Stop all takes Run's place the moment a run starts: for a double-click's time it takes no
    // press, so the second click of a double click on Run does not cancel the run it started.
    QTimer *m_stopArming;
    bool m_stopShown = false;
    QPushButton *m_stop = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_deploy = nullptr;
    QPushButton *m_history = nullptr;
    QPushButton *m_hotReload = nullptr;
    QPushButton *m_hotRestart = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_restartDev = nullptr;
    QPushButton *m_fix = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace qel
