#include "workspace/orchestration/Workspace.h"

#include "devices/DevicesStore.h"
#include "environment/EnvironmentStore.h"
#include "environment/ProcessSupervisor.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/SelectAllLogs.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/DetachedUploads.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/SetAsideFolders.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/DeviceStoreFields.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/ProjectStack.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/repair/LocalFrameworkValidator.h"

namespace qel {

Workspace::Workspace(ProjectItem project, APIClient &api, DetachedUploads &uploads, FirstPromptSource takeFirstPrompt,
                     QObject *parent)
    : QObject(parent), m_project(std::move(project)), m_takeFirstPrompt(std::move(takeFirstPrompt)), m_api(api),
      m_files(new FilesStore(m_project.id(), api, uploads, this)),
      m_presence(new ProjectPresence(m_project.id(), api, *m_files, this)),
      m_history(new ProjectHistoryStore(m_project.id(), api, m_files->mirror().rootPath(), this)),
      m_setAsideFolders(new SetAsideFolders(m_files->mirror(), this)), m_chat(new ChatStore(m_project.id(), api, this)),
      m_deviceStore(new DevicesStore(m_project.id(), api, DeviceRunners::real(), this)),
      m_devices(new DeviceStoreFields(*m_deviceStore, this)),
      m_buildSession(new BuildSessionStore(m_project.id(), api, this)),
      m_environment(new EnvironmentStore(m_project.id(), api, this)),
      m_terminal(new TerminalStore(ProcessSupervisor::flutterLogPath(), this)),
      m_selectAllLogs(new SelectAllLogs(this)), m_state(new WorkspaceState(m_project.framework(), this)),
      m_deployOffer(new DeployOffer(*m_files, *m_buildSession, *m_state, *m_presence, this)),
      m_stack(new ProjectStack(*m_files, m_state->framework(), this)),
      m_validator(new LocalFrameworkValidator(*m_files, *m_deviceStore, this)),
      m_orchestrator(new WorkspaceOrchestrator(*this, this))
{
    m_buildSession->setProjectRoot(m_files->localRoot());
    connect(m_devices, &DeviceFields::changed, this, &Workspace::updatePipelineBusy);
    connect(m_buildSession, &BuildSessionFields::changed, this, &Workspace::updatePipelineBusy);
    connect(m_state, &WorkspaceState::fixVerifyRunningChanged, this, &Workspace::updatePipelineBusy);
    connect(m_chat, &ChatStore::busyChanged, this, &Workspace::updatePipelineBusy);
    // A refused backup may mean that the service no longer has the project.
    connect(m_files, &FilesStore::backupFailedChanged, m_presence, [this] {
        if (m_files->backupFailed())
            m_presence->check();
    });
    // The environment is asked for the tools the files need: from the first, those of the stack
    // the project's label names, until its files tell.
    const auto followStack = [this] {
        m_environment->setTarget(m_stack->kind() == FrameworkKind::NextJs ? EnvironmentTarget::nextJs()
                                                                          : EnvironmentTarget::flutterIos());
    };
    connect(m_stack, &ProjectStack::changed, m_environment, followStack);
    followStack();
}

// The stores are children: each cancels its requests and loops as it goes. The orchestrator goes
// first, so that none of its actions reacts to a store that is already gone; then the chat, as its
// request may be waiting on the file store. Edits typed just before leaving (a pending autosave)
// are written already; their upload outlives the workspace.
Workspace::~Workspace()
{
    delete m_orchestrator;
    delete m_chat;
    m_files->handOffPendingUpload();
}

BuildSessionFields &Workspace::buildSession() const
{
    return *m_buildSession;
}

FrameworkValidator &Workspace::validator() const
{
    return *m_validator;
}

std::optional<QString> Workspace::takeFirstPrompt() const
{
    return m_takeFirstPrompt ? m_takeFirstPrompt() : std::nullopt;
}

void Workspace::open()
{
    if (m_open)
        return;
    m_open = true;
    m_orchestrator->bootstrapWorkspace();
}

void Workspace::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_orchestrator->leave();
    m_environment->close();
    m_deviceStore->stopKeepAlive();
}

void Workspace::updatePipelineBusy()
{
    const bool busy = m_devices->building() || m_buildSession->isBuilding() || m_buildSession->isFixing()
                      || m_state->fixVerifyRunning() || m_chat->isBusy();
    if (m_pipelineBusy == busy)
        return;
    m_pipelineBusy = busy;
    Q_EMIT pipelineBusyChanged();
}

} // namespace qel
