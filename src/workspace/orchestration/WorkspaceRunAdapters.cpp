/*
 * Connects the code that drives a run to an open workspace: small adapters implement the run's
 * ports by forwarding to the stores, the orchestrator, the live run session and the process
 * supervisor. WorkspaceRunAdapters builds them together, owns them in one struct and hands them
 * out through ports(). Beyond forwarding, they count the chat's changed-path signals, skip
 * snapshots of a missing project and wait for an issue scan to end. The adapters hold references,
 * so the objects behind them must outlive this one.
 */
#include "workspace/orchestration/WorkspaceRunAdapters.h"

#include "devices/DevicesStore.h"
#include "environment/EnvironmentStore.h"
#include "environment/ProcessSupervisor.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/UploadHold.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/EnvironmentPort.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/LiveRunPort.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/TerminalPort.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/repair/FrameworkDetection.h"
#include "workspace/run/LiveRunSession.h"

#include "common/SignalWait.h"

#include <QPointer>

namespace qel {
namespace {

// Joins three parts of the workspace behind one port: the files, their history, and whether the
// service still has the project.
class FilesAdapter final : public ProjectFilesPort
{
public:
    explicit FilesAdapter(Workspace &workspace)
        : m_files(workspace.files()), m_history(workspace.history()), m_presence(workspace.presence())
    {
    }

    // The store's own task is handed back without being awaited, so this adds no coroutine frame.
    // The other forwarding methods that return a task work the same way.
    QCoro::Task<> ensureLocalReady() override { return m_files.ensureLocalReady(); }
    QString localRoot() const override { return m_files.localRoot(); }
    QString localPathLabel() const override { return m_files.localPathLabel(); }
    // Qt's list size is wider than the int the port counts in, hence the cast.
    int fileCount() const override { return int(m_files.files().size()); }
    // Asked of the working copy at each call and not cached here, so the answer follows files that
    // a run or a repair has changed.
    std::optional<QString> nodeProjectRoot() const override { return m_files.mirror().workingCopy().nodeProjectRoot(); }
    QList<FrameworkKind> detectAll(const QString &projectFramework) const override
    {
        // Gives the list of detected kinds, while detect() below settles on a single one and can
        // be given a preferred source.
        return FrameworkDetection::detectAll(m_files.mirror().workingCopy(), projectFramework);
    }
    FrameworkKind detect(const QString &projectFramework, const std::optional<QString> &preferSource) const override
    {
        return FrameworkDetection::detect(m_files.mirror().workingCopy(), projectFramework, preferSource);
    }
    QCoro::Task<bool> backupToCloud() override { return m_files.backupToCloud(); }
    // The caller owns the hold, and uploads wait until it is destroyed. Each call makes another
    // hold on the same store.
    std::unique_ptr<UploadHold> holdUploads() override { return std::make_unique<UploadHold>(m_files); }
    // Shared ownership lets a caller keep the queue across a suspension, whatever becomes of the
    // adapter.
    std::shared_ptr<ServiceFilesQueue> serviceQueue() const override { return m_files.serviceQueue(); }
    // Pairs with pullFromCloud: a mark read here before some work is passed there as
    // keepEditsAfter, so that edits made since then survive the pull.
    quint64 editMark() const override { return m_files.editMark(); }
    QCoro::Task<> pullFromCloud(quint64 keepEditsAfter) override
    {
        return m_files.pullKeepingEditsAfter(keepEditsAfter);
    }
    // A coroutine of its own, unlike its neighbours, because it may end early. The label comes by
    // value and so lives in this frame while the snapshot is made.
    QCoro::Task<> createSnapshot(QString label) override
    {
        // A service that no longer has the project keeps no snapshot of it.
        if (m_presence.isMissing())
            co_return;
        co_await m_history.createSnapshot(label, m_files.files());
    }
    QCoro::Task<> reloadFromLocal(bool pushBackup) override { return m_files.reloadFromLocal(pushBackup); }
    QString readOnlyReason() const override { return m_presence.readOnlyReason(); }

private:
    FilesStore &m_files;
    ProjectHistoryStore &m_history;
    const ProjectPresence &m_presence;
};

// Forwards to the chat store and adds one thing of its own: a running count of the signals that
// say the changed paths were set.
class ChatAdapter final : public ChatPort
{
public:
    explicit ChatAdapter(ChatStore &chat) : m_chat(chat) {}

