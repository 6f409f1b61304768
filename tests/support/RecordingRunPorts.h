#pragma once

#include "workspace/files/UploadHold.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/EnvironmentPort.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/LiveRunPort.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/RepairAgentsPort.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/orchestration/TerminalPort.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qel::test {

// Every call the run actions make to their neighbours, in order, as "port.call(arguments)".
// Terminal lines and chat activity are recorded there too, so a test can check the order of a
// whole action.
using CallLog = QStringList;

class RecordingFiles final : public ProjectFilesPort
{
public:
    explicit RecordingFiles(CallLog &log) : m_log(log) {}

    QCoro::Task<> ensureLocalReady() override;
    QString localRoot() const override { return root; }
    QString localPathLabel() const override { return pathLabel; }
    int fileCount() const override { return files; }
    std::optional<QString> nodeProjectRoot() const override { return nodeRoot; }
    QList<FrameworkKind> detectAll(const QString &projectFramework) const override;
    FrameworkKind detect(const QString &projectFramework, const std::optional<QString> &preferSource) const override;
    QCoro::Task<bool> backupToCloud() override;
    std::unique_ptr<UploadHold> holdUploads() override { return nullptr; }
    std::shared_ptr<ServiceFilesQueue> serviceQueue() const override { return nullptr; }
    quint64 editMark() const override { return 0; }
    QCoro::Task<> pullFromCloud(quint64 keepEditsAfter) override;
    QCoro::Task<> createSnapshot(QString label) override;
    QCoro::Task<> reloadFromLocal(bool pushBackup) override;
    QString readOnlyReason() const override { return readOnly; }

    QString root = QStringLiteral("/home/user/QEL-Projects/p1");
    QString pathLabel = QStringLiteral("~/QEL-Projects/p1");
    int files = 3;
    std::optional<QString> nodeRoot;
    QList<FrameworkKind> trees;
    FrameworkKind detected = FrameworkKind::Flutter;
    bool backupSucceeds = true;
    QString readOnly;

private:
    CallLog &m_log;
};

class RecordingChat final : public ChatPort
{
public:
    explicit RecordingChat(CallLog &log) : m_log(log) {}

    bool busy() const override { return isBusy; }
    QString phase() const override { return currentPhase; }
    QStringList lastChangedPaths() const override { return changedPaths; }
    quint64 changedPathsRequest() const override { return request; }
    bool lastChangesRepaired() const override { return changesRepaired; }
    bool awaitsPlanApproval() const override { return planAwaits; }
    void observeBuildStatus(const QString &status, const std::optional<QString> &logsTail, const QStringList &errors,
                            int attempt, int maxAttempts) override;
    void pushActivity(const QString &text, const QString &kind) override;
    void appendAssistantLine(const QString &text) override;
    void appendActivityLine(const QString &text) override;
    void stop() override;

    // A chat request ended having written these paths.
    void finishRequest(const QStringList &paths);

    bool isBusy = false;
    QString currentPhase;
    QStringList changedPaths;
    quint64 request = 0;
    bool changesRepaired = true;
    bool planAwaits = false;
    // The log tail of each narration, in order.
    QStringList narratedTails;
    QStringList assistantLines;

private:
    CallLog &m_log;
};

// The device store's job, with a Run pipeline that ends as scripted.
class RecordingDevices final : public DevicesPort
{
public:
    struct Outcome {
        QString status = QStringLiteral("success");
        QStringList logs;
        QStringList errors;
    };

    explicit RecordingDevices(CallLog &log) : m_log(log) {}

    QString mode() const override { return runMode; }
    bool building() const override { return isBuilding; }
    QString jobId() const override { return id; }
    QString jobStatus() const override { return status; }
    QStringList jobLogs() const override { return logs; }
    QStringList jobErrors() const override { return errors; }
    int jobAttempt() const override { return attempt; }
    int jobMaxAttempts() const override { return maxAttempts; }
    FlutterJobSnapshot jobSnapshot() const override;
    void beginJob(const QString &runId, const StackLabels &stack) override;
    void finishJob(const QString &jobStatus) override;
    void setJobErrors(const QStringList &jobErrors) override { errors = jobErrors; }
    void setStackLabels(const StackLabels &labels) override { stack = labels; }
    void appendLog(const QString &line) override;
    QCoro::Task<> maintain() override;
    QCoro::Task<> runPipeline(QString runId) override;
    QCoro::Task<> cancelActiveBuild(QString projectFolder, bool tellService) override;

