#include "widgets/KeyHold.h"

#include "widgets/KeyHoldTesting.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace qel {
namespace {

const KeyHoldTesting::ManualClock *s_manualClock = nullptr;

std::chrono::milliseconds now()
{
    if (s_manualClock)
        return s_manualClock->now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

KeyHoldTesting::ManualClock::ManualClock()
{
    s_manualClock = this;
}

KeyHoldTesting::ManualClock::~ManualClock()
{
    s_manualClock = nullptr;
}

KeyHold::KeyHold(QWidget &root, const QKeySequence &step, const QString &told, std::chrono::milliseconds quietFor)
    : QObject(&root), m_root(root), m_step(step), m_formerDescription(root.accessibleDescription()), m_quiet(quietFor),
      m_shownAt(now()), m_lastKeyAt(m_shownAt)
{
    root.setAccessibleDescription(told);
    root.installEventFilter(this);
    for (QWidget *child : root.findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool KeyHold::isSettling() const
{
    return m_holding && now() - m_lastKeyAt < m_quiet;
}

bool KeyHold::isStep(const QKeyEvent &key) const
{
    return QKeySequence(key.keyCombination()) == m_step;
}

bool KeyHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (now() - m_shownAt < m_quiet)
            m_clicked = true;
        else
            letGo();
        break;
    case QEvent::KeyPress: {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        if (isStep(key)) {
            letGo();
            Q_EMIT stepTaken();
            return true;
        }
        if (m_clicked && !isSettling()) {
            letGo();
            break;
        }
        // The user is still typing, or typing again after a pause: the key is theirs, not the page's.
        m_lastKeyAt = now();
        return true;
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
    m_root.setAccessibleDescription(m_formerDescription);
    Q_EMIT released();
    deleteLater();
}

} // namespace qel
