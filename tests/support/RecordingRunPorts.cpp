/*
 * Carries out the scripted doubles that stand in for the run actions' neighbours. Each double
 * writes its calls into one shared list, so entries from different ports can be compared for
 * order. Where a double has a hook, it runs partway through the call, so a test can stop or change
 * something at that moment, and the scripted answer is read after it. The coroutines finish within
 * the call itself unless a repair fix is held or a callback they await suspends. The doubles keep
 * a reference to the list, so the world that owns it must outlive them and their tasks.
 */
#include "support/RecordingRunPorts.h"

#include "common/SignalWait.h"
#include "support/TestSupport.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::test {
namespace {

// Trims in batches rather than line by line: with 2000 and 1500, the 2001st line cuts the list to
// its last 1500, and 500 more fit before the next cut. The value of keep must not exceed limit.
void keepNewest(QStringList &lines, qsizetype limit, qsizetype keep)
{
    if (lines.size() > limit)
        lines = lines.mid(lines.size() - keep);
}

// Backs both web runners, which differ in the name recorded and the result chosen. The strings and
// the callback are taken by value so that they live in the coroutine's frame.
QCoro::Task<LocalNextRunner::Result> scriptedRunner(RecordingRunWorld *world, QString name, QString root,
                                                    LineHandler onLog)
{
    world->calls.append(name + u'(' + root + u')');
    // Kept before any line is printed, so that the hook, or a later page request, can already
    // print through this run's callback.
    world->runnerOnLog = onLog;
    for (const QString &line : std::as_const(world->runnerLines))
        onLog(line);
    if (world->duringRunner)
        world->duringRunner();
    // Copied after the hook, so a result the hook sets is the one returned. A name other than
    // runner.build gets the dev result.
    LocalNextRunner::Result result = name == "runner.build"_L1 ? world->buildResult : world->devResult;
    co_return result;
}

QCoro::Task<ProjectHealthProbes::ProbeResult> scriptedPage(RecordingRunWorld *world, QUrl page)
{
    world->calls.append(u"runner.requestPage("_s + page.toString() + u')');
    // These lines go to the callback of the runner that started last, as a server's output would,
    // and not to one belonging to the page request.
    for (const QString &line : std::as_const(world->pageLines))
        sendLine(world->runnerOnLog, line);
    if (world->duringPage)
        world->duringPage();
    // Read last, so the hook can still change what the page answers.
    co_return world->pageAnswer;
}

} // namespace

QCoro::Task<> RecordingFiles::ensureLocalReady()
{
    m_log.append(u"files.ensureLocalReady"_s);
    co_return;
}

QList<FrameworkKind> RecordingFiles::detectAll(const QString &projectFramework) const
{
    m_log.append(u"files.detectAll("_s + projectFramework + u')');
    return trees;
}

FrameworkKind RecordingFiles::detect(const QString &projectFramework, const std::optional<QString> &preferSource) const
{
    // The preferred source is written only when there is one: "next" with "chat" gives
    // "files.detect(next, chat)", and without it "files.detect(next)".
    m_log.append(u"files.detect("_s + projectFramework + (preferSource ? u", "_s + *preferSource : QString()) + u')');
    return detected;
}

QCoro::Task<> RecordingFiles::reloadFromLocal(bool pushBackup)
{
    m_log.append(u"files.reloadFromLocal("_s + (pushBackup ? u"push"_s : u"keep"_s) + u')');
    co_return;
}

QCoro::Task<bool> RecordingFiles::backupToCloud()
{
    m_log.append(u"files.backupToCloud"_s);
    co_return backupSucceeds;
}

QCoro::Task<> RecordingFiles::pullFromCloud(quint64 keepEditsAfter)
{
    m_log.append(u"files.pullFromCloud("_s + QString::number(keepEditsAfter) + u')');
    co_return;
}

QCoro::Task<> RecordingFiles::createSnapshot(QString label)
{
    m_log.append(u"history.createSnapshot("_s + label + u')');
    co_return;
}

