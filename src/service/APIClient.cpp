/*
 * Sends the program's requests to the service and turns each outcome into a body, a JSON object or
 * a ServiceError. request and requestJSON both go through send, which deals with refused tokens;
 * send calls exchange, which forms the request with the current token and hands it to sendDirect.
 * That lowest layer takes a finished request, waits for its end and separates transport failures
 * from answers. The access token and the session flag are shared by all calls and can change while
 * one is suspended, so send remembers the token it sent.
 */
#include "service/APIClient.h"
#include "service/APIClientTesting.h"

#include "common/JsonRead.h"
#include "service/AppConfig.h"
#include "service/HttpStatus.h"
#include "service/TransportError.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QIODevice>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {
namespace {

// A coroutine may resume inside the reply's own finished signal, where Qt forbids deleting the
// reply directly; deletion has to wait for the event loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Created by shared() on first use and deleted by destroyShared.
APIClient *s_shared = nullptr;

// A request that changes nothing at the service.
bool isSafe(const QByteArray &method)
{
    // Upper-cased first, so "get" counts as GET. The answer decides in start whether Qt may repeat
    // the request by itself.
    static const QByteArrayList safe{"GET", "HEAD", "OPTIONS", "TRACE"};
    return safe.contains(method.toUpper());
}

// A request body that can be read once, from its start: it cannot be rewound.
class OneShotBody final : public QIODevice
{
public:
    // Opened here because a QIODevice must be open before Qt can read from it.
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }

    // A sequential device has no position to go back to, which is what rules out a second reading.
    bool isSequential() const override { return true; }
    // QIODevice may have taken bytes into its own buffer that m_read already counts as read; the
    // base class adds those.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With 10 bytes, 8 of them read and room for 4, this copies 2. Once all are read the count
        // is 0.
        const qint64 count = std::min(maxSize, qint64(m_bytes.size()) - m_read);
        std::copy_n(m_bytes.constData() + m_read, count, data);
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qint64 m_read = 0;
};

// Empty unless APIClientTesting has set a limit; maxReplyBytes then falls back to the built-in
// one.
std::optional<qint64> &maxReplyBytesOverride()
{
    static std::optional<qint64> limit;
    return limit;
}

std::optional<ReplyTimeouts> &requestTimeoutsOverride()
{
    static std::optional<ReplyTimeouts> timeouts;
    return timeouts;
}

