#include "support/RecordingProcessKiller.h"

#include "common/ProcessKillerTesting.h"

namespace qel::test {

RecordingProcessKiller::RecordingProcessKiller()
{
    ProcessKillerTesting::install(this);
}

RecordingProcessKiller::~RecordingProcessKiller()
{
    ProcessKillerTesting::reset();
}

bool RecordingProcessKiller::signalGroup(qint64 groupId, int signal)
{
    m_groupSignals.append({groupId, signal});
    return ProcessKiller::signalGroup(groupId, signal);
}

QList<int> RecordingProcessKiller::signalMatching(const QStringList &patterns, int signal)
{
    m_sweeps.append(patterns);
    return ProcessKiller::signalMatching(patterns, signal);
}

int RecordingProcessKiller::signalScriptRuns(const QString &programName, const QString &scriptPath, int signal)
{
    m_scriptSweeps.append(scriptPath);
    return ProcessKiller::signalScriptRuns(programName, scriptPath, signal);
}

} // namespace qel::test
