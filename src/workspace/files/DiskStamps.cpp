/*
 * Takes lstat snapshots of files and keeps, per path, the last one seen together with the bytes
 * where memory holds them, so that a later look at the disk can be judged changed or unchanged.
 * StampTable::record() is the one place that creates a stamp: recordTaken() and noteRead() go
 * through it, while the other calls adjust or drop what it stored. Stamps and removals draw their
 * numbers from one counter, which is what lets their order be compared.
 */
#include "workspace/files/DiskStamps.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace qel {

namespace {

constexpr qint64 kSecondNs = 1'000'000'000;
// File systems with nanosecond times still move them on a clock tick of a few milliseconds; one
// whose times hold whole seconds only may round to two.
constexpr qint64 kFineGranularityNs = 20'000'000;
constexpr qint64 kCoarseGranularityNs = 2 * kSecondNs;

std::optional<struct stat> statOf(const QString &absolutePath)
{
    struct stat info {
    };
    // Any failure gives nothing, a folder that may not be searched as much as a missing file, so
    // callers cannot tell the two apart.
    if (::lstat(QFile::encodeName(absolutePath).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::optional<DiskStat> DiskStat::of(const QString &absolutePath)
{
    const auto info = statOf(absolutePath);
    if (!info || !S_ISREG(info->st_mode))
        return std::nullopt;
    return of(*info);
}

DiskStat DiskStat::of(const struct stat &info)
{
    // The mask drops the file type bits: a st_mode of 0100644 is kept as 0644. Seconds are widened
    // to 64 bits before the multiplication, which would overflow 32 bits.
    return DiskStat{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * kSecondNs + info.st_mtim.tv_nsec,
                    qint64(info.st_ctim.tv_sec) * kSecondNs + info.st_ctim.tv_nsec, quint64(info.st_ino),
                    quint32(info.st_mode & 07777)};
}

bool DiskStat::isSpecial(const QString &absolutePath)
{
    const auto info = statOf(absolutePath);
    return info && !S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode) && !S_ISLNK(info->st_mode);
}

qint64 DiskStat::modifiedNsOf(const QString &absolutePath)
{
    const auto info = statOf(absolutePath);
    return info ? qint64(info->st_mtim.tv_sec) * kSecondNs + info->st_mtim.tv_nsec : 0;
}

qint64 fileClockNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * kSecondNs + now.tv_nsec;
}

bool DiskStat::isRacyAt(qint64 nowNs) const
{
    // A time of 5'000'000'000 ns is a whole second and gets the 2 s window; 5'000'000'001 gets 20
    // ms. A fine-grained time that happens to fall on a whole second merely stays racy longer. A
    // change time ahead of nowNs gives a negative difference, which counts as racy too.
    const qint64 granularity = modifiedNs % kSecondNs == 0 ? kCoarseGranularityNs : kFineGranularityNs;
    return nowNs - lastChangeNs() < granularity;
}

bool DiskStamp::isRacy() const
{
    // Without the bytes there is nothing to tell a change by: the stat has to do.
    return content && stat.isRacyAt(takenNs);
}

std::optional<bool> DiskStamp::holds(const QByteArray &bytes) const
{
    if (!content)
        return std::nullopt;
    // Arrays sharing one buffer differ at most in length, so the size settles it without comparing
    // the bytes.
    return content->constData() == bytes.constData() ? content->size() == bytes.size() : *content == bytes;
}

const DiskStamp *StampTable::find(const QString &path) const
{
    const auto found = m_stamps.constFind(path);
    return found == m_stamps.cend() ? nullptr : &found.value();
}

DiskStamp *StampTable::find(const QString &path)
{
    const auto found = m_stamps.find(path);
    return found == m_stamps.end() ? nullptr : &found.value();
}

void StampTable::record(const QString &path, const DiskStat &stat, qint64 seenNs, std::optional<QByteArray> content,
                        bool atService)
{
    m_removalsTaken.remove(path);
    m_owed.remove(path);
    // An existing stamp is overwritten field by field, and serviceContent is left alone unless the
    // new bytes are at the service. After "a" from the service and then "b" from the disk, content
    // is "b" and serviceContent is still "a".
    DiskStamp &stamp = m_stamps[path];
    stamp.stat = stat;
    stamp.content = std::move(content);
    stamp.takenNs = seenNs;
    stamp.sequence = ++m_sequence;
    stamp.atService = atService;
    stamp.takenIntoMemory = false;
    stamp.listTextOver = false;
    if (atService && stamp.content)
        stamp.serviceContent = stamp.content;
}

void StampTable::recordTaken(const QString &path, const DiskStat &stat, qint64 seenNs,
                             std::optional<QByteArray> content)
{
    record(path, stat, seenNs, std::move(content), false);
    // Set only after record(), which clears the flag.
    m_stamps[path].takenIntoMemory = true;
}

void StampTable::noteRead(const QString &path, const DiskStat &stat, qint64 seenNs, std::optional<QByteArray> content)
{
    DiskStamp *known = find(path);
    // A stamp with bytes is the same only if the read found equal bytes; one without, only if the
    // read brought none either and the stat is equal. Gaining or losing the bytes therefore makes
    // a new stamp.
    const bool same =
        known && (content ? known->holds(*content).value_or(false) : !known->content && known->stat == stat);
    if (same)
        restat(path, stat, seenNs);
    else
        recordTaken(path, stat, seenNs, std::move(content));
}

void StampTable::restat(const QString &path, const DiskStat &stat, qint64 seenNs)
{
    // The sequence stays as it was, so a mere re-read does not pass for a newer stamp. A path
    // without a stamp gets none here.
    if (DiskStamp *stamp = find(path)) {
        stamp->stat = stat;
        stamp->takenNs = seenNs;
    }
}

void StampTable::markAtService(const QString &path)
{
    if (DiskStamp *stamp = find(path)) {
        stamp->atService = true;
        if (stamp->content)
            stamp->serviceContent = stamp->content;
    }
}

void StampTable::markListTextOver(const QString &path)
{
    if (DiskStamp *stamp = find(path))
        stamp->listTextOver = true;
}

void StampTable::forget(const QString &path)
{
    forgetFile(path);
    // The slash keeps siblings out: forgetting "src" drops "src/a.ts" but not "src2/a.ts".
    const QString below = path + u'/';
    m_stamps.removeIf([&below](const auto &entry) { return entry.key().startsWith(below); });
    m_owed.removeIf([&below](const auto &entry) { return entry.key().startsWith(below); });
}

void StampTable::forgetFile(const QString &path)
{
    m_stamps.remove(path);
    m_owed.remove(path);
}

void StampTable::recordRemovalTaken(const QString &path)
{
    forgetFile(path);
    m_removalsTaken.insert(path, ++m_sequence);
}

bool StampTable::removalTakenAfter(const QString &path, quint64 sequence) const
{
    // Numbers start at 1, so the default 0 is never greater. With a removal numbered 8, a list
    // taken at sequence 7 gives true, one taken at 8 gives false.
    return m_removalsTaken.value(path, 0) > sequence;
}

void StampTable::recordOwed(const QString &path, const QByteArray &memoryText)
{
    m_owed.insert(path, memoryText);
}

bool StampTable::isOwed(const QString &path, const QByteArray &memoryText) const
{
    const auto found = m_owed.constFind(path);
    return found != m_owed.cend() && *found == memoryText;
}

void StampTable::markSent(const QList<WorkspaceFileItem> &files, quint64 sentUpTo)
{
    for (const WorkspaceFileItem &file : files) {
        DiskStamp *stamp = find(file.path());
        if (!stamp)
            continue;
        // Kept even when the stamp has moved on: if "a" was sent and the stamp now knows "b",
        // serviceContent becomes "a" while atService stays as it was.
        if (file.isHeld())
            stamp->serviceContent = file.contentUtf8();
        if (stamp->content ? stamp->holds(file.contentUtf8()).value_or(false) : stamp->sequence <= sentUpTo)
            stamp->atService = true;
    }
}

} // namespace qel
