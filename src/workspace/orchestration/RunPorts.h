#pragma once

#include "workspace/orchestration/WebRunners.h"

namespace qel {

class BuildSessionPort;
class ChatPort;
class DevicesPort;
class EnvironmentPort;
class FollowUpActions;
class LiveRunPort;
class ProjectFilesPort;
class TerminalPort;

// The neighbours the run actions and the poll loop reach, each through its own port. The ports
// outlive whatever is handed them.
struct RunPorts {
    ProjectFilesPort &files;
    ChatPort &chat;
    DevicesPort &devices;
    BuildSessionPort &buildSession;
    TerminalPort &terminal;
    EnvironmentPort &environment;
    LiveRunPort &liveRun;
    FollowUpActions &followUps;
    WebRunners runners;
};

} // namespace qel