    bool busy() const override { return m_chat.isBusy(); }
    QString phase() const override { return m_chat.phase(); }
    QStringList lastChangedPaths() const override { return m_chat.lastChangedPaths(); }
    // A count to compare, not an identifier: 4 read before a request and 5 after it mean that one
    // lastChangedPathsChanged came between, which the paths alone might not show.
    quint64 changedPathsRequest() const override { return m_changedPathsRequests; }
    bool lastChangesRepaired() const override { return m_chat.lastChangesRepaired(); }
    bool awaitsPlanApproval() const override { return m_chat.isAwaitingPlanApproval(); }
    void observeBuildStatus(const QString &status, const std::optional<QString> &logsTail, const QStringList &errors,
                            int attempt, int maxAttempts) override
    {
        m_chat.observeBuildStatus(status, logsTail, errors, attempt, maxAttempts);
    }
    void pushActivity(const QString &text, const QString &kind) override { m_chat.pushActivity(text, kind); }
    void appendAssistantLine(const QString &text) override
    {
        m_chat.appendLine(ChatLine::make(ChatLine::assistantRole, text));
    }
    // Adds a line to the chat's lines under the activity role; pushActivity above goes to the
    // store's separate activity call, with a kind.
    void appendActivityLine(const QString &text) override
    {
        m_chat.appendLine(ChatLine::make(ChatLine::activityRole, text));
    }
    void stop() override { m_chat.stop(); }

    // Not part of the port: the constructor of WorkspaceRunAdapters connects the chat store's
    // signal to it. Without that connection the count would stay 0.
    void noteChangedPaths() { ++m_changedPathsRequests; }

private:
    ChatStore &m_chat;
    quint64 m_changedPathsRequests = 0;
};

// Holds the files store besides the devices, since the build pipeline needs both the number of
// files and the store itself.
class DevicesAdapter final : public DevicesPort
{
public:
    DevicesAdapter(DevicesStore &devices, FilesStore &files) : m_devices(devices), m_files(files) {}

    QString mode() const override { return m_devices.mode(); }
    bool building() const override { return m_devices.building(); }
    QString jobId() const override { return m_devices.jobId(); }
    QString jobStatus() const override { return m_devices.jobStatus(); }
    QStringList jobLogs() const override { return m_devices.jobLogs(); }
    QStringList jobErrors() const override { return m_devices.jobErrors(); }
    int jobAttempt() const override { return m_devices.jobAttempt(); }
    int jobMaxAttempts() const override { return m_devices.jobMaxAttempts(); }
    // Gathers the job's fields in one plain call, with no suspension between them, so a caller
    // need not read them one by one across a co_await.
    FlutterJobSnapshot jobSnapshot() const override { return FlutterJobSnapshot::of(m_devices); }
    void beginJob(const QString &runId, const StackLabels &stack) override
    {
        // The labels are unpacked by position: framework, package manager, runtime. The order has
        // to match the store's parameters.
        m_devices.beginOwnJob(runId, stack.framework, stack.packageManager, stack.runtime);
    }
    void finishJob(const QString &status) override { m_devices.finishOwnJob(status); }
    void setJobErrors(const QStringList &errors) override { m_devices.setJobErrors(errors); }
    void setStackLabels(const StackLabels &stack) override
    {
        // Relabels through three separate setters, so for a moment the store holds new labels
        // beside old ones.
        m_devices.setFrameworkLabel(stack.framework);
        m_devices.setPackageManagerLabel(stack.packageManager);
        m_devices.setRuntimeLabel(stack.runtime);
    }
    void appendLog(const QString &line) override { m_devices.appendLog(line); }
    QCoro::Task<> maintain() override { return m_devices.maintain(); }
    QCoro::Task<> runPipeline(QString runId) override
    {
        // The count is fixed when the pipeline starts, while the store goes in as a pointer that
        // must stay valid until the build has ended.
        return m_devices.runProfessionalBuild(int(m_files.files().size()), &m_files, std::move(runId));
    }
    QCoro::Task<> cancelActiveBuild(QString projectFolder, bool tellService) override
    {
        // The fields are named so that the folder and the flag cannot be mixed up. Whether the
        // service is told is the caller's choice and passes through unchanged.
        return m_devices.cancelActiveBuild({.projectFolder = std::move(projectFolder), .tellService = tellService});
    }

private:
    DevicesStore &m_devices;
    FilesStore &m_files;
};

// Puts the build session's state, logs and timeline behind the port. It keeps nothing itself, so
// what a run writes here is what other readers of the same store see.
class BuildSessionAdapter final : public BuildSessionPort
{
public:
    explicit BuildSessionAdapter(BuildSessionStore &session) : m_session(session) {}

