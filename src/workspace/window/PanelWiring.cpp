/*
 * Creates the build, issues and devices panels and ties each to the workspace in both directions.
 * Going in, signals from the workspace's parts ask a FrameRedraw to run the panel's redraw, which
 * gathers the current values into a model and shows it. Going out, the panel's requests are
 * connected to the orchestrator, the layout or the device fields. The panels are created without a
 * parent, so the caller has to place or own them, and the workspace must outlive them because the
 * redraws hold it by reference.
 */
#include "workspace/window/PanelWiring.h"

#include "devices/DeviceFields.h"
#include "widgets/FrameRedraw.h"
#include "workspace/build/BuildSessionFields.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/ProjectStack.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/BuildPipelinePanel.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/panels/IssuesPanel.h"

#include <memory>
#include <optional>

namespace qel::PanelWiring {
namespace {

// The FrameRedraw is the receiver, so these connections end with it. Signal arguments are not
// used: a redraw reads everything afresh from the workspace.
template <typename Sender, typename Signal>
void redrawOn(const Sender &sender, Signal signal, FrameRedraw *redraw)
{
    QObject::connect(&sender, signal, redraw, &FrameRedraw::request);
}

// Takes a snapshot of everything the build panel shows. Anything added here that comes from
// another object also needs that object's change signal in buildPanel(), or the panel will show
// old values until something else triggers a redraw.
BuildPanelModel buildModel(const Workspace &workspace)
{
    const DeviceFields &devices = workspace.devices();
    const WorkspaceState &state = workspace.state();
    return BuildPanelModel::make({.jobId = devices.jobId(),
                                  .jobStatus = devices.jobStatus(),
                                  .buildPhase = devices.buildPhase(),
                                  .steps = devices.buildSteps(),
                                  .frameworkLabel = devices.frameworkLabel(),
                                  .runtimeLabel = devices.runtimeLabel(),
                                  .packageManagerLabel = devices.packageManagerLabel(),
                                  .currentCommand = devices.currentCommand(),
                                  .elapsed = devices.buildElapsedLabel(),
                                  .attempt = devices.jobAttempt(),
                                  .maxAttempts = devices.jobMaxAttempts(),
                                  .hasJobErrors = !devices.jobErrors().isEmpty(),
                                  .hasJobLogs = !devices.jobLogs().isEmpty(),
                                  .pipelineBusy = workspace.pipelineBusy(),
                                  .chatBusy = workspace.chat().isBusy(),
                                  .runPending = state.runPending(),
                                  .fixRunning = state.fixVerifyRunning(),
                                  .repairOffReason = RepairRules::offReason(workspace),
                                  .readOnlyReason = workspace.presence().readOnlyReason()});
}

// Returns the raw input rather than a finished model, so that issuesPanel() can compare it with
// the previous one before building anything. A value that affects the panel must be part of this
// input, or a change in it would be taken for no change.
IssuesPanelModel::Input issuesInput(const Workspace &workspace)
{
    const BuildSessionFields &session = workspace.buildSession();
    const WorkspaceState &state = workspace.state();
    const ChatStore &chat = workspace.chat();
    return IssuesPanelModel::Input{.sessionIssues = session.issues(),
                                   .sessionFixing = session.isFixing(),
                                   .timeline = session.timeline(),
                                   .jobErrors = workspace.devices().jobErrors(),
                                   .editorIssues = state.editorIssues(),
                                   .chatBusy = chat.isBusy(),
                                   .chatPhase = chat.phase(),
                                   .fixRunning = state.fixVerifyRunning(),
                                   .scanning = state.issuesScanning(),
                                   .scanSummary = state.scanSummary(),
                                   .repairOffReason = RepairRules::offReason(workspace)};
}

// The web project flag comes from the project stack, not from the device fields, which is why
// devicesPanel() follows both.
DevicesPanelModel devicesModel(const Workspace &workspace, bool compact)
{
    const DeviceFields &devices = workspace.devices();
    return DevicesPanelModel::make({.online = devices.online(),
                                    .hostName = devices.hostName(),
                                    .connecting = devices.connecting(),
                                    .status = devices.status(),
                                    .devices = devices.devices(),
                                    .lastScanError = devices.lastScanError(),
                                    .selectedId = devices.selectedId(),
                                    .compact = compact,
                                    .webProject = workspace.stack().isWeb()});
}

} // namespace

BuildPipelinePanel *buildPanel(Workspace &workspace)
{
    auto *panel = new BuildPipelinePanel;
    // Captures the panel as a plain pointer, so it must not run after the panel is gone. The
    // FrameRedraw below is given the panel along with it.
    const auto redraw = [panel, &workspace] { panel->showModel(buildModel(workspace)); };
    auto *frame = new FrameRedraw(redraw, panel);
    redrawOn(workspace.devices(), &DeviceFields::changed, frame);
    redrawOn(workspace, &Workspace::pipelineBusyChanged, frame);
    redrawOn(workspace.chat(), &ChatStore::busyChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::runPendingChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::fixVerifyRunningChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::chatBuildRunningChanged, frame);
    redrawOn(workspace.presence(), &ProjectPresence::missingChanged, frame);
    // Fills the panel at once, as the signals above only report later changes.
    redraw();

    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    WorkspaceLayout &layout = workspace.state().layout();
    // In these connections the object being called is also the context, so Qt drops the connection
    // if that object is destroyed first and the captured reference is not used afterwards.
    QObject::connect(panel, &BuildPipelinePanel::stopRequested, &orchestrator,
                     [&orchestrator] { orchestrator.stopAllAgents(); });
    QObject::connect(panel, &BuildPipelinePanel::runRequested, &orchestrator,
                     [&orchestrator] { orchestrator.runBuild(); });
    // Showing the output is purely a matter of layout, so this request goes to the layout and not
    // to the orchestrator.
    QObject::connect(panel, &BuildPipelinePanel::openOutputRequested, &layout,
                     [&layout] { layout.setBottomTab(BottomTab::Output); });
    QObject::connect(panel, &BuildPipelinePanel::sendErrorsRequested, &orchestrator,
                     [&orchestrator] { orchestrator.sendBuildErrorsToChat(); });
    QObject::connect(panel, &BuildPipelinePanel::fixRequested, &orchestrator,
                     [&orchestrator] { orchestrator.fixFromLogs(); });
    return panel;
}

IssuesPanel *issuesPanel(Workspace &workspace)
{
    auto *panel = new IssuesPanel;
    // Most changes it follows (a run's log lines) leave what it shows as it was.
    const auto redraw = [panel, &workspace, shown = std::make_shared<std::optional<IssuesPanelModel::Input>>()] {
        // The last shown input sits behind a shared pointer because the lambda is copied into the
        // FrameRedraw and also called directly below. Both copies must remember the same input,
        // and a const lambda could not change a plain captured value.
        IssuesPanelModel::Input input = issuesInput(workspace);
        // An empty optional equals no input, so the first call always draws, even when there are
        // no issues at all.
        if (*shown == input)
            return;
        // The model is made before the input is moved into the remembered value; in the other
        // order it would be built from a moved-from input.
        panel->showModel(IssuesPanelModel::make(input));
        *shown = std::move(input);
    };
    auto *frame = new FrameRedraw(redraw, panel);
    redrawOn(workspace.buildSession(), &BuildSessionFields::changed, frame);
    redrawOn(workspace.devices(), &DeviceFields::changed, frame);
    redrawOn(workspace.state(), &WorkspaceState::editorIssuesChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::issuesScanningChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::scanSummaryChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::fixVerifyRunningChanged, frame);
    redrawOn(workspace.chat(), &ChatStore::busyChanged, frame);
    redrawOn(workspace.chat(), &ChatStore::phaseChanged, frame);
    redrawOn(workspace.state(), &WorkspaceState::chatBuildRunningChanged, frame);
    redrawOn(workspace.presence(), &ProjectPresence::missingChanged, frame);
    // Draws the first state and also stores it, so a later signal that changes none of the input
    // ends at the comparison.
    redraw();

    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    QObject::connect(panel, &IssuesPanel::scanRequested, &orchestrator, &WorkspaceOrchestrator::scanIssues);
    QObject::connect(panel, &IssuesPanel::fixAllRequested, &orchestrator,
                     [&orchestrator] { orchestrator.fixFromLogs(); });
    // The line is optional and is passed on as it is: an issue known only by its file reaches
    // openIssue() with an empty line rather than a made-up number.
    QObject::connect(panel, &IssuesPanel::openRequested, &orchestrator,
                     [&orchestrator](const QString &path, std::optional<qint64> line) {
                         orchestrator.openIssue({.path = path, .line = line});
                     });
    return panel;
}

DevicesPanel *devicesPanel(Workspace &workspace, bool compact)
{
    auto *panel = new DevicesPanel;
    DeviceFields &devices = workspace.devices();
    // The compact flag is copied, so it stays fixed for the life of this panel; the other values
    // are read again at each redraw.
    const auto redraw = [panel, &workspace, compact] { panel->showModel(devicesModel(workspace, compact)); };
    auto *frame = new FrameRedraw(redraw, panel);
    redrawOn(devices, &DeviceFields::changed, frame);
    redrawOn(workspace.stack(), &ProjectStack::changed, frame);
    redraw();

    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    QObject::connect(panel, &DevicesPanel::rescanRequested, &orchestrator,
                     [&orchestrator] { orchestrator.rescanDevices(); });
    // The selection is written straight to the device fields, the same place devicesModel() reads
    // it from, so the panel keeps no separate choice.
    QObject::connect(panel, &DevicesPanel::deviceSelected, &devices, &DeviceFields::setSelectedId);
    return panel;
}

} // namespace qel::PanelWiring
