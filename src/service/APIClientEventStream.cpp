// The service's event stream: one request whose server-sent-event reply is read as it arrives.
#include "service/APIClient.h"

#include "service/EventStreamReader.h"
#include "service/TransportError.h"

#include <QNetworkReply>

#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel {
namespace {

constexpr ReplyTimeouts kStreamTimeouts{600s, 900s};
// An error reply is judged on its first 4001 bytes.
constexpr qint64 kErrorBodyLimit = 4000;
// The body is parsed a slice at a time: a burst of megabytes that arrived at once then reaches
// the consumer as it is parsed, and the consumer may let the event loop run in between.
constexpr qint64 kBodySlice = 64 * 1024;

const QString kEventTooLarge = u"The service sent an event larger than 64 MB, so the stream was stopped."_s;

// One reply of the stream, read as it arrives. The stream awaits changed() for its head, more of
// its body or its end; it is resumed from a queued call, never from inside the reply's signals,
// so that the consumer may close the stream on the spot.
class StreamReply final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StreamReply)

public:
    StreamReply(QNetworkReply *reply, const CancelTokenPtr &cancel)
        : m_reply(reply), m_monitor(new ReplyMonitor(reply, kStreamTimeouts, cancel))
    {
        reply->setParent(this);
        connect(reply, &QNetworkReply::metaDataChanged, this, &StreamReply::wakeLater);
        connect(reply, &QNetworkReply::readyRead, this, &StreamReply::wakeLater);
        connect(reply, &QNetworkReply::finished, this, &StreamReply::wakeLater);
    }

    struct Change {
        StreamReply *owner;
        bool await_ready() const noexcept { return owner->isFinished() || owner->m_reply->bytesAvailable() > 0; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { owner->m_waiting = waiting; }
        void await_resume() const noexcept {}
    };
    Change changed() { return Change{this}; }

    bool hasHead() const { return m_reply->isFinished() || status().has_value(); }
    bool isFinished() const { return m_reply->isFinished(); }
    bool isDrained() const { return isFinished() && m_reply->bytesAvailable() == 0; }
    std::optional<int> status() const
    {
        const QVariant value = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return value.isValid() ? std::optional(value.toInt()) : std::nullopt;
    }
    // An aborted reply is closed and has nothing more to read.
    QByteArray read(qint64 maximum)
    {
        QByteArray bytes = m_reply->isOpen() ? m_reply->read(maximum) : QByteArray();
        m_received += bytes.size();
        return bytes;
    }

    // How sending or reading failed: a cancel by the consumer or the network's own failure.
    // Absent while the exchange goes well.
    std::optional<StreamEnd> transportEnd() const
    {
        const auto code = m_monitor->transportErrorCode();
        if (!code) {
            // A body that stopped short of its declared length lost its connection.
            if (isDrained() && m_monitor->isCutShort(m_received))
                return StreamEnd::transportFailed(TransportError::ConnectionLost,
                                                  APIClient::friendlyNetworkError(TransportError::ConnectionLost));
            return std::nullopt;
        }
        if (m_monitor->abortReason() == ReplyMonitor::Abort::Cancelled)
            return StreamEnd::cancelled();
        return StreamEnd::transportFailed(*code, APIClient::friendlyNetworkError(*code));
    }

    // Aborts the request, so the service sees the connection close, and resumes nobody again.
    void close()
    {
        m_waiting = {};
        disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->isRunning())
            m_reply->abort();
    }

private:
    void wakeLater()
    {
        if (!m_waiting || m_wakeQueued)
            return;
        m_wakeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_wakeQueued = false;
                if (const auto waiting = std::exchange(m_waiting, {}))
                    waiting.resume();
            },
            Qt::QueuedConnection);
    }

    QNetworkReply *m_reply;
    const ReplyMonitor *m_monitor;
    std::coroutine_handle<> m_waiting;
    bool m_wakeQueued = false;
    qint64 m_received = 0;
};

// The stream may be let go while its reply is resuming it: close at once, delete later.
struct CloseLater {
    void operator()(StreamReply *reply) const
    {
        reply->close();
        reply->deleteLater();
    }
};
using StreamReplyPtr = std::unique_ptr<StreamReply, CloseLater>;

// A reply without a head: the consumer cancelled, the network failed, or no HTTP reply came.
// Once a head is there, a failure that follows is the body's and is read after its events.
std::optional<StreamEnd> headFailure(const StreamReply &reply)
{
    if (reply.status())
        return std::nullopt;
    return reply.transportEnd().value_or(StreamEnd::failed(APIError::network(u"No stream response"_s)));
}

} // namespace

