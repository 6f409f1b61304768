#include "common/CancelToken.h"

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

} // namespace qel
