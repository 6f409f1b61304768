#pragma once

#include "common/CancelToken.h"
#include "service/APIError.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace qel {

class APIClient;
struct ServiceCall;

// One request at a time for a project's files at the service. The service may take an upload
// after it answered a later request: a download would then bring the text the upload replaces,
// and the upload's success would vouch for a text the service no longer holds. So each request
// that reads or changes the project's files there (a download, a backup, a cloud repair, a
// revert) takes a turn and keeps it until its reply is in and taken; turns go in the order they
// were asked for. A request given up on without its reply (its time-out) ends its turn, but the
// service may still take it: the queue keeps that known for as long as it can happen, so that
// what went after it is not taken for what the service holds, and what the app holds goes again
// once it has passed (unanswered()). Every request that changes the files there is sent through a
// turn's send(), which marks the queue for each one given up on. Shared by everything that sends
// such requests for one project; a turn or a wait for one keeps the queue alive. Main thread only.
class ServiceFilesQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceFilesQueue)

public:
    class Turn;

    // What a request that changes the project's files there does to them, for what the app says
    // while it is on its way.
    enum class Change { Backup, Revert, Repair };
    Q_ENUM(Change)

    // Longer than the requests before a turn can take (each is bounded by its own time-out).
    static constexpr std::chrono::milliseconds defaultWaitBound = std::chrono::minutes(10);

    ServiceFilesQueue() = default;

    // The turn, once every turn asked for before it has ended; none when the token is cancelled
    // first, or when the bound passes (an earlier request that does not end).
    static QCoro::Task<std::optional<Turn>> take(std::shared_ptr<ServiceFilesQueue> queue, CancelTokenPtr cancel = {});
    // Once no request given up on may still be taken by the service; false when the token is
    // cancelled first.
    static QCoro::Task<bool> settled(std::shared_ptr<ServiceFilesQueue> queue, CancelTokenPtr cancel = {});
    // The turn, once also no request given up on may still be taken by the service: for a request
    // that would be undone by one landing after it (a revert, a repair).
    static QCoro::Task<std::optional<Turn>> takeSettled(std::shared_ptr<ServiceFilesQueue> queue,
                                                        CancelTokenPtr cancel = {});
    // One request in its settled turn (the call's token also ends the wait); at once without a queue.
    static QCoro::Task<ServiceResult<QJsonObject>> request(std::shared_ptr<ServiceFilesQueue> queue, APIClient &api,
                                                           ServiceCall call, Change change);
    // A failure that is no answer of the service's own: no reply in time, a connection dropped or a
    // reply cut short, the request cancelled on its way, or a server error without the service's
    // message (a gateway's page). The service may have the request, or still be working on it and
    // take it after a newer one.
    static bool mayStillBeTaken(const ServiceError &error);
    // The error of a request that did not get its turn.
    static APIError notTakenError();

    void setWaitBound(std::chrono::milliseconds bound) { m_waitBound = bound; }
    // A turn is held.
    bool isBusy() const { return m_holder.has_value(); }
    // Requests waiting for their turn.
    qsizetype waitingCount() const { return m_waiting.size(); }
    // How much longer a request given up on may still be taken by the service; zero when none may.
    std::chrono::milliseconds unsettledFor() const;
    // A request given up on may still be taken for this long (unless longer already).
    void keepUnsettledFor(std::chrono::milliseconds bound);

Q_SIGNALS:
    // A turn ended: the next one has begun, if any was waiting.
    void turnPassed();
    // A request given up on may now be taken by the service for this long: what the app holds of
    // the files goes again after it.
    void unanswered(std::chrono::milliseconds unsettledFor);
    // A request that changes the files there went out: until it ends, what went before is no
    // longer all the service is to hold.
    void changeSent(ServiceFilesQueue::Change change);
    // Its reply came, or it was given up on (unanswered() came first then); succeeded when the
    // service took it.
    void changeEnded(bool succeeded);

private:
    // Until the turn passes, the token is cancelled or the bound passes.
    QCoro::Task<> nextPass(CancelTokenPtr cancel, std::chrono::milliseconds bound);
    void release(quint64 ticket);

    std::chrono::milliseconds m_waitBound = defaultWaitBound;
    quint64 m_lastTicket = 0;
    std::optional<quint64> m_holder;
    QList<quint64> m_waiting;        // in the order they asked
    QDeadlineTimer m_unsettledUntil; // expired while no request given up on may still be taken
};

// A request's turn, from take() until it goes.
class ServiceFilesQueue::Turn final
{
public:
    Turn(Turn &&other) noexcept;
    Turn &operator=(Turn &&other) noexcept;
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn();

    // Sends the request of this turn, unless its call is cancelled already. One that gets no answer
    // of the service's own (none in its time, a dropped or cut one, a gateway's error page, a cancel
    // on its way) is noted: the service may still take it for as long as a request may take.
    QCoro::Task<ServiceResult<QJsonObject>> send(APIClient &api, ServiceCall call, Change change) const;
    // The request of this turn got no answer of the service's own: the service may still take it
    // until the bound has passed.
    void noteUnanswered(std::chrono::milliseconds bound) const;
    // The queue's unsettledFor().
    std::chrono::milliseconds unsettledFor() const { return m_queue->unsettledFor(); }

private:
    friend class ServiceFilesQueue;
    Turn(std::shared_ptr<ServiceFilesQueue> queue, quint64 ticket) : m_queue(std::move(queue)), m_ticket(ticket) {}

    std::shared_ptr<ServiceFilesQueue> m_queue;
    quint64 m_ticket = 0;
};

// The one queue of each project for the whole application. A window reopened while the closed
// one's backup is still on its way must wait for that backup as the closed window would have: so
// every store of the project and every upload that outlives one take their turns in the same
// queue. A queue lives while anything holds it. Main thread only.
class ServiceFilesQueues final
{
    Q_DISABLE_COPY_MOVE(ServiceFilesQueues)

public:
    ServiceFilesQueues() = default;

    // The queue that whatever holds one for the project shares; a new one when nothing does. It is
    // kept while a request given up on may still be taken by the service, though nothing else
    // holds it: a store of the project opened meanwhile must know.
    std::shared_ptr<ServiceFilesQueue> forProject(const QString &projectId);
    // The same for a request another run of this program gave up on, which the service may still
    // take for this long.
    void keepUnsettledFor(const QString &projectId, std::chrono::milliseconds bound);
    // How much longer each project's requests given up on may still be taken; settled ones left out.
    QHash<QString, std::chrono::milliseconds> unsettled() const;

private:
    void keepWhileUnsettled(const QString &projectId, std::shared_ptr<ServiceFilesQueue> queue);

    QHash<QString, std::weak_ptr<ServiceFilesQueue>> m_queues;
    QHash<QString, std::shared_ptr<ServiceFilesQueue>> m_unsettled;
    QObject m_connections; // a queue that outlives this tells it nothing more
};

} // namespace qel
