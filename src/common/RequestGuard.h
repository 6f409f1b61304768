#pragma once

#include <QObject>
#include <QPointer>

namespace qel {

// Counts the requests of one kind an object starts, so that only the latest may publish.
class RequestGeneration final
{
public:
    quint64 next() { return ++m_current; }
    quint64 current() const { return m_current; }
    bool isCurrent(quint64 ticket) const { return ticket == m_current; }
    // Makes every request in flight stale, e.g. when the owner resets its state.
    void invalidate() { ++m_current; }

private:
    quint64 m_current = 0;
};

// Taken by a coroutine of a QObject before its first co_await and checked after every one:
// the coroutine may touch its owner only while the owner is alive, and may publish results
// only while its request is still the latest of its kind.
//
//     const RequestGuard guard(this, m_loadGeneration);
//     auto reply = co_await ...;
//     if (!guard.isCurrent())
//         co_return;
class RequestGuard final
{
public:
    // Owner-only guard: no generation to compare against.
    explicit RequestGuard(const QObject *owner) : m_owner(owner) {}
    // Starts a new request of the generation's kind; the generation must be a member of owner.
    RequestGuard(const QObject *owner, RequestGeneration &generation)
        : m_owner(owner), m_generation(&generation), m_ticket(generation.next())
    {
    }

    bool ownerAlive() const { return !m_owner.isNull(); }
    bool isCurrent() const { return ownerAlive() && (m_generation == nullptr || m_generation->isCurrent(m_ticket)); }
    quint64 ticket() const { return m_ticket; }

private:
    QPointer<const QObject> m_owner;
    const RequestGeneration *m_generation = nullptr;
    quint64 m_ticket = 0;
};

} // namespace qel
