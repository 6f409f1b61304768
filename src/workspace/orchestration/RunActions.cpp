#include "workspace/orchestration/RunActions.h"

#include "agents/AgentCancelGate.h"
#include "common/Uuid.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/DevServerRoad.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/EnvironmentPort.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/LiveRunPort.h"
#include "workspace/orchestration/PreBuildGate.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/StackLabels.h"
#include "workspace/orchestration/StackNotice.h"
#include "workspace/orchestration/TerminalPort.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/repair/NextDevErrors.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/OutsideCause.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr qsizetype kChatLogTail = 40;
constexpr qsizetype kPipelineEcho = 80;
constexpr qsizetype kStopEcho = 8;
const QString kTypesBesideLiveServer =
    u"✓ Next.js type check passed on this computer. The dev server is live, so no production build ran: it would "
    "overwrite the preview's output. Stop the dev server, then build again for a production build and the deploy "
    "offer.\n\nProject folder: "_s;

// The form of the Run pipeline's own job ids: the pipeline panel's title shows its start.
QString newRunId()
{
    return u"local-"_s + newUuidText().left(8);
}

QStringList lastLines(const QStringList &lines, qsizetype count)
{
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

// The device job's last lines, ending with its own stop line. A development server's job holds
// the server's lines, which stay in the Output: of its log only what the stop added.
QStringList stopEcho(const FlutterJobSnapshot &before, const FlutterJobSnapshot &after)
{
    qsizetype shown = kStopEcho;
    if (after.source == "next"_L1 && after.logReplacement == before.logReplacement)
        shown = std::min(shown, qsizetype(after.logAppendCount - before.logAppendCount));
    return lastLines(after.logs, shown);
}

} // namespace

