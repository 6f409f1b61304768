/*
 * Performs one JSON-RPC call over a WebSocket and reduces whatever happens to success or a failure
 * sentence. In call(), the socket's handlers record the first reply and the first failure in an
 * Exchange and cancel a token that wakes the waiting coroutine. The coroutine then judges the
 * record, with readReply() for the text, and closes the socket. Nothing is shared between calls.
 */
#include "workspace/run/DartVmService.h"

#include "common/CancelToken.h"
#include "common/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

using namespace Qt::StringLiterals;

namespace qel::DartVmService {
namespace {

// How long a close handshake may take before the connection is dropped.
constexpr std::chrono::milliseconds kCloseLimit{2'000};

// Both members can be set, for example when the connection drops after the answer; call() then
// lets the reply win. With neither set, the wait ran into its limit.
struct Exchange {
    std::optional<QString> reply;
    std::optional<QString> failure;
};

// Text that is not a JSON object parses to an empty one and ends as the unexpected reply. An error
// message spread over several lines is folded into one by simplified().
Expected<Done, QString> readReply(const QString &text)
{
    const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
    // Presence alone counts, so a "result" of null is a success too.
    if (reply.contains("result"_L1))
        return Done{};
    if (const std::optional<QJsonObject> error = JsonRead::object(reply, "error"_L1)) {
        const QString message = JsonRead::text(*error, "message"_L1, u"the Dart VM answered with an error"_s);
        return Unexpected(message.simplified());
    }
    return Unexpected(u"the Dart VM sent an unexpected reply"_s);
}

} // namespace

std::optional<QUrl> webSocketURL(const QString &vmServiceURL)
{
    // Strict parsing rejects malformed input, where the default mode would try to repair it.
    QUrl address(vmServiceURL, QUrl::StrictMode);
    if (!address.isValid() || address.isEmpty())
        return std::nullopt;
    address.setScheme(address.scheme() == "https"_L1 ? u"wss"_s : u"ws"_s);
    return address.isValid() ? std::optional(address) : std::nullopt;
}

QByteArray request(const QString &method)
{
    const QJsonObject message{
        {"jsonrpc"_L1, u"2.0"_s}, {"id"_L1, u"qel-1"_s}, {"method"_L1, method}, {"params"_L1, QJsonObject()}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// The parameters are taken by value because the coroutine reads them after the caller may have
// moved on.
QCoro::Task<Expected<Done, QString>> call(QUrl address, QString method, std::chrono::milliseconds limit)
{
    // Declared before the socket, which may still signal while it closes.
    Exchange exchange;
    const CancelTokenPtr settled = CancelToken::create();
    // A second token is needed because the reply has already cancelled the first by the time the
    // close is awaited.
    const CancelTokenPtr closed = CancelToken::create();
    const QString message = QString::fromUtf8(request(method));
    QWebSocket socket;

    // The request can go out only after the handshake, so the limit covers connecting as well as
    // answering.
    QObject::connect(&socket, &QWebSocket::connected, &socket,
                     [&socket, &message] { socket.sendTextMessage(message); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&exchange, &settled](const QString &text) {
        if (!exchange.reply)
            exchange.reply = text;
        settled->cancel();
    });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket,
                     [&exchange, &settled, &socket](QAbstractSocket::SocketError) {
                         // An error is often followed by a disconnect; keeping the first failure
                         // preserves the socket's own wording over the general sentence below.
                         if (!exchange.failure)
                             exchange.failure = socket.errorString().simplified();
                         settled->cancel();
                     });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [&exchange, &settled, &closed] {
        if (!exchange.failure)
            exchange.failure = u"the Dart VM closed the connection"_s;
        settled->cancel();
        closed->cancel();
    });

    socket.open(address);
    co_await sleepFor(limit, settled);

    Expected<Done, QString> outcome = Unexpected(u"the Dart VM did not answer in time"_s);
    if (exchange.reply)
        outcome = readReply(*exchange.reply);
    else if (exchange.failure)
        outcome = Unexpected(*exchange.failure);

    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.close(QWebSocketProtocol::CloseCodeGoingAway);
        // Waits for the disconnected signal, so a call can last up to 2 seconds longer than its
        // limit.
        co_await sleepFor(kCloseLimit, closed);
    }
    // The handlers go first, so that abort() cannot run them again while the call is ending.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    co_return outcome;
}

} // namespace qel::DartVmService
