#include "workspace/editor/FindMatches.h"

#include <algorithm>

namespace qel {

namespace {

// The text without the ends of pieces, which no match should stop at.
QString withoutPieceEnds(QStringView text, const std::vector<qsizetype> &pieceEnds)
{
    QString joined;
    joined.reserve(text.size());
    qsizetype from = 0;
    for (const qsizetype end : pieceEnds) {
        joined.append(text.sliced(from, end - from));
        from = end + 1;
    }
    joined.append(text.sliced(from));
    return joined;
}

} // namespace

FindMatches FindMatches::search(QStringView text, const QString &needle, const std::vector<qsizetype> &pieceEnds)
{
    FindMatches found;
    found.m_needle = needle;
    if (needle.isEmpty())
        return found;
    const QString joined = pieceEnds.empty() ? QString() : withoutPieceEnds(text, pieceEnds);
    const QStringView subject = pieceEnds.empty() ? text : QStringView(joined);
    // A position of the joined text lies after as many ends of pieces as stand before it there;
    // a match starts after an end where it meets one, and ends before it.
    auto passed = pieceEnds.cbegin();
    const auto placed = [&passed, &pieceEnds](qsizetype at, bool start) {
        while (passed != pieceEnds.cend() && *passed - (passed - pieceEnds.cbegin()) < at + (start ? 1 : 0))
            ++passed;
        return int(at + (passed - pieceEnds.cbegin()));
    };
    for (qsizetype at = subject.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = subject.indexOf(needle, at + needle.size(), Qt::CaseInsensitive)) {
        found.m_starts.append(placed(at, true));
        found.m_ends.append(placed(at + needle.size(), false));
    }
    return found;
}

qsizetype FindMatches::indexOf(int start, int end) const
{
    const auto it = std::lower_bound(m_starts.cbegin(), m_starts.cend(), start);
    if (it == m_starts.cend() || *it != start)
        return -1;
    const qsizetype index = it - m_starts.cbegin();
    return m_ends.at(index) == end ? index : -1;
}

qsizetype FindMatches::nextFrom(int position) const
{
    if (m_starts.isEmpty())
        return -1;
    const auto it = std::lower_bound(m_starts.cbegin(), m_starts.cend(), position);
    return it == m_starts.cend() ? 0 : it - m_starts.cbegin();
}

qsizetype FindMatches::previousBefore(int position) const
{
    if (m_starts.isEmpty())
        return -1;
    const auto it = std::lower_bound(m_starts.cbegin(), m_starts.cend(), position);
    return it == m_starts.cbegin() ? m_starts.size() - 1 : (it - m_starts.cbegin()) - 1;
}

std::pair<qsizetype, qsizetype> FindMatches::within(int from, int to) const
{
    // A match that starts before `from` reaches into it when it ends after it.
    const auto first = std::upper_bound(m_ends.cbegin(), m_ends.cend(), from);
    const auto last = std::lower_bound(m_starts.cbegin() + (first - m_ends.cbegin()), m_starts.cend(), to);
    return {first - m_ends.cbegin(), last - m_starts.cbegin()};
}

} // namespace qel