RunActions::RunActions(RunPorts ports, WorkspaceState &state, AgentCancelGate &gate, BuildProcessKillSwitch &killSwitch,
                       QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_state(state), m_gate(gate), m_killSwitch(killSwitch),
      m_echo(m_ports.buildSession, m_ports.terminal, m_state),
      m_devServers(new DevServerRoad(m_ports, m_state, m_gate, *this, this))
{
}

RunControl::Shared RunActions::runShared()
{
    return {.sessionRun = m_sessionRun,
            .devices = m_ports.devices,
            .buildSession = m_ports.buildSession,
            .gate = m_gate,
            .killSwitch = m_killSwitch};
}

RunControl *RunActions::beginRun(quint64 work, const std::optional<QString> &sessionFramework)
{
    if (sessionFramework)
        m_ports.buildSession.resetForRun(*sessionFramework);
    // Deploy waits for this run's own success: the build before it no longer tells of the project.
    m_state.setLastLocalBuildOk(false);
    auto *run = new RunControl(newRunId(), work, runShared(), this);
    ++m_runsBegun;
    showInSession(run->id());
    return run;
}

RunControl *RunActions::beginValidationRun()
{
    auto *run = new RunControl(newRunId(), m_gate.currentWork(), runShared(), this);
    showInSession(run->id());
    return run;
}

void RunActions::showInSession(const QString &run)
{
    m_sessionRun = run;
    m_markedJob.clear();
    Q_EMIT sessionRunChanged();
}

QList<RunControl *> RunActions::liveRuns() const
{
    return findChildren<RunControl *>(Qt::FindDirectChildrenOnly);
}

void RunActions::followNewDeviceJob(RunControl &run, const QString &jobBefore)
{
    const QString job = m_ports.devices.jobId();
    if (job.isEmpty() || job == jobBefore || !run.showsInSession())
        return;
    run.adoptDeviceJob(job);
    showInSession(job);
    syncBuildSessionFromDevices();
}

RunControl *RunActions::beginDevServerRestart()
{
    // The user's new work: a Stop all before it no longer counts, one after it ends it. Like a
    // Run, it clears the last success: the new server has yet to serve its page.
    RunControl *run = beginRun(m_gate.beginWork(), label(FrameworkKind::NextJs));
    beginDevServerJob(*run);
    return run;
}

void RunActions::beginDevServerJob(const RunControl &run)
{
    m_ports.devices.beginJob(run.id(), StackLabels::of(FrameworkKind::NextJs));
    m_deviceJobKind = FrameworkKind::NextJs;
}

bool RunActions::showsDeviceJob() const
{
    return m_ports.devices.jobId() == m_sessionRun;
}

bool RunActions::takesWebJob(const QString &jobId, const QString &status)
{
    if (jobId == m_sessionRun)
        return true;
    const bool underWay = status == "queued"_L1 || status == "running"_L1 || status == "fixing"_L1;
    if (!underWay || !liveRuns().isEmpty() || m_state.fixVerifyRunning())
        return false;
    if (!jobId.isEmpty())
        showInSession(jobId);
    return true;
}

void RunActions::showProjectStack()
{
    if (m_ports.devices.jobId().isEmpty())
        m_ports.devices.setStackLabels(StackLabels::of(m_ports.files.detect(m_state.framework(), std::nullopt)));
}

QString RunActions::repairSource(FrameworkKind kind)
{
    return kind == FrameworkKind::NextJs ? u"next"_s : rawValue(kind);
}

bool RunActions::stopped(quint64 work) const
{
    return m_gate.isCancelled() || m_gate.wasCancelled(work);
}

void RunActions::showTab(BottomTab tab)
{
    m_state.layout().setBottomTab(tab);
}

void RunActions::showOutput()
{
    WorkspaceLayout &layout = m_state.layout();
    layout.setBottomTab(BottomTab::Output);
    layout.setShowBottom(true);
}

QCoro::Task<> RunActions::runBuild()
{
    const QPointer<RunActions> self(this);
    showOutput();
    if (m_state.layout().layoutFocus() == LayoutFocus::Editor)
        m_state.layout().setLayoutFocus(LayoutFocus::Balanced);
    m_state.setRepairSettled(false);
    m_state.setLastLocalBuildOk(false);
    const quint64 work = m_gate.beginWork();

    co_await m_ports.files.ensureLocalReady();
    if (!self || stopped(work))
        co_return;
    TerminalPort &terminal = m_ports.terminal;
    terminal.setCwd(m_ports.files.localRoot());
    terminal.append(u"[qel] Project folder: "_s + m_ports.files.localPathLabel());
    terminal.append(u"[qel] Run uses local disk — no cloud re-download · backups sync to cloud"_s);
    terminal.append(u"[qel] Run = local only on this computer — never deploys to Vercel"_s);

    const QList<FrameworkKind> targets = m_ports.files.detectAll(m_state.framework());
    if (targets.size() >= 2) {
        WorkspaceSheets &sheets = m_state.sheets();
        sheets.setFrameworkPickerTargets(targets);
        sheets.setPickerSelected({targets.first()});
        sheets.setRunBothSequentially(false);
        sheets.setShown(WorkspaceSheet::FrameworkPicker, true);
        QStringList labels;
        for (const FrameworkKind kind : targets)
            labels.append(label(kind));
        m_ports.chat.pushActivity(u"Multi-framework project — choose what to build locally"_s, u"build"_s);
        m_ports.chat.appendAssistantLine(u"This project has multiple isolated frameworks: "_s + labels.join(u" + "_s)
                                         + u".\n\nChoose which to build/run on this computer (individually or both)."
                                           "\nDeploy to your Vercel or request Qel hosting is available only after a "
                                           "successful local build."_s);
        co_return;
    }
    const FrameworkKind kind =
        targets.isEmpty() ? m_ports.files.detect(m_state.framework(), std::nullopt) : targets.first();
    co_await runFramework(kind, work);
}

QCoro::Task<QString> RunActions::runLocalFramework(FrameworkKind kind)
{
    if (m_gate.isCancelled())
        co_return QString();
    // The switch is down: a new number only marks where this work begins.
    co_return co_await runFramework(kind, m_gate.beginWork());
}

QCoro::Task<QString> RunActions::runChatFramework(FrameworkKind kind)
{
    const quint64 work = m_gate.beginWork();
    m_state.setRepairSettled(false);
    co_return co_await runFramework(kind, work);
}

QCoro::Task<> RunActions::runSelectedFrameworks(QList<FrameworkKind> kinds)
{
    const QPointer<RunActions> self(this);
    const quint64 work = m_gate.beginWork();
    m_state.setRepairSettled(false);
    m_state.setLastLocalBuildOk(false);
    showOutput();
    for (const FrameworkKind kind : kinds) {
        if (!self || stopped(work))
            co_return;
        m_ports.chat.pushActivity(u"Local "_s + label(kind) + u" — isolated tree"_s, u"build"_s);
        co_await runFramework(kind, work);
    }
}

QCoro::Task<QString> RunActions::runFramework(FrameworkKind kind, quint64 work)
{
    if (stopped(work))
        co_return QString();
    StackNotice::sayOnce(kind, m_ports.files, m_ports.chat, m_state);
    const QString kindLabel = label(kind);
    const QPointer<RunControl> run = beginRun(work, kindLabel);
    const RunEnd end(run);
    const QString id = run->id();
    m_ports.devices.setStackLabels(StackLabels::of(kind));

    if (m_killSwitch.isActive() && !m_ports.devices.building()) {
        m_ports.terminal.append(u"[qel] Clearing stale toolchain session…"_s);
        m_killSwitch.forceResetForNewBuild(m_ports.files.localRoot());
    }
    co_await m_ports.files.createSnapshot(u"Before local "_s + kindLabel + u" run"_s);
    if (!run || !run->goesOn())
        co_return id;
    const bool passed = co_await passPreBuildGate(run);
    if (!run || !passed || !run->goesOn())
        co_return id;
    m_ports.terminal.append(u"[build] "_s + kindLabel + u" — isolated local toolchain (no Vercel)"_s);

    const QString mode = m_ports.devices.mode();
    if (kind == FrameworkKind::NextJs && (mode == "run"_L1 || mode.compare("dev"_L1, Qt::CaseInsensitive) == 0)) {
        beginDevServerJob(*run);
        co_await m_devServers->run(run);
        co_return id;
    }
    m_ports.chat.observeBuildStatus(u"queued"_s, std::nullopt);
    if (kind == FrameworkKind::NextJs)
        co_await runNextBuild(run);
    else
        co_await runPipeline(kind, run);
    co_return id;
}

QCoro::Task<bool> RunActions::passPreBuildGate(QPointer<RunControl> run)
{
    const QList<EditorIssue> scanned = co_await m_ports.followUps.scanIssues();
    if (!run || !run->goesOn())
        co_return false;
    const qsizetype count = PreBuildGate::blockingErrors(scanned).size();
    if (count == 0)
        co_return true;

    m_ports.terminal.append(u"[qel] Pre-build check: %1 issue(s) — Smart Fix first…"_s.arg(count));
    m_ports.chat.pushActivity(u"Pre-build: %1 issue(s) — running Smart Fix…"_s.arg(count), u"build"_s);
    const quint64 runsBefore = m_runsBegun;
    co_await m_ports.followUps.fixDiscoveredIssues();
    if (!run || run->isStopped())
        co_return false;
    const QList<EditorIssue> rescanned = co_await m_ports.followUps.scanIssues();
    if (!run || run->isStopped())
        co_return false;
    const qsizetype remaining = PreBuildGate::blockingErrors(rescanned).size();
    if (remaining == 0) {
        // The Smart Fix's validations showed runs of their own; unless a newer run began since,
        // the session shows this one again for its build.
        if (!run->showsInSession() && m_runsBegun == runsBefore)
            showInSession(run->id());
        co_return true;
    }
    m_ports.terminal.append(
        u"[qel] Build paused — %1 issue(s) remain. Hover red lines for Why, then Fix with AI."_s.arg(remaining));
    // The session opened for this run ends here, or the toolbar would go on showing a build.
    if (BuildSessionPort *session = run->session())
        session->markFailed(u"Build paused — %1 issue(s) remain"_s.arg(remaining));
    showTab(BottomTab::Issues);
    m_state.layout().setShowBottom(true);
    m_ports.chat.pushActivity(u"Build paused until Smart Fix clears remaining issues"_s, u"error"_s);
    co_return false;
}

void RunActions::noteFailure(const QString &run, RunStep step)
{
    m_failedRun = run;
    m_failedStep = step;
}

std::optional<RunStep> RunActions::failedStep() const
{
    if (m_failedRun.isEmpty() || m_failedRun != m_sessionRun)
        return std::nullopt;
    return m_failedStep;
}

QCoro::Task<> RunActions::runNextBuildFromChat(bool deployAfter)
{
    // A success ends with the deploy offer either way: a build never deploys by itself.
    Q_UNUSED(deployAfter)
    const quint64 work = m_gate.beginWork();
    StackNotice::sayOnce(FrameworkKind::NextJs, m_ports.files, m_ports.chat, m_state);
    // Like a user's Run, a chat build lets its failure be repaired again.
    m_state.setRepairSettled(false);
    const QPointer<RunControl> run = beginRun(work, std::nullopt);
    const RunEnd end(run);
    co_await runNextBuild(run);
}

QCoro::Task<> RunActions::runNextBuild(QPointer<RunControl> run)
{
    const QPointer<RunActions> self(this);
    ProjectFilesPort &files = m_ports.files;
    m_ports.buildSession.resetForRun(u"next.js"_s);
    m_ports.terminal.append(u"[next] Building locally from "_s + files.localPathLabel() + u" — no Vercel…"_s);
    m_ports.chat.observeBuildStatus(u"queued"_s, std::nullopt);

    co_await files.ensureLocalReady();
    if (!run || !run->goesOn())
        co_return;
    m_ports.terminal.setCwd(files.nodeProjectRoot().value_or(files.localRoot()));
    co_await files.createSnapshot(u"Before Next.js local build"_s);
    if (!run || !run->goesOn())
        co_return;
    BuildSessionPort &buildSession = m_ports.buildSession;
    const std::optional<QString> root = files.nodeProjectRoot();
    if (!root) {
        const QString message = u"No package.json in downloaded project — generate a Next.js app first."_s;
        m_ports.terminal.append(u"[next] "_s + message);
        m_ports.chat.appendAssistantLine(message);
        buildSession.markFailed(message);
        co_return;
    }

    buildSession.setBuilding(true);
    buildSession.setStatus(u"running"_s);
    run->openProcessSession();
    LineHandler onLog = [self, id = run->id()](const QString &line) {
        if (self)
            self->showToolOutput(id, line);
    };
    // Named before the co_await.
    QCoro::Task<LocalNextRunner::Result> build =
        run->startInProcessSession([&] { return m_ports.runners.build(*root, std::move(onLog)); });
    const LocalNextRunner::Result result = co_await std::move(build);
    if (!run)
        co_return;
    // A newer run took the session over: this one winds down without a word, cancelled or not.
    BuildSessionPort *session = run->session();
    if (!session)
        co_return;
    if (run->isStopped()) {
        session->setBuilding(false);
        session->setStatus(u"cancelled"_s);
        co_return;
    }

    session->setBuilding(false);
    session->setErrors(result.errors);
    if (result.ok && result.typesOnly) {
        // The live preview was left alone: this was no production build, so no deploy offer.
        session->markSucceeded();
        m_ports.chat.appendAssistantLine(kTypesBesideLiveServer + files.localPathLabel());
        showTab(BottomTab::Output);
    } else if (result.ok) {
        m_state.setLastLocalBuildOk(true);
        session->markSucceeded();
        m_ports.chat.appendAssistantLine(
            u"✓ Next.js build succeeded on this computer (local only).\n\nProject folder: "_s + files.localPathLabel());
        showTab(BottomTab::Output);
        co_await m_ports.followUps.runProjectHealthChecks(run);
        if (run && run->goesOn())
            m_ports.followUps.offerDeployAfterSuccess(label(FrameworkKind::NextJs));
    } else {
        noteFailure(run->id(), RunStep::WebBuild);
        session->markFailed(result.errors.isEmpty() ? u"Next build failed"_s : failureReason(result.errors));
        // The editor marks the lines the build's errors name, whether or not a repair follows.
        m_ports.followUps.refreshIssues();
        showTab(BottomTab::Issues);
        m_state.setRepairSettled(false);
        co_await repairFailure(run->id(), repairSource(FrameworkKind::NextJs));
    }
}

QCoro::Task<> RunActions::runPipeline(FrameworkKind kind, QPointer<RunControl> run)
{
    DevicesPort &devices = m_ports.devices;
    m_deviceJobKind = kind;
    co_await devices.runPipeline(run->id());
    // A run that a newer one took over (or that never became the job) reports nothing.
    if (!run || !run->goesOn() || !run->holdsDeviceJob())
        co_return;

    syncBuildSessionFromDevices();
    m_echo.echoNew(kPipelineEcho);
    const QStringList logs = devices.jobLogs();
    const QString status = devices.jobStatus();
    const QStringList errors = devices.jobErrors();
    m_ports.chat.observeBuildStatus(status, lastLines(logs, kChatLogTail).join(u'\n'), errors, devices.jobAttempt(),
                                    devices.jobMaxAttempts());
    m_ports.followUps.refreshIssues();
    showTab(!errors.isEmpty() || status == "fixing"_L1 ? BottomTab::Issues : BottomTab::Output);

    if (status == "success"_L1) {
        m_state.setLastLocalBuildOk(true);
        co_await m_ports.followUps.runProjectHealthChecks(run);
        if (!run || !run->goesOn())
            co_return;
    }
    if (run->holdsDeviceJob() && devices.jobStatus() == "failed"_L1) {
        noteFailure(run->id(), RunStep::Pipeline);
        co_await repairFailure(run->id(), repairSource(kind));
    }
}

std::optional<QString> RunActions::repairRefusal() const
{
    if (m_state.fixVerifyRunning())
        return u"This build's failure is not repaired automatically: another repair is running. Use Fix once it "
               "has finished."_s;
    if (m_ports.chat.busy())
        return u"This build's failure is not repaired automatically while the chat is answering. Use Fix once the "
               "answer is done."_s;
    if (m_ports.chat.awaitsPlanApproval())
        return u"This build's failure is not repaired: a plan awaits your approval, and no repair asks the agents for "
               "code before it is approved. Approve the plan, then press Fix."_s;
    // A fault of this computer is no repair's: the repair says it, and asks for nothing.
    if (m_state.repairSettled() && !OutsideCause::find(m_ports.buildSession.errors()))
        return u"This build's failure is not repaired automatically: automatic repairs are paused since the last "
               "repair or Stop all. Use Fix to repair it."_s;
    return std::nullopt;
}

QCoro::Task<> RunActions::repairFailure(QString run, QString source)
{
    if (run.isEmpty() || isSuperseded(run) || run == m_failureAnswered)
        co_return;
    m_failureAnswered = run;
    if (const std::optional<QString> refusal = repairRefusal()) {
        // Nor does the poll loop repair it once the chat is done: the chat said the user would.
        if ((m_ports.chat.busy() || m_ports.chat.awaitsPlanApproval()) && !m_state.fixVerifyRunning())
            m_state.setLastFixVerifyJobId(run);
        m_ports.chat.appendAssistantLine(*refusal);
        co_return;
    }
    // The poll loop repairs only a failed job other than this one, so it starts no second repair.
    m_state.setLastFixVerifyJobId(run);
    co_await m_ports.followUps.runFixVerifyLoop(source);
}

QCoro::Task<> RunActions::stopAllAgents()
{
    m_ports.terminal.append(u"[qel] Stop all agents — cancelling builds, chat, and fix loops…"_s);
    m_gate.requestCancel();
    for (RunControl *run : liveRuns())
        run->stop();
    m_state.setRepairSettled(true);
    m_state.setFixVerifyRunning(false);
    BuildSessionPort &buildSession = m_ports.buildSession;
    buildSession.setBuilding(false);
    buildSession.setFixing(false);
    buildSession.setStatus(u"cancelled"_s);
    m_ports.chat.stop();

    // Everything that ends a process happens now, before the service hears of the stop: a Run
    // pressed meanwhile is not among what this Stop found. So are its closing lines: they tell of
    // the runs it stopped, and a Run pressed while the service answers hears none of them.
    const FlutterJobSnapshot before = m_ports.devices.jobSnapshot();
    const QString folder = m_ports.files.localRoot();
    // The service's Flutter build hears of the stop only in a project that has one, and that the
    // service still has.
    const bool tellService = m_ports.files.readOnlyReason().isEmpty()
                             && m_ports.files.detectAll(m_state.framework()).contains(FrameworkKind::Flutter);
    QCoro::Task<> cancel = m_ports.devices.cancelActiveBuild(folder, tellService);
    m_ports.environment.stopLocalAgents();
    m_killSwitch.forceResetForNewBuild(folder);
    m_ports.liveRun.detach(true);
    for (const QString &line : stopEcho(before, m_ports.devices.jobSnapshot()))
        m_ports.terminal.append(line);
    // The session takes the stopped job's lines now, as shown, and none the job adds later (its
    // runner's word that it stopped): the poll's mirror would echo them after Stop all had spoken.
    syncBuildSessionFromDevices();
    m_stoppedJob = m_ports.devices.jobId();
    m_echo.markShown();
    m_ports.chat.pushActivity(u"All agents stopped — Run is ready again"_s, u"build"_s);
    m_ports.chat.appendAssistantLine(u"Stopped. All agents and builds were cancelled."_s);
    showTab(BottomTab::Output);
    co_await std::move(cancel);
}

void RunActions::endRuns()
{
    const QList<RunControl *> runs = liveRuns();
    for (RunControl *run : runs)
        run->stop();
    // The project's agent work (a run's health checks, a repair) stops at once, its waits too.
    if (!runs.isEmpty() || m_state.fixVerifyRunning())
        m_gate.requestCancel();
    m_killSwitch.endEveryRun();
    m_ports.liveRun.detach(true);
    m_ports.environment.stopLocalAgents();
}

QString RunActions::failureReason(const QStringList &jobErrors)
{
    if (jobErrors.isEmpty())
        return u"Build failed — see Output logs"_s;
    // A tool's words around the failure ("Failed to compile.") give way to the error itself.
    for (const bool wrapperToo : {false, true}) {
        for (const QString &line : jobErrors) {
            const BuildLogClassifier::Line classified(line);
            if (classified.isRealError() && (wrapperToo || !classified.isWrapperLine()))
                return classified.isDeviceStatusNoise() ? jobErrors.first() : line;
        }
    }
    return jobErrors.first();
}

void RunActions::syncBuildSessionFromDevices()
{
    const FlutterJobSnapshot job = m_ports.devices.jobSnapshot();
    // Another run's job (an earlier one, a Stop all's "cancelled" with no run, a development
    // server the session has moved on from) never overwrites the run the session shows.
    if (job.jobId.isEmpty() || job.jobId != m_sessionRun || job.jobId == m_stoppedJob)
        return;
    BuildSessionPort &buildSession = m_ports.buildSession;
    buildSession.ingestFlutter(job);

    const QString key = job.jobId + u'\n' + job.status;
    if (key == m_markedJob)
        return;
    if (job.status == "success"_L1) {
        buildSession.markSucceeded();
        m_markedJob = key;
    } else if (job.status == "failed"_L1) {
        buildSession.markFailed(failureReason(job.errors));
        m_markedJob = key;
    }
}

// The lines still waiting for the echo go first, so the terminal keeps the session's order.
void RunActions::showRunnerLine(const QString &line, void (BuildSessionPort::*keep)(const QString &), Echo echo)
{
    m_echo.echoNew();
    if (echo == Echo::Terminal)
        m_ports.terminal.append(line);
    (m_ports.buildSession.*keep)(line);
    m_echo.markShown();
}

// The device log's earlier lines (an attached app's, say) are mirrored first, so that passing
// over this line in the device log passes over no line the session still lacks.
void RunActions::showRunLine(const QString &run, const QString &line)
{
    showLine(run, line, Echo::Terminal);
}

void RunActions::showServerLine(const QString &run, const QString &line)
{
    showLine(run, line, Echo::OutputOnly);
    // A page asked for again after a check passed (the preview reloaded after an edit): an answer
    // that fails is the newest word on it, whichever check the session shows (the run's, a
    // repair's, a build's beside the live server). Only the project's live server still prints.
    // No later answer undoes it: only a new check does.
    if (run.isEmpty())
        return;
    const QString root = m_ports.files.localRoot();
    const NextDevErrors::Folders folders{.server = m_ports.files.nodeProjectRoot().value_or(root), .project = root};
    const std::optional<LivePageWatch::Word> word =
        m_livePage.note(run, line, folders, m_ports.buildSession.status() == "success"_L1);
    if (!word)
        return;
    if (word->kind == LivePageWatch::Word::Kind::Failed)
        failLivePage(run, *word);
    else if (m_ports.buildSession.status() == "failed"_L1)
        setLivePageErrors(run, word->errors);
}

// The run is failed wherever its outcome is kept: the device job too, which the session mirrors,
// or the poll's mirror would bring its "success" back. It is said, not repaired: the page broke
// under an edit that may still be under way, and a check asked for (or Fix) looks at it again.
void RunActions::failLivePage(const QString &run, const LivePageWatch::Word &failed)
{
    const QString root = m_ports.files.nodeProjectRoot().value_or(m_ports.files.localRoot());
    const QString checkAgain = m_ports.liveRun.servesFolder(root) ? u"Restart Dev"_s : u"Run"_s;
    m_ports.buildSession.appendLog(
        u"[qel] The page now answers HTTP %1 at %2 — press %3 to check the project again"_s.arg(
            QString::number(failed.status), failed.asked, checkAgain));
    m_state.setLastLocalBuildOk(false);
    // Fix checks the page again, whichever check the session shows.
    noteFailure(m_sessionRun, RunStep::DevServer);
    DevicesPort &devices = m_ports.devices;
    const bool ownsJob = devices.jobId() == run;
    if (ownsJob) {
        devices.setJobErrors(failed.errors);
        devices.finishJob(u"failed"_s);
        // The poll loop leaves the failure be: it is said, and repaired when the user asks.
        m_state.setLastFixVerifyJobId(run);
    }
    if (ownsJob && showsDeviceJob()) {
        syncBuildSessionFromDevices();
        return;
    }
    m_ports.buildSession.setErrors(failed.errors);
    m_ports.buildSession.markFailed(failed.errors.value(0));
}

// The failed page's error, located by the server's lines after its request's: what a repair is
// asked to mend.
void RunActions::setLivePageErrors(const QString &run, const QStringList &errors)
{
    DevicesPort &devices = m_ports.devices;
    if (devices.jobId() == run) {
        devices.setJobErrors(errors);
        if (showsDeviceJob()) {
            m_ports.buildSession.ingestFlutter(devices.jobSnapshot());
            return;
        }
    }
    m_ports.buildSession.setErrors(errors);
}

void RunActions::showLine(const QString &run, const QString &line, Echo echo)
{
    const bool ownsJob = !run.isEmpty() && m_ports.devices.jobId() == run;
    if (ownsJob) {
        syncBuildSessionFromDevices();
        devicesAppendLog(line);
    }
    if (run.isEmpty() || run != m_sessionRun) {
        if (echo == Echo::Terminal)
            m_ports.terminal.append(line);
        return;
    }
    showRunnerLine(line, &BuildSessionPort::appendLog, echo);
    if (ownsJob)
        m_ports.buildSession.skipFlutterLines(m_ports.devices.jobSnapshot());
}

void RunActions::showToolOutput(const QString &run, const QString &line)
{
    if (!run.isEmpty() && run == m_sessionRun)
        showRunnerLine(line, &BuildSessionPort::appendRawLog, Echo::Terminal);
    else
        m_ports.terminal.append(line);
}

void RunActions::showDeviceLine(const QString &line)
{
    const QString job = m_ports.devices.jobId();
    if (job.isEmpty()) {
        // No run yet: the line still belongs in the device log and the terminal.
        devicesAppendLog(line);
        m_ports.terminal.append(line);
        return;
    }
    showRunLine(job, line);
}

void RunActions::devicesAppendLog(const QString &line)
{
    m_ports.devices.appendLog(line);
}

} // namespace qel
