#pragma once

#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QWidget>

class QFrame;
class QPushButton;

namespace qel {

class LiveRunSession;
class Workspace;

// The toolbar's action buttons, in order: Stop all or Run, Deploy, History, the live run's controls
// (Hot Reload and Hot Restart for a Flutter app, Refresh, Open and Restart Dev for a development
// server, each group after a short divider), Fix and Save. Which show and which can be pressed
// follows ToolbarRules on every change of what they read; presses go to the orchestrator.
class ToolbarActions final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarActions)

public:
    ToolbarActions(Workspace &workspace, LiveRunSession &liveRun, QWidget *parent = nullptr);

    // Whether the project counts as a web project for Run, and has several buildable trees.
    bool isWebFramework() const;
    bool hasMultiFramework() const;

private:
    QPushButton *add(QPushButton *button, const QString &objectName, const QString &toolTip = {});
    void connectActions();
    void detectFrameworks();
    void showRules();

    Workspace &m_workspace;
    LiveRunSession &m_liveRun;
    QList<FrameworkKind> m_detected;
    QPushButton *m_stop = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_deploy = nullptr;
    QPushButton *m_history = nullptr;
    QFrame *m_flutterDivider = nullptr;
    QPushButton *m_hotReload = nullptr;
    QPushButton *m_hotRestart = nullptr;
    QFrame *m_webDivider = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_restartDev = nullptr;
    QPushButton *m_fix = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace qel
