#pragma once

#include <QColor>
#include <QWidget>

namespace qel {

// A filled circle of one colour, e.g. the reachability dot of a status row.
class ColorDot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorDot)

public:
    ColorDot(int diameter, const QColor &color, QWidget *parent = nullptr);

    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    // The circle filling rect, as every dot of the program draws it.
    static void paintDot(QPainter &painter, const QRectF &rect, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace qel
