/*
 * Paints a filled circle over the whole of a fixed-size square widget, through a static helper
 * open to other painters.
 */
#include "widgets/ColorDot.h"

#include <QPainter>

namespace qel {

ColorDot::ColorDot(int diameter, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(diameter, diameter);
}

void ColorDot::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

// The painter keeps the changed pen, brush and antialiasing afterwards. A rect that is not square
// gives an ellipse.
void ColorDot::paintDot(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
}

void ColorDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDot(painter, QRectF(rect()), m_color);
}

} // namespace qel
