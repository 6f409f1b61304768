#pragma once

#include <QtGlobal>

// Lets tests try the reply limit with small bodies. Production code never includes this header.
namespace qel::APIClientTesting {

void setMaxReplyBytes(qint64 limit);
void reset();

// Sets the limit while it lives.
class ScopedMaxReplyBytes final
{
public:
    explicit ScopedMaxReplyBytes(qint64 limit) { setMaxReplyBytes(limit); }
    ~ScopedMaxReplyBytes() { reset(); }
    ScopedMaxReplyBytes(const ScopedMaxReplyBytes &) = delete;
    ScopedMaxReplyBytes &operator=(const ScopedMaxReplyBytes &) = delete;
};

} // namespace qel::APIClientTesting
