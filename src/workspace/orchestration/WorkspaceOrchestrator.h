#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "workspace/chat/ChatCallbacks.h"
#include "workspace/orchestration/IssueScan.h"
#include "workspace/orchestration/WorkspaceAction.h"
#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>

namespace qel {

class CloudRepair;
struct KeptInSnapshot;
class LiveRunSession;
class PollLoop;
struct ProjectSnapshotMeta;
class RepairActions;
class ReplyUploadHold;
class RunActions;
class RunControl;
class Workspace;
class WorkspaceRepairAgents;
class WorkspaceRunAdapters;
enum class DeployMode;

// The workspace's actions: the open sequence and poll loop, and everything the window's controls
// ask for (run, stop all, fix, chat hand-offs, device rescans, file creation, ...). No widgets:
// views call these and never the stores' long operations. Every action announces itself through
// actionStarted() before its work. Held by its Workspace; leaving the project cancels the open
// sequence and the poll loop, and ends its runs. Main thread only.
//
// Rules every action here keeps:
// - One owner per run. The action that starts a run (Run, a tree of the framework picker, a chat
//   build, a repair's validation, the cloud repair, Restart Dev) makes it a run of its own
//   (RunControl); the device job it starts carries its id (a validation's Run pipeline names its
//   job itself, and the run takes that id), the build session shows one run at a time, and its
//   build processes are registered in a kill-switch session of its own, which its end forgets,
//   and no other's. Every write a run's end makes (success, failure, cancel, a late line, the
//   health checks' lines and report) to the build session, the device job, the terminal, the
//   chat and the toolbar's run state, or the repair latch goes through the run, which answers "is
//   this still mine?" in one place before any effect: RunControl::session() and deviceJob() hand
//   out the port only while the session shows the run and the job is its own, and goesOn() holds
//   only until a Stop. A run a newer one took over ends without a word and starts no repair; a
//   repair whose session a newer run took still ends its own busy marks. Mirroring the device
//   job, echoing lines, narrating its status and switching the tab for it, the service's web
//   job, "already repaired" (lastFixVerifyJobId) and the automatic repair compare the run the
//   session shows, never whatever is current.
// - A failed run is repaired, or the chat says why it is not (RunActions::repairFailure). Runs
//   the user or the chat starts clear the repair latch, so their failures are repaired again.
// - Stop all ends the runs it finds when pressed, every build process and the live run at once,
//   and says so (its terminal lines, the activity and the chat's "Stopped."), then tells the
//   service; a run begun while the service answers is none of them and hears none of that.
//   Leaving the workspace (closing the window, Back to Projects, signing out, quitting) ends its
//   runs, their processes, the live run and the local agents.
// - Every busy state has an owner that ends it: the chat's busy covers its request only (the
//   build it hands over is a run of its own); a run, a validation or a repair ends its own flags
//   on success, failure, a tool that cannot start, Stop all and close alike.
// - A coroutine here checks its guard (QPointer or RequestGuard) after every co_await.
class WorkspaceOrchestrator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceOrchestrator)