void RecordingChat::observeBuildStatus(const QString &status, const std::optional<QString> &logsTail,
                                       const QStringList &errors, int attempt, int maxAttempts)
{
    m_log.append(u"chat.observeBuildStatus(%1, %2 error(s), %3/%4)"_s.arg(status)
                     .arg(errors.size())
                     .arg(attempt)
                     .arg(maxAttempts));
    // A missing tail is stored as an empty string, so that entry i still belongs to narration i.
    narratedTails.append(logsTail.value_or(QString()));
}

void RecordingChat::pushActivity(const QString &text, const QString &kind)
{
    m_log.append(u"chat.pushActivity("_s + kind + u": "_s + text + u')');
}

void RecordingChat::appendAssistantLine(const QString &text)
{
    m_log.append(u"chat.assistant("_s + text + u')');
    assistantLines.append(text);
}

void RecordingChat::appendActivityLine(const QString &text)
{
    m_log.append(u"chat.activity("_s + text + u')');
}

void RecordingChat::stop()
{
    m_log.append(u"chat.stop"_s);
    isBusy = false;
}

// Called by the test rather than by the run actions, so nothing is logged. The counter rises even
// when the paths are the same as before, which lets two requests be told apart.
void RecordingChat::finishRequest(const QStringList &paths)
{
    changedPaths = paths;
    ++request;
}

// The id, logs and errors stay, so a snapshot taken afterwards still describes the finished job.
void RecordingDevices::finishJob(const QString &jobStatus)
{
    isBuilding = false;
    status = jobStatus;
    m_log.append(u"devices.finishJob("_s + jobStatus + u')');
}

// Blank lines are dropped and the rest trimmed. Nothing goes into the call log, where job output
// would crowd out the calls.
void RecordingDevices::appendLog(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    logs.append(trimmed);
    keepNewest(logs, 2000, 1500);
}

// The append count is taken from the log held now, so three lines give 3. A build session compares
// it with its own mark to find the lines it has not taken yet.
FlutterJobSnapshot RecordingDevices::jobSnapshot() const
{
    return {.jobId = id,
            .status = status,
            .logs = logs,
            .errors = errors,
            .attempt = attempt,
            .maxAttempts = maxAttempts,
            .logAppendCount = quint64(logs.size()),
            .logReplacement = 0,
            .logAppendCountAtReplacement = 0};
}

QCoro::Task<> RecordingDevices::maintain()
{
    m_log.append(u"devices.maintain"_s);
    co_return;
}

// Starts the job with an empty log and no errors. The attempt numbers and the scripted outcome are
// left as the test set them.
void RecordingDevices::beginJob(const QString &runId, const StackLabels &labels)
{
    m_log.append(u"devices.beginJob"_s);
    id = runId;
    stack = labels;
    logs.clear();
    errors.clear();
    isBuilding = true;
    status = u"running"_s;
}

// Plays one build: running, then the hook, then the scripted outcome, unless the hook cancelled
// it.
QCoro::Task<> RecordingDevices::runPipeline(QString runId)
{
    m_log.append(u"devices.runPipeline"_s);
    ++pipelineRuns;
    // Without an id the run gets one from the counter, padded to eight digits: the first is
    // "local-00000001".
    id = runId.isEmpty() ? u"local-%1"_s.arg(QString::number(pipelineRuns).rightJustified(8, u'0')) : runId;
    isBuilding = true;
    // Also clears a "cancelled" left by an earlier run, which would otherwise end this one at the
    // check below.
    status = u"running"_s;
    if (duringPipeline)
        duringPipeline();
    // A Stop from the hook has already set the final state. Going on would replace its status and
    // its log line with the scripted outcome.
    if (status == "cancelled"_L1)
        co_return;
    // Replaces the whole log, including lines added while the hook ran.
    logs = outcome.logs;
    errors = outcome.errors;
    status = outcome.status;
    isBuilding = false;
}

