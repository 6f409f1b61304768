#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace qel {

// Where a text occurs in another, letter case ignored: the start and end of each match in UTF-16
// units, ascending, every one beginning after the end of the one before, so that all of them can
// be replaced at once. A match is as long as the text searched for, plus the ends of pieces of a
// long line (EditorText) it spans, which the search passes over.
class FindMatches final
{
public:
    FindMatches() = default;

    // An empty needle finds nothing. pieceEnds are positions in text, ascending.
    static FindMatches search(QStringView text, const QString &needle, const std::vector<qsizetype> &pieceEnds = {});

    const QString &needle() const { return m_needle; }
    int length() const { return int(m_needle.size()); }
    qsizetype count() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    int start(qsizetype index) const { return m_starts.at(index); }
    int end(qsizetype index) const { return m_ends.at(index); }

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
    QList<int> m_ends;
};

} // namespace qel
