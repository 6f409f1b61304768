#include "widgets/KeyHold.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qel {

KeyHold::KeyHold(QWidget &root, std::chrono::milliseconds settleFor) : QObject(&root), m_settle(settleFor)
{
    m_shown.start();
    root.installEventFilter(this);
    for (QWidget *child : root.findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool KeyHold::isSettling() const
{
    return m_holding && m_shown.elapsed() < m_settle.count();
}

bool KeyHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (isSettling())
            m_acted = true;
        else
            letGo();
        break;
    case QEvent::KeyPress: {
        if (isSettling())
            return true;
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Tab is how the keyboard moves into the page: it passes, and ends the hold.
        if (!m_acted && key != Qt::Key_Tab && key != Qt::Key_Backtab)
            return true;
        letGo();
        break;
    }
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyHold::letGo()
{
    m_holding = false;
    deleteLater();
}

} // namespace qel
