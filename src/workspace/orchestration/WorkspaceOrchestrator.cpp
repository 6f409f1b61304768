#include "workspace/orchestration/WorkspaceOrchestrator.h"

#include "agents/AgentCancelGate.h"
#include "devices/DeviceFields.h"
#include "devices/DevicesStore.h"
#include "environment/EnvironmentStore.h"
#include "environment/ProcessSupervisor.h"
#include "service/KeychainStore.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/SetAsideFolders.h"
#include "workspace/files/UploadHold.h"
#include "workspace/orchestration/BuildErrorsReport.h"
#include "workspace/orchestration/CloudRepair.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/DevServerRoad.h"
#include "workspace/orchestration/HostingProvision.h"
#include "workspace/orchestration/IssueLocation.h"
#include "workspace/orchestration/PollLoop.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/RepairActions.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceRepairAgents.h"
#include "workspace/orchestration/WorkspaceRunAdapters.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/BuildProcessKillSwitch.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/run/OutsideCause.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <QFileInfo>
#include <QTime>

#include <utility>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// A missing tool or a live server's lack of types to check is no fault of any file: it is said in
// the chat, and never listed as an issue of the project.
QStringList withoutOutsideCauses(QStringList lines)
{
    lines.removeIf([](const QString &line) { return OutsideCause::of(line).has_value(); });
    return lines;
}

// What a scan the user asked for found, with the time it ended: a scan that finds what the last one
// did still shows it ran.
QString scanSummary(qsizetype files, qsizetype issues)
{
    const QString found = issues == 0 ? u"no issues found"_s : QString::number(issues) + u" issue(s) found"_s;
    return u"Scanned %1 file(s) at %2 — %3"_s.arg(QString::number(files), QTime::currentTime().toString(u"HH:mm:ss"_s),
                                                  found);
}

} // namespace

WorkspaceOrchestrator::WorkspaceOrchestrator(Workspace &workspace, QObject *parent)
    : QObject(parent), m_workspace(workspace),
      m_runAdapters(
          new WorkspaceRunAdapters(workspace, *this, LiveRunSession::shared(), ProcessSupervisor::shared(), this)),
      m_run(new RunActions(m_runAdapters->ports(), workspace.state(), AgentCancelGate::shared(),
                           BuildProcessKillSwitch::shared(), this)),
      m_poll(new PollLoop(m_runAdapters->ports(), workspace.state(), *m_run, this)),
      m_repairAgents(std::make_unique<WorkspaceRepairAgents>(workspace, AgentCancelGate::shared())),
      m_repair(new RepairActions(m_runAdapters->ports(), *m_repairAgents, workspace.state(), AgentCancelGate::shared(),
                                 *m_run, this)),
      m_cloudRepair(new CloudRepair(m_runAdapters->ports(), workspace.state(), *m_run, workspace.api(),
                                    workspace.project().id(), workspace.validator(), AgentCancelGate::shared(), this))
{
    connect(&m_workspace.files(), &FilesStore::selectedPathChanged, this, &WorkspaceOrchestrator::followSelection);
    connect(&m_workspace.files(), &FilesStore::filesChanged, this, &WorkspaceOrchestrator::followStoredText);
    m_editPause.setSingleShot(true);
    m_editPause.setInterval(kEditPause);
    connect(&m_editPause, &QTimer::timeout, this, [this] { refreshIssues(false); });
    connect(m_poll, &PollLoop::turnStarted, this, [this] { announce(WorkspaceAction::Poll); });
    // A command may have changed the working copy (npm install, a generator, git).
    connect(&m_workspace.terminal(), &TerminalStore::busyChanged, this, [this] {
        if (!m_workspace.terminal().isBusy())
            readBackDisk();
    });
    connect(m_repair, &RepairActions::repairRequested, this, [this] { announce(WorkspaceAction::RunFixVerifyLoop); });
    // Each run the session shows is a check of its own: only its success is a new pass.
    connect(m_run, &RunActions::sessionRunChanged, &m_workspace.deployOffer(), &DeployOffer::noteCheckBegun);
    connect(&m_workspace.presence(), &ProjectPresence::missingChanged, this,
            &WorkspaceOrchestrator::stopAskingTheService);
    // The words of a withheld deploy name what the toolbar shows to check the project again.
    const auto showCheckAgain = [this] {
        m_workspace.deployOffer().setCheckAgain(
            DeployOffer::checkAgainFor(m_workspace.pipelineBusy(), LiveRunSession::shared().kind()));
    };
    connect(&m_workspace, &Workspace::pipelineBusyChanged, this, showCheckAgain);
    connect(&LiveRunSession::shared(), &LiveRunSession::changed, this, showCheckAgain);
    // The workspace is still being made: nothing of it is busy yet.
    m_workspace.deployOffer().setCheckAgain(DeployOffer::checkAgainFor(false, LiveRunSession::shared().kind()));
}

