/*
 * Orders two version texts by walking them together, with an index for each. Where both stand on a
 * digit, the whole runs are compared as numbers; elsewhere single code units are. The first
 * difference decides, and the length left over counts only when there is none.
 */
#include "common/VersionOrder.h"

namespace qel {
namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Compares two runs of digits by value without converting them, so any length works.
std::strong_ordering compareDigitRuns(QStringView left, QStringView right)
{
    // The last digit stays, so "000" becomes "0" and not an empty run.
    while (left.size() > 1 && left.front() == u'0')
        left = left.sliced(1);
    while (right.size() > 1 && right.front() == u'0')
        right = right.sliced(1);
    // Without leading zeros the longer run is the larger number: "100" beats "29" by 3 digits to
    // 2.
    if (left.size() != right.size())
        return left.size() <=> right.size();
    return left.compare(right) <=> 0;
}

qsizetype digitRunEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

} // namespace

std::strong_ordering compareVersions(QStringView left, QStringView right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            const qsizetype leftEnd = digitRunEnd(left, i);
            const qsizetype rightEnd = digitRunEnd(right, j);
            const auto order = compareDigitRuns(left.sliced(i, leftEnd - i), right.sliced(j, rightEnd - j));
            if (order != 0)
                return order;
            // Equal runs can differ in length, as "01" and "1" do, so each index moves to its own
            // end.
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        if (left[i] != right[j])
            return left[i].unicode() <=> right[j].unicode();
        ++i;
        ++j;
    }
    return (left.size() - i) <=> (right.size() - j);
}

} // namespace qel
