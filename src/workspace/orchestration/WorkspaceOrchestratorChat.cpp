/*
 * Drives the chat side of the orchestrator: it hands prompts and plan approvals to the chat store
 * and answers the callbacks a reply sets off. chatCallbacks makes three of them per request,
 * sharing one ReplyUploadHold: one opens a landed file, one reloads the files from disk, one
 * starts the build the reply asks for. That build is matched to the files first, then sent by its
 * kind to a run, a repair, a question about targets or the deploy sheet. The workspace can go away
 * while a coroutine is suspended, so a guard made beforehand is asked before members are used
 * again.
 */
#include "workspace/orchestration/WorkspaceOrchestrator.h"

#include "devices/DeviceFields.h"
#include "devices/DevicesStore.h"
#include "environment/EnvironmentStore.h"
#include "workspace/chat/ChatActivity.h"
#include "workspace/chat/ChatLine.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/ReplyUploadHold.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/repair/FrameworkDetection.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

const QString kDeployOptions = u"Deploy options (only after a successful local build):\n\n"
                               "• Your Vercel account — paste a Vercel token in the Deploy sheet\n"
                               "• Request hosting from Qel — we provision on our platform\n"
                               "• Cancel — stay local\n\n"
                               "Run never deploys. Use the Deploy sheet to choose."_s;

const QString kFlutterSucceeded =
    u"✓ Flutter build succeeded — project verified clean.\n\n"
    "## What I fixed\n- Local build completed with no blocking errors\n\n"
    "## Why\n- Qel ran the real Flutter/Xcode toolchain on this computer and confirmed a green build"_s;

// A build the chat asked for runs while it lives.
class ChatBuildMark final
{
    // A copy or a moved-from mark would call endChatBuild a second time for one beginChatBuild.
    // handleChatBuildAction therefore builds its mark in place with emplace.
    Q_DISABLE_COPY_MOVE(ChatBuildMark)

public:
    explicit ChatBuildMark(WorkspaceState &state) : m_state(&state) { state.beginChatBuild(); }
    ~ChatBuildMark()
    {
        // The coroutine frame that holds the mark can outlive the state. The QPointer is null by
        // then and there is no count left to end.
        if (m_state)
            m_state->endChatBuild();
    }

private:
    QPointer<WorkspaceState> m_state;
};

// A chat's build of one tree runs the tree the files show: a Flutter build asked of a Next.js
// app's files builds Next.js, and the other way round.
ChatBuildAction buildOfTheFiles(const ChatBuildAction &action, const WorkingCopy &copy, const QString &framework)
{
    using Kind = ChatBuildAction::Kind;
    const bool flutter = action.kind() == Kind::FlutterBuild || action.kind() == Kind::CodegenThenFlutter;
    const bool next = action.kind() == Kind::NextBuild || action.kind() == Kind::CodegenThenNext;
    if (!flutter && !next)
        return action;
    // The framework that was asked for goes in as the preferred one, next to the project's own
    // framework, so detection knows both before it decides.
    const FrameworkKind onDisk = FrameworkDetection::detect(copy, framework, flutter ? u"flutter"_s : u"next"_s);
    // Only a clear contradiction changes the action. FlutterBuild or CodegenThenFlutter on files
    // detected as Next.js becomes a Next build; any other finding leaves the action as asked.
    if (flutter && onDisk == FrameworkKind::NextJs)
        return ChatBuildAction::nextBuild(false);
    if (next && onDisk == FrameworkKind::Flutter)
        return ChatBuildAction::flutterBuild();
    return action;
}

// What a callback does once the workspace is gone.
QCoro::Task<> nothingLeft()
{
    // The co_return makes this a coroutine, so the callback gets a real task that can be awaited
    // and ends at once.
    co_return;
}

} // namespace

