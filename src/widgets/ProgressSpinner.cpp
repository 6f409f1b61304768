/*
 * Paints a faint full ring with a quarter arc on it. A timer tick moves one shared angle and asks
 * for a repaint, which reads it; showing starts the timer and hiding stops it, so the arc later
 * resumes where it stood.
 */
#include "widgets/ProgressSpinner.h"

#include <QPainter>

#include <chrono>

namespace qel {
namespace {

using namespace std::chrono_literals;

constexpr int kStepDegrees = 30;
constexpr int kArcDegrees = 90;

} // namespace

ProgressSpinner::ProgressSpinner(int diameter, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80ms);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees make a turn, so 330 wraps to 0 and a round takes about 960
        // ms.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void ProgressSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal penWidth = std::max(1.5, width() / 8.0);
    // The pen is centred on the outline, so without an inset the widget's edge would clip the
    // stroke.
    const QRectF circle = QRectF(rect()).adjusted(penWidth, penWidth, -penWidth, -penWidth);
    QColor track = m_color;
    track.setAlphaF(m_color.alphaF() * 0.2f);
    painter.setPen(QPen(track, penWidth));
    painter.drawEllipse(circle);
    painter.setPen(QPen(m_color, penWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // arc turn clockwise.
    painter.drawArc(circle, -m_angle * 16, kArcDegrees * 16);
}

// Turns only while someone can see it.
void ProgressSpinner::showEvent(QShowEvent *)
{
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

} // namespace qel
