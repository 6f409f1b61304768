#pragma once

#include "service/ProjectItem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace qel {

class APIClient;
class BuildSessionFields;
class BuildSessionStore;
class ChatStore;
class DeployOffer;
class DetachedUploads;
class DeviceFields;
class DevicesStore;
class EnvironmentStore;
class FilesStore;
class FrameworkValidator;
class LocalFrameworkValidator;
class ProjectHistoryStore;
class ProjectPresence;
class ProjectStack;
class SelectAllLogs;
class SetAsideFolders;
class TerminalStore;
class WorkspaceOrchestrator;
class WorkspaceState;

// One open project: its per-project stores, the window's state and the orchestrator whose actions
// every control calls. Made by the root when the project opens and destroyed when it closes;
// destroying it cancels everything it started but the backup of edits not sent yet, which it
// hands to the app-wide owner of such uploads. The window only shows it and calls its actions.
class Workspace final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Workspace)

public:
    // Hands out a new project's first prompt once (std::nullopt when none is pending).
    using FirstPromptSource = std::function<std::optional<QString>()>;

    // Makes the stores; loads nothing and sends nothing until open().
    Workspace(ProjectItem project, APIClient &api, DetachedUploads &uploads, FirstPromptSource takeFirstPrompt = {},
              QObject *parent = nullptr);
    ~Workspace() override;

    const ProjectItem &project() const { return m_project; }
    // The service client the stores were given, for the workspace's own requests.
    APIClient &api() const { return m_api; }
    FilesStore &files() const { return *m_files; }
    // Whether the service still has the project.
    ProjectPresence &presence() const { return *m_presence; }
    ProjectHistoryStore &history() const { return *m_history; }
    // What the working copy's backup folders keep, as the history sheet lists it.
    SetAsideFolders &setAsideFolders() const { return *m_setAsideFolders; }
    ChatStore &chat() const { return *m_chat; }
    // The device list and the local Run pipeline.
    DevicesStore &deviceStore() const { return *m_deviceStore; }
    // What the window reads of the device store.
    DeviceFields &devices() const { return *m_devices; }
    // The build session: its feeds and end operations.
    BuildSessionStore &buildSessionStore() const { return *m_buildSession; }
    // What the window reads of the build session.
    BuildSessionFields &buildSession() const;
    // The link of this computer's tools to the project's environment.
    EnvironmentStore &environment() const { return *m_environment; }
    // The in-app terminal, also the log the workspace's actions write their progress into.
    TerminalStore &terminal() const { return *m_terminal; }
    // "Select All" for the log views of this project's window.
    SelectAllLogs &selectAllLogs() const { return *m_selectAllLogs; }
    WorkspaceState &state() const { return *m_state; }
    // Whether the project is offered for deploy now.
    DeployOffer &deployOffer() const { return *m_deployOffer; }
    // The stack the project's files are, as the window names it.
    ProjectStack &stack() const { return *m_stack; }
    // Checks the working copy with this computer's toolchains, for the repairs.
    FrameworkValidator &validator() const;
    WorkspaceOrchestrator &orchestrator() const { return *m_orchestrator; }

    // A build, a repair or the chat is at work: the Run button gives way to Stop all and the poll
    // loop turns faster.
    bool pipelineBusy() const { return m_pipelineBusy; }
    // Takes the pending first prompt; the open sequence asks once per window.
    std::optional<QString> takeFirstPrompt() const;

    // The window appeared: runs the open sequence. Later calls do nothing until close().
    void open();
    // The window went away (the project is left, whichever way): the open sequence starts nothing
    // more, the loops and the environment's keep-alive stop, its operations in flight are dropped,
    // and its runs end with their processes, the live run and the local agents.
    void close();
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void pipelineBusyChanged();

private:
    void updatePipelineBusy();

    const ProjectItem m_project;
    const FirstPromptSource m_takeFirstPrompt;
    APIClient &m_api;
    FilesStore *const m_files;
    ProjectPresence *const m_presence;
    ProjectHistoryStore *const m_history;
    SetAsideFolders *const m_setAsideFolders;
    ChatStore *const m_chat;
    DevicesStore *const m_deviceStore;
    DeviceFields *const m_devices;
    BuildSessionStore *const m_buildSession;
    EnvironmentStore *const m_environment;
    TerminalStore *const m_terminal;
    SelectAllLogs *const m_selectAllLogs;
    WorkspaceState *const m_state;
    DeployOffer *const m_deployOffer;
    ProjectStack *const m_stack;
    LocalFrameworkValidator *const m_validator;
    WorkspaceOrchestrator *const m_orchestrator;
    bool m_pipelineBusy = false;
    bool m_open = false;
};

} // namespace qel
