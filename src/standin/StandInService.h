#pragma once

#include "standin/HttpServer.h"
#include "standin/StandInState.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace qel::standin {

// Which requests a route or a script answers. An empty action matches any body.
struct RouteKey {
    QByteArray method;
    QString path;
    QString action = {};

    friend bool operator==(const RouteKey &, const RouteKey &) = default;
};

struct StreamEvent {
    QByteArray data; // written as is; an event is usually "data: {...}\n\n"
    std::chrono::milliseconds delay{0};
};

// Whether the stand-in's own route also takes a request that a scripted answer answers.
enum class Taken {
    Never,
    BeforeAnswer, // the service took it, then its answer was lost or garbled on the way
    // At the release after its answer went: a service still working on a request its gateway gave
    // up on, which takes it after anything sent meanwhile.
    AtNextRelease,
};

// A reply a test chooses in place of the stand-in's own behaviour.
struct ScriptedReply {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    HeaderList headers = {};
    std::chrono::milliseconds delay{0};
    bool hold = false; // kept until releaseHeld()
    std::optional<QList<StreamEvent>> stream = {};
    bool breakStream = false;                // close the connection after the events instead of finishing
    std::optional<qsizetype> sentBytes = {}; // declare the whole body but send only this much of it
    // Closes the connection in order after the events, without the last chunk: a stream cut short.
    bool cutStream = false;
    // Resets the connection without any answer.
    bool dropped = false;
    // The stand-in's own route answers once the delay or the hold ends: what the request changes
    // changes only then, as a service that takes a request late. A held request changes it on
    // release also when its client has gone.
    bool throughRoute = false;
    Taken taken = Taken::Never;

    static ScriptedReply json(int status, const QJsonObject &object);
    static ScriptedReply raw(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    // The body's length declared, but the connection closed after its first sentBytes.
    static ScriptedReply cut(const QByteArray &body, qsizetype sentBytes);
    static ScriptedReply events(const QList<StreamEvent> &events, bool breakAfter = false);
    // The connection reset before any answer.
    static ScriptedReply drop();
    // The reply, kept until releaseHeld().
    static ScriptedReply held(ScriptedReply reply);
    // The stand-in's own answer, given (and what it changes changed) when the delay or hold ends.
    static ScriptedReply route(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The answer, with the request taken by the stand-in's own route as `when` says.
    static ScriptedReply takenAnyway(ScriptedReply answer, Taken when);
};

struct RecordedRequest : HttpRequest {
    QJsonObject json; // the body, when it is a JSON object
    QString action;   // the body's "action", when there is one
};

// The local stand-in of the service and of its authentication service: answers the requests
// the client sends from in-memory state, records them, and lets tests script replies.
class StandInService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandInService)

public:
    using Route = std::function<void(const HttpRequest &, HttpExchange *)>;
    using JsonRoute = std::function<HttpResponse(const HttpRequest &)>;

    explicit StandInService(QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;
    QString errorString() const;

    void addRoute(const RouteKey &key, Route route);
    void addJsonRoute(const RouteKey &key, JsonRoute route);

    // Answers the next matching request once, in the order enqueued.
    void enqueue(const RouteKey &key, const ScriptedReply &reply);
    // Answers every matching request until clearScripts().
    void setOverride(const RouteKey &key, const ScriptedReply &reply);
    void clearScripts();
    // Sends the replies scripted with hold; returns how many.
    int releaseHeld();
    int heldCount() const { return int(m_held.size()); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // The requests a key matches, in the order they came.
    QList<RecordedRequest> requests(const RouteKey &key) const;
    int count(const RouteKey &key) const;
    void clearRequests() { m_requests.clear(); }

    StandInState &state() { return m_state; }

    // The bearer of a request, when it is a live access token; answers 401 itself otherwise.
    std::optional<QString> requireUser(const HttpRequest &request, HttpExchange *exchange) const;

Q_SIGNALS:
    void requestRecorded(const qel::standin::RecordedRequest &request);
    void replyHeld();
    // A client went away before its reply was complete.
    void clientDisconnected(const QString &path);

private:
    struct HeldReply {
        QPointer<HttpExchange> exchange;
        ScriptedReply reply;
        RecordedRequest request;
    };

    void handle(const HttpRequest &request, HttpExchange *exchange);
    // The most specific route's answer: one for the request's action before one for any action.
    void answer(const RecordedRequest &request, HttpExchange *exchange);
    std::optional<ScriptedReply> takeScript(const RecordedRequest &request);
    void play(HttpExchange *exchange, const ScriptedReply &reply, const RecordedRequest &request);
    void send(HttpExchange *exchange, const ScriptedReply &reply, const RecordedRequest &request);
    void playStream(QPointer<HttpExchange> exchange, QList<StreamEvent> events, const ScriptedReply &reply);
    static bool matches(const RouteKey &key, const RecordedRequest &request);

    HttpServer *m_server;
    StandInState m_state;
    QList<std::pair<RouteKey, Route>> m_routes;
    QList<std::pair<RouteKey, ScriptedReply>> m_queued;
    QList<std::pair<RouteKey, ScriptedReply>> m_overrides;
    QList<HeldReply> m_held;
    QList<RecordedRequest> m_requests;
};

} // namespace qel::standin
