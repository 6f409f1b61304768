#pragma once

#include "common/CancelToken.h"
#include "service/APIError.h"
#include "service/ReplyMonitor.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace qel {

using QueryItems = QList<std::pair<QString, QString>>;

// One call to the service. Every caller states the body (std::nullopt for none).
struct ServiceCall {
    QString path; // begins with "/"; may carry its own query
    QString method = QStringLiteral("GET");
    std::optional<QJsonObject> body = std::nullopt;
    QueryItems query = {};     // when not empty, replaces the path's own query
    bool allowRetry = true;    // false for the session's own calls, so the hook never re-enters
    CancelTokenPtr cancel = {};
};

// The one gateway to the service's HTTP JSON API: forms every request, turns every failure
// into an error fit to show, and repeats a request once after the session refreshed its token.
// Lives on the main thread for the life of the application.
class APIClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIClient)

public:
    // Returns true when the token was refreshed and the request should be repeated.
    using UnauthorizedHook = std::function<QCoro::Task<bool>()>;

    static APIClient &shared();

    // An empty token counts as none: no Authorization header is sent.
    void setAccessToken(const QString &token);
    const QString &accessToken() const { return m_accessToken; }
    void setOnUnauthorized(UnauthorizedHook hook);

    QCoro::Task<ServiceResult<QByteArray>> request(ServiceCall call);
    QCoro::Task<ServiceResult<QJsonObject>> requestJSON(ServiceCall call);

    // The message in an error reply: "error", "msg" or "message" of a JSON object, or the
    // trimmed text of a body that is not a JSON object.
    static std::optional<QString> parseErrorMessage(const QByteArray &body);
    static QString friendlyNetworkError(int code);

    // The network access of the whole program, for the few direct requests that set their own
    // headers; same-origin redirects only.
    QNetworkAccessManager *network() const { return m_network; }

private:
    explicit APIClient(QObject *parent);

    struct FormedRequest {
        QNetworkRequest request;
        QByteArray body; // empty with no body
        bool hasBody = false;
    };
    struct HttpReply {
        int status = 0;
        QByteArray body;
    };

    Expected<FormedRequest, ServiceError> makeRequest(const ServiceCall &call, const QByteArray &accept) const;
    QNetworkReply *send(const FormedRequest &formed, const QString &method);
    QCoro::Task<ServiceResult<HttpReply>> exchange(const ServiceCall &call);

    QNetworkAccessManager *m_network;
    QString m_accessToken;
    UnauthorizedHook m_onUnauthorized;
};

} // namespace qel
