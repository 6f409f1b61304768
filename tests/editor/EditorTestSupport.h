#pragma once

#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/SyntaxHighlighter.h"

#include "support/TestSupport.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <optional>

namespace qel::test {

// The format the highlighter laid over one position of a document; none for plain text.
inline std::optional<QTextCharFormat> formatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    const int within = position - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (within >= range.start && within < range.start + range.length)
            return range.format;
    }
    return std::nullopt;
}

// The colour of one position: the editor's plain colour where the highlighter laid none.
inline QColor colourAt(const QTextDocument &document, int position)
{
    const std::optional<QTextCharFormat> format = formatAt(document, position);
    if (!format || !format->hasProperty(QTextFormat::ForegroundBrush))
        return SyntaxHighlighter::color(SyntaxColor::baseFG);
    return format->foreground().color();
}

inline bool isMarkedAsError(const QTextDocument &document, int position)
{
    const std::optional<QTextCharFormat> format = formatAt(document, position);
    return format && format->underlineStyle() == QTextCharFormat::SingleUnderline
           && format->background().color() == SyntaxHighlighter::errorTint();
}

inline QColor colour(SyntaxColor which)
{
    return SyntaxHighlighter::color(which);
}

// Until the document shows the colours of its current text.
inline bool waitForColours(const CodeDocument &document, std::chrono::milliseconds bound = kDefaultBound)
{
    return waitUntil([&document] { return !document.isRecolouring(); }, bound);
}

} // namespace qel::test
