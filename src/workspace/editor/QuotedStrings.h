#pragma once

#include <QChar>
#include <QStringView>

// The strings a quote character opens and closes, with backslash escapes: the matches, from
// left to right, of the pattern "q(?:[^q\\]|\\.)*q" for the quote q, where "." stands for any
// character but a line feed or carriage return. Found in one pass over the text, on every input.
namespace qel::QuotedStrings {

inline bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Calls visit(start, length) for each string.
template <typename Visit>
void forEach(QStringView text, QChar quote, Visit visit)
{
    const qsizetype size = text.size();
    qsizetype open = text.indexOf(quote);
    while (open >= 0) {
        qsizetype at = open + 1;
        while (at < size && text[at] != quote) {
            if (text[at] != u'\\') {
                ++at;
                continue;
            }
            if (at + 1 == size || isLineBreak(text[at + 1]))
                break;
            at += 2;
        }
        // The end of the text without a closer: every later quote lies inside this attempt as the
        // second unit of an escape, and the attempt from it reads on in step with this one to the
        // same end. So nothing after the opener can close, and nothing is retried.
        if (at == size)
            return;
        if (text[at] == quote) {
            visit(open, at + 1 - open);
            open = text.indexOf(quote, at + 1);
        } else {
            // A backslash before a line break or the end ends the attempt; the quotes before it
            // fail alike, for the same reason.
            open = text.indexOf(quote, at + 1);
        }
    }
}

} // namespace qel::QuotedStrings
