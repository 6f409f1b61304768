#include "workspace/editor/FindMatches.h"

#include <algorithm>

namespace qel {

FindMatches FindMatches::search(QStringView text, const QString &needle)
{
    FindMatches found;
    found.m_needle = needle;
    if (needle.isEmpty())
        return found;
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
        found.m_starts.append(int(at));
    return found;
}

qsizetype FindMatches::indexOf(int start, int end) const
{
    if (end - start != length())
        return -1;
    const auto it = std::lower_bound(m_starts.cbegin(), m_starts.cend(), start);
    return it != m_starts.cend() && *it == start ? it - m_starts.cbegin() : -1;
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
    const auto first = std::lower_bound(m_starts.cbegin(), m_starts.cend(), from - length() + 1);
    const auto last = std::lower_bound(first, m_starts.cend(), to);
    return {first - m_starts.cbegin(), last - m_starts.cbegin()};
}

} // namespace qel