// The poll loop's slot cancels it here; it notices at its next turn and ends without touching us.
WorkspaceOrchestrator::~WorkspaceOrchestrator()
{
    cancelProjectScan();
    m_run->endRuns();
}

void WorkspaceOrchestrator::announce(WorkspaceAction action)
{
    Q_EMIT actionStarted(action);
}

void WorkspaceOrchestrator::stopAskingTheService()
{
    const ProjectPresence &presence = m_workspace.presence();
    if (!presence.isMissing())
        return;
    ChatStore &chat = m_workspace.chat();
    if (chat.isBusy()) {
        chat.stop();
        say(u"Stopped: "_s + presence.missingText());
    }
    m_workspace.environment().keepOffline(presence.missingText());
    m_workspace.history().keepOffline(presence.missingText());
}

QCoro::Task<> WorkspaceOrchestrator::bootstrapWorkspace()
{
    announce(WorkspaceAction::Open);
    m_shown = true;
    // Leaving the project makes this sequence stale: after each wait it goes on only while current.
    const RequestGuard guard(this, m_openGeneration);
    FilesStore &files = m_workspace.files();
    WorkspaceState &state = m_workspace.state();
    // No backup of what the disk holds goes out before the history is read: a snapshot a close
    // took of texts the disk refused, which no record names, is named by the notice first.
    std::optional<UploadHold> untilHistoryRead(std::in_place, files);

    co_await files.load();
    if (!guard.isCurrent())
        co_return;
    state.setEditorText(files.selectedContent());
    // The project's terminal works in the project: a command typed before any Run (an npm
    // install) changes the working copy, not the home folder.
    const QString root = files.localRoot();
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        TerminalStore &terminal = m_workspace.terminal();
        terminal.setCwd(root);
        terminal.append(u"cwd: "_s + root);
    }
    m_run->showProjectStack();

    // Side by side (each starts at once). One read of the project's history brings the chat's
    // messages and the snapshot list.
    QCoro::Task<ServiceResult<QJsonObject>> chatHistory = m_workspace.chat().loadHistory();
    QCoro::Task<> environmentStatus = m_workspace.environment().refresh();
    const ServiceResult<QJsonObject> history = co_await chatHistory;
    co_await environmentStatus;
    if (!guard.isCurrent())
        co_return;
    m_workspace.history().takeList(history);
    // The history refused may mean that the service no longer has the project.
    if (!history)
        m_workspace.presence().check();
    else
        files.recogniseKeptAtClose(m_workspace.history().snapshots());
    untilHistoryRead.reset();
    refreshIssues(true);
    setUpDevicesAndEnvironment(guard);

    co_await handFirstPromptToChat();
    if (!guard.isCurrent())
        co_return;
    pollLoop(m_pollCancel.renew());
}

void WorkspaceOrchestrator::leave()
{
    announce(WorkspaceAction::Leave);
    m_shown = false;
    m_openGeneration.invalidate();
    m_pollCancel.cancel();
    m_run->endRuns();
}

void WorkspaceOrchestrator::setPollIntervals(std::chrono::milliseconds busy, std::chrono::milliseconds idle)
{
    m_poll->setPauses(busy, idle);
}

QCoro::Task<> WorkspaceOrchestrator::pollLoop(CancelTokenPtr cancel)
{
    return m_poll->run(std::move(cancel));
}

