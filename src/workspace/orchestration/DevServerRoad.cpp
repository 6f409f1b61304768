/*
 * Takes a development server from its start to the end of its run. startAndAsk() starts the
 * server, asks for its page and folds both results into one Outcome; end() closes the device job
 * and goes on to the health checks or the repair. run() awaits both, while restarted() answers its
 * caller in between and leaves the end to finishRestart(). checkAgain() repeats only the start and
 * the question, for a repair. The road, the run or both may be gone after a co_await, so QPointers
 * are tested before either is used again.
 */
#include "workspace/orchestration/DevServerRoad.h"

#include "agents/AgentCancelGate.h"
#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/ChatPort.h"
#include "workspace/orchestration/DevicesPort.h"
#include "workspace/orchestration/FollowUpActions.h"
#include "workspace/orchestration/LiveRunPort.h"
#include "workspace/orchestration/ProjectFilesPort.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/RunControl.h"
#include "workspace/orchestration/WorkspaceState.h"

using namespace Qt::StringLiterals;

namespace qel {

DevServerRoad::DevServerRoad(RunPorts ports, WorkspaceState &state, AgentCancelGate &gate, RunActions &runs,
                             QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_state(state), m_gate(gate), m_runs(runs)
{
}

QCoro::Task<> DevServerRoad::run(QPointer<RunControl> run)
{
    const QPointer<DevServerRoad> self(this);
    m_ports.chat.observeBuildStatus(u"running"_s, std::nullopt);
    // The server outlives this call (and maybe the window); its lines go nowhere once we are gone.
    const QPointer<RunActions> runs(&m_runs);
    // The id is copied and the run actions are held weakly, so the handler depends neither on the
    // run nor on this object while the server keeps printing.
    LineHandler onLine = [runs, id = run->id()](const QString &line) {
        if (runs)
            runs->showServerLine(id, line);
    };
    // The folder that holds the Node project may lie below the local root; with none found, the
    // local root itself is served.
    const QString root = m_ports.files.nodeProjectRoot().value_or(m_ports.files.localRoot());
    // Named before the co_await.
    QCoro::Task<Outcome> started = startAndAsk(run, root, std::move(onLine));
    const Outcome outcome = co_await std::move(started);
    // end() dereferences the run at once, so both pointers are tested here, after the last
    // suspension before it.
    if (self && run)
        co_await end(run, outcome, Preview::Open);
}

QCoro::Task<bool> DevServerRoad::restarted(QPointer<DevServerRoad> self, QPointer<RunControl> run, QString root,
                                           LineHandler onLine)
{
    // Static, with the road passed as a weak pointer, so a restart that arrives after the road is
    // gone still ends its run and reports false.
    if (!self || !run) {
        const RunEnd ends(run);
        co_return false;
    }
    // Named before the co_await.
    QCoro::Task<Outcome> started = self->startAndAsk(run, std::move(root), std::move(onLine));
    const Outcome outcome = co_await std::move(started);
    // The live run tells at once whether the server came up; the run's end (its health checks or
    // its repair) goes on meanwhile.
    finishRestart(self, run, outcome);
    // This is whether the server came up, not whether the page answered: a server with a broken
    // page returns true here while its run ends as failed.
    co_return outcome.up;
}

QCoro::Task<> DevServerRoad::finishRestart(QPointer<DevServerRoad> self, QPointer<RunControl> run, Outcome outcome)
{
    // Declared ahead of the test and the co_await, so it covers both the path where the road or
    // the run is gone and the whole of end().
    const RunEnd ends(run);
    // The user's browser tab shows the server already: Refresh reloads it.
    if (self && run)
        co_await self->end(run, std::move(outcome), Preview::AsItIs);
}

QCoro::Task<DevServerRoad::Outcome> DevServerRoad::startAndAsk(QPointer<RunControl> run, QString root,
                                                               LineHandler onLine)
{
    const QPointer<DevServerRoad> self(this);
    // The server an earlier run of this project left goes with its whole process group, whatever
    // its command: the start's sweep knows only the usual ones.
    if (m_ports.liveRun.servesFolder(root))
        m_ports.liveRun.detach(true);
    run->openProcessSession();
    // The handler below shares ownership of the check, which therefore lives as long as the runner
    // holds the handler; m_page only observes it.
    const std::shared_ptr<DevPageCheck> page = watch(root);
    LineHandler lines = [page, onLine](const QString &line) {
        page->note(line);
        sendLine(onLine, line);
    };
    // Named before the co_await.
    QCoro::Task<LocalNextRunner::Result> start =
        run->startInProcessSession([&] { return m_ports.runners.startDev(root, std::move(lines)); });
    LocalNextRunner::Result result = co_await std::move(start);
    // Read before the page is asked for, because a failed page sets result.ok to false while the
    // server is still up.
    const bool up = result.ok;
    Outcome outcome{.result = std::move(result), .up = up, .pageFailed = std::nullopt};
    // A Stop leaves the page unasked and pageFailed empty; endJob() then ends the run as
    // cancelled.
    if (!self || !run || !outcome.up || run->isStopped())
        co_return outcome;
    // A server that is up has run the project only once the page it serves answered. Named
    // before the co_await.
    QCoro::Task<DevPageCheck::Verdict> asked = page->check(m_ports.liveRun.previewURL().value_or(QString()), &m_gate);
    const DevPageCheck::Verdict verdict = co_await std::move(asked);
    // From here on only locals and the guarded run are used, so the road itself may be gone by
    // now.
    if (run && !run->isStopped())
        sendLine(onLine, u"[qel] Page check: "_s + verdict.answered);
    if (!verdict.ok) {
        // The page's failure replaces the successful start, so end() takes the same branch as for
        // a server that did not start. pageFailed tells the two apart.
        outcome.result.ok = false;
        outcome.result.errors = verdict.errors;
        outcome.pageFailed = verdict;
    }
    co_return outcome;
}

QCoro::Task<> DevServerRoad::end(QPointer<RunControl> run, Outcome outcome, Preview preview)
{
    const QPointer<DevServerRoad> self(this);
    // Null means nothing may follow: the run was stopped, or its job or session is no longer its
    // own. The caller must pass a live run, as it is dereferenced here.
    if (!endJob(*run, outcome.result))
        co_return;
    if (outcome.result.ok) {
        WorkspaceLayout &layout = m_state.layout();
        layout.setBottomTab(BottomTab::Output);
        layout.setShowBottom(true);
        m_ports.chat.pushActivity(u"Web dev server live — Deploy when ready (toolbar)"_s, u"build"_s);
        if (preview == Preview::Open)
            m_ports.liveRun.openWebPreview();
        co_await m_ports.followUps.runProjectHealthChecks(run);
        // The health checks may take a while, so the run is tested again; one that was stopped or
        // replaced meanwhile gets no deploy offer.
        if (self && run && run->goesOn())
            m_ports.followUps.offerDeployAfterSuccess(label(FrameworkKind::NextJs));
        co_return;
    }
    // Noted before the repair is asked for, so the failed step is on record when repairFailure()
    // starts.
    m_runs.noteFailure(run->id(), RunStep::DevServer);
    // Empty when the server itself did not start; the chat then gets no line about a page.
    if (outcome.pageFailed)
        sayPageFailed(outcome.pageFailed->errors, outcome.pageFailed->failure);
    m_state.layout().setBottomTab(BottomTab::Issues);
    co_await m_runs.repairFailure(run->id(), RunActions::repairSource(FrameworkKind::NextJs));
}

std::shared_ptr<DevPageCheck> DevServerRoad::watch(const QString &folder)
{
    // The two folders may differ: the server runs in its own, while errors are named relative to
    // the local root.
    auto page = std::make_shared<DevPageCheck>(
        NextDevErrors::Folders{.server = folder, .project = m_ports.files.localRoot()}, m_ports.runners.requestPage);
    // Replaces the check of the server started before, so checkAgain() reaches only the latest
    // one.
    m_page = page;
    return page;
}

void DevServerRoad::sayPageFailed(const QStringList &errors, DevPageCheck::Failure failure)
{
    using Failure = DevPageCheck::Failure;
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    const QString error = errors.value(0);
    const QString briefly = failure == Failure::DoesNotCompile ? u"does not compile"_s
                            : failure == Failure::IsMissing    ? u"is missing"_s
                                                               : u"fails"_s;
    const QString said = failure == Failure::Fails ? u"fails when it is asked for"_s : briefly;
    m_ports.chat.pushActivity(u"Dev server runs — its page "_s + briefly, u"error"_s);
    m_ports.chat.appendAssistantLine(u"The dev server runs on this computer, but the page "_s + said + u":\n\n"_s
                                     + error
                                     + u"\n\nFix repairs it; nothing is offered for deploy until the page answers."_s);
}

QCoro::Task<FrameworkValidator::Result> DevServerRoad::checkAgain(QString run, LineHandler onLog)
{
    const QPointer<DevServerRoad> self(this);
    const QString root = m_ports.files.nodeProjectRoot().value_or(m_ports.files.localRoot());
    FrameworkValidator::Result result{
        .ok = false, .errors = {}, .logs = {}, .mode = ValidationMode::FullBuild, .framework = FrameworkKind::NextJs};
    // Locking takes a share of the check, so it stays alive through the request even if the server
    // ends meanwhile.
    std::shared_ptr<DevPageCheck> page = m_page.lock();
    // Both are needed: a check that still receives the server's lines, and a server that serves
    // this very folder. If either is lacking, the server is started with a new check.
    if (page && m_ports.liveRun.servesFolder(root)) {
        sendLine(onLog, u"[validate] Asking the dev server for its page again…"_s);
    } else {
        sendLine(onLog, u"[validate] Starting the dev server again, as the run that failed…"_s);
        page = watch(root);
        const QPointer<RunActions> runs(&m_runs);
        LineHandler lines = [runs, run, page](const QString &line) {
            page->note(line);
            if (runs)
                runs->showServerLine(run, line);
        };
        // Named before the co_await.
        QCoro::Task<LocalNextRunner::Result> start = m_ports.runners.startDev(root, std::move(lines));
        const LocalNextRunner::Result started = co_await std::move(start);
        if (!self)
            co_return result;
        result.logs = started.logs;
        // There is no page to ask for, so the start's own errors become the result, and the
        // failure is noted as in end().
        if (!started.ok) {
            result.errors = started.errors;
            m_runs.noteFailure(run, RunStep::DevServer);
            co_return result;
        }
    }
    // Named before the co_await.
    QCoro::Task<DevPageCheck::Verdict> asked = page->check(m_ports.liveRun.previewURL().value_or(QString()), &m_gate);
    const DevPageCheck::Verdict verdict = co_await std::move(asked);
    // With the road gone the result stays at ok = false, so an unfinished check does not pass for
    // a repaired page.
    if (!self)
        co_return result;
    sendLine(onLog, u"[validate] "_s + verdict.answered);
    result.ok = verdict.ok;
    result.errors = verdict.errors;
    // Appended, so the start's logs, if there was one, stay ahead of the page's error.
    result.logs += verdict.errors;
    if (!verdict.ok)
        m_runs.noteFailure(run, RunStep::DevServer);
    co_return result;
}

// A newer run may hold the device job or show in the session by now: its fields are not ours.
BuildSessionPort *DevServerRoad::endJob(RunControl &run, const LocalNextRunner::Result &result)
{
    DevicesPort *job = run.deviceJob();
    BuildSessionPort *session = run.session();
    // Stop is tested before the result, so a page that failed because its request was cut short
    // counts as cancelled and is not repaired.
    if (run.isStopped()) {
        if (job)
            job->finishJob(u"cancelled"_s);
        if (session)
            session->setStatus(u"cancelled"_s);
        return nullptr;
    }
    if (!job)
        return nullptr;
    const QString status = result.ok ? u"success"_s : u"failed"_s;
    job->setJobErrors(result.errors);
    job->finishJob(status);
    // The job is finished by now, but without a session that shows the run nothing is to follow,
    // hence null even after a success.
    if (!session)
        return nullptr;
    session->setStatus(status);
    session->setErrors(result.errors);
    return session;
}

} // namespace qel
