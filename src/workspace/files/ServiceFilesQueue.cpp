#include "workspace/files/ServiceFilesQueue.h"

#include "service/APIClient.h"
#include "service/TransportError.h"

using namespace Qt::StringLiterals;

namespace qel {

QCoro::Task<std::optional<ServiceFilesQueue::Turn>> ServiceFilesQueue::take(std::shared_ptr<ServiceFilesQueue> queue,
                                                                            CancelTokenPtr cancel)
{
    const quint64 ticket = ++queue->m_lastTicket;
    if (!queue->m_holder) {
        queue->m_holder = ticket;
        co_return Turn(queue, ticket);
    }
    queue->m_waiting.append(ticket);
    const QDeadlineTimer deadline(queue->m_waitBound);
    while (queue->m_holder != ticket) {
        if ((cancel && cancel->isCancelled()) || deadline.hasExpired()) {
            queue->m_waiting.removeOne(ticket);
            co_return std::nullopt;
        }
        co_await queue->nextPass(cancel, std::chrono::milliseconds(deadline.remainingTime()));
    }
    co_return Turn(queue, ticket);
}

QCoro::Task<std::optional<ServiceFilesQueue::Turn>>
ServiceFilesQueue::takeSettled(std::shared_ptr<ServiceFilesQueue> queue, CancelTokenPtr cancel)
{
    std::optional<Turn> turn = co_await take(queue, cancel);
    if (!turn)
        co_return turn;
    // Nothing else notes a request given up on while this turn is held. Named before the co_await
    // (CONTRIBUTING.md).
    QCoro::Task<bool> settling = settled(std::move(queue), std::move(cancel));
    const bool isSettled = co_await std::move(settling);
    if (!isSettled)
        co_return std::nullopt;
    co_return turn;
}

QCoro::Task<bool> ServiceFilesQueue::settled(std::shared_ptr<ServiceFilesQueue> queue, CancelTokenPtr cancel)
{
    while (queue->unsettledFor().count() > 0) {
        QCoro::Task<bool> sleeping = sleepFor(queue->unsettledFor(), cancel);
        const bool waited = co_await std::move(sleeping);
        if (!waited)
            co_return false;
    }
    co_return true;
}

QCoro::Task<ServiceResult<QJsonObject>> ServiceFilesQueue::request(std::shared_ptr<ServiceFilesQueue> queue,
                                                                   APIClient &api, ServiceCall call, Change change)
{
    if (!queue)
        co_return co_await api.requestJSON(std::move(call));
    const std::optional<Turn> turn = co_await takeSettled(std::move(queue), call.cancel);
    if (!turn)
        co_return Unexpected(ServiceError(notTakenError()));
    co_return co_await turn->send(api, std::move(call), change);
}

bool ServiceFilesQueue::mayStillBeTaken(const ServiceError &error)
{
    const std::optional<APIError> &api = error.apiError();
    if (!api)
        return false;
    // A request cancelled once it went out got no answer either.
    if (const std::optional<int> transport = api->transportError())
        return *transport == TransportError::TimedOut || *transport == TransportError::ConnectionLost
               || *transport == TransportError::Cancelled;
    return api->status().value_or(0) >= 500;
}

APIError ServiceFilesQueue::notTakenError()
{
    return APIError::network(u"An earlier request for this project's files at the service has not ended."_s);
}

std::chrono::milliseconds ServiceFilesQueue::unsettledFor() const
{
    return std::chrono::milliseconds(m_unsettledUntil.remainingTime());
}

QCoro::Task<> ServiceFilesQueue::nextPass(CancelTokenPtr cancel, std::chrono::milliseconds bound)
{
    const CancelTokenPtr passed = CancelToken::create();
    connect(this, &ServiceFilesQueue::turnPassed, passed.get(), &CancelToken::cancel);
    if (cancel)
        connect(cancel.get(), &CancelToken::cancelled, passed.get(), &CancelToken::cancel);
    co_await sleepFor(bound, passed);
}

void ServiceFilesQueue::release(quint64 ticket)
{
    if (m_holder != ticket)
        return;
    m_holder = m_waiting.isEmpty() ? std::nullopt : std::optional(m_waiting.takeFirst());
    Q_EMIT turnPassed();
}

ServiceFilesQueue::Turn::Turn(Turn &&other) noexcept
    : m_queue(std::exchange(other.m_queue, nullptr)), m_ticket(other.m_ticket)
{
}

ServiceFilesQueue::Turn &ServiceFilesQueue::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        if (m_queue)
            m_queue->release(m_ticket);
        m_queue = std::exchange(other.m_queue, nullptr);
        m_ticket = other.m_ticket;
    }
    return *this;
}

