#pragma once

#include "agents/FixVerifyLoop.h"
#include "agents/ProjectHealthAgent.h"
#include "common/LineHandler.h"
#include "workspace/chat/ChatCallbacks.h"
#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/repair/IssueCategory.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qel {

class AgentCancelGate;

// What the repair actions use of the repair agents over the open project: the local Flutter
// repairs, the one-issue repair, the validation, the fix-and-verify loop and the health check.
class RepairAgentsPort
{
public:
    virtual ~RepairAgentsPort() = default;

    // Every local Flutter repair in one pass; true when files changed (onFilesChanged ran).
    virtual QCoro::Task<bool> applyLocalFlutterHeals(std::function<QCoro::Task<>()> onFilesChanged) = 0;
    // One issue repaired; true when the project's files changed.
    virtual QCoro::Task<bool> fixIssue(FrameworkIssue issue, int index, int total, QList<FrameworkIssue> remaining,
                                       QStringList logs, ChatCallbacks callbacks) = 0;
    // A validation chosen by the category of the last fix (a full build for none), never forced.
    virtual QCoro::Task<FrameworkValidator::Result>
    validate(FrameworkKind kind, std::optional<IssueCategory> lastCategory, LineHandler onLog) = 0;
    // The fix-and-verify loop with the caller's steps; it stops once the switch is raised. The
    // switch must outlive the task.
    virtual QCoro::Task<FixVerifyLoop::Outcome> runLoop(int maxCycles, FrameworkKind kind, QStringList errors,
                                                        QStringList logs, QList<EditorIssue> editorIssues,
                                                        FixVerifyLoop::Agents agents, const AgentCancelGate &stopSwitch,
                                                        FixVerifyLoop::Evidence evidence) = 0;
    // The database checks and, with a Node root, the probes of the local server's API routes.
    virtual QCoro::Task<ProjectHealthAgent::Report> checkHealth(std::optional<QString> nodeRoot, LineHandler onLog) = 0;
};

} // namespace qel