QCoro::Task<> WorkspaceOrchestrator::setUpDevicesAndEnvironment(RequestGuard openGuard)
{
    co_await m_workspace.deviceStore().refresh(false);
    // The refresh can suspend for a while, so the caller's guard is asked before m_workspace is
    // touched again. It came by value and lives in this frame.
    if (!openGuard.isCurrent())
        co_return;
    if (m_workspace.environment().allowed()) {
        // With the environment allowed, the side rail stays as it is; a rail is chosen only on the
        // path below.
        co_await linkEnvironment();
        co_return;
    }
    // The explorer's notice of texts a close kept in a snapshot stays in view: the disk holds an
    // older text of them, which a backup may send.
    const bool keptAtClose = !m_workspace.files().notice().keptInSnapshots().isEmpty();
    m_workspace.state().layout().setSideRail(keptAtClose ? SideRail::Explorer : SideRail::Environment);
}

QCoro::Task<> WorkspaceOrchestrator::handFirstPromptToChat()
{
    WorkspaceState &state = m_workspace.state();
    // Asked before takeFirstPrompt, so a repeated call leaves the prompt where it is.
    if (state.didBootstrap())
        co_return;
    std::optional<QString> prompt = m_workspace.takeFirstPrompt();
    if (!prompt)
        co_return;
    announce(WorkspaceAction::HandFirstPromptToChat);
    // Set before the generation is awaited, so a second call made meanwhile returns at once. It
    // stays unset when there was no prompt, and a later call can still hand one over.
    state.setDidBootstrap(true);
    state.layout().setShowChat(true);
    // The first generation uploads its own files: the reload after it needs no backup.
    ChatCallbacks callbacks = chatCallbacks(false);
    // Called here and awaited below: the temporaries of the call end with this statement and do
    // not live across the suspension.
    QCoro::Task<> generation =
        m_workspace.chat().bootstrap(std::move(*prompt), state.framework(), m_workspace.files(), std::move(callbacks));
    co_await std::move(generation);
}

ChatCallbacks WorkspaceOrchestrator::chatCallbacks(bool pushBackup)
{
    // The callbacks travel with the chat's request and may run after the orchestrator is gone.
    // Capturing a plain this would then dangle; the QPointer turns null and nothingLeft answers.
    const QPointer<WorkspaceOrchestrator> self(this);
    // Ended after the reload at the reply's end, before the build it asks for, or with the request.
    auto replyUploads = std::make_shared<ReplyUploadHold>(m_workspace.files());
    return {
        .onFileUpdated =
            [self, replyUploads](QString path, QString content) {
                // Goes through the captured hold, not through self, so the hold hears of the file
                // before openAIFile starts.
                replyUploads->fileLanding();
                return self ? self->openAIFile(std::move(path), std::move(content)) : nothingLeft();
            },
        .onFilesChanged =
            [self, pushBackup, replyUploads] {
                return self ? self->reloadChangedFiles(pushBackup, replyUploads) : nothingLeft();
            },
        .onBuildAction =
            [self, replyUploads](ChatBuildAction action) {
                return self ? self->buildAfterReply(std::move(action), replyUploads) : nothingLeft();
            },
    };
}

QCoro::Task<> WorkspaceOrchestrator::reloadChangedFiles(bool pushBackup, std::shared_ptr<ReplyUploadHold> replyUploads)
{
    const RequestGuard guard(this);
    co_await m_workspace.files().reloadFromLocal(pushBackup);
    // The hold is kept by this frame's shared_ptr, so it is ended before asking whether the
    // orchestrator still lives. Ending it sooner would let uploads go while the reload is still
    // reading the disk.
    co_await replyUploads->end();
    if (!guard.ownerAlive())
        co_return;
    // The reload may have changed the selected file's text, and the editor would go on showing the
    // older one.
    syncEditorFromSelection();
}

QCoro::Task<> WorkspaceOrchestrator::buildAfterReply(ChatBuildAction action,
                                                     std::shared_ptr<ReplyUploadHold> replyUploads)
{
    const RequestGuard guard(this);
    // When the same reply also reloaded files, this is the second end() on one hold, so end() has
    // to bear being called again.
    co_await replyUploads->end();
    if (!guard.ownerAlive())
        co_return;
    co_await handleChatBuildAction(std::move(action));
}