void ServiceFilesQueue::keepUnsettledFor(std::chrono::milliseconds bound)
{
    const QDeadlineTimer until(bound);
    if (until.deadlineNSecs() <= m_unsettledUntil.deadlineNSecs())
        return;
    m_unsettledUntil = until;
    Q_EMIT unanswered(bound);
}

QCoro::Task<ServiceResult<QJsonObject>> ServiceFilesQueue::Turn::send(APIClient &api, ServiceCall call,
                                                                      Change change) const
{
    // One cancelled before it goes out is not sent: a cancel counts as no answer only once it went.
    if (call.cancel && call.cancel->isCancelled())
        co_return Unexpected<ServiceError>(
            APIError::transport(TransportError::Cancelled, APIClient::friendlyNetworkError(TransportError::Cancelled)));
    // Held by the task: the turn may go before its caller looks at the reply.
    const std::shared_ptr<ServiceFilesQueue> queue = m_queue;
    Q_EMIT queue->changeSent(change);
    ServiceResult<QJsonObject> reply = co_await api.requestJSON(std::move(call));
    if (!reply && mayStillBeTaken(reply.error()))
        queue->keepUnsettledFor(APIClient::requestTimeouts().total);
    Q_EMIT queue->changeEnded(reply.hasValue());
    co_return reply;
}

void ServiceFilesQueue::Turn::noteUnanswered(std::chrono::milliseconds bound) const
{
    m_queue->keepUnsettledFor(bound);
}

ServiceFilesQueue::Turn::~Turn()
{
    if (m_queue)
        m_queue->release(m_ticket);
}

std::shared_ptr<ServiceFilesQueue> ServiceFilesQueues::forProject(const QString &projectId)
{
    m_unsettled.removeIf([](const auto &entry) { return entry.value()->unsettledFor().count() == 0; });
    m_queues.removeIf([](const auto &entry) { return entry.value().expired(); });
    std::weak_ptr<ServiceFilesQueue> &known = m_queues[projectId];
    std::shared_ptr<ServiceFilesQueue> queue = known.lock();
    if (!queue) {
        queue = std::make_shared<ServiceFilesQueue>();
        known = queue;
        // Whatever gave a request up, the project's later holders must know while it may land.
        QObject::connect(queue.get(), &ServiceFilesQueue::unanswered, &m_connections,
                         [this, projectId, given = std::weak_ptr(queue)] {
                             if (std::shared_ptr<ServiceFilesQueue> unsettled = given.lock())
                                 keepWhileUnsettled(projectId, std::move(unsettled));
                         });
    }
    return queue;
}

void ServiceFilesQueues::keepWhileUnsettled(const QString &projectId, std::shared_ptr<ServiceFilesQueue> queue)
{
    if (queue->unsettledFor().count() > 0)
        m_unsettled.insert(projectId, std::move(queue));
}

void ServiceFilesQueues::keepUnsettledFor(const QString &projectId, std::chrono::milliseconds bound)
{
    const std::shared_ptr<ServiceFilesQueue> queue = forProject(projectId);
    queue->keepUnsettledFor(bound);
    keepWhileUnsettled(projectId, queue);
}

QHash<QString, std::chrono::milliseconds> ServiceFilesQueues::unsettled() const
{
    QHash<QString, std::chrono::milliseconds> unsettled;
    for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it) {
        if (const std::shared_ptr<ServiceFilesQueue> queue = it.value().lock();
            queue && queue->unsettledFor().count() > 0)
            unsettled.insert(it.key(), queue->unsettledFor());
    }
    return unsettled;
}

} // namespace qel
