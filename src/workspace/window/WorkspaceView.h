#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qel {

class Workspace;

// The window of one open project: its title, its explorer and a back control to the project
// list. Shows the project's Workspace, which the root made and outlives the view.
class WorkspaceView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceView)

public:
    // Starts nothing: the workspace opens when the view is first shown.
    explicit WorkspaceView(Workspace &workspace, QWidget *parent = nullptr);

    Workspace &workspace() const { return m_workspace; }

Q_SIGNALS:
    // The back control: leave the project for the project list.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildBody();
    void showExplorer();
    void askForNewPath(const QString &label, bool folder);
    void showFilesStatus();
    void showRetry();

    Workspace &m_workspace;
    // The side panel's place, left of the main area; the explorer goes here.
    QVBoxLayout *m_sidePanel = nullptr;
    QLabel *m_filesStatus = nullptr;
    // Offered while the project's files could not be loaded whole (a failed first download).
    QPushButton *m_retry = nullptr;
};

} // namespace qel
