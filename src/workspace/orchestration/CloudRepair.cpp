#include "workspace/orchestration/CloudRepair.h"

#include "agents/AgentCancelGate.h"
#include "agents/ValidateAgent.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/UploadHold.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/CloudRepairRequest.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/TerminalPort.h"
#include "workspace/orchestration/WorkspaceState.h"

using namespace Qt::StringLiterals;

namespace qel {

CloudRepair::CloudRepair(RunPorts ports, WorkspaceState &state, RunActions &runs, APIClient &api, QString projectId,
                         FrameworkValidator &validator, AgentCancelGate &gate, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_state(state), m_runs(runs), m_api(api),
      m_projectId(std::move(projectId)), m_validator(validator), m_gate(gate)
{
}

CloudRepair::~CloudRepair() = default;

bool CloudRepair::goesOn(const RequestGuard &guard, const QPointer<RunControl> &run)
{
    return guard.isCurrent() && run && run->goesOn();
}

QCoro::Task<> CloudRepair::run(QString stack)
{
    // The service no longer has the project: it repairs nothing, nor is its copy pulled.
    if (const QString readOnly = m_ports.files.readOnlyReason(); !readOnly.isEmpty()) {
        m_ports.chat.appendAssistantLine(RepairRules::refusedLine(readOnly));
        co_return;
    }
    const RequestGuard guard(this, m_generation);
    // A run of its own: the session no longer mirrors the build before it.
    const QPointer<RunControl> run = m_runs.beginRun(m_gate.beginWork(), stack);
    const RunEnd end(run);
    m_ports.terminal.append(CloudRepairRequest::startLine(stack));
    m_ports.chat.appendActivityLine(CloudRepairRequest::analyzingLine(stack));
    const FrameworkKind kind = m_ports.files.detect(m_state.framework(), stack);

    // No repair asks the service for code while a plan awaits approval: the local check still runs.
    if (m_ports.chat.awaitsPlanApproval()) {
        m_ports.terminal.append(
            u"[repair] A plan awaits approval — no code is asked of the cloud before it is approved."_s);
    } else {
        const bool repaired = co_await repairInCloud(stack, guard, run);
        if (!goesOn(guard, run))
            co_return;
        if (!repaired)
            m_ports.terminal.append(CloudRepairRequest::unavailableLine);
    }
    // Earlier repairs must not keep this one's loop, or the automatic ones after it, from starting.
    m_state.setRepairSettled(false);
    co_await validateAndHandOver(kind, guard, run);
}

QCoro::Task<bool> CloudRepair::repairInCloud(QString stack, RequestGuard guard, QPointer<RunControl> run)
{
    // The pull replaces the working copy with the service's: first the service gets every local
    // edit, and the edits made from here on outlive the pull.
    const quint64 editMark = m_ports.files.editMark();
    // Until the pull, a save or an autosave would send a list without the service's repair and
    // undo it there: they wait, and go out after the pull with what it kept.
    const std::unique_ptr<UploadHold> uploads = m_ports.files.holdUploads();
    // A request given up on that the service may still take would land over the repair: its
    // backup would not be confirmed, nor the repair's pull what the service keeps.
    const CancelTokenPtr cancel = m_request.renew();
    QCoro::Task<bool> settling = ServiceFilesQueue::settled(m_ports.files.serviceQueue(), cancel);
    const bool settled = co_await std::move(settling);
    if (!settled || !goesOn(guard, run))
        co_return false;
    const bool backedUp = co_await m_ports.files.backupToCloud();
    if (!backedUp || !goesOn(guard, run))
        co_return false;

    // Named before the co_await. The error itself is never shown: the local agents take over.
    // The repair changes the service's copy: in its turn, after any backup still on its way.
    ServiceCall call{.path = ServicePaths::workspaceRepair,
                     .method = u"POST"_s,
                     .body = CloudRepairRequest::body(m_projectId, stack),
                     .cancel = cancel};
    const ServiceResult<QJsonObject> reply = co_await ServiceFilesQueue::request(
        m_ports.files.serviceQueue(), m_api, std::move(call), ServiceFilesQueue::Change::Repair);
    if (!reply || !goesOn(guard, run))
        co_return false;

    co_await m_ports.files.pullFromCloud(editMark);
    if (!goesOn(guard, run))
        co_return false;
    if (uploads)
        co_await uploads->end();
    m_ports.followUps.syncEditorFromSelection();
    record(*reply);
    co_return true;
}

void CloudRepair::record(const QJsonObject &reply)
{
    const CloudRepairRequest::Reply read = CloudRepairRequest::Reply::read(reply);
    if (!read.changedPaths.isEmpty())
        m_ports.chat.appendActivityLine(CloudRepairRequest::updatedLine(read.changedPaths.size()));
    m_ports.buildSession.ingestAiFix(CloudRepairRequest::appliedPhase, read.changedPaths, read.remainingIssues);
    if (!read.explanation.isEmpty())
        m_ports.terminal.append(CloudRepairRequest::explanationLine(read.explanation));
}

QCoro::Task<> CloudRepair::validateAndHandOver(FrameworkKind kind, RequestGuard guard, QPointer<RunControl> run)
{
    // The build's whole output goes to the terminal, and to the session while it shows this run,
    // as the toolchain printed it.
    LineHandler onLog = [self = QPointer(this), id = run ? run->id() : QString()](const QString &line) {
        if (self)
            self->m_runs.showToolOutput(id, line);
    };
    QCoro::Task<FrameworkValidator::Result> validation =
        ValidateAgent::run(kind, std::nullopt, true, m_validator, std::move(onLog));
    const FrameworkValidator::Result result = co_await std::move(validation);
    if (!goesOn(guard, run))
        co_return;
    BuildSessionPort &session = *run->session();
    session.setErrors(result.errors);
    if (result.ok) {
        session.markSucceeded();
        m_ports.chat.appendAssistantLine(CloudRepairRequest::cleanReport(kind, result.mode));
        m_state.layout().setBottomTab(BottomTab::Output);
        co_return;
    }
    // The check ended: the session says so, whether or not a repair follows (none does for a tool
    // this computer lacks).
    session.markFailed(result.errors.isEmpty() ? label(kind) + u" validate failed"_s
                                               : RunActions::failureReason(result.errors));
    // Its evidence is the session's errors just set.
    co_await m_runs.repairFailure(run->id(), rawValue(kind));
}

} // namespace qel
