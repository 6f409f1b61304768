/*
 * Picks the error lines out of a growing log, classifying only the lines added since the last call
 * where its checks allow. update() compares the log with a snapshot of the last look, extends or
 * rebuilds the list of qualifying lines, and offers them to a bounded set of distinct lines that
 * shown() condenses. The returned reference is to a member that the next call overwrites.
 */
#include "workspace/run/LogErrorScan.h"

#include <algorithm>

namespace qel {

const QStringList &LogErrorScan::update(const QStringList &log, quint64 appendCount, quint64 replacement)
{
    // With 1000 lines appended and 200 still in the log, the first one has number 800.
    const qint64 firstNumber = qint64(appendCount) - log.size();
    // Must run before m_seen is overwritten, since it compares with the last look.
    const std::optional<qsizetype> fresh = freshLines(log, appendCount, replacement);
    m_seen = Seen{.appendCount = appendCount,
                  .replacement = replacement,
                  .firstNumber = firstNumber,
                  .firstLine = log.isEmpty() ? QString() : log.first(),
                  .lastLine = log.isEmpty() ? QString() : log.last()};
    if (!fresh) {
        m_found.clear();
        classify(log, 0, firstNumber);
        keepFromFound();
        return shown();
    }

    // The lines cut from the start since the last look.
    const auto stillThere = std::find_if(m_found.cbegin(), m_found.cend(),
                                         [firstNumber](const Found &found) { return found.number >= firstNumber; });
    const bool cut = stillThere != m_found.cbegin();
    m_found.erase(m_found.cbegin(), stillThere);

    const qsizetype before = m_found.size();
    classify(log, log.size() - *fresh, firstNumber);
    // A line cut away may have taken a place in the full set, so the set is refilled from what is
    // left.
    if (cut) {
        keepFromFound();
    } else {
        for (qsizetype i = before; i < m_found.size() && !m_kept.isFull(); ++i)
            m_kept.offer(m_found.at(i).line);
    }
    return shown();
}

const QStringList &LogErrorScan::shown()
{
    m_shown = BuildLogClassifier::oneLinePerNpmFailure(m_kept.lines());
    return m_shown;
}

std::optional<qsizetype> LogErrorScan::freshLines(const QStringList &log, quint64 appendCount,
                                                  quint64 replacement) const
{
    if (!m_seen || m_seen->replacement != replacement || appendCount < m_seen->appendCount)
        return std::nullopt;
    const quint64 added = appendCount - m_seen->appendCount;
    // No line of the last look would be left to compare with. This also covers an empty log and
    // keeps the index below from going negative.
    if (added >= quint64(log.size()))
        return std::nullopt;
    // The line before the new ones is the one the last look ended with, and an uncut log still
    // begins with the line it began with.
    if (log.at(log.size() - 1 - qsizetype(added)) != m_seen->lastLine)
        return std::nullopt;
    const bool uncut = qint64(appendCount) - log.size() == m_seen->firstNumber;
    if (uncut && log.first() != m_seen->firstLine)
        return std::nullopt;
    return qsizetype(added);
}

void LogErrorScan::classify(const QStringList &log, qsizetype from, qint64 firstNumber)
{
    for (qsizetype i = from; i < log.size(); ++i) {
        const QString &line = log.at(i);
        // Stored even when m_kept is full, so that it can move up after a cut.
        if (BuildLogClassifier::isScrubbedLogLine(BuildLogClassifier::Line(line)))
            m_found.append(Found{.number = firstNumber + i, .line = line});
    }
}

void LogErrorScan::keepFromFound()
{
    m_kept = BuildLogClassifier::DistinctLines(BuildLogClassifier::kMaxScrubbedLogLines);
    for (const Found &found : std::as_const(m_found)) {
        if (m_kept.isFull())
            break;
        m_kept.offer(found.line);
    }
}

} // namespace qel
