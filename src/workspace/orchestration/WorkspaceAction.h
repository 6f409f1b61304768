#pragma once

namespace qel {

// The workspace's actions, as WorkspaceOrchestrator announces them when each begins.
enum class WorkspaceAction {
    Open,                  // the open sequence
    Poll,                  // one turn of the poll loop
    HandFirstPromptToChat, // a new project's first prompt goes to the chat
    RefreshIssues,
    SyncEditorFromSelection,
    OpenChatFile, // a file written by the agents
    SendChat,
    ApprovePlan,
    RunBuild,
    RunSelectedFrameworks,
    // What the chat hands over; the runs and repairs start through these.
    NextBuildFromChat,
    UniversalRepairFromChat,
    RunLocalFlutter,
    ExplainFlutterBuildOutcome,
    StopAllAgents,
    FixFromLogs,
    FixDiscoveredIssues,
    RunFixVerifyLoop, // a repair loop, from a run, a poll turn or a Fix button
    RunHealthChecks,  // the project health checks after a successful run
    SendBuildErrorsToChat,
    RescanDevices,
    CreateFile,
    CreateFolder,
    ReadBackDisk, // what changed on disk joins the project: the window came to the front, a terminal command ended
    // The history sheet's buttons.
    RefreshHistory,
    SaveSnapshot,
    RevertSnapshot,
    // The deploy sheet's buttons, and the offer after a successful local build.
    DeployToUserVercel,
    DeployRequestHosting,
    RequestHostingOnly,
    OfferDeployAfterSuccess,
    Leave, // the project is closed
};

} // namespace qel
