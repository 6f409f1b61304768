/*
 * Trims by moving two indexes inward and returns a view into the caller's text, so nothing is
 * copied; an all-blank line gives an empty view.
 */
#include "workspace/repair/SourceLines.h"

namespace qel::SourceLines {

namespace {

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QStringView trimBlanksAndTabs(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlankOrTab(line[begin]))
        ++begin;
    while (end > begin && isBlankOrTab(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

} // namespace qel::SourceLines
