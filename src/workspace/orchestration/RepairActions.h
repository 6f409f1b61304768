#pragma once

#include "agents/FixVerifyLoop.h"
#include "common/LineHandler.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/orchestration/RunStep.h"
#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/repair/IssueCategory.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

class AgentCancelGate;
class RepairAgentsPort;
class RunActions;
class RunControl;
class WorkspaceState;

// The workspace's repairs: the one repair entry (local Flutter repairs first, then the bounded
// fix-and-verify loop, narrated in the build session, the chat and the terminal), the Fix buttons'
// two ways into it, and the health checks after a successful run, which hand API and schema
// findings to it. Each repair run has a generation and takes over the build session where it
// finds it (each validation is a run of its own, a RunControl its step ends, whose lines and
// verdict reach the session only while it shows it): a repair that a Stop all took its flag from,
// that a newer repair replaced or whose session a newer run took stops at its next check and
// touches no shared state as it winds down, but its own busy marks, which it always ends. Main
// thread only.
class RepairActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RepairActions)

public:
    // The loop's budget of fix-and-validate cycles.
    static constexpr int kMaxCycles = 4;
    // Editor errors handed to the loop, validation log lines the chat hears.
    static constexpr qsizetype kEditorErrors = 24;
    static constexpr qsizetype kValidationTail = 30;

    RepairActions(RunPorts ports, RepairAgentsPort &agents, WorkspaceState &state, AgentCancelGate &gate,
                  RunActions &runActions, QObject *parent = nullptr);

    // Nothing at all while a repair runs or the chat is busy; otherwise a whole repair run whose
    // end always clears its flags (while it is current) and sets the repair latch. source: the kind
    // of build that failed, as a detection hint. A failure caused outside the code (a missing
    // tool) is said as such and repaired by nothing. A Next.js project with no failure to go on is
    // type-checked first.
    QCoro::Task<> runFixVerifyLoop(QString source);
    // The Fix buttons: from the build's errors and logs, and from the editor's issues.
    QCoro::Task<> fixFromLogs();
    QCoro::Task<> fixDiscoveredIssues();
    // The checks after the run's success: their lines and report land only while the run goes on
    // (not after a Stop all, nor once a newer run took the session).
    QCoro::Task<> runProjectHealthChecks(QPointer<RunControl> run);

    // A repair the user asked for: automatic repairs may follow again, and agent work that a Stop
    // all ended may begin anew.
    void beginUserRepair();
    // A plan awaits approval: no repair asks the agents for code before it is approved, and the
    // chat says so. False when no plan waits.
    bool waitsForPlan();
    // A build the chat asked for runs: a repair beside it would build the same folder, so the
    // user's repair is not started, and the chat says so. False when none runs.
    bool waitsForChatBuild();
    // The service no longer has the project: no repair asks it for code, and the chat says so.
    // False while it has the project.
    bool refusesReadOnly();

    // The health findings a repair can address: API route failures and the Prisma schema.
    static QStringList repairableFindings(const QStringList &findings);

Q_SIGNALS:
    // A repair was asked for, from whatever caller, before its guards are tested.
    void repairRequested();

private:
    struct Run {
        quint64 generation = 0;
        FrameworkKind kind = FrameworkKind::Flutter;
        // The step of the run whose failure this repairs: every check runs it again.
        std::optional<RunStep> step;
        // That run, while it is known.
        QString failedRun;
    };
    // What the loop is handed; failed: the lines are a failed run's; cleared: the local heals
    // left nothing to repair.
    struct Evidence {
        QStringList errors;
        QStringList logs;
        bool failed = false;
        bool cleared = false;
    };

    // Its generation, and the session still shows the repair.
    bool isCurrent(const Run &run) const;
    // A validation of the current repair begins: a run of its own that the session shows, which
    // the caller ends (RunEnd); then the session follows the device job it started, if any.
    RunControl *beginValidation();
    void followValidationJob(RunControl &validation, const QString &jobBefore);
    // The Fix buttons' repair, of the kind detection picks without a hint.
    QCoro::Task<> repairDetectedKind();
    Evidence initialEvidence(FrameworkKind kind) const;
    // The failure lies outside the code (a missing tool): said once, no heal and no fix; the run
    // closes. False when the evidence names no such cause.
    bool endsOutsideTheCode(const Run &run, const Evidence &evidence);
    QCoro::Task<Evidence> healLocally(Run run, Evidence evidence);
    QCoro::Task<> runLoop(Run run, Evidence evidence);
    // The check after a fix of that category: the step that failed when the repair knows it (the
    // development server asked for its page, the build, the Run pipeline), else the validation the
    // category prefers.
    QCoro::Task<FrameworkValidator::Result> checkStep(Run run, std::optional<IssueCategory> category,
                                                      QPointer<RunControl> validation);
    void report(FrameworkKind kind, const FixVerifyLoop::Outcome &outcome);
    // The closing steps; a run that is no longer current leaves everything as it is.
    void close(const Run &run);
    // The validation's lines: to the terminal and the session while the session shows it and no
    // Stop came.
    LineHandler validationLog(QPointer<RunControl> validation);
    void progress(const Run &run, const QString &message);
    void showChatWithIssues();

    // The loop's steps. Plain coroutines: the loop calls them through lambdas that must not be
    // coroutines themselves.
    static QCoro::Task<bool> fixStep(QPointer<RepairActions> self, Run run, int index, int total, FrameworkIssue issue,
                                     QList<FrameworkIssue> remaining, QStringList logs);
    static QCoro::Task<FrameworkValidator::Result> validateStep(QPointer<RepairActions> self, Run run,
                                                                std::optional<IssueCategory> lastCategory);
    static QCoro::Task<> reloadChangedFiles(QPointer<RepairActions> self);
    static QCoro::Task<> openAgentFile(QPointer<RepairActions> self, QString path, QString content);

    const RunPorts m_ports;
    RepairAgentsPort &m_agents;
    WorkspaceState &m_state;
    AgentCancelGate &m_gate;
    RunActions &m_runActions;
    quint64 m_generation = 0;
    // The check of the step that failed, when it passed and nothing was fixed since.
    std::optional<FrameworkValidator::Result> m_stepPassed;
    // The run the session shows for the current repair, and whether the repair is moving it.
    QString m_shownRun;
    bool m_movingSession = false;
};

} // namespace qel
