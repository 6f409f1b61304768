#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What /proc tells about processes: where each belongs, and this program's children.
namespace qel::ProcFs {

struct ProcessStat {
    qint64 parent = 0;
    qint64 group = 0;
    bool ended = false; // a zombie, or dead
};

// At most limit bytes of a file under /proc (such as a process's "environ"), read in small
// pieces: sweeps read one for every process, and asking for the whole limit at once takes that
// much memory each time, which stalls a sweep for seconds on a busy machine. Empty when it cannot
// be read.
QByteArray readFile(const QString &path, qint64 limit);

std::optional<ProcessStat> stat(qint64 pid);
// Every process by its id, as /proc shows them now.
QHash<qint64, ProcessStat> table();
// Whether the process descends from this program, following the table's parents.
bool descendsFromThisProgram(qint64 pid, const QHash<qint64, ProcessStat> &table);
// The children of every thread of this program, those re-parented to it included.
QList<qint64> childrenOfThisProgram();

} // namespace qel::ProcFs
