#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace qel {

// Where a text occurs in another, letter case ignored: the start of each match in UTF-16 units,
// ascending, every one beginning after the end of the one before, so that all of them can be
// replaced at once. Every match is as long as the text searched for.
class FindMatches final
{
public:
    FindMatches() = default;

    // An empty needle finds nothing.
    static FindMatches search(QStringView text, const QString &needle);

    const QString &needle() const { return m_needle; }
    int length() const { return int(m_needle.size()); }
    qsizetype count() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    int start(qsizetype index) const { return m_starts.at(index); }

    // The match that spans exactly from start to end; -1 when there is none.
    qsizetype indexOf(int start, int end) const;
    // The first match starting at or after position, else the first one: the search wraps
    // around. -1 when there is none.
    qsizetype nextFrom(int position) const;
    // The last match starting before position, else the last one. -1 when there is none.
    qsizetype previousBefore(int position) const;
    // The matches that overlap the stretch from `from` to `to`: indexes first to last, last excluded.
    std::pair<qsizetype, qsizetype> within(int from, int to) const;

private:
    QString m_needle;
    QList<int> m_starts;
};

} // namespace qel
