#pragma once

#include <QColor>
#include <QWidget>

namespace qel {

// A widget on a rounded rectangle of one colour, with a hairline border when one is given (e.g. a
// card or a block inside it); its children sit on top.
class RoundedPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedPanel)

public:
    RoundedPanel(const QColor &fill, qreal radius, const QColor &border = QColor(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QColor m_fill;
    const qreal m_radius;
    const QColor m_border; // invalid: none
};

} // namespace qel
