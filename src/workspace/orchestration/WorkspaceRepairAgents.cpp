/*
 * Runs the repair agents for one workspace: each call of the port goes on to an agent function,
 * with the workspace's files, chat or validator filled in where the agent needs them. Heals and
 * single fixes narrate through a chat object made for that call, while the health check takes the
 * gate as its stop switch.
 */
#include "workspace/orchestration/WorkspaceRepairAgents.h"

#include "agents/ChatStoreRepairChat.h"
#include "agents/FixAgent.h"
#include "agents/ValidateAgent.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"

namespace qel {

// Keeps references only, so the workspace and the gate must outlive this object.
WorkspaceRepairAgents::WorkspaceRepairAgents(Workspace &workspace, AgentCancelGate &gate)
    : m_workspace(workspace), m_gate(gate)
{
}

// The chat's narration lives in this frame, as long as the repair that uses it.
QCoro::Task<bool> WorkspaceRepairAgents::applyLocalFlutterHeals(std::function<QCoro::Task<>()> onFilesChanged)
{
    ChatStoreRepairChat chat(m_workspace.chat());
    // Named before the co_await.
    QCoro::Task<bool> heal = FixAgent::applyAllLocalFlutterHeals(m_workspace.files(), chat, std::move(onFilesChanged),
                                                                 FixAgent::runnerRepairs());
    co_return co_await std::move(heal);
}

QCoro::Task<bool> WorkspaceRepairAgents::fixIssue(FrameworkIssue issue, int index, int total,
                                                  QList<FrameworkIssue> remaining, QStringList logs,
                                                  ChatCallbacks callbacks)
{
    // This is why the method awaits the fix and does not simply return its task: returning would
    // destroy the narration while the fix still uses it.
    ChatStoreRepairChat chat(m_workspace.chat());
    // Named before the co_await.
    QCoro::Task<bool> fix =
        FixAgent::fix(std::move(issue), index, total, std::move(remaining), chat, m_workspace.files(), std::move(logs),
                      std::move(callbacks), FixAgent::runnerRepairs());
    co_return co_await std::move(fix);
}

QCoro::Task<FrameworkValidator::Result>
WorkspaceRepairAgents::validate(FrameworkKind kind, std::optional<IssueCategory> lastCategory, LineHandler onLog)
{
    // No local object is lent to the agent here, so its task can be returned directly.
    return ValidateAgent::run(kind, lastCategory, false, m_workspace.validator(), std::move(onLog));
}

QCoro::Task<FixVerifyLoop::Outcome>
WorkspaceRepairAgents::runLoop(int maxCycles, FrameworkKind kind, QStringList errors, QStringList logs,
                               QList<EditorIssue> editorIssues, FixVerifyLoop::Agents agents,
                               const AgentCancelGate &stopSwitch, FixVerifyLoop::Evidence evidence)
{
    // The stop switch is the caller's, not m_gate, and it is passed on by reference: it has to
    // live until the loop ends.
    return FixVerifyLoop::runWithAgents(maxCycles, kind, std::move(errors), std::move(logs), std::move(editorIssues),
                                        std::move(agents), stopSwitch, evidence);
}

QCoro::Task<ProjectHealthAgent::Report> WorkspaceRepairAgents::checkHealth(std::optional<QString> nodeRoot,
                                                                           LineHandler onLog)
{
    ProjectHealthAgent::Settings settings = ProjectHealthAgent::standardSettings();
    // The standard settings stay as they are except for this pointer, which lets the gate stop a
    // check under way.
    settings.stopSwitch = &m_gate;
    return ProjectHealthAgent::run(m_workspace.files().files(), std::move(nodeRoot), std::move(onLog),
                                   std::move(settings));
}

} // namespace qel
