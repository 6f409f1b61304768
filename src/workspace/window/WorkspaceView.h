#pragma once

#include <QUrl>
#include <QWidget>

namespace qel {

class MissingProjectBar;
class PaneSlot;
class Workspace;
class WorkspaceSheetsPresenter;
class WorkspaceSplitArea;
class WorkspaceToolbar;

// The window of one open project: the toolbar above the activity bar and the split area of side
// panel, editor, bottom pane and chat, with the sheets over it. It shows the project's Workspace,
// which the root made and which outlives the view, and calls its orchestrator for every action.
// Each pane's view goes into its slot; the window does not change shape for it.
class WorkspaceView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceView)

public:
    // Starts nothing: the workspace opens when the view is first shown, and closes when it hides.
    explicit WorkspaceView(Workspace &workspace, QWidget *parent = nullptr);

    Workspace &workspace() const { return m_workspace; }
    WorkspaceToolbar &toolbar() const { return *m_toolbar; }
    WorkspaceSplitArea &splitArea() const { return *m_splitArea; }
    WorkspaceSheetsPresenter &sheets() const { return *m_sheets; }
    PaneSlot &activityBar() const { return *m_activityBar; }
    PaneSlot &sidePanel() const;
    PaneSlot &editorPane() const;
    PaneSlot &bottomPane() const;
    PaneSlot &chatPane() const;
    // No program opened the folder asked for: the window says where it is.
    void folderNotOpened();

Q_SIGNALS:
    // The back control: leave the project for the project list.
    void closeRequested();
    // Show the project's folder (its working copy) in the file manager.
    void openFolderRequested(const QUrl &folder);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Coming back to the window after working elsewhere reads back what changed on disk.
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildBody();
    void showPanes();
    void showSheets();

    Workspace &m_workspace;
    WorkspaceToolbar *m_toolbar;
    PaneSlot *m_activityBar = nullptr;
    WorkspaceSplitArea *m_splitArea = nullptr;
    WorkspaceSheetsPresenter *m_sheets;
    MissingProjectBar *m_missing = nullptr;
};

} // namespace qel
