#pragma once

#include "common/CancelToken.h"
#include "service/APIError.h"
#include "service/ReplyMonitor.h"
#include "service/ServiceEventStream.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <QCoro/QCoroAsyncGenerator>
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
    QueryItems query = {};  // when not empty, replaces the path's own query
    bool allowRetry = true; // false for the session's own calls, so the hook never re-enters
    CancelTokenPtr cancel = {};
    // A JSON body encoded already, sent when body is absent: a large one is encoded off the main thread.
    std::optional<QByteArray> encodedBody = std::nullopt;
};

// One streamed call to the service. It has no query items: the path may carry its own.
struct StreamCall {
    QString path; // begins with "/"
    QString method = QStringLiteral("POST");
    std::optional<QJsonObject> body = std::nullopt;
    CancelTokenPtr cancel = {}; // cancelling ends the stream as cancelled and closes the connection
};

// A 2xx status.
inline bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// A reply as the network delivered it, for the few direct requests that set their own headers.
struct DirectReply {
    std::optional<int> transportError; // URL-loading error code when the exchange failed
    std::optional<int> status;         // absent when the reply is no HTTP reply
    QByteArray body;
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

    // A reply body, or an event line, larger than this fails instead of filling memory.
    static constexpr qint64 kMaxReplyBytes = qint64(64) * 1024 * 1024;
    // kMaxReplyBytes unless a test chose a smaller limit (APIClientTesting.h).
    static qint64 maxReplyBytes();
    // How long one request may wait for data, and take in all.
    static constexpr ReplyTimeouts kRequestTimeouts{std::chrono::seconds(45), std::chrono::seconds(90)};
    // kRequestTimeouts unless a test chose shorter ones (APIClientTesting.h).
    static ReplyTimeouts requestTimeouts();

    // Lives until the application object starts to go.
    static APIClient &shared();
    ~APIClient() override;

    // The token of the calls from now on, ending any endSession(). An empty token counts as none:
    // no Authorization header is sent.
    void setAccessToken(const QString &token);
    // There is no session any more (signed out, or the service no longer knows it): the token is
    // forgotten, and until the next setAccessToken() a call that needs the session (one that allows
    // the repeat, and every stream) fails at once as unauthorized, sending nothing.
    void endSession();
    bool sessionEnded() const { return m_sessionEnded; }
    const QString &accessToken() const { return m_accessToken; }
    void setOnUnauthorized(UnauthorizedHook hook);

    // A 401 that the hook could not cure, or that met the repeat too, fails with the session's
    // sentence, never the service's text, and the refused token is not sent again.
    QCoro::Task<ServiceResult<QByteArray>> request(ServiceCall call);
    QCoro::Task<ServiceResult<QJsonObject>> requestJSON(ServiceCall call);

    // Sends one request and hands back the JSON object of every "data:" line of its
    // server-sent-event reply as it arrives (600 s without data, 900 s in all). A 401 refreshes
    // the session once through the hook and repeats the request once.
    ServiceEventStream streamSSE(StreamCall call);

    // The message in an error reply: "error", "msg" or "message" of a JSON object. A body that is
    // not the service's JSON (an HTML page from a proxy, a cut body) holds none: it is never shown.
    static std::optional<QString> parseErrorMessage(const QByteArray &body);
    // The service's message in a refusal, or a sentence that names the status.
    static APIError refusal(int status, const QByteArray &body);
    // A transport failure, by its URL-loading error code, in a sentence without the number.
    static QString friendlyNetworkError(int code);

    // Names this program to the service: "X-QEL-Desktop" and "User-Agent".
    static void addProgramHeaders(QNetworkRequest &request);

    // The network access of the whole program, for the few direct requests that set their own
    // headers; same-origin redirects only.
    QNetworkAccessManager *network() const { return m_network; }
    // Sends such a direct request on it, as it stands: no token, no hook, no repeat.
    QCoro::Task<DirectReply> sendDirect(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                                        ReplyTimeouts timeouts, CancelTokenPtr cancel = {});

private:
    explicit APIClient(QObject *parent);

    struct FormedRequest {
        QNetworkRequest request;
        std::optional<QByteArray> body;
    };
    struct HttpReply {
        int status = 0;
        QByteArray body;
    };

    // Forgets the token, unless a newer one has taken its place: the service refused it and the
    // session could not renew it, so sending it again can only be refused again.
    void dropRefusedToken(const QString &token);
    // Another token has taken the place of the one a request was sent with.
    bool renewedSince(const QString &token) const;
    Expected<FormedRequest, ServiceError> makeRequest(const ServiceCall &call, const QByteArray &accept) const;
    QNetworkReply *start(const QNetworkRequest &request, const QByteArray &method,
                         const std::optional<QByteArray> &body);
    QCoro::Task<ServiceResult<HttpReply>> exchange(const ServiceCall &call);
    // The exchange with the one repeat after a refresh; a 2xx reply or the failure.
    QCoro::Task<ServiceResult<HttpReply>> send(ServiceCall call);
    QCoro::AsyncGenerator<QJsonObject> streamEvents(StreamCall call, ServiceEventStream::EndSlot end);
    Expected<QNetworkReply *, StreamEnd> startStream(const StreamCall &call);

    QNetworkAccessManager *m_network;
    QString m_accessToken;
    bool m_sessionEnded = false;
    UnauthorizedHook m_onUnauthorized;
};

} // namespace qel
