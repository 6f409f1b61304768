/*
 * Wraps a label in a scroll area whose size hints follow the text. Changed text or a changed width
 * makes the surrounding layout ask again, and the hints then measure the text at the current
 * viewport width and cap it at a number of lines.
 */
#include "widgets/ScrollingLabel.h"

#include "widgets/ThemedLabel.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

namespace qel {

ScrollingLabel::ScrollingLabel(const QFont &font, const QColor &color, int mostLines, int leastLines, QWidget *parent)
    : QScrollArea(parent), m_label(ThemedLabel::make(QString(), font, color, nullptr)), m_mostLines(mostLines),
      m_leastLines(leastLines)
{
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label takes the viewport's width, so the text wraps instead of running out sideways.
    setWidgetResizable(true);
    // The scroll area takes ownership of the label, which was made without a parent.
    setWidget(m_label);
    // The label draws on the surroundings' background, as a label of its own would.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_label->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ScrollingLabel::setText(const QString &text)
{
    if (m_label->text() == text)
        return;
    m_label->setText(text);
    updateGeometry();
}

int ScrollingLabel::textHeight() const
{
    if (m_label->text().isEmpty())
        return 0;
    // Keeps the width at 1 or more when the viewport has no width yet.
    const int width = std::max(1, viewport()->width());
    const int height = m_label->heightForWidth(width);
    // A label that gives no height for a width answers -1; its plain size hint serves then.
    return height > 0 ? height : m_label->sizeHint().height();
}

int ScrollingLabel::linesHeight(int lines) const
{
    return lines * ThemedLabel::lineHeight(m_label->font());
}

QSize ScrollingLabel::sizeHint() const
{
    const int frame = 2 * frameWidth();
    // With four lines of 16 pixels the cap is 64: text 30 high asks for 30, text 90 high asks for
    // 64 and scrolls.
    return {QScrollArea::sizeHint().width(), std::min(textHeight(), linesHeight(m_mostLines)) + frame};
}

QSize ScrollingLabel::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    return {QScrollArea::minimumSizeHint().width(), std::min(textHeight(), linesHeight(m_leastLines)) + frame};
}

void ScrollingLabel::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The wrapped text's height follows the width: the surroundings ask again.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace qel
