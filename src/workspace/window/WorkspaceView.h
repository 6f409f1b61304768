#pragma once

#include "projects/ProjectItem.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qel {

class AppState;
class FilesStore;

// The workspace of one open project: its title, its explorer and a back control to the project
// list. Made anew each time a project opens; its per-project stores are made when it is first
// shown and go with it.
class WorkspaceView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceView)

public:
    // Does no work of its own: nothing is loaded before the view is shown.
    WorkspaceView(ProjectItem project, AppState &appState, QWidget *parent = nullptr);

    const ProjectItem &project() const { return m_project; }
    // Absent until the view was first shown.
    FilesStore *filesStore() const { return m_files; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildBody();
    void openWorkspace();
    void showExplorer();
    void askForNewPath(const QString &label, bool folder);
    void showFilesStatus();

    const ProjectItem m_project;
    AppState &m_appState;
    FilesStore *m_files = nullptr;
    // The side panel's place, left of the main area; the explorer goes here.
    QVBoxLayout *m_sidePanel = nullptr;
    QLabel *m_filesStatus = nullptr;
};

} // namespace qel
