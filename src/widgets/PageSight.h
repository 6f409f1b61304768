#pragma once

#include "widgets/InputClock.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;
class QWindow;

namespace qel {

// Since when a page could be seen, in the window system's input clock: from its first paint while
// the page is shown and its window exposed, not minimised and active (it has the keys, or a window
// tied to it has: an alert that came without taking them is tied to the window the user was in).
// When one of those stops, the user was away from the page, which counts again from its next such
// paint; it asks for that paint as the user comes back.
class PageSight final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageSight)

public:
    // Watches the page and the window it is shown in now.
    PageSight(QWidget &page, QObject *parent);

    // Absent while the page has not been seen since it came, or came back.
    std::optional<InputClock::Stamp> since() const { return m_since; }

Q_SIGNALS:
    // The page was painted where the user could see it; since() holds the moment.
    void seen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool canBeSeen() const;
    // Forgets the moment when the page went out of sight, or asks for the paint that starts it.
    void reconsider();
    void look();

    QWidget &m_page;
    const QPointer<QWindow> m_window;
    std::optional<InputClock::Stamp> m_since;
    quint64 m_looks = 0; // an answer to an older look, from before the page went out of sight, is stale
    bool m_looking = false;
};

} // namespace qel