// The poll loop may turn before the link is up. Leaving the workspace cancels the connect with the
// environment's other work.
QCoro::Task<> WorkspaceOrchestrator::linkEnvironment()
{
    EnvironmentStore &environment = m_workspace.environment();
    if (!environment.allowed())
        co_return;
    if (environment.online())
        environment.startKeepAlive();
    else
        co_await environment.connect(false);
}

void WorkspaceOrchestrator::followSelection()
{
    if (!m_shown)
        return;
    m_workspace.state().setEditorText(m_workspace.files().selectedContent());
    refreshIssues(false);
}

void WorkspaceOrchestrator::followStoredText()
{
    if (!m_shown)
        return;
    WorkspaceState &state = m_workspace.state();
    const QString stored = m_workspace.files().selectedContent();
    if (stored == state.editorText())
        return;
    state.setEditorText(stored);
    refreshIssues(false);
}

void WorkspaceOrchestrator::refreshIssues(bool selectedOnly)
{
    announce(WorkspaceAction::RefreshIssues);
    // This refresh reads the latest edits too.
    m_editPause.stop();
    IssueScanInput input = issueScanInput();
    if (selectedOnly && !input.selectedPath.isEmpty()) {
        // Supersedes a whole-project scan still under way.
        m_issuesGeneration.invalidate();
        cancelProjectScan();
        publishIssues(IssueScan::selectedFile(input));
        return;
    }
    scanProjectInBackground(std::move(input));
}

IssueScanInput WorkspaceOrchestrator::issueScanInput() const
{
    const FilesStore &files = m_workspace.files();
    const QString &editorText = m_workspace.state().editorText();
    // A web build's lines are in the session only; the device run's until the session has any.
    const BuildSessionFields &session = m_workspace.buildSession();
    const DeviceFields &devices = m_workspace.devices();
    const QStringList sessionErrors = session.errors();
    const QStringList sessionLogs = session.logs();
    // A session that succeeded names no failure: not the earlier lines of its log (an error a
    // repair has fixed since), nor those of a device job that failed before it. Nor does a device
    // job that succeeded (a failed one whose repair's check passed included) or that was stopped.
    const bool succeeded = session.status() == "success"_L1;
    const QString jobStatus = devices.jobStatus();
    const bool jobNamesNoFailure = jobStatus == "success"_L1 || jobStatus == "cancelled"_L1;
    const QStringList buildErrors =
        succeeded || jobNamesNoFailure || !sessionErrors.isEmpty() ? sessionErrors : devices.jobErrors();
    const QStringList buildLogs = !sessionLogs.isEmpty() ? sessionLogs
                                  : jobNamesNoFailure    ? QStringList()
                                                         : devices.jobLogs();
    // A failure for a cause outside the code (a tool, the registry, npm's cache or the disk of
    // this computer) is said in the chat: none of its lines, npm's closing words included, is an
    // issue of the project.
    const bool outside = OutsideCause::find(buildErrors).has_value();
    return {.files = files.files(),
            .selectedPath = files.selectedPath(),
            .selectedText = editorText.isEmpty() ? files.selectedContent() : editorText,
            .buildErrors = outside ? QStringList() : withoutOutsideCauses(buildErrors),
            .buildLogs = succeeded || outside ? QStringList() : withoutOutsideCauses(buildLogs),
            .projectRoot = files.localRoot()};
}

void WorkspaceOrchestrator::refreshIssuesAfterEdit()
{
    m_editPause.start();
}

void WorkspaceOrchestrator::setEditPause(std::chrono::milliseconds pause)
{
    m_editPause.setInterval(pause);
}

void WorkspaceOrchestrator::cancelProjectScan()
{
    if (m_scanCancel)
        m_scanCancel->store(true);
    m_scanCancel.reset();
}

