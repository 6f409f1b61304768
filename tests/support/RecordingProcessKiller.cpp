/*
 * Notes each request to signal processes, then hands it to the ProcessKiller base, so signals
 * still go out while a test reads what was asked.
 */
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

QList<int> RecordingProcessKiller::signalMatching(const QList<CommandPattern> &patterns, const QString &folder,
                                                  int signal)
{
    QStringList commands;
    for (const CommandPattern &pattern : patterns) {
        const QString command = pattern.words.join(u' ');
        // Words "a", "b" with argument "c" are recorded as "a b … c", and without an argument as
        // "a b".
        commands.append(pattern.argument.isEmpty() ? command : command + u" … " + pattern.argument);
    }
    // Each call adds one entry to both lists, so one index gives a sweep's commands and its
    // folder.
    m_sweeps.append(commands);
    m_sweptFolders.append(folder);
    return ProcessKiller::signalMatching(patterns, folder, signal);
}

int RecordingProcessKiller::signalScriptRuns(const QString &programName, const QString &scriptPath, int signal)
{
    // Only the path is kept, not the program name or signal.
    m_scriptSweeps.append(scriptPath);
    return ProcessKiller::signalScriptRuns(programName, scriptPath, signal);
}

} // namespace qel::test
