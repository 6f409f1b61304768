/*
 * Keeps a text document in step with a string and a width, and paints it in a given colour. The
 * width must be set before height() or draw() reflect any wrapping; estimateHeight() needs no
 * document at all.
 */
#include "widgets/PlainTextBlock.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QStringTokenizer>
#include <QTextCursor>
#include <QTextFrame>

#include <algorithm>
#include <cmath>

namespace qel {

PlainTextBlock::PlainTextBlock(const QString &text, const QFont &font) : m_text(text)
{
    // What QLabel sets up for a selectable plain text.
    m_document.setUndoRedoEnabled(false);
    m_document.setDefaultFont(font);
    QTextOption option = m_document.defaultTextOption();
    option.setAlignment(Qt::AlignLeading | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    m_document.setDefaultTextOption(option);
    m_document.setPlainText(text);
    QTextFrameFormat frame = m_document.rootFrame()->frameFormat();
    frame.setMargin(0);
    m_document.rootFrame()->setFrameFormat(frame);
}

void PlainTextBlock::setText(const QString &text)
{
    // Going from "ab" to "abc" inserts only "c" at the end; a shorter or otherwise changed text
    // replaces the whole document, and an equal one leaves it alone.
    if (text.size() > m_text.size() && text.startsWith(m_text)) {
        QTextCursor end(&m_document);
        end.movePosition(QTextCursor::End);
        end.insertText(text.sliced(m_text.size()));
    } else if (text != m_text) {
        m_document.setPlainText(text);
    }
    m_text = text;
}

void PlainTextBlock::setWidth(int width)
{
    // Setting the text width can lay out the whole text again, so an unchanged width stops here.
    if (width == m_width)
        return;
    m_width = width;
    m_document.setTextWidth(width);
}

int PlainTextBlock::height() const
{
    // Rounded up, so that a fractional height such as 41.2 gives 42 and the last line is not cut.
    return int(std::ceil(m_document.size().height()));
}

void PlainTextBlock::draw(QPainter &painter, const QColor &color) const
{
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    // Only the lines in the painter's clip: a long text is mostly out of sight.
    if (painter.hasClipping())
        context.clip = painter.clipBoundingRect();
    m_document.documentLayout()->draw(&painter, context);
}

int PlainTextBlock::estimateHeight(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    // At least one character a line, which also keeps the division below from dividing by zero.
    const qsizetype perLine = std::max(1, width / std::max(1, metrics.averageCharWidth()));
    qsizetype lines = 0;
    // Rounds up: with 28 characters a line, a paragraph of 60 gives (60 + 27) / 28 = 3 lines. An
    // empty paragraph still takes one.
    for (const QStringView paragraph : QStringTokenizer(text, u'\n'))
        lines += std::max<qsizetype>(1, (paragraph.size() + perLine - 1) / perLine);
    return int(std::max<qsizetype>(1, lines)) * metrics.lineSpacing();
}

} // namespace qel
