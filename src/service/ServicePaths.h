#pragma once

#include <QLatin1StringView>

// Service paths that several parts of the program (and the stand-in) send to or answer.
namespace qel::ServicePaths {

// The project's chat history and its snapshots: GET reads both; each POST names its "action".
inline constexpr QLatin1StringView chat{"/api/workspace/chat"};

// Code generation: POST, as an event stream, or as one JSON reply when the body's "stream" is false.
inline constexpr QLatin1StringView compile{"/api/ai/compile"};

} // namespace qel::ServicePaths
