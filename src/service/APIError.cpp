/*
 * Builds the errors that carry a status or a transport code, and picks the sentence the user reads
 * for each kind.
 */
#include "service/APIError.h"

#include "service/HttpStatus.h"

using namespace Qt::StringLiterals;

namespace qel {

APIError APIError::httpStatus(int status)
{
    // Worth another try: the service's own failures, a time-out and a rate limit.
    const bool passing = status >= 500 || status == 408 || status == 429;
    // So 503 and 429 end in "— try again.", while 404 ends in a plain full stop.
    APIError error(Kind::Server, u"The service answered "_s + HttpStatus::described(status)
                                     + (passing ? u" — try again."_s : u"."_s));
    // Sign-in reads this number, not the sentence, when it decides on the direct fallback.
    error.m_status = status;
    return error;
}

APIError APIError::transport(int code, const QString &message)
{
    APIError error(Kind::Network, message);
    error.m_transportError = code;
    return error;
}

QString APIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::Server:
    case Kind::Network:
        return m_message;
    case Kind::Unauthorized:
        return u"Your session expired. Please sign in again."_s;
    case Kind::Decoding:
        return u"Unexpected server response."_s;
    }
    // A new Kind needs its own case above: reaching this line is undefined behaviour in a release
    // build.
    Q_UNREACHABLE();
    return {};
}

QString ServiceError::description() const
{
    return m_apiError ? m_apiError->errorDescription() : m_readerDescription;
}

} // namespace qel
