/*
 * Waits for the watched processes one after another against a single deadline. The pidfd that
 * watch() stores chooses the way: a socket notifier when there is one, repeated looks at /proc
 * when it is negative. The order does not matter, as a process that has already ended costs no
 * wait. watch() must not be called during a wait, because the loop keeps iterators into the list
 * across each co_await.
 */
#include "common/ProcessExits.h"

#include "common/CancelToken.h"
#include "common/ProcFs.h"
#include "common/SignalWait.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

// Older kernel headers lack the number; the call then fails and /proc takes over.
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace qel {
namespace {

// How often /proc is looked at for a process without a pidfd.
constexpr std::chrono::milliseconds kProcCheck{20};

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

ProcessExits::~ProcessExits()
{
    for (const Watched &process : std::as_const(m_watched)) {
        if (process.pidfd >= 0)
            ::close(process.pidfd);
    }
}

void ProcessExits::watch(qint64 pid)
{
    if (pid > 1)
        m_watched.append({pid, int(::syscall(SYS_pidfd_open, pid_t(pid), 0))});
}

QCoro::Task<bool> ProcessExits::waitForAll(QDeadlineTimer deadline) const
{
    for (const Watched &process : m_watched) {
        if (process.pidfd >= 0) {
            // Readable once the process has ended.
            QSocketNotifier ended(qintptr(process.pidfd), QSocketNotifier::Read);
            if (!hasEnded(process))
                co_await waitForSignal(&ended, &QSocketNotifier::activated, remaining(deadline));
        } else {
            while (!hasEnded(process) && !deadline.hasExpired())
                co_await sleepFor(std::min(kProcCheck, remaining(deadline)), nullptr);
        }
    }
    // Asks about all of them again, since one whose wait ran out may have ended by now. An empty
    // list gives true.
    co_return std::all_of(m_watched.cbegin(), m_watched.cend(), &ProcessExits::hasEnded);
}

bool ProcessExits::hasEnded(const Watched &process)
{
    if (process.pidfd >= 0) {
        pollfd ready{process.pidfd, POLLIN, 0};
        // A timeout of 0 only looks and returns at once.
        return ::poll(&ready, 1, 0) > 0;
    }
    const std::optional<ProcFs::ProcessStat> stat = ProcFs::stat(process.pid);
    // A process without a readable stat line counts as ended, and so does a zombie.
    return !stat || stat->ended;
}

} // namespace qel
