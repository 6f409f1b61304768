/*
 * Answers each HTTP request from a scripted reply or from a registered route. handle() records the
 * request and takes a matching script, which play() holds, delays or hands to send(); without a
 * script, answer() picks the route. Held replies wait in m_held until releaseHeld(). A script can
 * lead back into answer(), so a request may change the state late, or while its client is told
 * something else. The constructor adds the built-in routes, before listen() is called.
 */
#include "standin/StandInService.h"

#include "standin/Routes.h"

#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace qel::standin {

ScriptedReply ScriptedReply::json(int status, const QJsonObject &object)
{
    return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Fields not set here keep their defaults: no hold, delay, stream or cut, so the reply goes out
// whole and at once.
ScriptedReply ScriptedReply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

ScriptedReply ScriptedReply::cut(const QByteArray &body, qsizetype sentBytes)
{
    ScriptedReply reply = raw(200, body, "text/plain");
    reply.sentBytes = sentBytes;
    return reply;
}

// The status stays 200. An empty event list still makes a stream, because reply.stream is then
// set: send() begins it and ends it without a chunk.
ScriptedReply ScriptedReply::events(const QList<StreamEvent> &events, bool breakAfter)
{
    ScriptedReply reply;
    reply.contentType = "text/event-stream";
    reply.stream = events;
    reply.breakStream = breakAfter;
    return reply;
}

ScriptedReply ScriptedReply::drop()
{
    ScriptedReply reply;
    reply.dropped = true;
    return reply;
}

// Takes a finished reply, so it combines with the other factories: held(route()) runs the route
// only on release, and held(drop()) resets the connection only then.
ScriptedReply ScriptedReply::held(ScriptedReply reply)
{
    reply.hold = true;
    return reply;
}

ScriptedReply ScriptedReply::route(std::chrono::milliseconds delay)
{
    ScriptedReply reply;
    reply.throughRoute = true;
    reply.delay = delay;
    return reply;
}

ScriptedReply ScriptedReply::takenAnyway(ScriptedReply answer, Taken when)
{
    answer.taken = when;
    return answer;
}

StandInService::StandInService(QObject *parent)
    : QObject(parent),
      m_server(new HttpServer([this](const HttpRequest &request, HttpExchange *exchange) { handle(request, exchange); },
                              this))
{
    // answer() goes through the routes in the order registered, so this order matters only where
    // two areas register the same key.
    registerAccountRoutes(*this);
    registerAgentRoutes(*this);
    registerBuildRoutes(*this);
    registerCompileRoutes(*this);
    registerEnvironmentRoutes(*this);
    registerHostingRoutes(*this);
    registerProjectRoutes(*this);
    registerRepairRoutes(*this);
    registerWorkspaceRoutes(*this);
}

bool StandInService::listen(quint16 port)
{
    return m_server->listen(port);
}

quint16 StandInService::port() const
{
    return m_server->port();
}

QString StandInService::baseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(port());
}

QString StandInService::errorString() const
{
    return m_server->errorString();
}

void StandInService::addRoute(const RouteKey &key, Route route)
{
    m_routes.append({key, std::move(route)});
}

// Such a route never sees the exchange and has to return its whole answer; one that streams or
// answers later needs addRoute().
void StandInService::addJsonRoute(const RouteKey &key, JsonRoute route)
{
    addRoute(key, [route = std::move(route)](const HttpRequest &request, HttpExchange *exchange) {
        exchange->respond(route(request));
    });
}

void StandInService::enqueue(const RouteKey &key, const ScriptedReply &reply)
{
    m_queued.append({key, reply});
}

void StandInService::setOverride(const RouteKey &key, const ScriptedReply &reply)
{
    m_overrides.append({key, reply});
}

// Replies already held are left in m_held and still go out with releaseHeld().
void StandInService::clearScripts()
{
    m_queued.clear();
    m_overrides.clear();
}

int StandInService::releaseHeld()
{
    // The member list is emptied before anything is sent, because send() can append to it for
    // Taken::AtNextRelease. Such an entry then waits for the next call instead of changing the
    // list under this loop.
    const QList<HeldReply> held = std::exchange(m_held, {});
    for (const HeldReply &entry : held) {
        if (entry.exchange) {
            // Goes to send() and not to play(), which would find hold still set and keep the reply
            // again. A delay scripted along with the hold is therefore skipped.
            send(entry.exchange, entry.reply, entry.request);
        } else if (entry.reply.throughRoute) {
            // A service takes a request it has read, whether or not its client still waits.
            HttpExchange gone(nullptr);
            answer(entry.request, &gone);
        }
    }
    // Counts the entries whose client has gone as well.
    return int(held.size());
}

// Returns copies, so the result outlives clearRequests(), unlike the reference from the overload
// without a key.
QList<RecordedRequest> StandInService::requests(const RouteKey &key) const
{
    QList<RecordedRequest> matching;
    std::copy_if(m_requests.cbegin(), m_requests.cend(), std::back_inserter(matching),
                 [&key](const RecordedRequest &request) { return matches(key, request); });
    return matching;
}

int StandInService::count(const RouteKey &key) const
{
    return int(requests(key).size());
}

std::optional<QString> StandInService::requireUser(const HttpRequest &request, HttpExchange *exchange) const
{
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Bearer ")) {
        // 7 is the length of "Bearer ", so "Bearer sa_1" gives "sa_1". An unknown and an expired
        // token both fall through to the same 401.
        if (auto email = m_state.emailForAccessToken(QString::fromUtf8(authorization.mid(7))))
            return email;
    }
    exchange->respond({401, "application/json", R"({"error":"Unauthorized"})"});
    return std::nullopt;
}