    QString runMode = QStringLiteral("run");
    bool isBuilding = false;
    // What the last Stop was given.
    QString stopFolder;
    std::optional<bool> stopToldService;
    QString id;
    QString status;
    QStringList logs;
    QStringList errors;
    int attempt = 0;
    int maxAttempts = 0;
    StackLabels stack = StackLabels::of(FrameworkKind::Flutter);
    Outcome outcome;
    // Runs while the pipeline builds (a Stop, say).
    std::function<void()> duringPipeline;
    int pipelineRuns = 0;

private:
    CallLog &m_log;
};

// A build session with the store's log rules and counters (device lines are taken once, as the
// store takes them); the rest is recorded.
class RecordingBuildSession final : public BuildSessionPort
{
public:
    explicit RecordingBuildSession(CallLog &log) : m_log(log) {}

    QString status() const override { return statusText; }
    QStringList logs() const override { return lines; }
    quint64 logAppendCount() const override { return appended; }
    QStringList errors() const override { return errorLines; }
    bool isBuilding() const override { return building; }
    bool isFixing() const override { return fixing; }
    void setStatus(const QString &text) override;
    void setErrors(const QStringList &lines) override;
    void setBuilding(bool value) override;
    void setFixing(bool value) override;
    void resetForRun(const QString &framework) override;
    void appendLog(const QString &line) override;
    void appendRawLog(const QString &line) override;
    void markSucceeded() override;
    void markFailed(const QString &reason) override;
    void appendTimeline(const QString &kind, const QString &source, const QString &text) override;
    void ingestFlutter(const FlutterJobSnapshot &job) override;
    void skipFlutterLines(const FlutterJobSnapshot &job) override;
    void ingestAiFix(const QString &phase, const QStringList &changedPaths, const QStringList &errors) override;
    // The scripted web job (when it has a status) is offered to the filter; one it takes is
    // recorded, and ends the session when it has finished.
    QCoro::Task<> pollNextIfNeeded(QString framework, BuildSessionStore::WebJobFilter takes) override;

    // Lines added as a feed would (counted).
    void addLines(qsizetype count, const QString &prefix = QStringLiteral("line "));

    QStringList lines;
    quint64 appended = 0;
    QStringList errorLines;
    QString statusText;
    bool building = false;
    bool fixing = false;
    QString webJobId;
    QString webJobStatus;

private:
    void followDeviceJob(const QString &jobId);

    CallLog &m_log;
    // How far the device job's log was taken, as the store counts it; none: from its first line.
    QString m_deviceJob;
    std::optional<quint64> m_deviceLinesTaken;
};

class RecordingTerminal final : public TerminalPort
{
public:
    explicit RecordingTerminal(CallLog &log) : m_log(log) {}

    void append(const QString &line) override;
    void setCwd(const QString &folder) override;

    QStringList lines;
    QString cwd;

private:
    CallLog &m_log;
};

class RecordingEnvironment final : public EnvironmentPort
{
public:
    explicit RecordingEnvironment(CallLog &log) : m_log(log) {}

    QCoro::Task<> maintain(CancelTokenPtr cancel) override;
    void stopLocalAgents() override { m_log.append(QStringLiteral("agents.stopAll")); }

private:
    CallLog &m_log;
};

class RecordingLiveRun final : public LiveRunPort
{
public:
    explicit RecordingLiveRun(CallLog &log) : m_log(log) {}

    void openWebPreview() override { m_log.append(QStringLiteral("liveRun.openWebPreview")); }
    std::optional<QString> previewURL() const override { return preview; }
    bool servesFolder(const QString &folder) const override { return servedFolders.contains(folder); }
    void detach(bool killProcess) override;

    std::optional<QString> preview = QStringLiteral("http://localhost:3000");
    QStringList servedFolders;

private:
    CallLog &m_log;
};

class RecordingFollowUps final : public FollowUpActions
{
public:
    explicit RecordingFollowUps(CallLog &log) : m_log(log) {}

