/*
 * Counts and cuts text by walking grapheme boundaries. Both cuts take the cheap exits first, for a
 * count of zero or less and for text too short to need cutting, and only then walk. The boundary
 * where the walk stops is the place of the cut.
 */
#include "common/Text.h"

#include <QTextBoundaryFinder>

namespace qel::Text {

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The start at 0 is not counted; each step lands on the end of one cluster, so empty text
    // gives 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool hasMoreGraphemesThan(const QString &text, qsizetype limit)
{
    // A text of no more code units cannot hold more clusters; counting them is costly.
    return text.size() > limit && graphemeCount(text) > limit;
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    // A grapheme cluster is at least one code unit.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count; ++i) {
        position = finder.toNextBoundary();
        // The text ran out first: with two clusters of two units each and a count of 3, the steps
        // give 2, 4 and -1.
        if (position == -1)
            return text;
    }
    return text.left(position);
}

QString rightGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        position = finder.toPreviousBoundary();
        if (position == -1)
            return text;
    }
    return text.mid(position);
}

QString counted(qsizetype count, const QString &singular, const QString &plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}

} // namespace qel::Text
