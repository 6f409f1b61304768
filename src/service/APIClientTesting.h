#pragma once

#include "service/APIClient.h"
#include "service/ReplyMonitor.h"

#include <QtGlobal>

// Lets tests try the reply limit with small bodies, and the request time-outs without waiting
// them out. Production code never includes this header.
namespace qel::APIClientTesting {

void setMaxReplyBytes(qint64 limit);
void setRequestTimeouts(ReplyTimeouts timeouts);

// Sets the limit while it lives.
class ScopedMaxReplyBytes final
{
public:
    explicit ScopedMaxReplyBytes(qint64 limit) : m_before(APIClient::maxReplyBytes()) { setMaxReplyBytes(limit); }
    ~ScopedMaxReplyBytes() { setMaxReplyBytes(m_before); }
    ScopedMaxReplyBytes(const ScopedMaxReplyBytes &) = delete;
    ScopedMaxReplyBytes &operator=(const ScopedMaxReplyBytes &) = delete;

private:
    const qint64 m_before;
};

// Sets the request time-outs while it lives.
class ScopedRequestTimeouts final
{
public:
    explicit ScopedRequestTimeouts(ReplyTimeouts timeouts) : m_before(APIClient::requestTimeouts())
    {
        setRequestTimeouts(timeouts);
    }
    ~ScopedRequestTimeouts() { setRequestTimeouts(m_before); }
    ScopedRequestTimeouts(const ScopedRequestTimeouts &) = delete;
    ScopedRequestTimeouts &operator=(const ScopedRequestTimeouts &) = delete;

private:
    const ReplyTimeouts m_before;
};

} // namespace qel::APIClientTesting