// A body that is no JSON object, or has no text "action", leaves the request's action empty, so it
// matches only keys without an action.
bool StandInService::matches(const RouteKey &key, const RecordedRequest &request)
{
    return key.method == request.method && key.path == request.path
           && (key.action.isEmpty() || key.action == request.action);
}

void StandInService::handle(const HttpRequest &request, HttpExchange *exchange)
{
    RecordedRequest record{request, {}, {}};
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (document.isObject()) {
        record.json = document.object();
        record.action = record.json.value("action"_L1).toString();
    }
    m_requests.append(record);
    // Emitted before takeScript(), so a directly connected slot can still script the reply to this
    // very request.
    Q_EMIT requestRecorded(record);

    const QString path = request.path;
    connect(exchange, &HttpExchange::clientDisconnected, this, [this, path] { Q_EMIT clientDisconnected(path); });

    if (auto script = takeScript(record)) {
        play(exchange, *script, record);
        return;
    }
    answer(record, exchange);
}

void StandInService::answer(const RecordedRequest &request, HttpExchange *exchange)
{
    const Route *fallback = nullptr;
    for (const auto &[key, route] : std::as_const(m_routes)) {
        if (!matches(key, request))
            continue;
        if (!key.action.isEmpty()) {
            route(request, exchange);
            return;
        }
        // Only remembered, because a later entry may name the action: for a POST with action
        // "append", a general POST route registered first still gives way to the "append" one.
        if (!fallback)
            fallback = &route;
    }
    if (fallback) {
        (*fallback)(request, exchange);
        return;
    }
    exchange->respond({404, "application/json", R"({"error":"Not found"})"});
}

std::optional<ScriptedReply> StandInService::takeScript(const RecordedRequest &request)
{
    // Queued replies come before overrides. With an override of 500 and one queued 200 for the
    // same key, the next request gets 200 and those after it 500 again.
    for (qsizetype i = 0; i < m_queued.size(); ++i) {
        if (matches(m_queued.at(i).first, request))
            return m_queued.takeAt(i).second;
    }
    // The first match in the order set wins, even when a later key names the action; this differs
    // from how answer() chooses.
    for (const auto &[key, reply] : std::as_const(m_overrides)) {
        if (matches(key, request))
            return reply;
    }
    return std::nullopt;
}

void StandInService::play(HttpExchange *exchange, const ScriptedReply &reply, const RecordedRequest &request)
{
    if (reply.hold) {
        m_held.append({exchange, reply, request});
        Q_EMIT replyHeld();
        return;
    }
    if (reply.delay.count() > 0) {
        // The exchange is the timer's context object, so Qt drops the call if the exchange is
        // destroyed first and the captured raw pointer is not used afterwards.
        QTimer::singleShot(reply.delay, exchange, [this, exchange, reply, request] { send(exchange, reply, request); });
        return;
    }
    send(exchange, reply, request);
}

void StandInService::send(HttpExchange *exchange, const ScriptedReply &reply, const RecordedRequest &request)
{
    // Returns before `taken` is looked at, so the route runs once.
    if (reply.throughRoute) {
        answer(request, exchange);
        return;
    }
    if (reply.taken == Taken::BeforeAnswer) {
        // The route gets an exchange of its own to answer on, since the real one still has to
        // carry the scripted reply.
        HttpExchange gone(nullptr);
        answer(request, &gone);
    } else if (reply.taken == Taken::AtNextRelease) {
        // With no exchange and throughRoute set, releaseHeld() takes its branch for a departed
        // client and runs the route alone.
        m_held.append({nullptr, ScriptedReply::route(), request});
        Q_EMIT replyHeld();
    }
    if (reply.dropped) {
        exchange->abortStream();
        return;
    }
    if (!reply.stream) {
        // Without sentBytes the cut falls at the end of the body, so ordinary replies go through
        // the same call in full.
        exchange->respondCut({reply.status, reply.contentType, reply.body, reply.headers},
                             reply.sentBytes.value_or(reply.body.size()));
        return;
    }
    exchange->beginStream(reply.status, reply.contentType);
    playStream(exchange, *reply.stream, reply);
}

void StandInService::playStream(QPointer<HttpExchange> exchange, QList<StreamEvent> events, const ScriptedReply &reply)
{
    while (exchange && !events.isEmpty()) {
        // A copy, not a reference: zeroing the stored delay below would otherwise clear next.delay
        // before the timer reads it.
        const StreamEvent next = events.first();
        if (next.delay.count() > 0) {
            // Zeroed so that the resumed call writes this event instead of waiting again. With
            // delays of 0, 50 and 0 ms, the first event is written now and the other two together
            // after 50 ms.
            events.first().delay = std::chrono::milliseconds(0);
            QTimer::singleShot(next.delay, exchange,
                               [this, exchange, events, reply] { playStream(exchange, events, reply); });
            return;
        }
        exchange->writeChunk(next.data);
        events.removeFirst();
    }
    if (!exchange)
        return;
    // breakStream wins when cutStream is set too.
    if (reply.breakStream)
        exchange->abortStream();
    else if (reply.cutStream)
        exchange->closeStream();
    else
        exchange->finishStream();
}

} // namespace qel::standin
