#pragma once

#include "workspace/repair/EditorIssue.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>

namespace qel {

class RunControl;

// The workspace's other actions that a run or a poll turn hands over to: the issue refresh, the
// repairs, the health checks, the deploy offer and the editor's view of the agents' files.
class FollowUpActions
{
public:
    virtual ~FollowUpActions() = default;

    // A whole-project issue refresh; the window shows its result when it is done.
    virtual void refreshIssues() = 0;
    // The selected file's issues at once (the whole project when none is selected).
    virtual void refreshSelectedIssues() = 0;
    // The same, awaited: the issues it found.
    virtual QCoro::Task<QList<EditorIssue>> scanIssues() = 0;
    virtual QCoro::Task<> fixDiscoveredIssues() = 0;
    virtual QCoro::Task<> runFixVerifyLoop(QString source) = 0;
    // After the run's success; its report lands only while the run goes on.
    virtual QCoro::Task<> runProjectHealthChecks(QPointer<RunControl> run) = 0;
    virtual void offerDeployAfterSuccess(const QString &frameworkLabel) = 0;
    // The editor takes the selected file's text again; the issues are refreshed.
    virtual void syncEditorFromSelection() = 0;
    // A file the agents wrote: stored, selected and shown.
    virtual QCoro::Task<> openAIFile(QString path, QString content) = 0;
};

} // namespace qel
