#pragma once

#include <QList>
#include <QStringView>

// What counts as a line of a file, for everything that numbers lines or shows them: the editor
// and its gutter, the highlighter's error marks and the diagnostics. A line feed, a carriage
// return (one with a line feed after it ends one line, not two) and the paragraph separator
// U+2029 end a line; nothing else does. These are the lines a text document shows as blocks, so
// an error reported on line N is marked on the line the user sees as N.
namespace qel::TextLines {

struct Line {
    qsizetype start = 0;
    qsizetype length = 0;    // without the line end
    qsizetype endLength = 0; // 2 for CR LF, 1 for the other ends, 0 for the last line

    friend bool operator==(const Line &, const Line &) = default;
};

// The length of the line end that starts at `position`, 0 when none starts there.
qsizetype endLengthAt(QStringView text, qsizetype position);

// Every line, the empty one after a final line end included; at least one.
QList<Line> lines(QStringView text);

// The lines without their ends; the views point into `text`.
QList<QStringView> split(QStringView text);

} // namespace qel::TextLines