QCoro::Task<> WorkspaceOrchestrator::scanProjectInBackground(IssueScanInput input)
{
    const RequestGuard guard(this, m_issuesGeneration);
    cancelProjectScan();
    m_scanCancel = std::make_shared<std::atomic_bool>(false);
    m_workspace.state().setIssuesScanning(true);
    const qsizetype fileCount = input.files.size();
    QFuture<QList<EditorIssue>> scan = QtConcurrent::run([input = std::move(input), cancelled = m_scanCancel] {
        return IssueScan::wholeProject(input, [&cancelled] { return cancelled->load(); });
    });
    const QList<EditorIssue> issues = co_await scan;
    if (!guard.isCurrent())
        co_return;
    publishIssues(issues);
    if (std::exchange(m_scanAsked, false))
        m_workspace.state().setScanSummary(scanSummary(fileCount, issues.size()));
}

void WorkspaceOrchestrator::publishIssues(const QList<EditorIssue> &issues)
{
    WorkspaceState &state = m_workspace.state();
    state.setEditorIssues(issues);
    state.setIssuesScanning(false);
    BuildSessionStore &session = m_workspace.buildSessionStore();
    session.ingestEditorIssues(issues);
    session.purgeDeviceStatusNoise();
}

void WorkspaceOrchestrator::showIssuesTab()
{
    WorkspaceLayout &layout = m_workspace.state().layout();
    layout.setShowBottom(true);
    layout.setBottomTab(BottomTab::Issues);
}

void WorkspaceOrchestrator::scanIssues()
{
    m_scanAsked = true;
    refreshIssues(false);
    showIssuesTab();
}

void WorkspaceOrchestrator::openIssue(const EditorIssue &issue)
{
    if (!issue.path.isEmpty() && issue.path != EditorIssue::wholeProject) {
        FilesStore &files = m_workspace.files();
        if (const qsizetype index = IssueLocation::fileIndex(issue.path, files.files()); index >= 0)
            files.setSelectedPath(files.files().at(index).path());
        syncEditorFromSelection();
    }
    showIssuesTab();
}

QCoro::Task<> WorkspaceOrchestrator::readBackDisk()
{
    if (!m_shown)
        co_return;
    announce(WorkspaceAction::ReadBackDisk);
    co_await m_workspace.files().readBackDisk();
}

void WorkspaceOrchestrator::syncEditorFromSelection()
{
    announce(WorkspaceAction::SyncEditorFromSelection);
    WorkspaceState &state = m_workspace.state();
    state.setEditorText(m_workspace.files().selectedContent());
    state.layout().setShowEditor(true);
    refreshIssues(false);
}

QCoro::Task<> WorkspaceOrchestrator::openAIFile(QString path, QString content)
{
    announce(WorkspaceAction::OpenChatFile);
    FilesStore &files = m_workspace.files();
    files.applyRemoteFile(path, content, true);
    WorkspaceState &state = m_workspace.state();
    // What the store took: a refused file (an Xcode dump as Dart) leaves the selected one as it was.
    state.setEditorText(files.selectedContent());
    WorkspaceLayout &layout = state.layout();
    layout.setShowEditor(true);
    // The chat alone hides the editor the file just went into.
    if (layout.layoutFocus() == LayoutFocus::Chat)
        layout.setLayoutFocus(LayoutFocus::Balanced);
    refreshIssues(false);
    co_return;
}

QCoro::Task<> WorkspaceOrchestrator::runUniversalRepairFromChat(QString stack)
{
    announce(WorkspaceAction::UniversalRepairFromChat);
    co_await m_cloudRepair->run(std::move(stack));
}

