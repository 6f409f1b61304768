#pragma once

#include "common/ProcessKiller.h"

#include <QList>
#include <QStringList>

#include <utility>

namespace qel::test {

// Installed for its lifetime as the program's process killer: records every signal and sweep,
// and still carries them out, so real children end as they would.
class RecordingProcessKiller final : public ProcessKiller
{
public:
    RecordingProcessKiller();
    ~RecordingProcessKiller() override;
    RecordingProcessKiller(const RecordingProcessKiller &) = delete;
    RecordingProcessKiller &operator=(const RecordingProcessKiller &) = delete;

    bool signalGroup(qint64 groupId, int signal) override;
    QList<int> signalMatching(const QList<CommandPattern> &patterns, const QString &folder, int signal) override;
    int signalScriptRuns(const QString &programName, const QString &scriptPath, int signal) override;

    const QList<std::pair<qint64, int>> &groupSignals() const { return m_groupSignals; }
    // The commands of every sweep, in order, each as its words with blanks between them and, when
    // it has one, " … " and its argument.
    const QList<QStringList> &sweeps() const { return m_sweeps; }
    // The folder of every sweep, in order.
    const QStringList &sweptFolders() const { return m_sweptFolders; }
    // The script of every script sweep, in order.
    const QStringList &scriptSweeps() const { return m_scriptSweeps; }

private:
    QList<std::pair<qint64, int>> m_groupSignals;
    QList<QStringList> m_sweeps;
    QStringList m_sweptFolders;
    QStringList m_scriptSweeps;
};

} // namespace qel::test
