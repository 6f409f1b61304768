/*
 * Collects exited children that no ChildProcess waits for. A call to watch scans at once, and the
 * scan restarts its single-shot timer while such children are left, so the polling ends by itself.
 * The set of zombies kept from one scan to the next decides which of them may be reaped.
 */
#include "common/StrayReaper.h"

#include "common/ChildProcess.h"
#include "common/ProcFs.h"

#include <QCoreApplication>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace qel {

StrayReaper &StrayReaper::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    static StrayReaper *const instance = new StrayReaper(QCoreApplication::instance());
    return *instance;
}

StrayReaper::StrayReaper(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kScanInterval);
    connect(&m_timer, &QTimer::timeout, this, &StrayReaper::scan);
}

bool StrayReaper::adoptOrphans()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

void StrayReaper::watch()
{
    scan();
}

void StrayReaper::scan()
{
    const QSet<qint64> waitedFor = ChildProcess::waitedForPids();
    QSet<qint64> zombies;
    bool straysLeft = false;
    for (const qint64 pid : ProcFs::childrenOfThisProgram()) {
        if (waitedFor.contains(pid))
            continue;
        const auto stat = ProcFs::stat(pid);
        if (!stat)
            continue;
        // An ended child is only noted the first time it is seen. WNOHANG keeps waitpid from
        // blocking, and when it does not return the pid the child stays noted and is tried again
        // on the next scan.
        if (stat->ended && m_zombiesSeen.contains(pid) && ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid)
            continue;
        if (stat->ended)
            zombies.insert(pid);
        straysLeft = true;
    }
    m_zombiesSeen = zombies;
    if (straysLeft)
        m_timer.start();
    else
        m_timer.stop();
}

} // namespace qel
