#pragma once

#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/repair/EditorIssue.h"

#include <QList>
#include <QObject>
#include <QString>

namespace qel {

// What the window of one open project keeps besides its stores: the layout, the sheets, the
// editor's text and issues, and the latches of the run and repair actions. It starts at the
// initial values of a new window, lives as long as the project is open and is never saved.
// Views read and assign it; the orchestrator's actions do too. Main thread only.
class WorkspaceState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceState)

public:
    // projectFramework: the project's framework as the service names it (may be empty).
    explicit WorkspaceState(const QString &projectFramework, QObject *parent = nullptr);

    WorkspaceLayout &layout() const { return *m_layout; }
    WorkspaceSheets &sheets() const { return *m_sheets; }

    // The project's framework; "flutter" when the service names none. Blanks pass unchanged.
    const QString &framework() const { return m_framework; }
    static QString frameworkOf(const QString &projectFramework);

    // The code editor's text: a copy of the selected file's content while it is edited.
    const QString &editorText() const { return m_editorText; }
    void setEditorText(const QString &text);
    // The issues of the last scan.
    const QList<EditorIssue> &editorIssues() const { return m_editorIssues; }
    void setEditorIssues(const QList<EditorIssue> &issues);
    // A whole-project scan is under way; editorIssues holds the previous result until it ends.
    bool issuesScanning() const { return m_issuesScanning; }
    void setIssuesScanning(bool scanning);
    // What the last scan the user asked for found, with its time; empty before the first.
    const QString &scanSummary() const { return m_scanSummary; }
    void setScanSummary(const QString &summary);

    // A repair loop runs; one of the flags that make the pipeline busy.
    bool fixVerifyRunning() const { return m_fixVerifyRunning; }
    void setFixVerifyRunning(bool running);
    // A Run was asked for and has not returned yet: Run stays disabled meanwhile, so one press
    // starts one run.
    bool runPending() const { return m_runPending; }
    void setRunPending(bool pending);
    // A build (or repair) the chat asked for runs: no other repair starts beside it, as it would
    // build the same folder. Each begin is ended once.
    bool chatBuildRunning() const { return m_chatBuilds > 0; }
    void beginChatBuild();
    void endChatBuild();
    // The last local build of this window succeeded.
    bool lastLocalBuildOk() const { return m_lastLocalBuildOk; }
    void setLastLocalBuildOk(bool ok);

    // Bookkeeping of the orchestration's open sequence and poll loop; no view shows it.
    // A pending first prompt was handed to the chat in this window; never goes back to false.
    bool didBootstrap() const { return m_didBootstrap; }
    void setDidBootstrap(bool done) { m_didBootstrap = done; }
    // The device job status the poll loop last reported, and the log lines it already echoed.
    const QString &lastObservedJobStatus() const { return m_lastObservedJobStatus; }
    void setLastObservedJobStatus(const QString &status) { m_lastObservedJobStatus = status; }
    qsizetype lastObservedLogCount() const { return m_lastObservedLogCount; }
    void setLastObservedLogCount(qsizetype count) { m_lastObservedLogCount = count; }
    // The job whose failure already started an automatic repair.
    const QString &lastFixVerifyJobId() const { return m_lastFixVerifyJobId; }
    void setLastFixVerifyJobId(const QString &jobId) { m_lastFixVerifyJobId = jobId; }
    // Stops automatic repairs until the user starts a run or a fix again.
    bool repairSettled() const { return m_repairSettled; }
    void setRepairSettled(bool settled) { m_repairSettled = settled; }
    // The chat has said that the files, not the label, decide the project's stack.
    bool stackNoticeGiven() const { return m_stackNoticeGiven; }
    void setStackNoticeGiven(bool given) { m_stackNoticeGiven = given; }

Q_SIGNALS:
    void editorTextChanged();
    void editorIssuesChanged();
    void issuesScanningChanged();
    void scanSummaryChanged();
    void fixVerifyRunningChanged();
    void lastLocalBuildOkChanged();
    void runPendingChanged();
    void chatBuildRunningChanged();

private:
    WorkspaceLayout *const m_layout;
    WorkspaceSheets *const m_sheets;
    const QString m_framework;
    QString m_editorText;
    QList<EditorIssue> m_editorIssues;
    bool m_issuesScanning = false;
    QString m_scanSummary;
    bool m_fixVerifyRunning = false;
    bool m_lastLocalBuildOk = false;
    bool m_runPending = false;
    int m_chatBuilds = 0;
    bool m_didBootstrap = false;
    QString m_lastObservedJobStatus;
    qsizetype m_lastObservedLogCount = 0;
    QString m_lastFixVerifyJobId;
    bool m_repairSettled = false;
    bool m_stackNoticeGiven = false;
};

} // namespace qel
