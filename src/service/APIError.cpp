#include "service/APIError.h"

using namespace Qt::StringLiterals;

namespace qel {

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
    Q_UNREACHABLE();
    return {};
}

QString ServiceError::description() const
{
    return m_apiError ? m_apiError->errorDescription() : m_readerDescription;
}

} // namespace qel