    QString status() const override { return m_session.status(); }
    QStringList logs() const override { return m_session.logs(); }
    quint64 logAppendCount() const override { return m_session.logAppendCount(); }
    QStringList errors() const override { return m_session.errors(); }
    bool isBuilding() const override { return m_session.isBuilding(); }
    bool isFixing() const override { return m_session.isFixing(); }
    void setStatus(const QString &status) override { m_session.setStatus(status); }
    void setErrors(const QStringList &errors) override { m_session.setErrors(errors); }
    void setBuilding(bool building) override { m_session.setBuilding(building); }
    void setFixing(bool fixing) override { m_session.setFixing(fixing); }
    void resetForRun(const QString &framework) override { m_session.resetForRun(framework); }
    void appendLog(const QString &line) override { m_session.appendLog(line); }
    void appendRawLog(const QString &line) override { m_session.appendRawLog(line); }
    void markSucceeded() override { m_session.markSucceeded(); }
    void markFailed(const QString &reason) override { m_session.markFailed(reason); }
    void appendTimeline(const QString &kind, const QString &source, const QString &text) override
    {
        m_session.appendTimelinePublic(kind, source, text);
    }
    // Takes the type that DevicesAdapter::jobSnapshot() returns: this is how a device job's state
    // can pass from one port to the other.
    void ingestFlutter(const FlutterJobSnapshot &job) override { m_session.ingestFlutter(job); }
    void skipFlutterLines(const FlutterJobSnapshot &job) override { m_session.skipFlutterLines(job); }
    void ingestAiFix(const QString &phase, const QStringList &changedPaths, const QStringList &errors) override
    {
        m_session.ingestAiFix(phase, changedPaths, errors);
    }
    QCoro::Task<> pollNextIfNeeded(QString framework, BuildSessionStore::WebJobFilter takes) override
    {
        // Both arguments came by value and are moved on, so the polling does not depend on the
        // caller's variables once it suspends.
        return m_session.pollNextIfNeeded(std::move(framework), std::move(takes));
    }

private:
    BuildSessionStore &m_session;
};

class TerminalAdapter final : public TerminalPort
{
public:
    explicit TerminalAdapter(TerminalStore &terminal) : m_terminal(terminal) {}

    void append(const QString &line) override { m_terminal.append(line); }
    void setCwd(const QString &folder) override { m_terminal.setCwd(folder); }

private:
    TerminalStore &m_terminal;
};

// Joins two objects that a run treats as one environment: the store that maintains it and the
// supervisor of the local processes.
class EnvironmentAdapter final : public EnvironmentPort
{
public:
    EnvironmentAdapter(EnvironmentStore &environment, ProcessSupervisor &agents)
        : m_environment(environment), m_agents(agents)
    {
    }

    QCoro::Task<> maintain(CancelTokenPtr cancel) override { return m_environment.maintain(std::move(cancel)); }
    // Takes no run or folder: everything the supervisor holds is stopped, not only what one run
    // started.
    void stopLocalAgents() override { m_agents.stopAll(); }

private:
    EnvironmentStore &m_environment;
    ProcessSupervisor &m_agents;
};

class LiveRunAdapter final : public LiveRunPort
{
public:
    explicit LiveRunAdapter(LiveRunSession &liveRun) : m_liveRun(liveRun) {}

    void openWebPreview() override { m_liveRun.openWebPreview(); }
    std::optional<QString> previewURL() const override { return m_liveRun.previewURL(); }
    bool servesFolder(const QString &folder) const override { return m_liveRun.servesFolder(folder); }
    // The caller decides whether the process ends with the detaching; the adapter sets no default.
    void detach(bool killProcess) override { m_liveRun.detach(killProcess); }

private:
    LiveRunSession &m_liveRun;
};

// The window's issues once the whole-project scan it started has ended (or its bound passed).
QCoro::Task<QList<EditorIssue>> scannedIssues(QPointer<WorkspaceState> state)
{
    // The signal tells of a change, not of the end: another scan may have begun, so the flag is
    // read again after each wait. The pointer is tested too, as the window may close meanwhile.
    // Without a scan under way the loop is skipped.
    while (state && state->issuesScanning()) {
        // The limit bounds a single wait, not the whole loop: each change that finds a scan still
        // running starts a new one.
        const bool changed = co_await waitForSignal(state.data(), &WorkspaceState::issuesScanningChanged,
                                                    WorkspaceRunAdapters::kScanLimit);
        // No signal came in time, so the issues are returned as they stand, perhaps from before
        // the scan ended.
        if (!changed)
            break;
    }
    // A closed window gives an empty list, which a caller cannot tell from a project without
    // issues.
    co_return state ? state->editorIssues() : QList<EditorIssue>();
}

// Leads back from a run into the orchestrator for what surrounds it: issues, repairs, health
// checks, the deploy offer and the editor.
class FollowUpsAdapter final : public FollowUpActions
{
public:
    FollowUpsAdapter(WorkspaceOrchestrator &orchestrator, WorkspaceState &state)
        : m_orchestrator(orchestrator), m_state(state)
    {
    }

