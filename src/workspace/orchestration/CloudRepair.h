#pragma once

#include "common/CancelToken.h"
#include "common/RequestGuard.h"
#include "workspace/orchestration/RunPorts.h"
#include "workspace/repair/FrameworkKind.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

namespace qel {

class APIClient;
class AgentCancelGate;
class FrameworkValidator;
class RunActions;
class RunControl;
class WorkspaceState;

// The chat's repair of a stack: the service diagnoses and repairs the project in the cloud, its
// copy comes back into the working copy, this computer validates it with a full build and hands
// whatever still fails to the local repair loop. Without the cloud's repair (the backup before it
// or the request failed) the same validation and loop run on the local files alone, and nothing
// is pulled: the service never overwrites local edits it has not received.
//
// A repair begins new agent work, so it repairs after a Stop all. It is a run of its own in the
// build session: a Stop all during it, a newer repair, a newer run taking the session or the
// owner's end stops it at its next wait, and it then writes nothing more. Main thread only.
class CloudRepair final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudRepair)

public:
    // The ports, the state, the runs, the client, the validator and the gate outlive this.
    CloudRepair(RunPorts ports, WorkspaceState &state, RunActions &runs, APIClient &api, QString projectId,
                FrameworkValidator &validator, AgentCancelGate &gate, QObject *parent = nullptr);
    ~CloudRepair() override;

    QCoro::Task<> run(QString stack);

private:
    // The backup, the request and the pull; false when the cloud's repair was not taken.
    QCoro::Task<bool> repairInCloud(QString stack, RequestGuard guard, QPointer<RunControl> run);
    void record(const QJsonObject &reply);
    QCoro::Task<> validateAndHandOver(FrameworkKind kind, RequestGuard guard, QPointer<RunControl> run);
    static bool goesOn(const RequestGuard &guard, const QPointer<RunControl> &run);

    const RunPorts m_ports;
    WorkspaceState &m_state;
    RunActions &m_runs;
    APIClient &m_api;
    const QString m_projectId;
    FrameworkValidator &m_validator;
    AgentCancelGate &m_gate;
    RequestGeneration m_generation;
    CancelSlot m_request;
};

} // namespace qel
