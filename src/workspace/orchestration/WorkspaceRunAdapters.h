#pragma once

#include "workspace/orchestration/RunPorts.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace qel {

class LiveRunSession;
class ProcessSupervisor;
class Workspace;
class WorkspaceOrchestrator;

// The run actions' ports over an open project's real stores, the app-wide live run and local
// agents, and the orchestrator's other actions. Lives as long as the orchestrator that owns it.
class WorkspaceRunAdapters final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceRunAdapters)

public:
    // How long an awaited issue scan may take before the issues known by then are used.
    static constexpr std::chrono::seconds kScanLimit{60};

    WorkspaceRunAdapters(Workspace &workspace, WorkspaceOrchestrator &orchestrator, LiveRunSession &liveRun,
                         ProcessSupervisor &agents, QObject *parent = nullptr);
    ~WorkspaceRunAdapters() override;

    RunPorts ports() const;

private:
    struct Adapters;
    const std::unique_ptr<Adapters> m_adapters;
};

} // namespace qel
