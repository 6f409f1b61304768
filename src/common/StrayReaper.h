#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>

namespace qel {

// With this program as child subreaper, what a child started and left behind (a daemon, a
// process that moved to a session of its own) is re-parented to this program rather than to
// init, so a Stop and the quit can still end it, and it must be reaped here once it ends. This
// reaps those strays: never a process a ChildProcess waits for, and a zombie only when it was a
// zombie on the scan before as well, so the child of a library that reaps its own at once is
// never taken from it. Main thread only.
class StrayReaper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StrayReaper)

public:
    static constexpr std::chrono::milliseconds kScanInterval{1000};

    // Lives as long as the application object.
    static StrayReaper &shared();

    // Makes this program the child subreaper of its descendants; false where that cannot be done.
    static bool adoptOrphans();

    // Scans now and then every interval for as long as strays are left.
    void watch();

private:
    explicit StrayReaper(QObject *parent);

    void scan();

    QTimer m_timer;
    QSet<qint64> m_zombiesSeen;
};

} // namespace qel