QCoro::Task<> WorkspaceOrchestrator::sendChat()
{
    announce(WorkspaceAction::SendChat);
    if (m_workspace.presence().isMissing())
        co_return;
    FilesStore &files = m_workspace.files();
    // Puts what the editor shows into the store before the request is given the files; otherwise
    // the chat would work from the text before the latest typing.
    files.updateSelected(m_workspace.state().editorText());
    ChatCallbacks callbacks = chatCallbacks(true);
    QCoro::Task<> request = m_workspace.chat().send(m_workspace.state().framework(), files, std::move(callbacks));
    co_await std::move(request);
}

QCoro::Task<> WorkspaceOrchestrator::approvePlan()
{
    announce(WorkspaceAction::ApprovePlan);
    if (m_workspace.presence().isMissing())
        co_return;
    FilesStore &files = m_workspace.files();
    // Same order as in sendChat: the plan is built on the text the user sees, not on the store's
    // older one.
    files.updateSelected(m_workspace.state().editorText());
    ChatCallbacks callbacks = chatCallbacks(true);
    QCoro::Task<> request =
        m_workspace.chat().approvePlanAndBuild(m_workspace.state().framework(), files, std::move(callbacks));
    co_await std::move(request);
}

QCoro::Task<> WorkspaceOrchestrator::handleChatBuildAction(ChatBuildAction asked)
{
    // From here on only the matched action counts. A Flutter build asked of Next.js files runs
    // through the Next case, with its tab and its announcement.
    const ChatBuildAction action =
        buildOfTheFiles(asked, m_workspace.files().mirror().workingCopy(), m_workspace.state().framework());
    WorkspaceLayout &layout = m_workspace.state().layout();
    layout.setShowBottom(true);
    layout.setShowChat(true);
    using Kind = ChatBuildAction::Kind;
    // Lives to the end of this coroutine, so the mark also covers the repair that follows a failed
    // Flutter build. Asking for targets and offering a deploy build nothing and leave it empty.
    std::optional<ChatBuildMark> building;
    if (action.kind() != Kind::ClarifyTargets && action.kind() != Kind::OfferDeploy)
        building.emplace(m_workspace.state());
    switch (action.kind()) {
    case Kind::NextBuild:
    case Kind::CodegenThenNext:
        // A chat build never deploys, whatever the action says: deploying is only offered.
        layout.setBottomTab(BottomTab::Output);
        announce(WorkspaceAction::NextBuildFromChat);
        co_await runNextBuildFromChat(false);
        break;
    case Kind::UniversalRepair:
    case Kind::CodegenThenRepair:
        layout.setBottomTab(BottomTab::Issues);
        co_await runUniversalRepairFromChat(action.stack());
        break;
    case Kind::ClarifyTargets:
        askForBuildTargets(action.message());
        break;
    case Kind::FlutterBuild:
    case Kind::CodegenThenFlutter: {
        layout.setBottomTab(BottomTab::Output);
        announce(WorkspaceAction::RunLocalFlutter);
        // The braces around this case are needed: a jump to a later case label may not pass over
        // an initialised local.
        const RequestGuard guard(this);
        const QString run = co_await m_run->runChatFramework(FrameworkKind::Flutter);
        if (!guard.ownerAlive())
            co_return;
        co_await explainFlutterBuildOutcome(run);
        break;
    }
    case Kind::OfferDeploy:
        layout.setBottomTab(BottomTab::Output);
        co_await offerDeploy();
        break;
    case Kind::BuildBoth:
        layout.setBottomTab(BottomTab::Output);
        // Runs what is really there: with a single detected tree, "both" comes down to that one.
        co_await runSelectedFrameworks(buildBothTargets(detectedTrees()));
        break;
    }
}

