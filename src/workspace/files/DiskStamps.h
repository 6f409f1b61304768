#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <optional>

struct stat;

namespace qel {

// What the file system tells of a regular file without reading it.
struct DiskStat {
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    // When the file's inode last changed: also moved by what leaves the modification time as it
    // was (a mode or owner change, a time set back by a tool that copies files).
    qint64 changedNs = 0;
    quint64 inode = 0; // a file replaced by a rename has another
    // The permission bits: a file made readable, or unreadable, within the change time's
    // granularity keeps its times.
    quint32 mode = 0;

    friend bool operator==(const DiskStat &, const DiskStat &) = default;

    // Of the regular file at the absolute path; a symlink is not followed. Nothing when there is
    // none.
    static std::optional<DiskStat> of(const QString &absolutePath);
    // From what stat() told of a regular file.
    static DiskStat of(const struct stat &info);
    // Whether something other than a regular file, a folder or a symlink stands there (a pipe, a
    // device): a file that cannot be read.
    static bool isSpecial(const QString &absolutePath);
    // The modification time of whatever stands there, a folder included; 0 for nothing.
    static qint64 modifiedNsOf(const QString &absolutePath);

    // The later of the two times: a change within the file system's time granularity of it may
    // leave the stat as it was.
    qint64 lastChangeNs() const { return std::max(modifiedNs, changedNs); }
    // Whether a change made now could leave this stat as it is.
    bool isRacyAt(qint64 nowNs) const;
};

// The nanoseconds since the epoch by the clock the file system stamps files with.
qint64 fileClockNowNs();

// One file as this program last read it from disk or wrote it there.
struct DiskStamp {
    DiskStat stat;
    // The bytes when memory holds the file's text (shared with memory, so they cost nothing
    // while memory holds the same text); nothing for a file memory does not hold.
    std::optional<QByteArray> content;
    qint64 takenNs = 0; // when the stat was asked
    quint64 sequence = 0;
    bool atService = false; // the service received these bytes (a download wrote them, or a backup sent them)
    // Memory took these bytes from the disk, in place of its own text: a list memory held before
    // has an older text of the file.
    bool takenIntoMemory = false;
    // The last bytes the service is known to hold there, whatever the disk holds since: a text of
    // the service's that is not these is a change it made.
    std::optional<QByteArray> serviceContent;
    // A list's text (a pull's, a revert's) that the disk refused stands in memory over these bytes:
    // memory's text is no edit of them, and a write of it keeps them aside first unless the service
    // has them.
    bool listTextOver = false;

    // A change made within the file system's time granularity after the file was written could
    // leave its stat as it was: then only its bytes tell (a stamp without them trusts the stat).
    bool isRacy() const;
    // Whether the bytes are those the stamp knows; nothing when it knows none.
    std::optional<bool> holds(const QByteArray &bytes) const;
};

// The stamps of one working copy, by project path. Not thread-safe: DiskStamps guards it.
class StampTable
{
public:
    const DiskStamp *find(const QString &path) const;
    DiskStamp *find(const QString &path);
    // Each stamp holds the file as it was at seenNs, when its stat was asked (for a file this
    // program wrote, before it took its place): another program may have changed it since, within
    // the time granularity, and a stamp recorded later must not vouch for that moment.
    void record(const QString &path, const DiskStat &stat, qint64 seenNs, std::optional<QByteArray> content,
                bool atService);
    // Memory took these bytes (or, for a file it does not hold, none) from the disk.
    void recordTaken(const QString &path, const DiskStat &stat, qint64 seenNs, std::optional<QByteArray> content);
    // A read found these bytes (or, for a file memory does not hold, none): a stamp that knows
    // them already keeps what it knows of the service.
    void noteRead(const QString &path, const DiskStat &stat, qint64 seenNs, std::optional<QByteArray> content);
    // The stat the file had at seenNs, after a read showed its bytes are still the stamp's.
    void restat(const QString &path, const DiskStat &stat, qint64 seenNs);
    // The service received the text the stamp knows, though the disk holds another now.
    void markAtService(const QString &path);
    // A list's text could not take the place of the bytes the stamp knows (see DiskStamp).
    void markListTextOver(const QString &path);
    // The path, and every path below it when it names a folder.
    void forget(const QString &path);
    // The file's stamp alone: a folder that took its place holds files stamped since.
    void forgetFile(const QString &path);
    // Memory took the disk's removal of the file: a list taken before then holds it still. The
    // files of a folder standing in its place keep their stamps.
    void recordRemovalTaken(const QString &path);
    // Whether memory took the disk's removal of the file after that stamp was the last, and no
    // file was stamped there since.
    bool removalTakenAfter(const QString &path, quint64 sequence) const;
    // A write left memory's text off a file this program could not read: that text is owed to the
    // file, which is written once it can be, or put back where the file is gone, while memory
    // still holds it. Until a stamp is taken there.
    void recordOwed(const QString &path, const QByteArray &memoryText);
    bool isOwed(const QString &path, const QByteArray &memoryText) const;
    qsizetype size() const { return m_stamps.size(); }

    // The last stamp taken so far.
    quint64 sequence() const { return m_sequence; }
    // A backup that carried these files went through: the stamp of one of them is at the service
    // when it holds the text sent, not when the disk or memory moved on while the backup was on
    // its way. A stamp without bytes counts when it was taken before the backup read the file
    // from disk (up to sentUpTo).
    void markSent(const QList<WorkspaceFileItem> &files, quint64 sentUpTo);

    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (auto it = m_stamps.cbegin(); it != m_stamps.cend(); ++it)
            visit(it.key(), it.value());
    }

private:
    QHash<QString, DiskStamp> m_stamps;
    // The sequence at which memory took each file's removal, until a stamp is taken there again.
    QHash<QString, quint64> m_removalsTaken;
    QHash<QString, QByteArray> m_owed;
    quint64 m_sequence = 0;
};

// What this program last read from or wrote to each file of a working copy, so that a change made
// on disk by anything else (a terminal, npm, a generator, git) is told apart from its own. Shared
// by the copies of one working copy, which may run on other threads: every access holds its lock.
class DiskStamps
{
    Q_DISABLE_COPY_MOVE(DiskStamps)

public:
    DiskStamps() = default;

    // Runs work(table) under the lock and returns its result.
    template <typename Work>
    auto with(Work work)
    {
        const QMutexLocker lock(&m_mutex);
        return work(m_table);
    }

private:
    QMutex m_mutex;
    StampTable m_table;
};

} // namespace qel
