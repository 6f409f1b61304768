#pragma once

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace qel {

// Numbers the single-file writes asked for, by path, so that a write still queued behind a newer
// one of its path is skipped: only the newest text needs to reach the disk, and keys typed faster
// than the disk takes them would otherwise each queue a write ahead of everything asked after
// them. Shared between the main thread, which asks, and the disk queue, which looks.
class NewestWrites
{
public:
    // The number of a new write of path, from now on the newest.
    quint64 ask(const QString &path)
    {
        const QMutexLocker lock(&m_mutex);
        return m_newest[path] = ++m_asked;
    }
    bool isNewest(const QString &path, quint64 number) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_newest.value(path) == number;
    }
    // The write ended: nothing is remembered of the path unless a newer one was asked for.
    void end(const QString &path, quint64 number)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_newest.value(path) == number)
            m_newest.remove(path);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, quint64> m_newest;
    quint64 m_asked = 0;
};

} // namespace qel
