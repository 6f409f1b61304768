#pragma once

#include "common/LineHandler.h"
#include "workspace/orchestration/DevPageCheck.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace qel {

class AgentCancelGate;
class BuildSessionPort;
class RunActions;
class RunControl;
class WorkspaceState;

// The one road of a development server, whoever starts it (Run, Restart Dev, a repair's check):
// the server starts in its run's build-process session, its page is asked for, and only then does
// the run end, succeeded or failed, with the health checks and the deploy offer after a page that
// answered and the repair after one that did not. Main thread only.
class DevServerRoad final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DevServerRoad)

public:
    // The ports, state, gate and run actions outlive it.
    DevServerRoad(RunPorts ports, WorkspaceState &state, AgentCancelGate &gate, RunActions &runs,
                  QObject *parent = nullptr);

    // Run's development server, for a run that holds the device job.
    QCoro::Task<> run(QPointer<RunControl> run);
    // The start the live run's restart calls: the restart's run (which it ends) takes the same
    // road. True when the server came up.
    static QCoro::Task<bool> restarted(QPointer<DevServerRoad> self, QPointer<RunControl> run, QString root,
                                       LineHandler onLine);
    // The development server's step again, as the repair's check of the run `run` the session
    // shows: the page of the server that serves the project is asked for once more, or, with none
    // serving it, the server is started again and its page asked for. Its lines go to the terminal
    // and, while the session shows that run, to the session; onLog gets its own lines.
    QCoro::Task<FrameworkValidator::Result> checkAgain(QString run, LineHandler onLog);

private:
    struct Outcome {
        // Failed when the page failed, with the page's error.
        LocalNextRunner::Result result;
        // The server came up and was handed to the live run.
        bool up = false;
        std::optional<DevPageCheck::Verdict> pageFailed;
    };
    enum class Preview { Open, AsItIs };

    // The server started in the run's build-process session, its lines to the page check and to
    // onLine, and once it is up (and no Stop came) its page asked for.
    QCoro::Task<Outcome> startAndAsk(QPointer<RunControl> run, QString root, LineHandler onLine);
    // The run's end, while the run is still its own: success, the health checks and the deploy
    // offer after a page that answered; else the failure kept for the repair, said, and repaired.
    QCoro::Task<> end(QPointer<RunControl> run, Outcome outcome, Preview preview);
    // Restart Dev's end, which ends its run.
    static QCoro::Task<> finishRestart(QPointer<DevServerRoad> self, QPointer<RunControl> run, Outcome outcome);
    // The device job's end of a development server's start, while the job is this run's. Returns
    // the build session while it shows the run and the run goes on, for what follows the end.
    BuildSessionPort *endJob(RunControl &run, const LocalNextRunner::Result &result);
    // The page check of a development server about to start in the folder; its lines must reach
    // the check for as long as the server runs. The last one is kept for the repair's checks.
    std::shared_ptr<DevPageCheck> watch(const QString &folder);
    // A web run whose server is up but whose page failed: why, in the chat, and no deploy offer.
    void sayPageFailed(const QStringList &errors, DevPageCheck::Failure failure);

    const RunPorts m_ports;
    WorkspaceState &m_state;
    AgentCancelGate &m_gate;
    RunActions &m_runs;
    // The page check of the last development server started, for as long as that server runs.
    std::weak_ptr<DevPageCheck> m_page;
};

} // namespace qel
