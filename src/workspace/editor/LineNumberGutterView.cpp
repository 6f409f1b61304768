/*
 * Paints line numbers beside the code editor's text. A paint fills the strip, draws the separator,
 * then asks entries() for the numbers, which it derives afresh from the editor's visible fragments
 * and the document's error lines. Positions are used as the editor reports them, so the gutter's
 * vertical origin has to match that of the fragments.
 */
#include "workspace/editor/LineNumberGutterView.h"

#include "widgets/QELTheme.h"
#include "workspace/editor/CodeDocument.h"
#include "workspace/editor/CodeEditorView.h"
#include "workspace/editor/SyntaxHighlighter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

const QColor kBackground = QColor::fromRgbF(0.055f, 0.067f, 0.086f);
const QColor kNumberColour = QColor::fromRgbF(0.33f, 0.43f, 0.48f);
const QColor kSeparatorColour = QColor::fromRgbF(0.22f, 0.22f, 0.22f);

// A number's box is centred against this height within its line fragment.
constexpr qreal kNumberBoxHeight = 14;
constexpr int kRightGap = 10;
// The most fragments one paint visits.
constexpr int kMaxSteps = 20000;

QFont numberFont(QFont::Weight weight)
{
    return QELTheme::font(11, weight, QELTheme::Design::Monospaced);
}

} // namespace

LineNumberGutterView::LineNumberGutterView(CodeEditorView &editor) : QWidget(&editor), m_editor(editor)
{
    // Qt then does not clear the background first, so paintEvent has to fill the whole strip
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Line numbers"));
}

QList<LineNumberGutterView::Entry> LineNumberGutterView::entries() const
{
    const QTextDocument &text = *m_editor.document();
    const CodeDocument &document = m_editor.codeDocument();
    const QSet<int> &errorLines = document.errorLines();
    // The line after a final line end has no characters and shows no number, unless it is the
    // only one.
    const QTextBlock lastBlock = text.lastBlock();
    // A block's length counts its separator, so an empty block has length 1. An empty last piece
    // of a longer line is not a line of its own and is excluded here.
    const bool lastLineEmpty =
        lastBlock.length() <= 1 && lastBlock.blockNumber() > 0 && !document.continuesLine(lastBlock);
    const int unnumbered = lastLineEmpty ? document.lineOf(lastBlock) : 0;
    // An empty document still counts one character, its final separator; its only line is never
    // marked as an error.
    const bool empty = text.characterCount() <= 1;

    QList<Entry> entries;
    for (const CodeEditorView::LineFragment &fragment : m_editor.visibleFragments(kMaxSteps)) {
        // A wrapped line, or one shown in pieces, is numbered once, beside its first fragment.
        if (!fragment.startsLine || fragment.line == unnumbered || !std::isfinite(fragment.top)
            || !std::isfinite(fragment.height))
            continue;
        // A fragment 20 high moves the number down by 3; one lower than 14 keeps it at its top.
        const qreal top = fragment.top + std::max<qreal>(0, (fragment.height - kNumberBoxHeight) / 2);
        entries.append({fragment.line, top, !empty && errorLines.contains(fragment.line)});
    }
    return entries;
}

void LineNumberGutterView::paintEvent(QPaintEvent *event)
{
    if (width() <= 1 || height() <= 1)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(QPen(kSeparatorColour, 1));
    // Half a unit in from the edge, the pen of width 1 covers just the last column.
    painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));

    const QColor errorColour = SyntaxHighlighter::color(SyntaxColor::invalidC);
    const QFont plain = numberFont(QFont::Normal);
    const QFont bold = numberFont(QFont::DemiBold);
    const QRectF dirty = event->rect();
    for (const Entry &entry : entries()) {
        // The box height is doubled as a margin for taller glyphs: with the dirty area starting at
        // 100, a number at 71 is skipped and one at 72 drawn.
        if (entry.top > dirty.bottom() + 1 || entry.top + kNumberBoxHeight * 2 < dirty.top())
            continue;
        const QString number = QString::number(entry.number);
        painter.setFont(entry.error ? bold : plain);
        painter.setPen(entry.error ? errorColour : kNumberColour);
        // Measured after the font is set, because bold and plain numbers can differ in size.
        const QFontMetricsF metrics(painter.font());
        const QSizeF size(metrics.horizontalAdvance(number), metrics.height());
        painter.drawText(QRectF(QPointF(width() - size.width() - kRightGap, entry.top), size),
                         Qt::AlignRight | Qt::AlignTop, number);
    }
}

} // namespace qel
