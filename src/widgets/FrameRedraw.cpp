/*
 * Gathers redraw requests behind a single-shot timer.
 */
#include "widgets/FrameRedraw.h"

namespace qel {

FrameRedraw::FrameRedraw(std::function<void()> redraw, QObject *parent) : QObject(parent), m_redraw(std::move(redraw))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFrame);
    connect(&m_timer, &QTimer::timeout, this, &FrameRedraw::run);
}

void FrameRedraw::request()
{
    // Restarting a running timer would let a steady stream of requests put the redraw off.
    if (!m_timer.isActive())
        m_timer.start();
}

void FrameRedraw::run()
{
    m_redraw();
}

} // namespace qel
