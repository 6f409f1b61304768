#pragma once

#include <QLatin1StringView>

// Service paths that several parts of the program (and the stand-in) send to or answer.
namespace qel::ServicePaths {

// The project's chat history and its snapshots: GET reads both; each POST names its "action".
inline constexpr QLatin1StringView chat{"/api/workspace/chat"};

// Code generation: POST, as an event stream, or as one JSON reply when the body's "stream" is false.
inline constexpr QLatin1StringView compile{"/api/ai/compile"};

// The service's own diagnosis and repair of the project's stored files: POST.
inline constexpr QLatin1StringView workspaceRepair{"/api/workspace/repair"};

// Deployment of a web project: POST with "mode" "platform", "user_vercel" or "request".
inline constexpr QLatin1StringView hostingProvision{"/api/hosting/provision"};

// The project's environment link: GET reads its status; each POST names its "action" ("connect",
// "rescan-plan").
inline constexpr QLatin1StringView envStatus{"/api/workspace/env/status"};
// The install plan: POST with "action" "approve-selected".
inline constexpr QLatin1StringView envPlan{"/api/workspace/env/plan"};
// The heartbeat, sent with the environment agent's token rather than the user's.
inline constexpr QLatin1StringView envAgent{"/api/workspace/env/agent"};

} // namespace qel::ServicePaths