QCoro::Task<> WorkspaceOrchestrator::sendBuildErrorsToChat()
{
    announce(WorkspaceAction::SendBuildErrorsToChat);
    WorkspaceState &state = m_workspace.state();
    state.layout().setShowChat(true);
    state.layout().setBottomTab(BottomTab::Issues);
    if (m_repair->refusesReadOnly() || m_repair->waitsForPlan())
        co_return;
    const DeviceFields &devices = m_workspace.devices();
    QStringList affectedFiles;
    for (const EditorIssue &issue : state.editorIssues())
        affectedFiles.append(issue.path);
    const BuildErrorsReport::FailedRun run{.projectId = m_workspace.project().id(),
                                           .framework = state.framework(),
                                           .runtime = devices.runtimeLabel(),
                                           .packageManager = devices.packageManagerLabel(),
                                           .command = devices.currentCommand(),
                                           .logs = devices.jobLogs(),
                                           .errors = devices.jobErrors(),
                                           .status = devices.jobStatus(),
                                           .buildId = devices.jobId(),
                                           .phase = devices.buildPhase(),
                                           .affectedFiles = affectedFiles};
    const QString context = BuildErrorsReport::contextText(BuildErrorsReport::debugContext(run));
    ChatStore &chat = m_workspace.chat();
    chat.setDraft(BuildErrorsReport::requestText(context));
    // A repair asked for here hands no build back to the workspace.
    ChatCallbacks callbacks = chatCallbacks(true);
    callbacks.onBuildAction = {};
    QCoro::Task<> request = chat.fixFromRequirements(chat.draft(), state.framework(), m_workspace.files(),
                                                     devices.jobLogs(), devices.jobErrors(), std::move(callbacks));
    co_await std::move(request);
}

QCoro::Task<> WorkspaceOrchestrator::runBuild()
{
    WorkspaceState &state = m_workspace.state();
    if (state.runPending())
        co_return;
    announce(WorkspaceAction::RunBuild);
    state.setRunPending(true);
    const QPointer<WorkspaceState> pending(&state);
    co_await m_run->runBuild();
    if (pending)
        pending->setRunPending(false);
}

QCoro::Task<> WorkspaceOrchestrator::runLocalFramework(FrameworkKind kind)
{
    co_await m_run->runLocalFramework(kind);
}

QCoro::Task<> WorkspaceOrchestrator::runSelectedFrameworks(QList<FrameworkKind> kinds)
{
    announce(WorkspaceAction::RunSelectedFrameworks);
    Q_EMIT frameworksRequested(kinds);
    co_await m_run->runSelectedFrameworks(std::move(kinds));
}

QCoro::Task<> WorkspaceOrchestrator::runNextBuildFromChat(bool deployAfter)
{
    co_await m_run->runNextBuildFromChat(deployAfter);
}

QCoro::Task<> WorkspaceOrchestrator::stopAllAgents()
{
    announce(WorkspaceAction::StopAllAgents);
    co_await m_run->stopAllAgents();
}

void WorkspaceOrchestrator::syncBuildSessionFromDevices()
{
    m_run->syncBuildSessionFromDevices();
}

// Announced by the repair actions, which the Fix buttons and the health checks reach directly.
QCoro::Task<> WorkspaceOrchestrator::runFixVerifyLoop(QString source)
{
    co_await m_repair->runFixVerifyLoop(std::move(source));
}

QCoro::Task<> WorkspaceOrchestrator::runProjectHealthChecks(QPointer<RunControl> run)
{
    announce(WorkspaceAction::RunHealthChecks);
    co_await m_repair->runProjectHealthChecks(std::move(run));
}

QCoro::Task<> WorkspaceOrchestrator::fixFromLogs()
{
    announce(WorkspaceAction::FixFromLogs);
    if (m_repair->waitsForChatBuild())
        co_return;
    co_await m_repair->fixFromLogs();
}

QCoro::Task<> WorkspaceOrchestrator::fixDiscoveredIssues()
{
    announce(WorkspaceAction::FixDiscoveredIssues);
    if (m_repair->waitsForChatBuild())
        co_return;
    co_await m_repair->fixDiscoveredIssues();
}

QCoro::Task<> WorkspaceOrchestrator::fixIssuesBeforeRun()
{
    announce(WorkspaceAction::FixDiscoveredIssues);
    co_await m_repair->fixDiscoveredIssues();
}

void WorkspaceOrchestrator::beginUserRepair()
{
    m_repair->beginUserRepair();
}

QCoro::Task<> WorkspaceOrchestrator::rescanDevices()
{
    announce(WorkspaceAction::RescanDevices);
    const RequestGuard guard(this);
    const bool shown = m_shown;
    DevicesStore &devices = m_workspace.deviceStore();
    co_await devices.connect(true);
    // A rescan that ends after the project was left leaves no keep-alive running.
    if (guard.ownerAlive() && shown && !m_shown)
        devices.stopKeepAlive();
}