QList<FrameworkKind> WorkspaceOrchestrator::buildBothTargets(const QList<FrameworkKind> &detected)
{
    // Next.js first, then Flutter, although detection lists Flutter first.
    QList<FrameworkKind> targets;
    // Detected {Flutter, NextJs} gives {NextJs, Flutter}, and {Flutter} gives {Flutter}. With
    // neither of the two, the detected list is returned unchanged, which may be empty.
    for (const FrameworkKind kind : {FrameworkKind::NextJs, FrameworkKind::Flutter}) {
        if (detected.contains(kind))
            targets.append(kind);
    }
    return targets.isEmpty() ? detected : targets;
}

void WorkspaceOrchestrator::askForBuildTargets(const QString &message)
{
    ChatStore &chat = m_workspace.chat();
    chat.appendLine(ChatLine::make(ChatLine::assistantRole, message));
    chat.pushActivity(u"Waiting for build target selection"_s, ChatActivity::buildKind);
    const QList<FrameworkKind> detected = detectedTrees();
    // With fewer than two trees there is nothing to pick, so the question stays in the chat
    // without a sheet. This also makes detected.first() below valid.
    if (detected.size() < 2)
        return;
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    sheets.setFrameworkPickerTargets(detected);
    const QString question = message.toLower();
    const bool both = question.contains("build both"_L1) || question.contains("or both"_L1);
    sheets.setPickerSelected(both ? QSet<FrameworkKind>(detected.cbegin(), detected.cend())
                                  : QSet<FrameworkKind>{detected.first()});
    sheets.setShown(WorkspaceSheet::FrameworkPicker, true);
}

QList<FrameworkKind> WorkspaceOrchestrator::detectedTrees() const
{
    return FrameworkDetection::detectAll(m_workspace.files().mirror().workingCopy(), m_workspace.state().framework());
}

QCoro::Task<> WorkspaceOrchestrator::explainFlutterBuildOutcome(QString run)
{
    announce(WorkspaceAction::ExplainFlutterBuildOutcome);
    // The session and the issues are brought up to date before the checks below, so this happens
    // even when there is no outcome to tell.
    syncBuildSessionFromDevices();
    refreshIssues(false);
    const DeviceFields &devices = m_workspace.devices();
    // No run began (a Stop all held, the pre-build check paused it), or a newer one has the
    // device job or the session: there is no outcome of this run to tell.
    if (run.isEmpty() || devices.jobId() != run || m_run->isSuperseded(run))
        co_return;
    ChatStore &chat = m_workspace.chat();
    if (devices.jobStatus() == "success"_L1) {
        chat.appendLine(ChatLine::make(ChatLine::assistantRole, kFlutterSucceeded));
        chat.pushActivity(u"Flutter build succeeded"_s, ChatActivity::buildKind);
        co_return;
    }
    // Either field is enough: a job with status "failed" whose phase is "cancelled" counts as
    // stopped and must not reach the repair below.
    if (devices.jobStatus() == "cancelled"_L1 || devices.buildPhase() == "cancelled"_L1) {
        chat.pushActivity(u"Build stopped — not starting auto-repair"_s, ChatActivity::buildKind);
        co_return;
    }
    if (devices.jobStatus() != "failed"_L1)
        co_return;
    m_workspace.state().layout().setBottomTab(BottomTab::Issues);
    // Repaired by its run already, or said why not; else now.
    co_await m_run->repairFailure(run, u"flutter"_s);
}

QCoro::Task<> WorkspaceOrchestrator::offerDeploy()
{
    const RequestGuard guard(this);
    co_await m_workspace.files().readBackDisk();
    // The order matters: deployWithheld reads the workspace, so it may run only with the owner
    // alive. When it returns true it has already told the reason in the chat.
    if (!guard.ownerAlive() || deployWithheld())
        co_return;
    openDeploySheet();
    m_workspace.chat().appendLine(ChatLine::make(ChatLine::assistantRole, kDeployOptions));
}

} // namespace qel
