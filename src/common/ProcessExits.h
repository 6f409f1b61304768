#pragma once

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QList>
#include <QtGlobal>

namespace qel {

// The exits of a few processes, waited for as they come rather than looked for now and then. Each
// is watched through a pidfd taken when it is watched, so the wait ends once exactly those
// processes have ended (reaped or not), never on a later process that took a number again; where
// the kernel gives no pidfd, /proc is looked at instead.
class ProcessExits final
{
    Q_DISABLE_COPY_MOVE(ProcessExits)

public:
    ProcessExits() = default;
    ~ProcessExits();

    void watch(qint64 pid);
    // Waits until every watched process has ended, at most until the deadline; true when they all
    // have. The object must outlive the wait.
    QCoro::Task<bool> waitForAll(QDeadlineTimer deadline) const;

private:
    struct Watched {
        qint64 pid = 0;
        int pidfd = -1;
    };

    static bool hasEnded(const Watched &process);

    QList<Watched> m_watched;
};

} // namespace qel