// Keeps both arguments for the test to check, then leaves the state that runPipeline recognises as
// a Stop.
QCoro::Task<> RecordingDevices::cancelActiveBuild(QString projectFolder, bool tellService)
{
    m_log.append(u"devices.cancelActiveBuild"_s);
    stopFolder = std::move(projectFolder);
    stopToldService = tellService;
    logs.append(u"[qel] Stop — cancelling build (killed 0 process group(s))…"_s);
    isBuilding = false;
    status = u"cancelled"_s;
    co_return;
}

void RecordingBuildSession::setStatus(const QString &text)
{
    statusText = text;
    m_log.append(u"session.status="_s + text);
}

void RecordingBuildSession::setErrors(const QStringList &lines)
{
    errorLines = lines;
    m_log.append(u"session.errors=%1"_s.arg(lines.size()));
}

void RecordingBuildSession::setBuilding(bool value)
{
    building = value;
    m_log.append(u"session.building="_s + (value ? u"true"_s : u"false"_s));
}

void RecordingBuildSession::setFixing(bool value)
{
    fixing = value;
    m_log.append(u"session.fixing="_s + (value ? u"true"_s : u"false"_s));
}

// The append counter is not reset, so it goes on counting across runs. Forgetting the device mark
// means the next snapshot is read from its first held line, even for the same job.
void RecordingBuildSession::resetForRun(const QString &framework)
{
    m_log.append(u"session.resetForRun("_s + framework + u')');
    m_deviceLinesTaken.reset();
    lines.clear();
    errorLines.clear();
    building = true;
    fixing = false;
    statusText = u"Starting "_s + framework + u" build…"_s;
}

void RecordingBuildSession::appendLog(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    lines.append(trimmed);
    // Counts lines ever added, not lines held: after 2001 lines the list holds 1500 and the
    // counter says 2001.
    ++appended;
    keepNewest(lines, 2000, 1500);
}

// Unlike appendLog, keeps blanks and surrounding spaces, and allows a longer list before trimming.
void RecordingBuildSession::appendRawLog(const QString &line)
{
    lines.append(line);
    ++appended;
    keepNewest(lines, 4000, 3000);
}

void RecordingBuildSession::markSucceeded()
{
    m_log.append(u"session.markSucceeded"_s);
    building = false;
    fixing = false;
    statusText = u"success"_s;
}

// The reason is found only in the call log; the status text is plain "failed" and the error lines
// stay as they were.
void RecordingBuildSession::markFailed(const QString &reason)
{
    m_log.append(u"session.markFailed("_s + reason + u')');
    building = false;
    fixing = false;
    statusText = u"failed"_s;
}

void RecordingBuildSession::appendTimeline(const QString &kind, const QString &source, const QString &text)
{
    m_log.append(u"session.timeline("_s + kind + u", "_s + source + u": "_s + text + u')');
}

// Copies only the job lines not taken before, so repeated snapshots of one job do not repeat its
// output.
void RecordingBuildSession::ingestFlutter(const FlutterJobSnapshot &job)
{
    m_log.append(u"session.ingestFlutter(%1, %2, %3 line(s), %4 error(s), %5/%6)"_s.arg(job.jobId, job.status)
                     .arg(job.logs.size())
                     .arg(job.errors.size())
                     .arg(job.attempt)
                     .arg(job.maxAttempts));
    statusText = job.status;
    // Must come before the mark is read, since a new job id clears it.
    followDeviceJob(job.jobId);
    const quint64 taken = m_deviceLinesTaken.value_or(0);
    // With a count of 5 and 3 taken, 2 lines are fresh and the last 2 of the log are copied. The
    // comparison keeps the unsigned subtraction from wrapping when the count has not grown, and
    // the minimum keeps it within the lines the snapshot still holds.
    const qsizetype fresh =
        job.logAppendCount > taken ? qsizetype(std::min(job.logAppendCount - taken, quint64(job.logs.size()))) : 0;
    for (const QString &line : job.logs.mid(job.logs.size() - fresh))
        appendLog(line);
    m_deviceLinesTaken = job.logAppendCount;
}

