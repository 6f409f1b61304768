#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>

#include <algorithm>
#include <ctime>

namespace qel::bench {

// The main thread's own processor time, which neither the idle waits nor other threads count
// towards, and the longest stretch it ran without going back to wait (a frame it may have cost).
class BusyClock final
{
public:
    BusyClock() : m_cpuStart(threadCpuNs())
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        m_clock.start();
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (!m_busy) {
                m_busy = true;
                m_busySince = m_clock.nsecsElapsed();
            }
        });
        m_asleep = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { endStretch(); });
    }

    ~BusyClock()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_asleep);
    }

    BusyClock(const BusyClock &) = delete;
    BusyClock &operator=(const BusyClock &) = delete;

    double cpuMs() const { return double(threadCpuNs() - m_cpuStart) / 1e6; }
    double longestMs()
    {
        endStretch();
        return double(m_longest) / 1e6;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void endStretch()
    {
        if (!m_busy)
            return;
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_busySince);
        m_busy = false;
    }

    const qint64 m_cpuStart;
    QElapsedTimer m_clock;
    qint64 m_busySince = 0;
    qint64 m_longest = 0;
    bool m_busy = true;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_asleep;
};

} // namespace qel::bench
