#include "workspace/orchestration/Workspace.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"

namespace qel {

Workspace::Workspace(ProjectItem project, APIClient &api, QObject *parent)
    : QObject(parent), m_project(std::move(project)), m_files(new FilesStore(m_project.id(), api, this)),
      m_history(new ProjectHistoryStore(m_project.id(), api, this)), m_chat(new ChatStore(m_project.id(), api, this))
{
}

// The stores are children: each cancels its requests and loops as it goes. The chat goes first,
// as its request may be waiting on the file store.
Workspace::~Workspace()
{
    delete m_chat;
}

void Workspace::open()
{
    if (m_open)
        return;
    m_open = true;
    m_files->load();
}

} // namespace qel