    // The flag is the whole difference between these two: false looks at the whole project, true
    // at the selected file only.
    void refreshIssues() override { m_orchestrator.refreshIssues(false); }
    void refreshSelectedIssues() override { m_orchestrator.refreshIssues(true); }
    QCoro::Task<QList<EditorIssue>> scanIssues() override
    {
        // Must come before scannedIssues: that one looks at issuesScanning() as it starts, and
        // with no scan begun yet it would return the old issues at once.
        m_orchestrator.refreshIssues(false);
        return scannedIssues(&m_state);
    }
    QCoro::Task<> fixDiscoveredIssues() override { return m_orchestrator.fixIssuesBeforeRun(); }
    QCoro::Task<> runFixVerifyLoop(QString source) override { return m_orchestrator.runFixVerifyLoop(source); }
    QCoro::Task<> runProjectHealthChecks(QPointer<RunControl> run) override
    {
        // The run is passed as a QPointer, so the checks can notice that it has been destroyed
        // while they were suspended.
        return m_orchestrator.runProjectHealthChecks(std::move(run));
    }
    void offerDeployAfterSuccess(const QString &frameworkLabel) override
    {
        m_orchestrator.offerDeployAfterSuccess(frameworkLabel);
    }
    void syncEditorFromSelection() override { m_orchestrator.syncEditorFromSelection(); }
    QCoro::Task<> openAIFile(QString path, QString content) override
    {
        return m_orchestrator.openAIFile(std::move(path), std::move(content));
    }

private:
    WorkspaceOrchestrator &m_orchestrator;
    WorkspaceState &m_state;
};

} // namespace

// Defined here because its members are types of this file's unnamed namespace, which the header
// cannot name. The constructor's named initialisers must keep this order of members.
struct WorkspaceRunAdapters::Adapters {
    FilesAdapter files;
    ChatAdapter chat;
    DevicesAdapter devices;
    BuildSessionAdapter buildSession;
    TerminalAdapter terminal;
    EnvironmentAdapter environment;
    LiveRunAdapter liveRun;
    FollowUpsAdapter followUps;
};

WorkspaceRunAdapters::WorkspaceRunAdapters(Workspace &workspace, WorkspaceOrchestrator &orchestrator,
                                           LiveRunSession &liveRun, ProcessSupervisor &agents, QObject *parent)
    : QObject(parent), m_adapters(std::make_unique<Adapters>(Adapters{
                           .files = FilesAdapter(workspace),
                           .chat = ChatAdapter(workspace.chat()),
                           .devices = DevicesAdapter(workspace.deviceStore(), workspace.files()),
                           .buildSession = BuildSessionAdapter(workspace.buildSessionStore()),
                           .terminal = TerminalAdapter(workspace.terminal()),
                           .environment = EnvironmentAdapter(workspace.environment(), agents),
                           .liveRun = LiveRunAdapter(liveRun),
                           .followUps = FollowUpsAdapter(orchestrator, workspace.state()),
                       }))
{
    // Taken from m_adapters, not from the temporary the struct was built from: the lambda needs
    // the adapter that stays at its address on the heap.
    ChatAdapter &chat = m_adapters->chat;
    // With this object as the context, Qt drops the connection when it is destroyed, so the lambda
    // does not outlive the adapter it refers to.
    connect(&workspace.chat(), &ChatStore::lastChangedPathsChanged, this, [&chat] { chat.noteChangedPaths(); });
}

// Written here, where Adapters is complete: the unique_ptr needs the full type to delete it.
WorkspaceRunAdapters::~WorkspaceRunAdapters() = default;

RunPorts WorkspaceRunAdapters::ports() const
{
    // The ports refer to the adapters owned here, so the returned value may be used only while
    // this object lives. Repeated calls lead to the same adapters, and thus to the same
    // changed-path count.
    Adapters &adapters = *m_adapters;
    return RunPorts{.files = adapters.files,
                    .chat = adapters.chat,
                    .devices = adapters.devices,
                    .buildSession = adapters.buildSession,
                    .terminal = adapters.terminal,
                    .environment = adapters.environment,
                    .liveRun = adapters.liveRun,
                    .followUps = adapters.followUps,
                    .runners = WebRunners::real()};
}

} // namespace qel
