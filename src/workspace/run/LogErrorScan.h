#pragma once

#include "workspace/run/BuildLogClassifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel {

// The lines BuildLogClassifier::scrubErrors({}, log) keeps, for a log that grows at its end and is
// cut at its start (a device run's log), followed a few lines at a time: each new line is
// classified once, and a cut start re-reads only the qualifying lines still in the log. A log
// that changed any other way (replaced, or with other lines at the ends the last look saw) is read
// whole again.
class LogErrorScan final
{
public:
    // The log now, oldest line first; appendCount: how many lines were ever appended to it;
    // replacement: how often it was replaced rather than appended to.
    const QStringList &update(const QStringList &log, quint64 appendCount, quint64 replacement);

private:
    // A qualifying line and its place in the log, counted from the log's first append.
    struct Found {
        qint64 number = 0;
        QString line;
    };
    struct Seen {
        quint64 appendCount = 0;
        quint64 replacement = 0;
        qint64 firstNumber = 0;
        QString firstLine;
        QString lastLine;
    };

    // How many of the log's last lines are new since the last look; none when it must be read whole.
    std::optional<qsizetype> freshLines(const QStringList &log, quint64 appendCount, quint64 replacement) const;
    // Keeps the qualifying lines of log from index `from` on.
    void classify(const QStringList &log, qsizetype from, qint64 firstNumber);
    void keepFromFound();
    // The kept lines with one line for each failure npm reports.
    const QStringList &shown();

    std::optional<Seen> m_seen;
    QList<Found> m_found;
    BuildLogClassifier::DistinctLines m_kept{BuildLogClassifier::kMaxScrubbedLogLines};
    QStringList m_shown;
};

} // namespace qel
