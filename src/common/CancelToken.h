#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace qel {

class CancelToken;
using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Cancellation for work that cannot be interrupted by destroying it (coroutines, replies,
// child processes). Shared between the owner, which cancels, and the work, which checks or
// listens; whichever lives longer keeps it alive.
class CancelToken final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CancelToken)

public:
    static CancelTokenPtr create();

    bool isCancelled() const { return m_cancelled; }

public Q_SLOTS:
    // Idempotent: only the first call emits.
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    CancelToken() = default;

    bool m_cancelled = false;
};

// Holds the token of the latest work of one kind; starting new work or destroying
// the holder cancels the previous one.
class CancelSlot final
{
    Q_DISABLE_COPY_MOVE(CancelSlot)

public:
    CancelSlot() = default;
    ~CancelSlot() { cancel(); }

    // Cancels the current work and returns the token for the next one.
    CancelTokenPtr renew();
    void cancel();
    const CancelTokenPtr &current() const { return m_token; }

private:
    CancelTokenPtr m_token;
};

// Waits for the delay unless the token (if any) is cancelled first. True when the whole delay
// passed uncancelled.
QCoro::Task<bool> sleepFor(std::chrono::milliseconds delay, CancelTokenPtr token);

// Waits until the sender emits the signal or the bound passes, whichever comes first. A qCoro() of
// the signal with a time-out would not do: a signal queued just as its time-out ends is delivered
// to the wait that has gone.
template <typename Sender, typename Signal>
QCoro::Task<> waitForSignal(const Sender *sender, Signal signal, std::chrono::milliseconds bound)
{
    const CancelTokenPtr emitted = CancelToken::create();
    QObject::connect(sender, signal, emitted.get(), &CancelToken::cancel);
    co_await sleepFor(bound, emitted);
}

} // namespace qel
