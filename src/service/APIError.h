#pragma once

#include "common/Expected.h"

#include <QString>

#include <optional>

namespace qel {

// The error of every service call, with a sentence fit to show the user.
class APIError final
{
public:
    enum class Kind { Server, Network, Unauthorized, Decoding };

    static APIError server(const QString &message) { return APIError(Kind::Server, message); }
    // A refusal whose body held no message of the service (none, an HTML page, a cut body): a
    // sentence that names the status instead, never the body.
    static APIError httpStatus(int status);
    static APIError network(const QString &message) { return APIError(Kind::Network, message); }
    // A network error whose transport failure has a URL-loading code (TransportError).
    static APIError transport(int code, const QString &message);
    static APIError unauthorized() { return APIError(Kind::Unauthorized, {}); }
    static APIError decoding() { return APIError(Kind::Decoding, {}); }

    Kind kind() const { return m_kind; }
    // The server's or the transport's own text; empty for Unauthorized and Decoding.
    const QString &message() const { return m_message; }
    // The status of an httpStatus() error; absent for the others.
    std::optional<int> status() const { return m_status; }
    // The code of a transport() error; absent for the others.
    std::optional<int> transportError() const { return m_transportError; }
    QString errorDescription() const;

    friend bool operator==(const APIError &, const APIError &) = default;

private:
    APIError(Kind kind, const QString &message) : m_kind(kind), m_message(message) {}

    Kind m_kind;
    QString m_message;
    std::optional<int> m_status;
    std::optional<int> m_transportError;
};

// Any failure of a service call: an APIError, or for a reply that should be JSON and is not,
// the JSON reader's own error, which callers treat apart from APIError.
class ServiceError final
{
public:
    ServiceError(const APIError &error) : m_apiError(error) {} // NOLINT: implicit by design
    static ServiceError jsonReader(const QString &description) { return ServiceError(description); }

    bool isAPIError() const { return m_apiError.has_value(); }
    const std::optional<APIError> &apiError() const { return m_apiError; }
    QString description() const;

private:
    explicit ServiceError(const QString &readerDescription) : m_readerDescription(readerDescription) {}

    std::optional<APIError> m_apiError;
    QString m_readerDescription;
};

template <typename T>
using ServiceResult = Expected<T, ServiceError>;

} // namespace qel