// Marks the job's lines as taken without copying them. The job id is noted too; otherwise the next
// ingest would see a new job, clear the mark and copy everything.
void RecordingBuildSession::skipFlutterLines(const FlutterJobSnapshot &job)
{
    followDeviceJob(job.jobId);
    m_deviceLinesTaken = job.logAppendCount;
}

// The mark belongs to one job, so it is dropped when another id appears. An empty id names no job
// and leaves the mark alone.
void RecordingBuildSession::followDeviceJob(const QString &jobId)
{
    if (jobId.isEmpty() || jobId == m_deviceJob)
        return;
    m_deviceJob = jobId;
    m_deviceLinesTaken.reset();
}

void RecordingBuildSession::ingestAiFix(const QString &phase, const QStringList &changedPaths,
                                        const QStringList &errors)
{
    m_log.append(u"session.ingestAiFix(%1, %2, %3 error(s))"_s.arg(phase, changedPaths.join(u',')).arg(errors.size()));
    fixing = true;
}

QCoro::Task<> RecordingBuildSession::pollNextIfNeeded(QString framework, BuildSessionStore::WebJobFilter takes)
{
    m_log.append(u"session.pollNextIfNeeded("_s + framework + u')');
    // An empty status means no web job is scripted. The filter is asked last, and a missing filter
    // takes nothing.
    if (webJobStatus.isEmpty() || !takes || !takes(webJobId, webJobStatus))
        co_return;
    m_log.append(u"session.takeWebJob(%1, %2)"_s.arg(webJobId, webJobStatus));
    if (webJobStatus == "success"_L1)
        markSucceeded();
    else if (webJobStatus == "failed"_L1)
        markFailed(u"Next build failed"_s);
    else
        statusText = webJobStatus;
}

void RecordingBuildSession::addLines(qsizetype count, const QString &prefix)
{
    for (qsizetype i = 0; i < count; ++i)
        appendLog(prefix + QString::number(appended + 1));
}

void RecordingTerminal::append(const QString &line)
{
    lines.append(line);
    m_log.append(u"terminal: "_s + line);
}

void RecordingTerminal::setCwd(const QString &folder)
{
    cwd = folder;
    m_log.append(u"terminal.cwd="_s + folder);
}

QCoro::Task<> RecordingEnvironment::maintain(CancelTokenPtr cancel)
{
    Q_UNUSED(cancel)
    m_log.append(u"environment.maintain"_s);
    co_return;
}

void RecordingLiveRun::detach(bool killProcess)
{
    m_log.append(u"liveRun.detach("_s + (killProcess ? u"kill"_s : u"keep"_s) + u')');
}

QCoro::Task<QList<EditorIssue>> RecordingFollowUps::scanIssues()
{
    m_log.append(u"scanIssues"_s);
    if (scans.isEmpty())
        co_return QList<EditorIssue>();
    // The last scan stays in the list: with A and B scripted, the calls return A, B, B and so on.
    co_return scans.size() == 1 ? scans.first() : scans.takeFirst();
}

QCoro::Task<> RecordingFollowUps::fixDiscoveredIssues()
{
    m_log.append(u"fixDiscoveredIssues"_s);
    co_return;
}

QCoro::Task<> RecordingFollowUps::runFixVerifyLoop(QString source)
{
    m_log.append(u"runFixVerifyLoop("_s + source + u')');
    repairSources.append(source);
    if (duringRepair)
        duringRepair();
    co_return;
}

QCoro::Task<> RecordingFollowUps::runProjectHealthChecks(QPointer<RunControl>)
{
    m_log.append(u"runProjectHealthChecks"_s);
    co_return;
}