    void refreshIssues() override { m_log.append(QStringLiteral("refreshIssues")); }
    void refreshSelectedIssues() override { m_log.append(QStringLiteral("refreshIssues(selected)")); }
    QCoro::Task<QList<EditorIssue>> scanIssues() override;
    QCoro::Task<> fixDiscoveredIssues() override;
    QCoro::Task<> runFixVerifyLoop(QString source) override;
    QCoro::Task<> runProjectHealthChecks(QPointer<RunControl> run) override;
    void offerDeployAfterSuccess(const QString &frameworkLabel) override;
    void syncEditorFromSelection() override { m_log.append(QStringLiteral("syncEditorFromSelection")); }
    QCoro::Task<> openAIFile(QString path, QString content) override;

    // What each scan finds, in turn; the last one again once the list is used up.
    QList<QList<EditorIssue>> scans;
    // Runs during the repair loop (a run that fails again, say).
    std::function<void()> duringRepair;
    QStringList repairSources;

private:
    CallLog &m_log;
};

// A validation's verdict, for scripts.
inline FrameworkValidator::Result validationResult(bool ok, QStringList errors = {}, QStringList logs = {})
{
    FrameworkValidator::Result result;
    result.ok = ok;
    result.errors = std::move(errors);
    result.logs = std::move(logs);
    return result;
}

// The repair agents, scripted. The loop is the real one unless a scripted cycle is given.
class RecordingRepairAgents final : public RepairAgentsPort
{
public:
    // One cycle: the first issue fixed, then validated after its category, then the outcome.
    struct ScriptedLoop {
        QList<FrameworkIssue> issues;
        FixVerifyLoop::Outcome outcome;
    };

    explicit RecordingRepairAgents(CallLog &log) : m_log(log) {}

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

    // Fix number i (from 0) goes on once it has been held and is released.
    void releaseFix(qsizetype i);
    qsizetype heldFixes() const { return qsizetype(m_holds.size()); }

    bool healsChangeFiles = false;
    // Each fix writes this file through the callbacks when it is set, then runs the hook.
    std::optional<QString> fixWrites;
    bool fixChangesFiles = true;
    std::function<void()> duringFix;
    // With it, each fix waits until released.
    bool holdFixes = false;
    // Each validation prints these lines, runs the hook (a device job it starts, say), then
    // returns the next result (the last one again).
    QStringList validationLines;
    std::function<void()> duringValidation;
    // Printed after the hook.
    QStringList validationLinesAfter;
    QList<FrameworkValidator::Result> validations{validationResult(true)};
    std::optional<ScriptedLoop> scriptedLoop;
    // What the loop was handed, last time.
    QStringList loopErrors;
    QStringList loopLogs;
    QList<EditorIssue> loopEditorIssues;
    // The health check runs the hook (a Stop, a newer run), then prints these lines and reports
    // these findings.
    std::function<void()> duringHealth;
    QStringList healthLines;
    QStringList healthFindings;

private:
    CallLog &m_log;
    std::vector<std::unique_ptr<QObject>> m_holds;
};

// The whole world of the run actions, recorded; the web runners print their lines and return the
// scripted results.
class RecordingRunWorld
{
public:
    RecordingRunWorld();
    RecordingRunWorld(const RecordingRunWorld &) = delete;
    RecordingRunWorld &operator=(const RecordingRunWorld &) = delete;

    RunPorts ports();
    // The calls whose names start with the prefix, in order.
    QStringList callsStartingWith(const QString &prefix) const;

    CallLog calls;
    RecordingFiles files{calls};
    RecordingChat chat{calls};
    RecordingDevices devices{calls};
    RecordingBuildSession buildSession{calls};
    RecordingTerminal terminal{calls};
    RecordingEnvironment environment{calls};
    RecordingLiveRun liveRun{calls};
    RecordingFollowUps followUps{calls};
    RecordingRepairAgents agents{calls};

    LocalNextRunner::Result buildResult{.ok = true, .logs = {}, .errors = {}};
    LocalNextRunner::Result devResult{.ok = true, .logs = {}, .errors = {}};
    // Printed through the runner's line callback, then the hook runs, then the result returns.
    QStringList runnerLines;
    std::function<void()> duringRunner;
    // The last runner's line callback, for the lines a server prints after its start.
    LineHandler runnerOnLog;
    // The page a web run asks for: the server prints these lines through the last runner's
    // callback, then the page answers so.
    QStringList pageLines;
    ProjectHealthProbes::ProbeResult pageAnswer{.status = 200, .text = {}};
    // Runs while the page is asked for (a Stop, say), after its lines.
    std::function<void()> duringPage;
};

} // namespace qel::test
