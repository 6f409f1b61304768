#include "widgets/InputClock.h"

#include "widgets/InputClockTesting.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

namespace qel::InputClock {
namespace {

std::function<Stamp()> &testClock()
{
    static std::function<Stamp()> clock;
    return clock;
}

Stamp monotonicNow()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Stamp(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// An X server tells its time only with an event: a change of a property of the window (here an
// empty append, which changes nothing) is reported with the moment the server made it, after every
// input event it stamped earlier. The report comes in with the window's other events, which Qt
// asks for; until it has, the time is not known.
class ServerTimeQuery final : public QObject, public QAbstractNativeEventFilter
{
public:
    ServerTimeQuery(xcb_connection_t &connection, xcb_window_t window, QObject &context,
                    std::function<void(Stamp)> answer)
        : QObject(&context), m_connection(connection), m_window(window), m_answer(std::move(answer))
    {
        static constexpr char name[] = "_QEL_INPUT_TIME";
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(&m_connection, 0, sizeof(name) - 1, name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(&m_connection, cookie, nullptr);
        m_property = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
        if (m_property == XCB_ATOM_NONE)
            return;
        xcb_change_property(&m_connection, XCB_PROP_MODE_APPEND, m_window, m_property, XCB_ATOM_INTEGER, 32, 0,
                            nullptr);
        xcb_flush(&m_connection);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !m_answer)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window != m_window || notify->atom != m_property)
            return false;
        const std::function<void(Stamp)> answer = std::exchange(m_answer, nullptr);
        deleteLater();
        answer(notify->time);
        return true;
    }

private:
    xcb_connection_t &m_connection;
    const xcb_window_t m_window;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    std::function<void(Stamp)> m_answer;
};

xcb_connection_t *xcbConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

qint32 between(Stamp from, Stamp to)
{
    return qint32(to - from);
}

void ask(QWindow &window, QObject &context, std::function<void(Stamp)> answer)
{
    if (testClock()) {
        answer(testClock()());
        return;
    }
    if (xcb_connection_t *connection = xcbConnection()) {
        new ServerTimeQuery(*connection, xcb_window_t(window.winId()), context, std::move(answer));
        return;
    }
    answer(monotonicNow());
}

void Testing::setClock(std::function<Stamp()> now)
{
    testClock() = std::move(now);
}

void Testing::resetClock()
{
    testClock() = nullptr;
}

} // namespace qel::InputClock