public:
    explicit WorkspaceOrchestrator(Workspace &workspace, QObject *parent = nullptr);
    ~WorkspaceOrchestrator() override;

    // The open sequence: loads the files into memory and the editor, then the chat history, the
    // snapshot list and the environment status side by side, scans the issues, links the environment
    // when local tools are allowed, hands a pending first prompt to the chat once per window, and
    // starts the poll loop, whose turns keep the environment linked. Returns once the loop runs;
    // after leave() it starts nothing more.
    QCoro::Task<> bootstrapWorkspace();
    // The window went away: the open sequence stops at its next step, the poll loop ends, and the
    // project's runs, their processes, the live run and the local agents end.
    void leave();
    bool isPolling() const { return m_pollCancel.current() && !m_pollCancel.current()->isCancelled(); }
    // The poll loop's pauses between turns: while the pipeline is busy, and otherwise.
    void setPollIntervals(std::chrono::milliseconds busy, std::chrono::milliseconds idle);

    // Editor sync. With selectedOnly and a file open, only that file is diagnosed, at once;
    // otherwise the whole project is scanned off the main thread (the state says so meanwhile).
    // The latest refresh wins: it cancels the scan in flight. The build's lines come from the build
    // session, else from the device job. The result also becomes the build session's editor rows,
    // without device-status lines.
    void refreshIssues(bool selectedOnly = false);
    // The editor's text changed: the whole project is scanned once the typing pauses, one scan
    // per pause however many keystrokes came.
    void refreshIssuesAfterEdit();
    void setEditPause(std::chrono::milliseconds pause);
    static constexpr std::chrono::milliseconds kEditPause{400};
    // The Scan buttons: the whole project, with the bottom pane open on its Issues tab; the next
    // whole-project scan to end says what it found in the state's scan summary.
    void scanIssues();
    // An issue's chip: its file opens in the editor when the project has it; the Issues tab shows.
    void openIssue(const EditorIssue &issue);
    // The editor takes the selected file's text and shows; the issues are scanned again.
    void syncEditorFromSelection();
    // What changed on disk since the project's files last read or wrote it joins them (and the
    // editor, which follows them); called when the window comes to the front and after each
    // terminal command. Nothing before the workspace opened.
    QCoro::Task<> readBackDisk();
    // A file written by the agents.
    QCoro::Task<> openAIFile(QString path, QString content);

    // Chat hand-offs. Each stores the editor's text into the selected file first, then hands the
    // composer's text (or the pending plan) to the chat with the workspace's callbacks; it returns
    // when the request and the build it asked for ended. Nothing for a project the service no
    // longer has: the draft stays.
    QCoro::Task<> sendChat();
    QCoro::Task<> approvePlan();
    // What the chat asks for after a prompt or a generation: the bottom pane and the chat show,
    // then the build, repair, target choice or deploy offer of that action; a deploy offer only
    // while one is offered (DeployOffer), else the chat says why.
    QCoro::Task<> handleChatBuildAction(ChatBuildAction action);
    // After a Flutter build the chat asked for, the run `run`: the success line, the stop note, or
    // the repair loop (or why there is none); nothing when that run is not the device job's or a
    // newer run took the session (none began, or a newer one).
    QCoro::Task<> explainFlutterBuildOutcome(QString run);
    // The trees the chat's "build both" runs, from those detected: Next.js, then Flutter; with
    // neither, every detected tree.
    static QList<FrameworkKind> buildBothTargets(const QList<FrameworkKind> &detected);
    // The chat's repair of a stack: the service repairs the project, its copy comes back, this
    // computer validates it and the local repair loop takes what still fails (see CloudRepair).
    QCoro::Task<> runUniversalRepairFromChat(QString stack);
    // The failed run's technical context as a repair request to the chat; the chat and the Issues
    // tab show. Returns when the request ended. Nothing but the reason for a project the service
    // no longer has.
    QCoro::Task<> sendBuildErrorsToChat();

    // Runs, stops and repairs. A Run asked for while the previous one has not returned does nothing.
    QCoro::Task<> runBuild();
    // One tree, as part of agent work a chat action began; nothing while a Stop all holds.
    QCoro::Task<> runLocalFramework(FrameworkKind kind);
    // The framework picker's trees, one after the other.
    QCoro::Task<> runSelectedFrameworks(QList<FrameworkKind> kinds);
    // The Next.js production build on this computer; a success ends with the deploy offer, never a
    // deployment.
    QCoro::Task<> runNextBuildFromChat(bool deployAfter);
    // Ends every build, chat request, repair, local agent and the live run; Run is ready again.
    QCoro::Task<> stopAllAgents();
    // The device run mirrored into the build session.
    void syncBuildSessionFromDevices();
    // The actions a run hands over to. The repair loop does nothing while a repair runs or the chat
    // is busy; the health checks of the run that succeeded hand API and schema findings to it.
    QCoro::Task<> runFixVerifyLoop(QString source);
    QCoro::Task<> runProjectHealthChecks(QPointer<RunControl> run);
    // The Fix buttons: a repair from the build's errors and logs, or from the editor's issues.
    // Neither starts while a build the chat asked for runs: the chat says why.
    QCoro::Task<> fixFromLogs();
    QCoro::Task<> fixDiscoveredIssues();
    // A run's Smart Fix before its build, the chat's build's own too.
    QCoro::Task<> fixIssuesBeforeRun();
    // A repair the user asked for begins: automatic repairs may follow again, and agent work that a
    // Stop all ended begins anew.
    void beginUserRepair();
    // The "Rescan" controls: a forced device scan, the online state and status, and the device
    // store's keep-alive.
    QCoro::Task<> rescanDevices();

    // The toolbar's other actions. Deploy opens its sheet with the stored Vercel token (empty when
    // none), or once the sheet shown now has closed; History opens its sheet and loads the snapshots; Save stores the
    // editor's text into the selected file and saves it.
    void openDeploySheet();
    // The toolbar's Deploy: the disk is read back first, and the sheet opens only while the offer
    // still stands; a change found there withdraws it, and the chat says why.
    QCoro::Task<> deployPressed();
    QCoro::Task<> openHistory();
    // The explorer notice's "Show": the history sheet with the working copy's set-aside folders.
    QCoro::Task<> showSetAside();
    QCoro::Task<> saveSelected();

    // "[qel] <label> · <the live run's last action>" to the terminal, the device run's log and the
    // build session.
    void appendLiveActionToLogs(const QString &label, const LiveRunSession &liveRun);
    // Restarts the live web development server in the working copy, as a run of its own that
    // takes over the device job; its lines go to the terminal, the device run's log and the build
    // session while this workspace is open. Nothing without a live web server.
    void restartWebDev(LiveRunSession &liveRun);

    // The path sheets' Create: the typed path as is; the sheet closes only when the store
    // created it, and the editor follows the store's selection either way.
    QCoro::Task<> createFileFromSheet();
    QCoro::Task<> createFolderFromSheet();

    // The framework picker's "Build selected": the picker closes, then the ticked trees are asked
    // for in the picker's order; with none of its targets ticked nothing starts.
    void buildSelectedFrameworks();

    // The history sheet. A row's "Revert" only asks (saying what the revert would do); the revert
    // runs once the user confirms. A revert first sends the edits the autosave still holds, so
    // that none of them reaches the service after the revert, then keeps the current files: what
    // a snapshot cannot hold is copied into a backup folder of the working copy, the rest kept as
    // a snapshot unless one listed holds them (nothing is reverted when either cannot be kept).
    // On success the working copy becomes the service's copy exactly (the files it lacks kept in
    // a backup folder), and what the snapshot could not hold when it was taken here comes back
    // from where it was copied; the editor follows, the chat says so and the sheet closes, or
    // stays open to name the files copied, moved or brought back; a refused revert changes
    // nothing but the history's status.
    QCoro::Task<> refreshHistory();
    QCoro::Task<> saveSnapshotNow();
    void askRevert(const ProjectSnapshotMeta &snapshot);
    // The files notice's Restore of texts kept as a window closed: History opens on the question of
    // the revert to their snapshot.
    void askRestore(const KeptInSnapshot &kept);
    void cancelRevert();
    QCoro::Task<> confirmRevert();
    QCoro::Task<> revertToSnapshot(QString snapshotId, QString label);

    // Deploy. Each sends one request, none while another is on its way and none while no deploy is
    // offered (DeployOffer: the chat says why), and tells the chat and the terminal how it went; a
    // deployment the service accepted is followed by a snapshot. The Vercel token is trimmed and
    // kept in the Secret Service before the request, and never shown.
    QCoro::Task<> deployToUserVercel(QString token);
    QCoro::Task<> deployRequestHosting();
    QCoro::Task<> requestHostingOnly();
    // After a successful local build: the chat line that offers the deploy choices. Opens nothing.
    void offerDeployAfterSuccess(const QString &frameworkLabel);

