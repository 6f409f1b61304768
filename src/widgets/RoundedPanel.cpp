#include "widgets/RoundedPanel.h"

#include <QPainter>

namespace qel {

RoundedPanel::RoundedPanel(const QColor &fill, qreal radius, const QColor &border, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_radius(radius), m_border(border)
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill);
    if (m_border.isValid()) {
        // A 1-pixel line centred on the half pixel lies inside the widget and stays sharp.
        painter.setPen(QPen(m_border, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
}

} // namespace qel
