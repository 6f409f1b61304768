/*
 * Finds lines by scanning for line ends; endLengthAt alone decides what ends a line, so the
 * offsets and the views agree.
 */
#include "common/TextLines.h"

namespace qel::TextLines {

qsizetype endLengthAt(QStringView text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return 0;
    switch (text[position].unicode()) {
    case u'\r':
        return position + 1 < text.size() && text[position + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case 0x2029:
        return 1;
    default:
        return 0;
    }
}

QList<Line> lines(QStringView text)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype end = endLengthAt(text, i);
        if (end == 0)
            continue;
        lines.append({start, i - start, end});
        // Steps over the rest of a two-unit end, or its line feed would end a second, empty line:
        // "a\r\nb" gives {0, 1, 2} and {3, 1, 0}.
        i += end - 1;
        start = i + 1;
    }
    lines.append({start, text.size() - start, 0});
    return lines;
}

QList<QStringView> split(QStringView text)
{
    QList<QStringView> views;
    for (const Line &line : lines(text))
        views.append(text.sliced(line.start, line.length));
    return views;
}

} // namespace qel::TextLines
