#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Lexical colouring of a source file: a fixed sequence of regular-expression painters, later
// painters overriding earlier ones, over the whole text at once. Positions are UTF-16 offsets,
// as QTextDocument and QSyntaxHighlighter count them.
namespace qel {

// The palette. Every foreground run takes one of the first ten; invalidC marks error lines.
enum class SyntaxColor : quint8 {
    baseFG,
    keyword,
    stringC,
    numberC,
    commentC,
    typeC,
    funcC,
    tagC,
    punctC,
    attrC,
    invalidC,
};

struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const TextSpan &, const TextSpan &) = default;
};

struct SyntaxRun {
    qsizetype start = 0;
    qsizetype length = 0;
    SyntaxColor color = SyntaxColor::baseFG;

    friend bool operator==(const SyntaxRun &, const SyntaxRun &) = default;
};

struct SyntaxHighlight {
    // Cover the text from 0 to its length in order, with no two neighbours of one colour.
    QList<SyntaxRun> runs;
    // Whole lines without their line ends, in text order; each is underlined in invalidC and
    // tinted with errorTint().
    QList<TextSpan> errorLines;
};

namespace SyntaxHighlighter {

// language is a language id or file-extension alias, any case, surrounding white space allowed;
// errorLines are 1-based line numbers as TextLines counts them.
SyntaxHighlight highlight(const QString &text, const QString &language, const QSet<int> &errorLines = {});

// The runs that fall inside [start, start + length), clipped and made relative to start, so a
// QSyntaxHighlighter can colour one block from the runs of the whole document.
QList<SyntaxRun> runsWithin(const QList<SyntaxRun> &runs, qsizetype start, qsizetype length);

// The language key whose rules apply: trimmed, lower-cased, aliases resolved.
QString normalize(const QString &language);

// The keywords of a language key, in the order they are matched; never empty.
QStringList keywordList(const QString &lang);

QColor color(SyntaxColor which);
// The background of an error line: invalidC at 12 % opacity.
QColor errorTint();

} // namespace SyntaxHighlighter

} // namespace qel
