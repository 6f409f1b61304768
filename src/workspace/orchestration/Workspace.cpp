#include "workspace/orchestration/Workspace.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"

namespace qel {

Workspace::Workspace(ProjectItem project, APIClient &api, DetachedUploads &uploads, QObject *parent)
    : QObject(parent), m_project(std::move(project)), m_files(new FilesStore(m_project.id(), api, uploads, this)),
      m_history(new ProjectHistoryStore(m_project.id(), api, this)), m_chat(new ChatStore(m_project.id(), api, this))
{
    // At quit the application collects what is not sent yet, while the workspace is still open.
    connect(&uploads, &DetachedUploads::collectRequested, m_files, &FilesStore::handOffPendingUpload);
}

// The stores are children: each cancels its requests and loops as it goes. Edits typed just
// before leaving (a pending autosave) are written already; their upload outlives the workspace.
Workspace::~Workspace()
{
    m_files->handOffPendingUpload();
}

void Workspace::open()
{
    if (m_open)
        return;
    m_open = true;
    m_files->load();
}

} // namespace qel