void destroyShared()
{
    // The pointer is cleared before the destructor runs, so it never refers to a client that is
    // half gone.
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

qint64 APIClient::maxReplyBytes()
{
    return maxReplyBytesOverride().value_or(kMaxReplyBytes);
}

ReplyTimeouts APIClient::requestTimeouts()
{
    return requestTimeoutsOverride().value_or(kRequestTimeouts);
}

// A new token also reopens a session closed by endSession, so calls with allowRetry go out again.
void APIClient::setAccessToken(const QString &token)
{
    m_accessToken = token;
    m_sessionEnded = false;
}

// Stronger than an empty token. Without a token a request is still sent, just without the
// Authorization header; with the flag set, send refuses calls with allowRetry before they reach
// the network.
void APIClient::endSession()
{
    m_accessToken.clear();
    m_sessionEnded = true;
}

// Takes the token the refused request carried, not the current one: if A was refused while a
// sign-in set B, B is kept.
void APIClient::dropRefusedToken(const QString &token)
{
    // A newer token (a sign-in meanwhile) stays.
    if (!token.isEmpty() && m_accessToken == token)
        m_accessToken.clear();
}

// An empty token is no renewal: it means the old one was dropped or the session ended.
bool APIClient::renewedSince(const QString &token) const
{
    return !m_accessToken.isEmpty() && m_accessToken != token;
}

// send awaits the hook after a 401; a result of true makes it try once more with the token held by
// then.
void APIClient::setOnUnauthorized(UnauthorizedHook hook)
{
    m_onUnauthorized = std::move(hook);
}

Expected<APIClient::FormedRequest, ServiceError> APIClient::makeRequest(const ServiceCall &call,
                                                                        const QByteArray &accept) const
{
    // Base and path are joined as they stand, with no slash added between them.
    QUrl url(AppConfig::apiBase() + call.path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return Unexpected<ServiceError>(APIError::network(u"Bad URL"_s));
    if (!call.query.isEmpty()) {
        QStringList items;
        // Name and value are encoded separately, so characters inside a value cannot split the
        // query: "a&b=c" becomes "a%26b%3Dc".
        for (const auto &[name, value] : call.query)
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
    }

    FormedRequest formed;
    formed.request.setUrl(url);
    formed.request.setRawHeader("Accept", accept);
    addProgramHeaders(formed.request);
    // The token is read when the request is formed, so a formed request keeps its old token even
    // if a refresh lands later.
    if (!m_accessToken.isEmpty())
        formed.request.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    // If a call sets both, body wins. encodedBody is sent byte for byte, for JSON that is already
    // written out.
    if (call.body) {
        formed.request.setRawHeader("Content-Type", "application/json");
        formed.body = QJsonDocument(*call.body).toJson(QJsonDocument::Compact);
    } else if (call.encodedBody) {
        formed.request.setRawHeader("Content-Type", "application/json");
        formed.body = call.encodedBody;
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
    // Repeating these changes nothing at the service, so Qt may keep the body and send them again.
    if (isSafe(method)) {
        if (body)
            return m_network->sendCustomRequest(request, method, *body);
        return m_network->sendCustomRequest(request, method);
    }
    // Qt sends a request again by itself when the connection drops before the answer. The service
    // must not get a POST twice (a second generation, a message recorded twice), nor a PUT of the
    // project's files whose first try it may still take after a newer list, unseen behind the
    // second try's answer. So such a body can be read once: a dropped request fails instead, and
    // its caller decides.
    QNetworkRequest once = request;
    // Otherwise Qt would copy the sequential device into a buffer of its own and could send the
    // request again from there.
    once.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // A call without a body gets an empty device of length 0, so a bare POST goes the same way.
    const QByteArray bytes = body.value_or(QByteArray());
    // Qt needs the length stated here: it cannot learn it from a sequential device that it may not
    // buffer.
    once.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    auto *upload = new OneShotBody(bytes);
    QNetworkReply *reply = m_network->sendCustomRequest(once, method, upload);
    // Qt reads the device while the request is under way, so it must live as long as the reply; as
    // its child it is also freed with it.
    upload->setParent(reply);
    return reply;
}

QCoro::Task<DirectReply> APIClient::sendDirect(QNetworkRequest request, QByteArray method,
                                               std::optional<QByteArray> body, ReplyTimeouts timeouts,
                                               CancelTokenPtr cancel)
{
    // Held in the coroutine's frame, so every exit below releases the reply.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(start(request, method, body));
    const auto *monitor = new ReplyMonitor(reply.get(), timeouts, cancel, maxReplyBytes());
    // A reply that has already ended needs no waiting and is read at once.
    if (reply->isRunning())
        co_await qCoro(reply.get()).waitForFinished();

    // Asked before the body is read: after a transport error whatever arrived is dropped, and no
    // status is reported.
    if (const auto code = monitor->transportErrorCode())
        co_return DirectReply{code, std::nullopt, {}};
    QByteArray received = reply->readAll();
    // The check needs the number of bytes received, so it follows readAll. A body cut short
    // becomes a lost connection instead of passing for a whole answer.
    if (monitor->isCutShort(received.size()))
        co_return DirectReply{TransportError::ConnectionLost, std::nullopt, {}};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply can end without a transport error and without a status; exchange turns that into "No
    // response from server".
    co_return DirectReply{std::nullopt, status.isValid() ? std::optional(status.toInt()) : std::nullopt,
                          std::move(received)};
}

// Takes the call by reference across a suspension, so the caller must keep it alive until the task
// ends. send does, by holding it in its own frame and awaiting.
QCoro::Task<ServiceResult<APIClient::HttpReply>> APIClient::exchange(const ServiceCall &call)
{
    auto formed = makeRequest(call, "application/json");
    if (!formed)
        co_return Unexpected(formed.error());

    const DirectReply reply =
        co_await sendDirect(formed->request, call.method.toUtf8(), formed->body, requestTimeouts(), call.cancel);
    if (reply.transportError)
        co_return Unexpected<ServiceError>(
            APIError::transport(*reply.transportError, friendlyNetworkError(*reply.transportError)));
    if (!reply.status)
        co_return Unexpected<ServiceError>(APIError::network(u"No response from server"_s));
    co_return HttpReply{*reply.status, reply.body};
}

QCoro::Task<ServiceResult<APIClient::HttpReply>> APIClient::send(ServiceCall call)
{
    // Only the session's own calls go out without one.
    if (call.allowRetry && m_sessionEnded)
        co_return Unexpected<ServiceError>(APIError::unauthorized());
    // A copy, since m_accessToken may change during the await. Nothing suspends between here and
    // the forming of the request, so this is exactly the token it carries.
    QString sentToken = m_accessToken;
    auto reply = co_await exchange(call);
    if (!reply)
        co_return Unexpected(std::move(reply).error());

    if (reply->status == 401 && call.allowRetry && m_onUnauthorized) {
        // A refresh that landed while this request was under way has renewed its token already.
        bool refreshed = renewedSince(sentToken);
        // The hook is awaited at most once and the request repeated at most once, so a service
        // that keeps answering 401 cannot cause a loop.
        if (!refreshed)
            refreshed = co_await m_onUnauthorized();
        if (refreshed) {
            // Formed afresh: it carries the token the refresh has just set.
            sentToken = m_accessToken;
            reply = co_await exchange(call);
            if (!reply)
                co_return Unexpected(std::move(reply).error());
        }
        // Either the renewal failed and this is still the first reply, or the second try was
        // refused as well. sentToken belongs to whichever it was.
        if (reply->status == 401) {
            // The service's own words ("JWT expired") are no sentence for the user.
            dropRefusedToken(sentToken);
            co_return Unexpected<ServiceError>(APIError::unauthorized());
        }
    }
    // Reached with a 401 only by calls that skipped the renewal above, because allowRetry is off
    // or no hook is set. Here the service's own message is passed on if it gives one.
    if (reply->status == 401) {
        if (auto message = parseErrorMessage(reply->body))
            co_return Unexpected<ServiceError>(APIError::server(*message));
        co_return Unexpected<ServiceError>(APIError::unauthorized());
    }
    if (isSuccessStatus(reply->status))
        co_return std::move(*reply);
    co_return Unexpected<ServiceError>(refusal(reply->status, reply->body));
}

QCoro::Task<ServiceResult<QByteArray>> APIClient::request(ServiceCall call)
{
    auto reply = co_await send(std::move(call));
    if (!reply)
        co_return Unexpected(std::move(reply).error());
    co_return std::move(reply->body);
}

QCoro::Task<ServiceResult<QJsonObject>> APIClient::requestJSON(ServiceCall call)
{
    auto reply = co_await send(std::move(call));
    if (!reply)
        co_return Unexpected(std::move(reply).error());

    QJsonParseError parseError;
    // Moves only the body out; the status stays readable for the message below.
    const QJsonDocument document = JsonRead::document(std::move(reply->body), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The reader's own words would name its parser; the user reads what happened instead.
        co_return Unexpected(ServiceError::jsonReader(u"The service answered "_s + HttpStatus::described(reply->status)
                                                      + u", but its reply could not be read — try again."_s));
    }
    // Valid JSON of another shape, such as a bare array, is a decoding error, not an unreadable
    // reply.
    if (!document.isObject())
        co_return Unexpected<ServiceError>(APIError::decoding());
    co_return document.object();
}

// The keys are tried in order, and one whose value is not a string or is blank is passed over:
// {"error": {"code": 1}, "message": "Name taken"} gives "Name taken".
std::optional<QString> APIClient::parseErrorMessage(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (const auto key : {"error"_L1, "msg"_L1, "message"_L1}) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString();
    }
    return std::nullopt;
}

// An answer without a usable message still yields an error, built from the status alone.
APIError APIClient::refusal(int status, const QByteArray &body)
{
    if (auto message = parseErrorMessage(body))
        return APIError::server(*message);
    return APIError::httpStatus(status);
}

// Codes not listed fall to the general sentence, so there is always something to show.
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
    case TransportError::Cancelled:
        return u"The request was cancelled."_s;
    case TransportError::ConnectionLost:
        return u"The connection to the service was lost before its reply was complete — try again."_s;
    case TransportError::TooManyRedirects:
        return u"The service sent the request on to another address, which is not followed."_s;
    case TransportError::CannotParseResponse:
        return u"The service's reply could not be read — try again."_s;
    case TransportError::DataLengthExceedsMaximum:
        // The size is fixed text and does not follow maxReplyBytes; a change of the built-in limit
        // has to be made here too.
        return u"The service's reply is larger than 64 MB, so it was not read."_s;
    case TransportError::UnsupportedURL:
        return u"The service's address cannot be used."_s;
    default:
        return u"A network error stopped the request — try again."_s;
    }
}

namespace APIClientTesting {

// Read when sendDirect sets up its monitor, so it applies to requests sent from then on and stays
// for the rest of the process unless set again.
void setMaxReplyBytes(qint64 limit)
{
    maxReplyBytesOverride() = limit;
}

// Reaches the calls that go through exchange; a direct caller of sendDirect passes its own
// timeouts.
void setRequestTimeouts(ReplyTimeouts timeouts)
{
    requestTimeoutsOverride() = timeouts;
}

} // namespace APIClientTesting

} // namespace qel
