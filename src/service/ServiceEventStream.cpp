/*
 * Builds the two kinds of failed end, each filling only its own fields, so that description() can
 * choose the wording by whether a service error is present.
 */
#include "service/ServiceEventStream.h"

namespace qel {

StreamEnd StreamEnd::failed(const APIError &error)
{
    StreamEnd end(Kind::Failed);
    end.m_apiError = error;
    return end;
}

StreamEnd StreamEnd::transportFailed(int code, const QString &description)
{
    StreamEnd end(Kind::Failed);
    end.m_transportCode = code;
    end.m_transportDescription = description;
    return end;
}

QString StreamEnd::description() const
{
    if (m_apiError)
        return m_apiError->errorDescription();
    return m_transportDescription;
}

} // namespace qel
