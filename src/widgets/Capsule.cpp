/*
 * Paints a one-colour capsule behind a widget's children, through a static helper that other
 * widgets can call with their own painter.
 */
#include "widgets/Capsule.h"

#include <QPainter>

namespace qel {

Capsule::Capsule(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) {}

void Capsule::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void Capsule::paint(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // The caller's pen, brush and render hints come back at restore(), so it can go on drawing
    // unaffected.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal radius = rect.height() / 2.0;
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void Capsule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_color);
}

} // namespace qel
