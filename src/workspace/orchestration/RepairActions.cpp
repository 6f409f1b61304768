#include "workspace/orchestration/RepairActions.h"

#include "agents/AgentCancelGate.h"
#include "agents/ClassifyAgent.h"
#include "common/Text.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/DevServerRoad.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/RepairAgentsPort.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/StackNotice.h"
#include "workspace/orchestration/TerminalPort.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/OutsideCause.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr qsizetype kTimelineMessage = 200;

QStringList lastLines(const QStringList &lines, qsizetype count)
{
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QString healthMessage(const QStringList &findings)
{
    QStringList numbered;
    for (qsizetype i = 0; i < findings.size(); ++i)
        numbered.append(u"%1. "_s.arg(i + 1) + findings.at(i));
    return u"ProjectHealthAgent found issues to manage:\n\n"_s + numbered.join(u'\n')
           + u"\n\nSet DATABASE_URL in Environment when credentials are missing.\n"
             "Code/API 500s can be fixed with Fix — agents will classify and repair until green."_s;
}

// The quick check of a project nothing is known of yet: types for Next.js, the analyzer for a
// Flutter project, the build for a native one (it has no quicker check).
IssueCategory firstCheck(FrameworkKind kind)
{
    switch (kind) {
    case FrameworkKind::NextJs:
        return IssueCategory::NextTsc;
    case FrameworkKind::Flutter:
    case FrameworkKind::Android:
        return IssueCategory::Dart;
    case FrameworkKind::Swift:
        return IssueCategory::Swift;
    }
    Q_UNREACHABLE();
    return IssueCategory::Unknown;
}

} // namespace

