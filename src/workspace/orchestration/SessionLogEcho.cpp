#include "workspace/orchestration/SessionLogEcho.h"

#include "workspace/orchestration/BuildSessionPort.h"
#include "workspace/orchestration/TerminalPort.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <algorithm>

namespace qel {

SessionLogEcho::SessionLogEcho(const BuildSessionPort &session, TerminalPort &terminal, WorkspaceState &state)
    : m_session(session), m_terminal(terminal), m_state(state)
{
}

// By the session's count of added lines, which a new session or a trim never lowers: lines are
// echoed once, however the log was cut meanwhile.
void SessionLogEcho::echoNew(qsizetype limit)
{
    const quint64 added = m_session.logAppendCount();
    const auto seen = quint64(m_state.lastObservedLogCount());
    m_state.setLastObservedLogCount(qsizetype(added));
    if (added <= seen)
        return;
    const QStringList logs = m_session.logs();
    const qsizetype fresh = qsizetype(std::min<quint64>(added - seen, quint64(logs.size())));
    const qsizetype echoed = std::min(fresh, limit);
    for (qsizetype i = logs.size() - echoed; i < logs.size(); ++i)
        m_terminal.append(logs.at(i));
}

void SessionLogEcho::markShown()
{
    m_state.setLastObservedLogCount(qsizetype(m_session.logAppendCount()));
}

} // namespace qel