void RecordingFollowUps::offerDeployAfterSuccess(const QString &frameworkLabel)
{
    m_log.append(u"offerDeployAfterSuccess("_s + frameworkLabel + u')');
}

QCoro::Task<> RecordingFollowUps::openAIFile(QString path, QString content)
{
    Q_UNUSED(content)
    m_log.append(u"openAIFile("_s + path + u')');
    co_return;
}

namespace {

// Drives the loop's callbacks once in a fixed order, without the real loop's decisions. The script
// needs at least one issue, and the answers of the fix and the validation do not affect the
// outcome.
QCoro::Task<FixVerifyLoop::Outcome> scriptedCycle(FixVerifyLoop::Agents agents,
                                                  RecordingRepairAgents::ScriptedLoop script, QStringList logs)
{
    // Refers to the script held in this coroutine's frame, so it stays valid across the waits
    // below.
    const QList<FrameworkIssue> &issues = script.issues;
    // Two lines on purpose in the data, so a receiver is handed progress text that contains a line
    // break.
    agents.onProgress(u"Cycle 1/4 · FixAgent\nsecond line"_s);
    QCoro::Task<bool> fix = agents.fixIssue(0, int(issues.size()), issues.first(), issues, logs);
    co_await std::move(fix);
    QCoro::Task<FrameworkValidator::Result> validation = agents.validate(issues.first().category);
    co_await std::move(validation);
    co_return script.outcome;
}

// Reads the agents' settings after the wait, so a test can change them while the fix is held. The
// agents must therefore outlive the task.
QCoro::Task<bool> recordedFix(RecordingRepairAgents *agents, QObject *hold, ChatCallbacks callbacks)
{
    if (hold)
        co_await waitForSignal(hold, &QObject::objectNameChanged, kDefaultBound);
    if (agents->fixWrites) {
        // The file is reported first and the change notice second, each awaited, so the second
        // handler runs once the first is done.
        co_await callbacks.onFileUpdated(*agents->fixWrites, u"fixed"_s);
        co_await callbacks.onFilesChanged();
    }
    if (agents->duringFix)
        agents->duringFix();
    co_return agents->fixChangesFiles;
}

} // namespace

QCoro::Task<bool> RecordingRepairAgents::applyLocalFlutterHeals(std::function<QCoro::Task<>()> onFilesChanged)
{
    m_log.append(u"agents.localHeals"_s);
    if (healsChangeFiles)
        co_await onFilesChanged();
    co_return healsChangeFiles;
}

// Not a coroutine itself: the call is logged and the hold added before the task is returned, so
// heldFixes() counts it at once.
QCoro::Task<bool> RecordingRepairAgents::fixIssue(FrameworkIssue issue, int index, int total,
                                                  QList<FrameworkIssue> remaining, QStringList logs,
                                                  ChatCallbacks callbacks)
{
    Q_UNUSED(remaining)
    Q_UNUSED(logs)
    m_log.append(u"agents.fix(%1/%2 "_s.arg(index).arg(total) + issue.display() + u')');
    QObject *hold = nullptr;
    if (holdFixes) {
        // Holds are never removed, so their numbers stay fixed, and a growing vector moves the
        // pointers but not the objects that a waiting fix refers to. Only fixes started with
        // holdFixes set get a number.
        m_holds.push_back(std::make_unique<QObject>());
        hold = m_holds.back().get();
    }
    return recordedFix(this, hold, std::move(callbacks));
}

// The number must belong to a held fix, as at() throws otherwise. A second release does nothing,
// because the name no longer changes.
void RecordingRepairAgents::releaseFix(qsizetype i)
{
    // Renaming is the signal the held fix waits for.
    m_holds.at(size_t(i))->setObjectName(u"released"_s);
}

