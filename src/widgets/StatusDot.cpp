/*
 * Paints a fixed-size dot whose colour is looked up from the online flag at each repaint, so
 * changing the flag only has to request one.
 */
#include "widgets/StatusDot.h"

#include "widgets/ColorDot.h"
#include "widgets/QELTheme.h"

#include <QPainter>

namespace qel {
namespace {

constexpr int kDiameter = 7;

} // namespace

StatusDot::StatusDot(bool online, QWidget *parent) : QWidget(parent), m_online(online)
{
    setFixedSize(kDiameter, kDiameter);
}

void StatusDot::setOnline(bool online)
{
    // An unchanged state returns early and causes no repaint.
    if (m_online == online)
        return;
    m_online = online;
    update();
}

QColor StatusDot::fillColor() const
{
    return m_online ? QELTheme::success() : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.22f);
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ColorDot::paintDot(painter, QRectF(rect()), fillColor());
}

} // namespace qel