Q_SIGNALS:
    void actionStarted(qel::WorkspaceAction action);
    // The trees a run of several frameworks builds, in order, as it starts.
    void frameworksRequested(const QList<qel::FrameworkKind> &targets);

private:
    void announce(WorkspaceAction action);
    // The service no longer has the project: the chat's request in flight ends, so that none of
    // its files reach the project, and the environment's link sends nothing more.
    void stopAskingTheService();
    QCoro::Task<> pollLoop(CancelTokenPtr cancel);
    // With local tools allowed: connects the environment, or keeps an online one alive.
    QCoro::Task<> linkEnvironment();
    // Not awaited by the open sequence: a device scan, then the environment link or, with local
    // tools not allowed, the environment panel in the side column.
    QCoro::Task<> setUpDevicesAndEnvironment(RequestGuard openGuard);
    // A new project's first prompt, once per window: the chat generates the project and runs the
    // build that follows before this returns.
    QCoro::Task<> handFirstPromptToChat();
    // The workspace's side of a chat request. pushBackup: the reload after the reply backs the files
    // up (not after a new project's first generation, whose save does). The reply's backups wait
    // from its first file until its files are reloaded, then go out as one; never during the build
    // it asks for.
    ChatCallbacks chatCallbacks(bool pushBackup);
    QCoro::Task<> reloadChangedFiles(bool pushBackup, std::shared_ptr<ReplyUploadHold> replyUploads);
    QCoro::Task<> buildAfterReply(ChatBuildAction action, std::shared_ptr<ReplyUploadHold> replyUploads);
    // The chat asks which trees to build: the question stays, and the picker opens with two or more.
    void askForBuildTargets(const QString &message);
    QList<FrameworkKind> detectedTrees() const;
    // The chat's "deploy it": the deploy sheet, while a deploy is offered for the files as the
    // disk holds them; else the chat says why.
    QCoro::Task<> offerDeploy();
    // Whenever the selected file changes, by whatever part of the window, while it is shown.
    void followSelection();
    // Whenever the files change: a new text of the selected file (a revert, an agent's file, a
    // repair, a pull) replaces the editor's. Every keystroke reached the store at once, so the
    // store's text is never older than the editor's.
    void followStoredText();
    IssueScanInput issueScanInput() const;
    void showIssuesTab();
    QCoro::Task<> scanProjectInBackground(IssueScanInput input);
    // A refresh's issues: the editor's, and the build session's editor rows.
    void publishIssues(const QList<EditorIssue> &issues);
    // Stops the whole-project scan in flight, between two files.
    void cancelProjectScan();
    // One deploy request and its report; the token only in the Vercel mode.
    QCoro::Task<> provision(DeployMode mode, QString token);
    // No deploy is offered now: the chat says why.
    bool deployWithheld();
    // A deploy is offered for the files as the disk holds them now; else the chat says why.
    QCoro::Task<bool> mayDeployNow();
    // The stored Vercel token into the open deploy sheet's field.
    QCoro::Task<> prefillVercelToken();
    void say(const QString &chatLine);

    Workspace &m_workspace;
    bool m_shown = false;
    RequestGeneration m_openGeneration;
    RequestGeneration m_issuesGeneration;
    // A Scan button was pressed and no whole-project scan has ended since.
    bool m_scanAsked = false;
    QTimer m_editPause;
    // Set to stop the scan in flight; each scan has its own.
    std::shared_ptr<std::atomic_bool> m_scanCancel;
    CancelSlot m_pollCancel;
    WorkspaceRunAdapters *const m_runAdapters;
    RunActions *const m_run;
    PollLoop *const m_poll;
    const std::unique_ptr<WorkspaceRepairAgents> m_repairAgents;
    RepairActions *const m_repair;
    CloudRepair *const m_cloudRepair;
};

} // namespace qel
