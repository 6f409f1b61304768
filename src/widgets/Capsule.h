#pragma once

#include <QColor>
#include <QWidget>

namespace qel {

// A widget on a capsule of one colour (a rounded rectangle with half-circle ends), e.g. the
// toolbar's live indicator; its children sit on top.
class Capsule final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Capsule)

public:
    Capsule(const QColor &color, QWidget *parent = nullptr);

    void setColor(const QColor &color);

    // The capsule filling rect, as every capsule of the program draws it.
    static void paint(QPainter &painter, const QRectF &rect, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace qel