void WorkspaceOrchestrator::openDeploySheet()
{
    // An offer the chat makes while another sheet shows opens once that one closes.
    m_workspace.state().sheets().showWhenFree(WorkspaceSheet::DeployChoice);
    prefillVercelToken();
}

QCoro::Task<> WorkspaceOrchestrator::prefillVercelToken()
{
    const RequestGuard guard(this);
    const std::optional<QString> token = co_await KeychainStore::read(HostingProvision::vercelTokenAccount);
    if (!guard.ownerAlive())
        co_return;
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    // Neither over what was typed meanwhile nor into a sheet closed meanwhile.
    if (token && sheets.isShownOrWaiting(WorkspaceSheet::DeployChoice) && sheets.vercelTokenDraft().isEmpty())
        sheets.setVercelTokenDraft(*token);
}

QCoro::Task<> WorkspaceOrchestrator::openHistory()
{
    m_workspace.state().sheets().setShown(WorkspaceSheet::History, true);
    m_workspace.setAsideFolders().load();
    co_await m_workspace.history().load();
}

QCoro::Task<> WorkspaceOrchestrator::showSetAside()
{
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    sheets.setShown(WorkspaceSheet::History, true);
    // Not while another sheet shows: the history opens on its snapshots the next time.
    if (sheets.isShown(WorkspaceSheet::History))
        sheets.setHistoryPage(HistoryPage::SetAside);
    co_await openHistory();
}

QCoro::Task<> WorkspaceOrchestrator::saveSelected()
{
    FilesStore &files = m_workspace.files();
    files.updateSelected(m_workspace.state().editorText());
    co_await files.save();
}

void WorkspaceOrchestrator::appendLiveActionToLogs(const QString &label, const LiveRunSession &liveRun)
{
    m_run->showDeviceLine(u"[qel] "_s + label + u" · "_s + liveRun.lastAction());
}

void WorkspaceOrchestrator::restartWebDev(LiveRunSession &liveRun)
{
    // Only a live web server restarts.
    if (liveRun.kind() != LiveRunSession::Kind::Web)
        return;
    // A run of its own, which its start ends. The server outlives this workspace; its later lines
    // go nowhere once the project is closed.
    const QPointer<RunActions> runs(m_run);
    const QPointer<DevServerRoad> road(&m_run->devServers());
    const QPointer<RunControl> run = m_run->beginDevServerRestart();
    LineHandler onLog = [runs, id = run->id()](const QString &line) {
        if (runs)
            runs->showServerLine(id, line);
    };
    liveRun.restartWebDev(m_workspace.files().localRoot(), std::move(onLog),
                          [road, run](QString projectRoot, LineHandler onLine) {
                              return DevServerRoad::restarted(road, run, std::move(projectRoot), std::move(onLine));
                          });
}

QCoro::Task<> WorkspaceOrchestrator::createFileFromSheet()
{
    announce(WorkspaceAction::CreateFile);
    const RequestGuard guard(this);
    FilesStore &files = m_workspace.files();
    const bool created = co_await files.createFile(m_workspace.state().sheets().newPath());
    if (!guard.ownerAlive())
        co_return;
    WorkspaceState &state = m_workspace.state();
    // A refused path of an existing file selects that file: the editor shows it too.
    state.setEditorText(files.selectedContent());
    if (created) {
        state.sheets().setShown(WorkspaceSheet::NewFile, false);
        state.sheets().setNewPath({});
    }
}

QCoro::Task<> WorkspaceOrchestrator::createFolderFromSheet()
{
    announce(WorkspaceAction::CreateFolder);
    const RequestGuard guard(this);
    FilesStore &files = m_workspace.files();
    const bool created = co_await files.createFolder(m_workspace.state().sheets().newPath());
    if (!guard.ownerAlive())
        co_return;
    WorkspaceState &state = m_workspace.state();
    state.setEditorText(files.selectedContent());
    if (created) {
        state.sheets().setShown(WorkspaceSheet::NewFolder, false);
        state.sheets().setNewPath({});
    }
}

} // namespace qel
