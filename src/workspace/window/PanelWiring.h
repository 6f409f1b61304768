#pragma once

namespace qel {

class BuildPipelinePanel;
class DevicesPanel;
class IssuesPanel;
class Workspace;

// The Build, Issues and device panels made for one workspace: each redraws from its view model
// once a frame after what it reads changed (a burst of log lines makes one redraw), and its
// buttons run the orchestrator's actions.
namespace PanelWiring {

BuildPipelinePanel *buildPanel(Workspace &workspace);
IssuesPanel *issuesPanel(Workspace &workspace);
// compact: the bottom pane's Devices tab, without the status line.
DevicesPanel *devicesPanel(Workspace &workspace, bool compact);

} // namespace PanelWiring
} // namespace qel
