#pragma once

#include <QtGlobal>

namespace qel {

class BuildSessionPort;
class TerminalPort;
class WorkspaceState;

// Shows each build-session log line in the terminal once. A run that writes its lines to the
// terminal and the session itself marks them shown; the lines that reached the session any other
// way (the device run's mirror, the web build job) are echoed. What is shown is counted by the
// session's appended lines in the workspace state. Main thread only.
class SessionLogEcho final
{
public:
    static constexpr qsizetype kMostPerEcho = 80;

    SessionLogEcho(const BuildSessionPort &session, TerminalPort &terminal, WorkspaceState &state);

    // Appends the lines not shown yet, the newest `limit` of them, oldest first; the rest count
    // as shown.
    void echoNew(qsizetype limit = kMostPerEcho);
    // Every line the session holds counts as shown.
    void markShown();

private:
    const BuildSessionPort &m_session;
    TerminalPort &m_terminal;
    WorkspaceState &m_state;
};

} // namespace qel
