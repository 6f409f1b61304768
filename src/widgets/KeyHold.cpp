#include "widgets/KeyHold.h"

#include "widgets/PageSight.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace qel {
namespace {

// The key code of a letter's key on a US keyboard, as X11 and Wayland number keys (xkb key codes);
// 0 for any other key.
quint32 usKeyCode(int key)
{
    struct Row {
        const char *letters;
        quint32 first;
    };
    static constexpr Row rows[] = {{"QWERTYUIOP", 24}, {"ASDFGHJKL", 38}, {"ZXCVBNM", 52}};
    for (const Row &row : rows) {
        for (quint32 i = 0; row.letters[i] != 0; ++i) {
            if (row.letters[i] == key)
                return row.first + i;
        }
    }
    return 0;
}

bool isNonLatinLetter(int key)
{
    const auto letter = char32_t(key);
    return QChar::isLetter(letter) && QChar::script(letter) != QChar::Script_Latin;
}

} // namespace

KeyHold::KeyHold(QWidget &root, const QKeySequence &step, const QString &told)
    : QObject(&root), m_root(root), m_step(step), m_formerDescription(root.accessibleDescription()),
      m_sight(new PageSight(root, this))
{
    root.setAccessibleDescription(told);
    root.installEventFilter(this);
    for (QWidget *child : root.findChildren<QWidget *>())
        child->installEventFilter(this);
    // A click reaches the window before any widget in it: there it can be dropped before it moves
    // the focus.
    if (QWindow *window = root.window()->windowHandle())
        window->installEventFilter(this);
}

bool KeyHold::cameAfterTheMoment(const QInputEvent &press) const
{
    const std::optional<InputClock::Stamp> since = m_sight->since();
    return since && InputClock::between(*since, InputClock::Stamp(press.timestamp())) >= moment.count();
}

bool KeyHold::isStep(const QKeyEvent &key) const
{
    const QKeyCombination step = m_step[0];
    // Some layouts say so while they are the one switched to; it is not a key the user holds.
    const Qt::KeyboardModifiers held = key.modifiers() & ~Qt::GroupSwitchModifier;
    if (held != step.keyboardModifiers())
        return false;
    if (key.key() == step.key())
        return true;
    // A Russian or Greek layout gives its own letter (ы, σ) for the key the step's letter is on:
    // the key's place counts, as mnemonics take the Latin letter of a key.
    return isNonLatinLetter(key.key()) && key.nativeScanCode() != 0 && key.nativeScanCode() == usKeyCode(step.key());
}

bool KeyHold::isOnPage(QObject *watched, const QMouseEvent &press) const
{
    // The root and the widgets in it are the page; the window holds more than the page.
    if (watched->isWidgetType())
        return true;
    const QPoint at = m_root.mapFrom(m_root.window(), press.scenePosition().toPoint());
    return m_root.isVisible() && m_root.rect().contains(at);
}

bool KeyHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!isOnPage(watched, static_cast<const QMouseEvent &>(*event)))
            break;
        // Aimed at what was under the pointer before the page could be seen, not at the page.
        if (!cameAfterTheMoment(static_cast<const QInputEvent &>(*event)))
            return true;
        letGo();
        break;
    // The end of a press that was dropped, or that began before the page.
    case QEvent::MouseButtonRelease:
        return isOnPage(watched, static_cast<const QMouseEvent &>(*event));
    case QEvent::KeyPress: {
        if (!watched->isWidgetType())
            break;
        if (isStep(static_cast<const QKeyEvent &>(*event))) {
            letGo();
            Q_EMIT stepTaken();
        }
        // However long the pause before it, a typed key is the user's, not the page's.
        return true;
    }
    // Asked first of the widget with the focus, the page: taken, the key is no shortcut (a bare
    // Alt would turn the menu bar behind the page to the keys), and comes as a press, dropped above.
    case QEvent::ShortcutOverride:
        if (!watched->isWidgetType())
            break;
        event->accept();
        return true;
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return watched->isWidgetType();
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