ServiceEventStream APIClient::streamSSE(StreamCall call)
{
    auto end = std::make_shared<std::optional<StreamEnd>>();
    return ServiceEventStream(streamEvents(std::move(call), end), end);
}

Expected<QNetworkReply *, StreamEnd> APIClient::startStream(const StreamCall &call)
{
    const ServiceCall serviceCall{.path = call.path, .method = call.method, .body = call.body, .allowRetry = false};
    auto formed = makeRequest(serviceCall, "text/event-stream");
    if (!formed) {
        const ServiceError &error = formed.error();
        return Unexpected(StreamEnd::failed(error.apiError().value_or(APIError::network(error.description()))));
    }
    return start(formed->request, call.method.toUtf8(), formed->body);
}

QCoro::AsyncGenerator<QJsonObject> APIClient::streamEvents(StreamCall call, ServiceEventStream::EndSlot end)
{
    const auto isCancelled = [&call] { return call.cancel && call.cancel->isCancelled(); };
    if (isCancelled()) {
        *end = StreamEnd::cancelled();
        co_return;
    }

    // A stream always needs the session.
    if (m_sessionEnded) {
        *end = StreamEnd::failed(APIError::unauthorized());
        co_return;
    }
    QString sentToken = m_accessToken;
    auto started = startStream(call);
    if (!started) {
        *end = started.error();
        co_return;
    }
    StreamReplyPtr reply(new StreamReply(*started, call.cancel));
    while (!reply->hasHead())
        co_await reply->changed();
    if (auto failure = headFailure(*reply)) {
        *end = *failure;
        co_return;
    }

    const int status = *reply->status();
    if (status == 401) {
        reply.reset();
        if (!m_onUnauthorized) {
            *end = StreamEnd::failed(APIError::unauthorized());
            co_return;
        }
        // A refresh that landed while this request was under way has renewed its token already.
        bool refreshed = renewedSince(sentToken);
        // Awaited into a value of its own: GCC 12 miscompiles a co_await inside "||".
        if (!refreshed)
            refreshed = co_await m_onUnauthorized();
        if (!refreshed) {
            dropRefusedToken(sentToken);
            *end = StreamEnd::failed(APIError::unauthorized());
            co_return;
        }
        if (isCancelled()) {
            *end = StreamEnd::cancelled();
            co_return;
        }
        // Formed afresh: it carries the token the refresh has just set.
        sentToken = m_accessToken;
        auto repeated = startStream(call);
        if (!repeated) {
            *end = repeated.error();
            co_return;
        }
        reply.reset(new StreamReply(*repeated, call.cancel));
        while (!reply->hasHead())
            co_await reply->changed();
        if (!reply->status()) {
            *end = reply->transportEnd().value_or(StreamEnd::failed(APIError::unauthorized()));
            co_return;
        }
        // The repeat is the last try: any refusal reads as the session's end.
        if (!isSuccessStatus(*reply->status())) {
            if (*reply->status() == 401)
                dropRefusedToken(sentToken);
            *end = StreamEnd::failed(APIError::unauthorized());
            co_return;
        }
    } else if (!isSuccessStatus(status)) {
        QByteArray collected;
        while (collected.size() <= kErrorBodyLimit) {
            collected += reply->read(kErrorBodyLimit + 1 - collected.size());
            if (reply->isDrained() || collected.size() > kErrorBodyLimit)
                break;
            co_await reply->changed();
        }
        if (auto transport = reply->transportEnd()) {
            *end = *transport;
            co_return;
        }
        *end = StreamEnd::failed(refusal(status, collected));
        co_return;
    }

    EventStreamReader reader(maxReplyBytes());
    for (;;) {
        const bool finished = reply->isDrained();
        QList<QJsonObject> events = reader.feed(reply->read(kBodySlice));
        std::optional<StreamEnd> failure;
        if (reader.overflowed())
            failure = StreamEnd::failed(APIError::network(kEventTooLarge));
        else if (finished)
            failure = reply->transportEnd();
        if (finished && !failure)
            events.append(reader.finish()); // a line cut off by a failure is no event
        for (QJsonObject &event : events) {
            if (isCancelled()) {
                *end = StreamEnd::cancelled();
                co_return;
            }
            co_yield event;
        }
        if (finished || failure) {
            *end = failure.value_or(StreamEnd::finished());
            co_return;
        }
        co_await reply->changed();
    }
}

} // namespace qel

#include "APIClientEventStream.moc"
