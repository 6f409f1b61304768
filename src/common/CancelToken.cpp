/*
 * Cancels asynchronous work through a shared flag and signal.
 */
#include "common/CancelToken.h"

#include <QCoro/QCoroSignal>

namespace qel {

CancelTokenPtr CancelToken::create()
{
    return CancelTokenPtr(new CancelToken);
}

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so a listener that calls cancel() again changes nothing.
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
    // No value means the delay ran out; the flag is checked too, for a cancel arriving just then.
    const auto cancelled = co_await qCoro(token.get(), &CancelToken::cancelled, delay);
    co_return !cancelled.has_value() && !token->isCancelled();
}

} // namespace qel
