/*
 * Turns paints and window changes into one moment since which the page has been in sight. A paint
 * of the page while it can be seen starts a look, which asks the input clock for a stamp and
 * stores it when the answer comes. Changes of exposure, visibility, window state or focus go to
 * reconsider(), which drops the stamp or requests a fresh paint.
 */
#include "widgets/PageSight.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace qel {

PageSight::PageSight(QWidget &page, QObject *parent)
    : QObject(parent), m_page(page), m_window(page.window()->windowHandle())
{
    page.installEventFilter(this);
    // Null while the top-level widget has no native window; canBeSeen() then stays false for good.
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QWindow::windowStateChanged, this, &PageSight::reconsider);
        connect(m_window, &QWindow::visibleChanged, this, &PageSight::reconsider);
    }
    // Whichever window takes the keys, the page's may have become active or stopped being so.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PageSight::reconsider);
    // What it painted before it was watched may have been out of sight.
    page.update();
}

bool PageSight::canBeSeen() const
{
    return m_page.isVisible() && m_window && m_window->isExposed() && !(m_window->windowStates() & Qt::WindowMinimized)
           && m_window->isActive();
}

bool PageSight::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // Repaints while a stamp is held or awaited must not move the moment.
        if (watched == &m_page && !m_since && !m_looking && canBeSeen())
            look();
        break;
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
        reconsider();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PageSight::reconsider()
{
    if (!canBeSeen()) {
        // Outdates an answer still under way: with look 1 pending this makes the counter 2, the
        // next look takes 3, and the answer carrying 1 is dropped.
        ++m_looks;
        m_looking = false;
        m_since.reset();
        return;
    }
    if (!m_since && !m_looking)
        m_page.update();
}

void PageSight::look()
{
    m_looking = true;
    const quint64 look = ++m_looks;
    InputClock::ask(*m_window, *this, [this, look](InputClock::Stamp now) {
        if (look != m_looks)
            return;
        m_looking = false;
        m_since = now;
        Q_EMIT seen();
    });
}

} // namespace qel
