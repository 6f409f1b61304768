#pragma once

#include <QColor>
#include <QWidget>

namespace qel {

// A raised area drawn as a rounded rectangle with a fill and a one-point outline, e.g. a panel's
// card or list row; its children sit on top, inside its layout's margins.
class OutlinedCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutlinedCard)

public:
    OutlinedCard(qreal radius, const QColor &fill, const QColor &outline, QWidget *parent = nullptr);

    void setColors(const QColor &fill, const QColor &outline);
    const QColor &fill() const { return m_fill; }
    const QColor &outline() const { return m_outline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const qreal m_radius;
    QColor m_fill;
    QColor m_outline;
};

} // namespace qel
