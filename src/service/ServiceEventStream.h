#pragma once

#include "service/APIError.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroAsyncGenerator>

#include <memory>
#include <optional>

namespace qel {

// How an event stream ended: the service closed the body, the consumer cancelled it (the
// connection is closed), or it failed. A failure is a service error, or a transport failure that
// is passed on as the network layer reports it rather than turned into a service sentence.
class StreamEnd final
{
public:
    enum class Kind { Finished, Cancelled, Failed };

    static StreamEnd finished() { return StreamEnd(Kind::Finished); }
    static StreamEnd cancelled() { return StreamEnd(Kind::Cancelled); }
    static StreamEnd failed(const APIError &error);
    // code: the URL-loading error code (-1005 connection lost, ...); description: the network
    // layer's own words.
    static StreamEnd transportFailed(int code, const QString &description);

    Kind kind() const { return m_kind; }
    bool isFailure() const { return m_kind == Kind::Failed; }
    // The service error of a failure; absent for a transport failure and for other ends.
    const std::optional<APIError> &apiError() const { return m_apiError; }
    // The URL-loading error code of a transport failure.
    std::optional<int> transportErrorCode() const { return m_transportCode; }
    // The sentence a consumer shows for a failure; empty for the other ends.
    QString description() const;

    friend bool operator==(const StreamEnd &, const StreamEnd &) = default;

private:
    explicit StreamEnd(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<APIError> m_apiError;
    std::optional<int> m_transportCode;
    QString m_transportDescription;
};

// The events of one streamed reply and, once they are exhausted, how the stream ended.
//
//     ServiceEventStream stream = APIClient::shared().streamSSE({.path = ..., .body = ...});
//     QCORO_FOREACH(const QJsonObject &event, stream.events()) { ... }
//     if (stream.end()->isFailure()) ...
//
// A consumer that stops early simply lets the stream go: the connection closes with it.
class ServiceEventStream final
{
public:
    using EndSlot = std::shared_ptr<std::optional<StreamEnd>>;

    ServiceEventStream(QCoro::AsyncGenerator<QJsonObject> events, EndSlot end)
        : m_events(std::move(events)), m_end(std::move(end))
    {
    }

    QCoro::AsyncGenerator<QJsonObject> &events() { return m_events; }
    // Absent while events may still come.
    const std::optional<StreamEnd> &end() const { return *m_end; }

private:
    QCoro::AsyncGenerator<QJsonObject> m_events;
    EndSlot m_end;
};

} // namespace qel
