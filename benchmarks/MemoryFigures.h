#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <malloc.h>

namespace qel::bench {

// The process's anonymous memory in use (resident pages not backed by a file, from
// /proc/self/smaps_rollup), in bytes; 0 where the kernel does not tell it.
inline qint64 anonymousBytes()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return 0;
}

// The bytes the allocator has handed out and not had back, over every arena: live data, apart
// from the freed memory it keeps.
inline qint64 heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace qel::bench