QCoro::Task<FrameworkValidator::Result>
RecordingRepairAgents::validate(FrameworkKind kind, std::optional<IssueCategory> lastCategory, LineHandler onLog)
{
    m_log.append(u"agents.validate("_s + rawValue(kind) + u", "_s + (lastCategory ? label(*lastCategory) : u"full"_s)
                 + u')');
    for (const QString &line : std::as_const(validationLines))
        onLog(line);
    if (duringValidation)
        duringValidation();
    for (const QString &line : std::as_const(validationLinesAfter))
        onLog(line);
    // Chosen after the hook and the lines, so the hook can still alter the verdict. The list must
    // not be empty; its last entry is kept and returned again.
    FrameworkValidator::Result result = validations.size() == 1 ? validations.first() : validations.takeFirst();
    // The scripted verdict names no framework of its own, so it takes the one asked for.
    result.framework = kind;
    co_return result;
}

QCoro::Task<FixVerifyLoop::Outcome>
RecordingRepairAgents::runLoop(int maxCycles, FrameworkKind kind, QStringList errors, QStringList logs,
                               QList<EditorIssue> editorIssues, FixVerifyLoop::Agents agents,
                               const AgentCancelGate &stopSwitch, FixVerifyLoop::Evidence evidence)
{
    // Each part fills its own placeholders before the parts are joined, which is why %1 can start
    // again in the second one.
    m_log.append(u"agents.loop(%1, "_s.arg(maxCycles) + rawValue(kind)
                 + u", %1 error(s), %2 log line(s), %3 editor issue(s))"_s.arg(errors.size())
                       .arg(logs.size())
                       .arg(editorIssues.size()));
    // Copied before either branch below moves the arguments away.
    loopErrors = errors;
    loopLogs = logs;
    loopEditorIssues = editorIssues;
    // The script is copied into the cycle, so changing scriptedLoop afterwards does not affect a
    // cycle already started.
    if (scriptedLoop)
        return scriptedCycle(std::move(agents), *scriptedLoop, std::move(logs));
    return FixVerifyLoop::runWithAgents(maxCycles, kind, std::move(errors), std::move(logs), std::move(editorIssues),
                                        std::move(agents), stopSwitch, evidence);
}

QCoro::Task<ProjectHealthAgent::Report> RecordingRepairAgents::checkHealth(std::optional<QString> nodeRoot,
                                                                           LineHandler onLog)
{
    m_log.append(u"agents.health("_s + nodeRoot.value_or(u"no node root"_s) + u')');
    if (duringHealth)
        duringHealth();
    for (const QString &line : std::as_const(healthLines))
        onLog(line);
    co_return ProjectHealthAgent::Report{
        .ok = healthFindings.isEmpty(), .lines = healthLines, .issues = healthFindings};
}

RecordingRunWorld::RecordingRunWorld() = default;

// The runner callbacks capture this world, so it must outlive the ports. The page request ignores
// its cancel gate: a Stop is played through duringPage instead. The repair agents share the call
// log but are not part of this bundle.
RunPorts RecordingRunWorld::ports()
{
    return RunPorts{
        .files = files,
        .chat = chat,
        .devices = devices,
        .buildSession = buildSession,
        .terminal = terminal,
        .environment = environment,
        .liveRun = liveRun,
        .followUps = followUps,
        .runners = WebRunners{
            .build = [this](QString root,
                            LineHandler onLog) { return scriptedRunner(this, u"runner.build"_s, root, onLog); },
            .startDev = [this](QString root,
                               LineHandler onLog) { return scriptedRunner(this, u"runner.startDev"_s, root, onLog); },
            .requestPage = [this](QUrl page, const AgentCancelGate *) { return scriptedPage(this, std::move(page)); }}};
}

// Compares plain text, so "files.detect" also finds "files.detectAll(…)"; add the opening bracket
// to get one call's entries alone.
QStringList RecordingRunWorld::callsStartingWith(const QString &prefix) const
{
    QStringList matching;
    for (const QString &call : calls) {
        if (call.startsWith(prefix))
            matching.append(call);
    }
    return matching;
}

} // namespace qel::test
