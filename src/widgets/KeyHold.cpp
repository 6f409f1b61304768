#include "widgets/KeyHold.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qel {

KeyHold::KeyHold(QWidget &root, std::chrono::milliseconds quietFor) : QObject(&root), m_quiet(quietFor)
{
    m_sinceShown.start();
    m_sinceLastKey.start();
    root.installEventFilter(this);
    for (QWidget *child : root.findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool KeyHold::isSettling() const
{
    return m_holding && m_sinceLastKey.elapsed() < m_quiet.count();
}

bool KeyHold::takesKey(int key) const
{
    if (isSettling())
        return false;
    // Tab is how the keyboard moves into the page; once clicked into, every key is the user's.
    return m_clicked || key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

bool KeyHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (m_sinceShown.elapsed() < m_quiet.count())
            m_clicked = true;
        else
            letGo();
        break;
    case QEvent::KeyPress:
        if (!takesKey(static_cast<QKeyEvent *>(event)->key())) {
            // The user is still typing: the quiet moment starts again.
            m_sinceLastKey.restart();
            return true;
        }
        letGo();
        break;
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
