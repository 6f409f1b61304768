#include "widgets/OutlinedCard.h"

#include <QPainter>

namespace qel {

OutlinedCard::OutlinedCard(qreal radius, const QColor &fill, const QColor &outline, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill(fill), m_outline(outline)
{
}

void OutlinedCard::setColors(const QColor &fill, const QColor &outline)
{
    if (m_fill == fill && m_outline == outline)
        return;
    m_fill = fill;
    m_outline = outline;
    update();
}

void OutlinedCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in, so that the one-point line lies whole inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(m_fill);
    painter.setPen(QPen(m_outline, 1));
    painter.drawRoundedRect(shape, m_radius, m_radius);
}

} // namespace qel
