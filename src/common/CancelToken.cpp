#include "common/CancelToken.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace qel {

CancelTokenPtr CancelToken::create()
{
    return CancelTokenPtr(new CancelToken);
}

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

CancelTokenPtr CancelSlot::renew()
{
    cancel();
    m_token = CancelToken::create();
    return m_token;
}

void CancelSlot::cancel()
{
    if (m_token)
        m_token->cancel();
}

QCoro::Task<bool> sleepFor(std::chrono::milliseconds delay, CancelTokenPtr token)
{
    if (!token)
        token = CancelToken::create();
    if (token->isCancelled())
        co_return false;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may end the wait a little early.
    timer.setTimerType(Qt::PreciseTimer);
    // A cancel ends the wait at the next turn of the event loop, not inside cancel().
    QObject::connect(token.get(), &CancelToken::cancelled, &timer, [&timer] { timer.start(0); });
    timer.start(delay);
    co_await timer;
    co_return !token->isCancelled();
}

} // namespace qel