RepairActions::RepairActions(RunPorts ports, RepairAgentsPort &agents, WorkspaceState &state, AgentCancelGate &gate,
                             RunActions &runActions, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_agents(agents), m_state(state), m_gate(gate),
      m_runActions(runActions)
{
    // Only a run's own end and a Stop all clear the flag: after a Stop all the run is stale.
    connect(&m_state, &WorkspaceState::fixVerifyRunningChanged, this, [this] {
        if (!m_state.fixVerifyRunning())
            ++m_generation;
    });
}

bool RepairActions::isCurrent(const Run &run) const
{
    return run.generation == m_generation && m_runActions.sessionRun() == m_shownRun;
}

RunControl *RepairActions::beginValidation()
{
    m_movingSession = true;
    RunControl *validation = m_runActions.beginValidationRun();
    m_shownRun = validation->id();
    m_movingSession = false;
    return validation;
}

void RepairActions::followValidationJob(RunControl &validation, const QString &jobBefore)
{
    m_movingSession = true;
    m_runActions.followNewDeviceJob(validation, jobBefore);
    m_shownRun = validation.id();
    m_movingSession = false;
}

void RepairActions::beginUserRepair()
{
    m_state.setRepairSettled(false);
    m_gate.beginWork();
}

QStringList RepairActions::repairableFindings(const QStringList &findings)
{
    QStringList repairable;
    for (const QString &finding : findings) {
        const QString lower = finding.toLower();
        // The missing-schema finding names the schema file rather than "prisma schema".
        if (lower.contains("api "_L1) || lower.contains("returned 5"_L1) || lower.contains("prisma schema"_L1)
            || lower.contains("prisma/schema"_L1))
            repairable.append(finding);
    }
    return repairable;
}

QCoro::Task<> RepairActions::fixFromLogs()
{
    showChatWithIssues();
    m_ports.followUps.refreshIssues();
    beginUserRepair();
    co_await repairDetectedKind();
}

QCoro::Task<> RepairActions::fixDiscoveredIssues()
{
    m_state.layout().setShowChat(true);
    m_ports.followUps.refreshIssues();
    beginUserRepair();
    co_await repairDetectedKind();
}

QCoro::Task<> RepairActions::repairDetectedKind()
{
    const FrameworkKind detected = m_ports.files.detect(m_state.framework(), std::nullopt);
    co_await runFixVerifyLoop(rawValue(detected));
}

void RepairActions::showChatWithIssues()
{
    m_state.layout().setShowChat(true);
    m_state.layout().setBottomTab(BottomTab::Issues);
}

QCoro::Task<> RepairActions::runFixVerifyLoop(QString source)
{
    Q_EMIT repairRequested();
    if (m_state.fixVerifyRunning() || m_ports.chat.busy() || refusesReadOnly() || waitsForPlan())
        co_return;
    const QPointer<RepairActions> self(this);
    m_state.setFixVerifyRunning(true);
    m_ports.buildSession.setFixing(true);
    showChatWithIssues();
    m_state.layout().setShowBottom(true);

    const std::optional<RunStep> step = m_runActions.failedStep();
    const Run run{.generation = ++m_generation,
                  .kind = m_ports.files.detect(m_state.framework(), source),
                  .step = step,
                  .failedRun = step ? m_runActions.sessionRun() : QString()};
    StackNotice::sayOnce(run.kind, m_ports.files, m_ports.chat, m_state);
    m_shownRun = m_runActions.sessionRun();
    m_stepPassed.reset();
    m_ports.followUps.refreshIssues();
    Evidence evidence = initialEvidence(run.kind);
    if (endsOutsideTheCode(run, evidence))
        co_return;
    // Nothing failed and nothing to go on (a project never built, a live dev server that checks
    // no types): its quick check runs first, so that "clean" is said only of a project a check
    // found clean, and a check that could not run is said as such.
    if (!run.step && !evidence.failed && ClassifyAgent::classify(run.kind, evidence.errors, evidence.logs).isEmpty()) {
        // Named before the co_await.
        QCoro::Task<FrameworkValidator::Result> check = validateStep(self, run, firstCheck(run.kind));
        const FrameworkValidator::Result first = co_await std::move(check);
        if (!self)
            co_return;
        evidence = {.errors = first.errors, .logs = first.logs, .failed = !first.ok};
        // A newer run took the session meanwhile: the repair ends here, its busy marks with it.
        if (!isCurrent(run)) {
            close(run);
            co_return;
        }
        if (endsOutsideTheCode(run, evidence))
            co_return;
        // The check could not run (no package.json) or named nothing: no fix has anything to aim at.
        if (evidence.failed && ClassifyAgent::classify(run.kind, evidence.errors, evidence.logs).isEmpty()) {
            m_ports.chat.appendAssistantLine(u"No check could run, so nothing was fixed: "_s
                                             + evidence.errors.value(0, label(run.kind) + u" validate failed"_s));
            close(run);
            co_return;
        }
    }
    const QString kindLabel = label(run.kind);
    m_ports.chat.pushActivity(u"Qel agents · "_s + kindLabel + u": local heals first, then classify → fix → validate"_s,
                              u"fix"_s);
    m_ports.chat.appendAssistantLine(u"Repairing "_s + kindLabel
                                     + u": apply every local heal in one pass, then only send leftover root causes "
                                       "to the model."_s);

    if (run.kind == FrameworkKind::Flutter) {
        evidence = co_await healLocally(run, std::move(evidence));
        if (!self)
            co_return;
        if (evidence.cleared || !isCurrent(run)) {
            close(run);
            co_return;
        }
    }
    co_await runLoop(run, std::move(evidence));
    if (self)
        close(run);
}

bool RepairActions::endsOutsideTheCode(const Run &run, const Evidence &evidence)
{
    const std::optional<OutsideCause::Finding> outside = OutsideCause::find(evidence.errors);
    if (!outside)
        return false;
    m_ports.chat.pushActivity(u"No repair: "_s + outside->line, u"error"_s);
    m_ports.chat.appendAssistantLine(OutsideCause::explanation(*outside));
    m_ports.terminal.append(u"[agent] "_s + outside->line + u" — no fault in the code, no fix asked for"_s);
    close(run);
    return true;
}

RepairActions::Evidence RepairActions::initialEvidence(FrameworkKind kind) const
{
    const BuildSessionPort &session = m_ports.buildSession;
    const bool sessionFailed = session.status() == "failed"_L1;
    if (kind == FrameworkKind::NextJs)
        return {.errors = session.errors(), .logs = session.logs(), .failed = sessionFailed};
    const QStringList jobErrors = m_ports.devices.jobErrors();
    const QStringList jobLogs = m_ports.devices.jobLogs();
    return {.errors = jobErrors.isEmpty() ? session.errors() : jobErrors,
            .logs = jobLogs.isEmpty() ? session.logs() : jobLogs,
            .failed = sessionFailed || m_ports.devices.jobStatus() == "failed"_L1};
}

QCoro::Task<RepairActions::Evidence> RepairActions::healLocally(Run run, Evidence evidence)
{
    const QPointer<RepairActions> self(this);
    QCoro::Task<bool> heal = m_agents.applyLocalFlutterHeals([self] { return reloadChangedFiles(self); });
    const bool changed = co_await std::move(heal);
    if (!self || !changed || !isCurrent(run))
        co_return evidence;

    co_await m_ports.files.ensureLocalReady();
    if (!self || !isCurrent(run))
        co_return evidence;
    const QPointer<RunControl> validation = beginValidation();
    const RunEnd end(validation);
    validation->session()->setBuilding(true);
    // A Dart fix prefers the quick analysis. Named before the co_await.
    QCoro::Task<FrameworkValidator::Result> check = checkStep(run, IssueCategory::Dart, validation);
    const FrameworkValidator::Result result = co_await std::move(check);
    if (!self || !validation || !isCurrent(run))
        co_return evidence;
    BuildSessionPort &session = *validation->session();
    session.setBuilding(false);

    if (result.ok) {
        session.markSucceeded();
        m_ports.chat.observeBuildStatus(u"success"_s, std::nullopt, {}, 0, 0);
        m_ports.chat.appendAssistantLine(u"✓ Local heals cleared the project — no cloud repair needed."_s);
        m_ports.followUps.refreshSelectedIssues();
        evidence.cleared = true;
    } else if (!result.errors.isEmpty()) {
        session.setErrors(result.errors);
        evidence.errors = result.errors;
        evidence.logs = result.logs;
        evidence.failed = true;
    }
    co_return evidence;
}

QCoro::Task<> RepairActions::runLoop(Run run, Evidence evidence)
{
    const QPointer<RepairActions> self(this);
    // This run's own stop switch: raised by a Stop all and kept raised when the run goes stale or
    // its owner goes, so that a later Fix lowering the app-wide switch does not revive it.
    AgentCancelGate stopSwitch;
    const auto raise = [&stopSwitch] {
        if (!stopSwitch.isCancelled())
            stopSwitch.requestCancel();
    };
    if (m_gate.isCancelled())
        raise();
    connect(&m_gate, &AgentCancelGate::changed, &stopSwitch, [&gate = m_gate, raise] {
        if (gate.isCancelled())
            raise();
    });
    connect(&m_state, &WorkspaceState::fixVerifyRunningChanged, &stopSwitch, [&state = m_state, raise] {
        if (!state.fixVerifyRunning())
            raise();
    });
    connect(this, &QObject::destroyed, &stopSwitch, raise);
    // A newer run took the session: the repair is no longer the one it shows.
    connect(&m_runActions, &RunActions::sessionRunChanged, &stopSwitch, [this, run, raise] {
        if (!m_movingSession && !isCurrent(run))
            raise();
    });

    QList<EditorIssue> editorErrors;
    for (const EditorIssue &issue : m_state.editorIssues()) {
        if (issue.severity == EditorIssue::error && editorErrors.size() < kEditorErrors)
            editorErrors.append(issue);
    }
    FixVerifyLoop::Agents agents{
        .fixIssue =
            [self, run](int index, int total, FrameworkIssue issue, QList<FrameworkIssue> remaining, QStringList logs) {
                return fixStep(self, run, index, total, std::move(issue), std::move(remaining), std::move(logs));
            },
        .validate = [self,
                     run](std::optional<IssueCategory> lastCategory) { return validateStep(self, run, lastCategory); },
        .onProgress =
            [self, run](const QString &message) {
                if (self)
                    self->progress(run, message);
            },
        .projectRoot = m_ports.files.localRoot(),
    };
    const FixVerifyLoop::Evidence of =
        evidence.failed ? FixVerifyLoop::Evidence::FailedRun : FixVerifyLoop::Evidence::AnyRun;
    // Named before the co_await.
    QCoro::Task<FixVerifyLoop::Outcome> loop =
        m_agents.runLoop(kMaxCycles, run.kind, std::move(evidence.errors), std::move(evidence.logs),
                         std::move(editorErrors), std::move(agents), stopSwitch, of);
    const FixVerifyLoop::Outcome outcome = co_await std::move(loop);
    if (!self || !isCurrent(run))
        co_return;
    co_await m_ports.files.backupToCloud();
    if (!self || !isCurrent(run))
        co_return;
    report(run.kind, outcome);
}

void RepairActions::report(FrameworkKind kind, const FixVerifyLoop::Outcome &outcome)
{
    m_ports.followUps.refreshIssues();
    m_ports.chat.appendAssistantLine(outcome.summary);
    if (outcome.ok)
        m_ports.chat.pushActivity(u"Agents complete — "_s + label(kind) + u" clean"_s, u"build"_s);
    else
        m_ports.chat.pushActivity(u"Agents finished with remaining issues"_s, u"fix"_s);
    m_state.layout().setBottomTab(outcome.ok ? BottomTab::Output : BottomTab::Issues);
    // Only a check that ran and passed is a success; a clean outcome with nothing checked is not.
    if (outcome.ok && outcome.checked)
        m_ports.buildSession.markSucceeded();
}

void RepairActions::close(const Run &run)
{
    if (run.generation != m_generation)
        return;
    // Its busy marks end with it; the latch is set only while the session is still its own, as
    // a newer run's failure must not find it set.
    const bool shown = isCurrent(run);
    m_state.setFixVerifyRunning(false);
    m_ports.buildSession.setFixing(false);
    if (shown)
        m_state.setRepairSettled(true);
}

QCoro::Task<bool> RepairActions::fixStep(QPointer<RepairActions> self, Run run, int index, int total,
                                         FrameworkIssue issue, QList<FrameworkIssue> remaining, QStringList logs)
{
    // A project the service lost since the repair began asks it for no more code.
    if (!self || !self->isCurrent(run) || !self->m_ports.files.readOnlyReason().isEmpty())
        co_return false;
    self->m_stepPassed.reset();
    self->m_ports.chat.observeBuildStatus(u"fixing"_s, std::nullopt, {issue.display()}, index + 1, total);
    self->m_ports.buildSession.appendTimeline(u"fix"_s, rawValue(run.kind),
                                              u"FixAgent %1/%2 ["_s.arg(index + 1).arg(total) + label(issue.category)
                                                  + u"]: "_s + Text::leftGraphemes(issue.message, kTimelineMessage));
    ChatCallbacks callbacks{
        .onFileUpdated = [self](QString path,
                                QString content) { return openAgentFile(self, std::move(path), std::move(content)); },
        .onFilesChanged = [self] { return reloadChangedFiles(self); },
    };
    // Named before the co_await.
    QCoro::Task<bool> fix = self->m_agents.fixIssue(std::move(issue), index, total, std::move(remaining),
                                                    std::move(logs), std::move(callbacks));
    co_return co_await std::move(fix);
}

QCoro::Task<FrameworkValidator::Result> RepairActions::validateStep(QPointer<RepairActions> self, Run run,
                                                                    std::optional<IssueCategory> lastCategory)
{
    const FrameworkValidator::Result stale{.ok = false, .errors = {}, .logs = {}, .framework = run.kind};
    if (!self || !self->isCurrent(run))
        co_return stale;
    co_await self->m_ports.files.ensureLocalReady();
    if (!self || !self->isCurrent(run))
        co_return stale;
    ChatPort &chat = self->m_ports.chat;
    // The validation is a run of its own: the job of the run that failed no longer feeds the
    // session, a device job the validation starts does.
    const QString jobBefore = self->m_ports.devices.jobId();
    const QPointer<RunControl> validation = self->beginValidation();
    const RunEnd end(validation);
    BuildSessionPort *const shown = validation->session();
    shown->setBuilding(true);
    shown->setStatus(u"verifying"_s);
    chat.observeBuildStatus(u"running"_s, std::nullopt, {}, 0, 0);
    // Named before the co_await.
    QCoro::Task<FrameworkValidator::Result> check = self->checkStep(run, lastCategory, validation);
    const FrameworkValidator::Result result = co_await std::move(check);
    if (!self || !validation || !self->isCurrent(run))
        co_return result;

    BuildSessionPort &session = *validation->session();
    session.setBuilding(false);
    session.setErrors(result.errors);
    if (run.kind != FrameworkKind::NextJs)
        self->followValidationJob(*validation, jobBefore);
    if (result.ok) {
        session.markSucceeded();
        // The step that failed passes now (the page of its server answers): its run's job has
        // succeeded after all, and its errors are no one's issues any more.
        DevicesPort &devices = self->m_ports.devices;
        if (run.step && !run.failedRun.isEmpty() && devices.jobId() == run.failedRun) {
            devices.setJobErrors({});
            devices.finishJob(u"success"_s);
        }
    } else {
        session.markFailed(result.errors.isEmpty() ? label(run.kind) + u" validate failed"_s : result.errors.first());
    }
    chat.observeBuildStatus(result.ok ? u"success"_s : u"failed"_s, lastLines(result.logs, kValidationTail).join(u'\n'),
                            result.errors, 0, 0);
    self->m_ports.followUps.refreshSelectedIssues();
    co_return result;
}

bool RepairActions::waitsForPlan()
{
    if (!m_ports.chat.awaitsPlanApproval())
        return false;
    m_ports.chat.pushActivity(u"No repair while a plan awaits approval"_s, u"error"_s);
    m_ports.chat.appendAssistantLine(u"Nothing was repaired: a plan awaits your approval, and no repair asks the "
                                     "agents for code before it is approved. Approve the plan, then press Fix."_s);
    return true;
}

bool RepairActions::refusesReadOnly()
{
    const QString readOnly = m_ports.files.readOnlyReason();
    if (readOnly.isEmpty())
        return false;
    m_ports.chat.pushActivity(u"No repair: the service no longer has this project"_s, u"error"_s);
    m_ports.chat.appendAssistantLine(RepairRules::refusedLine(readOnly));
    return true;
}

bool RepairActions::waitsForChatBuild()
{
    if (!m_state.chatBuildRunning())
        return false;
    m_ports.chat.pushActivity(u"No repair while the chat's build runs"_s, u"error"_s);
    m_ports.chat.appendAssistantLine(u"Nothing was repaired: the chat's build is still running in this project's "
                                     "folder, and a repair beside it would build the same folder. Press Fix once the "
                                     "build has ended."_s);
    return true;
}

QCoro::Task<FrameworkValidator::Result> RepairActions::checkStep(Run run, std::optional<IssueCategory> category,
                                                                 QPointer<RunControl> validation)
{
    const QPointer<RepairActions> self(this);
    // The loop's full check after a passing one, with no fix between: the step already passed.
    if (run.step && !category && m_stepPassed)
        co_return *m_stepPassed;
    const bool devServer = run.step == RunStep::DevServer && run.kind == FrameworkKind::NextJs;
    if (devServer)
        sendLine(validationLog(validation), u"[agent:validate] "_s + label(run.kind)
                                                + u" · the dev server and its page, as the run that failed"_s);
    // The build or Run pipeline that failed runs again whole: no other check stands for it. Named
    // before the co_await.
    QCoro::Task<FrameworkValidator::Result> check =
        devServer ? m_runActions.devServers().checkAgain(validation->id(), validationLog(validation))
                  : m_agents.validate(run.kind, run.step ? std::optional<IssueCategory>() : category,
                                      validationLog(validation));
    const FrameworkValidator::Result result = co_await std::move(check);
    if (self && run.step && result.ok)
        m_stepPassed = result;
    co_return result;
}

LineHandler RepairActions::validationLog(QPointer<RunControl> validation)
{
    return [self = QPointer(this), validation](const QString &line) {
        // Once stopped, or once a newer run took the session, its lines land nowhere.
        if (self && validation && !validation->isStopped() && validation->session())
            self->m_runActions.showToolOutput(validation->id(), line);
    };
}

void RepairActions::progress(const Run &run, const QString &message)
{
    if (!isCurrent(run))
        return;
    m_ports.chat.pushActivity(message, u"fix"_s);
    m_ports.terminal.append(u"[agent] "_s + message.section(u'\n', 0, 0));
    m_ports.buildSession.appendTimeline(u"fix"_s, rawValue(run.kind), message);
}

QCoro::Task<> RepairActions::reloadChangedFiles(QPointer<RepairActions> self)
{
    if (!self)
        co_return;
    co_await self->m_ports.files.reloadFromLocal(false);
    if (self)
        self->m_ports.followUps.syncEditorFromSelection();
}

QCoro::Task<> RepairActions::openAgentFile(QPointer<RepairActions> self, QString path, QString content)
{
    if (self)
        co_await self->m_ports.followUps.openAIFile(std::move(path), std::move(content));
}

QCoro::Task<> RepairActions::runProjectHealthChecks(QPointer<RunControl> run)
{
    const QPointer<RepairActions> self(this);
    const std::optional<QString> nodeRoot = m_ports.files.nodeProjectRoot();
    // The checks belong to the run that succeeded: once it is stopped or a newer run took the
    // session, neither their lines nor their report land.
    LineHandler onLog = [self, run](const QString &line) {
        if (self && run && run->goesOn())
            self->m_ports.terminal.append(line);
    };
    // Named before the co_await.
    QCoro::Task<ProjectHealthAgent::Report> check = m_agents.checkHealth(nodeRoot, std::move(onLog));
    const ProjectHealthAgent::Report report = co_await std::move(check);
    if (!self || !run || !run->goesOn())
        co_return;
    ChatPort &chat = m_ports.chat;
    if (report.issues.isEmpty()) {
        chat.pushActivity(u"Health: DB/API checks clean"_s, u"build"_s);
        co_return;
    }
    m_state.layout().setBottomTab(BottomTab::Issues);
    chat.pushActivity(u"Health: %1 DB/API issue(s)"_s.arg(report.issues.size()), u"fix"_s);
    chat.appendAssistantLine(healthMessage(report.issues));

    const QStringList repairable = repairableFindings(report.issues);
    if (repairable.isEmpty() || m_state.fixVerifyRunning() || m_state.repairSettled())
        co_return;
    // As error lines, so that classification keeps them.
    QStringList errors;
    for (const QString &finding : repairable)
        errors.append(u"error: "_s + finding);
    m_ports.buildSession.setErrors(errors);
    co_await runFixVerifyLoop(nodeRoot ? u"next"_s : u"flutter"_s);
}

} // namespace qel
