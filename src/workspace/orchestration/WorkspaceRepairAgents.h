#pragma once

#include "workspace/orchestration/RepairAgentsPort.h"

namespace qel {

class Workspace;

// The repair agents over an open project's stores, its validator and the agent stop switch.
// Lives no longer than the workspace; each repair it starts holds its own narration of the chat,
// so a repair that outlives it (its window closed) narrates nothing and touches nothing of it.
class WorkspaceRepairAgents final : public RepairAgentsPort
{
public:
    WorkspaceRepairAgents(Workspace &workspace, AgentCancelGate &gate);

    QCoro::Task<bool> applyLocalFlutterHeals(std::function<QCoro::Task<>()> onFilesChanged) override;
    QCoro::Task<bool> fixIssue(FrameworkIssue issue, int index, int total, QList<FrameworkIssue> remaining,
                               QStringList logs, ChatCallbacks callbacks) override;
    QCoro::Task<FrameworkValidator::Result> validate(FrameworkKind kind, std::optional<IssueCategory> lastCategory,
                                                     LineHandler onLog) override;
    QCoro::Task<FixVerifyLoop::Outcome> runLoop(int maxCycles, FrameworkKind kind, QStringList errors, QStringList logs,
                                                QList<EditorIssue> editorIssues, FixVerifyLoop::Agents agents,
                                                const AgentCancelGate &stopSwitch,
                                                FixVerifyLoop::Evidence evidence) override;
    QCoro::Task<ProjectHealthAgent::Report> checkHealth(std::optional<QString> nodeRoot, LineHandler onLog) override;

private:
    Workspace &m_workspace;
    AgentCancelGate &m_gate;
};

} // namespace qel
