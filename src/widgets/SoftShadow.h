#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <utility>

class QPainter;

namespace qel {

// The blurred shadow of a rounded rectangle, painted by the widget under it. A drop-shadow
// graphics effect would draw the card and everything in it again, and blur it, on every repaint
// inside it (each blink of a caret); this blurs a plain shape once. Away from the corners every
// row and column of the shadow is alike, so it is blurred only as large as its corners need and
// its middle row and column are stretched over the rest: the same pixels, at a cost that does not
// grow with the shape.
class SoftShadow final
{
public:
    struct Look {
        QColor color;
        int blurRadius = 0; // as QGraphicsDropShadowEffect's
        QPoint offset;
        qreal cornerRadius = 0;
    };

    explicit SoftShadow(Look look) : m_look(std::move(look)) {}

    // Paints the shadow of a rounded rectangle at `shape`, in the painter's coordinates.
    void paint(QPainter &painter, const QRect &shape);

private:
    // How far the shadow reaches beyond the shape.
    int spread() const;
    // The size of the shape that is blurred for a shape of this size.
    QSize blurredSize(const QSize &shape) const;
    QImage make(const QSize &shape) const;

    Look m_look;
    QImage m_image;
    QSize m_madeFor;
};

} // namespace qel
