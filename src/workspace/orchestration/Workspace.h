#pragma once

#include "service/ProjectItem.h"

#include <QObject>

namespace qel {

class APIClient;
class ChatStore;
class DetachedUploads;
class FilesStore;
class ProjectHistoryStore;

// One open project: its per-project stores and the work they do. Made by the root when the
// project opens and destroyed when it closes; destroying it cancels everything it started but
// the backup of edits not sent yet, which it hands to the app-wide owner of such uploads. The
// window only shows it.
class Workspace final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Workspace)

public:
    // Makes the stores; loads nothing and sends nothing until open().
    Workspace(ProjectItem project, APIClient &api, DetachedUploads &uploads, QObject *parent = nullptr);
    ~Workspace() override;

    const ProjectItem &project() const { return m_project; }
    FilesStore &files() const { return *m_files; }
    ProjectHistoryStore &history() const { return *m_history; }
    ChatStore &chat() const { return *m_chat; }

    // Starts the open sequence; later calls do nothing.
    void open();
    bool isOpen() const { return m_open; }

private:
    const ProjectItem m_project;
    FilesStore *const m_files;
    ProjectHistoryStore *const m_history;
    ChatStore *const m_chat;
    bool m_open = false;
};

} // namespace qel
