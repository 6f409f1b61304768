#include "service/APIClient.h"

#include "service/AppConfig.h"
#include "service/TransportError.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {
namespace {

constexpr ReplyTimeouts kRequestTimeouts{45s, 90s};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

APIClient *s_shared = nullptr;

void destroyShared()
{
    delete std::exchange(s_shared, nullptr);
}

} // namespace

APIClient::APIClient(QObject *parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // A redirect must never carry the bearer token to another host.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

APIClient::~APIClient()
{
    // Replies still in flight end here, while the client they resume into is whole.
    delete m_network;
}

APIClient &APIClient::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    if (!s_shared) {
        s_shared = new APIClient(nullptr);
        // Gone before the application object: the network's own thread must stop while its
        // last events can still be delivered, or a reply in flight at exit crashes the process.
        qAddPostRoutine(destroyShared);
    }
    return *s_shared;
}

void APIClient::setAccessToken(const QString &token)
{
    m_accessToken = token;
}

void APIClient::setOnUnauthorized(UnauthorizedHook hook)
{
    m_onUnauthorized = std::move(hook);
}

Expected<APIClient::FormedRequest, ServiceError> APIClient::makeRequest(const ServiceCall &call,
                                                                        const QByteArray &accept) const
{
    QUrl url(AppConfig::apiBase() + call.path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return Unexpected<ServiceError>(APIError::network(u"Bad URL"_s));
    if (!call.query.isEmpty()) {
        QStringList items;
        for (const auto &[name, value] : call.query)
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
    }

    FormedRequest formed;
    formed.request.setUrl(url);
    formed.request.setRawHeader("Accept", accept);
    addProgramHeaders(formed.request);
    if (!m_accessToken.isEmpty())
        formed.request.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    if (call.body) {
        formed.request.setRawHeader("Content-Type", "application/json");
        formed.body = QJsonDocument(*call.body).toJson(QJsonDocument::Compact);
    }
    return formed;
}

void APIClient::addProgramHeaders(QNetworkRequest &request)
{
    request.setRawHeader("X-QEL-Desktop", "1");
    request.setRawHeader("User-Agent", AppConfig::userAgent().toUtf8());
}

QNetworkReply *APIClient::start(const QNetworkRequest &request, const QByteArray &method,
                                const std::optional<QByteArray> &body)
{
    if (body)
        return m_network->sendCustomRequest(request, method, *body);
    return m_network->sendCustomRequest(request, method);
}

QCoro::Task<DirectReply> APIClient::sendDirect(QNetworkRequest request, QByteArray method,
                                               std::optional<QByteArray> body, ReplyTimeouts timeouts,
                                               CancelTokenPtr cancel)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(start(request, method, body));
    const auto *monitor = new ReplyMonitor(reply.get(), timeouts, cancel);
    if (reply->isRunning())
        co_await qCoro(reply.get()).waitForFinished();

    if (const auto code = monitor->transportErrorCode())
        co_return DirectReply{code, std::nullopt, {}};
    QByteArray received = reply->readAll();
    if (monitor->isCutShort(received.size()))
        co_return DirectReply{TransportError::ConnectionLost, std::nullopt, {}};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return DirectReply{std::nullopt, status.isValid() ? std::optional(status.toInt()) : std::nullopt,
                          std::move(received)};
}

QCoro::Task<ServiceResult<APIClient::HttpReply>> APIClient::exchange(const ServiceCall &call)
{
    auto formed = makeRequest(call, "application/json");
    if (!formed)
        co_return Unexpected(formed.error());

    const DirectReply reply =
        co_await sendDirect(formed->request, call.method.toUtf8(), formed->body, kRequestTimeouts, call.cancel);
    if (reply.transportError)
        co_return Unexpected<ServiceError>(APIError::network(friendlyNetworkError(*reply.transportError)));
    if (!reply.status)
        co_return Unexpected<ServiceError>(APIError::network(u"No response from server"_s));
    co_return HttpReply{*reply.status, reply.body};
}

QCoro::Task<ServiceResult<QByteArray>> APIClient::request(ServiceCall call)
{
    auto reply = co_await exchange(call);
    if (!reply)
        co_return Unexpected(std::move(reply).error());

    if (reply->status == 401) {
        if (call.allowRetry && m_onUnauthorized) {
            const bool refreshed = co_await m_onUnauthorized();
            if (refreshed) {
                call.allowRetry = false;
                co_return co_await request(std::move(call));
            }
        }
        if (auto message = parseErrorMessage(reply->body))
            co_return Unexpected<ServiceError>(APIError::server(*message));
        co_return Unexpected<ServiceError>(APIError::unauthorized());
    }
    if (isSuccessStatus(reply->status))
        co_return std::move(reply->body);
    co_return Unexpected<ServiceError>(
        APIError::server(parseErrorMessage(reply->body).value_or(u"HTTP "_s + QString::number(reply->status))));
}

QCoro::Task<ServiceResult<QJsonObject>> APIClient::requestJSON(ServiceCall call)
{
    auto body = co_await request(std::move(call));
    if (!body)
        co_return Unexpected(std::move(body).error());

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return Unexpected(ServiceError::jsonReader(
            u"The data couldn’t be read because it isn’t in the correct format (%1)."_s.arg(parseError.errorString())));
    if (!document.isObject())
        co_return Unexpected<ServiceError>(APIError::decoding());
    co_return document.object();
}

std::optional<QString> APIClient::parseErrorMessage(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        for (const auto key : {"error"_L1, "msg"_L1, "message"_L1}) {
            const QJsonValue value = object.value(key);
            if (value.isString() && !value.toString().isEmpty())
                return value.toString();
        }
        return std::nullopt;
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const QString trimmed = text.trimmed();
    // An HTML or XML page (a proxy's 502, a gateway's error) is markup, never a message to show.
    if (trimmed.isEmpty() || trimmed.startsWith(u'<'))
        return std::nullopt;
    return trimmed;
}

QString APIClient::friendlyNetworkError(int code)
{
    switch (code) {
    case TransportError::NotConnectedToInternet:
        return u"No internet connection."_s;
    case TransportError::TimedOut:
        return u"Connection timed out. Check your network and try again."_s;
    case TransportError::CannotFindHost:
    case TransportError::CannotConnectToHost:
    case TransportError::DNSLookupFailed:
        return u"Cannot reach "_s + AppConfig::apiBase() + u". Check your network or VPN."_s;
    case TransportError::SecureConnectionFailed:
    case TransportError::ServerCertificateUntrusted:
        return u"Secure connection failed. Check system date/time and try again."_s;
    default:
        return u"Network error ("_s + QString::number(code) + u")."_s;
    }
}

} // namespace qel
