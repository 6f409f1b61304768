// The disk read back: changes made on the working copy by anything but this program (a terminal,
// npm, a generator, git) join memory instead of being overwritten.
#include "workspace/files/FilesSync.h"

#include "workspace/files/FilesStore.h"

#include <QDateTime>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace qel {

void FilesSync::DiskTaken::addTo(SyncReport &report) const
{
    if (!changed.isEmpty())
        report.addNote(u"took in %1 file(s) changed on disk: %2"_s.arg(changed.size()).arg(namedPaths(changed)));
    if (!removed.isEmpty())
        report.addNote(u"%1 file(s) removed on disk: %2"_s.arg(removed.size()).arg(namedPaths(removed)));
    report.addSetAside(setAside);
    if (!unreadable.isEmpty())
        report.addNote(leftAsIsNote(unreadable));
}

QCoro::Task<FilesSync::DiskTaken> FilesSync::readBack(bool backupFollows, QString folder)
{
    const LocalProjectMirror::Operation operation(m_mirror);
    // Memory must be the whole project to be set against the disk, and a revert whose files did
    // not come leaves on disk what the service replaced.
    if (!m_mirror.isAvailable() || !m_store.isComplete() || m_restorePending || !m_mirror.hasLocalCheckout())
        co_return DiskTaken();
    const RequestGuard guard(&m_store);
    const quint64 editsSince = m_editCount;
    // Behind the working copy's earlier writes, so what is found is what they left.
    auto reading = m_mirror.onDisk(
        [memory = m_store.files(), folder](const WorkingCopy &copy) { return copy.readBack(memory, folder); });
    const DiskChanges changes = co_await reading;
    if (!guard.ownerAlive())
        co_return DiskTaken();
    DiskTaken taken = takeDiskChanges(changes, editsSince, backupFollows);
    const Unreadable unreadable = sortUnreadable(changes.unreadable);
    taken.unreadable = unreadable.leftAsIs;
    taken.leftOut += unreadable.leftOut;
    m_store.notice().addLeftAsIs(taken.unreadable);
    // The open file can no longer be read: keys typed for it would be written nowhere.
    if (taken.unreadable.contains(m_store.selectedPath()))
        m_store.holdSelection(FilesStore::SelectedAccess::Unreadable);
    if (!changes.conflicting.isEmpty()) {
        taken.setAside = co_await writeOverConflicts(changes.conflicting);
        if (!guard.ownerAlive())
            co_return DiskTaken();
    }
    co_return taken;
}

QCoro::Task<> FilesSync::readBackAndReport(QString folder)
{
    const RequestGuard guard(&m_store);
    const DiskTaken taken = co_await readBack(false, std::move(folder));
    if (!guard.ownerAlive() || taken.isEmpty())
        co_return;
    SyncReport report;
    taken.addTo(report);
    m_store.setStatus(report.statusOr(localStatus()));
}

void FilesSync::reportSetAside(const SetAsideFiles &aside)
{
    dropNotWritten(aside);
    m_store.notice().addSetAside(aside);
    SyncReport report;
    report.addSetAside(aside);
    m_store.setStatus(report.statusOr(localStatus()));
}

FilesSync::Unreadable FilesSync::sortUnreadable(const QStringList &paths) const
{
    Unreadable sorted;
    for (const QString &path : paths) {
        if (DiskStat::isSpecial(m_mirror.rootPath() + u'/' + path))
            sorted.leftOut.append({path, LeftOutFile::Reason::Unreadable});
        else
            sorted.leftAsIs.append(path);
    }
    return sorted;
}

FilesSync::DiskTaken FilesSync::takeDiskChanges(const DiskChanges &changes, quint64 editsSince, bool backupFollows)
{
    DiskTaken taken;
    taken.leftOut = changes.leftOut;
    // What was typed since the pass began is newer than what it found.
    const QSet<QString> edited = editedSince(editsSince);
    const std::shared_ptr<DiskStamps> &stamps = m_mirror.workingCopy().stamps();
    QList<WorkspaceFileItem> files = m_store.files();
    QList<WorkspaceFileItem> added;
    for (const DiskFile &found : changes.changed) {
        const QString &path = found.file.path();
        if (edited.contains(path))
            continue;
        // The store's index answers for its list, which this copy mirrors until the end.
        const qsizetype index = m_store.indexOf(path);
        if (index >= 0)
            files[index] = found.file;
        else
            added.append(found.file);
        taken.changed.append(path);
        stamps->with([&found](StampTable &table) {
            table.record(found.file.path(), found.stat,
                         found.file.isHeld() ? std::optional(found.file.contentUtf8()) : std::nullopt, false);
        });
    }
    QSet<QString> removed;
    for (const QString &path : changes.removed) {
        if (edited.contains(path) || m_store.indexOf(path) < 0)
            continue;
        removed.insert(path);
        taken.removed.append(path);
        stamps->with([&path](StampTable &table) { table.forget(path); });
    }
    if (taken.changed.isEmpty() && taken.removed.isEmpty())
        return taken;

    if (!removed.isEmpty())
        files.removeIf([&removed](const WorkspaceFileItem &file) { return removed.contains(file.path()); });
    for (WorkspaceFileItem &file : added)
        insertByPath(files, std::move(file));
    for (const QString &path : std::as_const(taken.changed))
        noteEdited(path);
    for (const QString &path : std::as_const(taken.removed))
        noteEdited(path);
    m_store.setFiles(std::move(files));
    if (taken.changed.contains(m_store.selectedPath()))
        m_store.releaseSelectionHold();
    if (!added.isEmpty() || !removed.isEmpty()) {
        m_store.rebuildTree();
        m_store.holdSelectionIfGone();
    }
    // The service has not received what the disk holds now.
    m_store.setDirty(true);
    m_lastBackup.reset();
    if (!backupFollows)
        scheduleAutosave();
    return taken;
}

QCoro::Task<SetAsideFiles> FilesSync::writeOverConflicts(QStringList paths)
{
    QList<WorkspaceFileItem> files;
    for (const QString &path : std::as_const(paths)) {
        const qsizetype index = m_store.indexOf(path);
        if (index >= 0 && m_store.files().at(index).isHeld())
            files.append(m_store.files().at(index));
    }
    if (files.isEmpty())
        co_return SetAsideFiles();
    const auto written = co_await writeWorkingCopy(std::move(files));
    co_return written ? *written : SetAsideFiles();
}

bool FilesSync::changedSinceLastBackup(qint64 newestChangeNs) const
{
    const std::optional<LocalCheckoutMeta> record = LocalCheckoutMeta::read(m_mirror.metaPath());
    if (!record || !record->lastBackupAt)
        return false;
    const QDateTime lastBackup = QDateTime::fromString(*record->lastBackupAt, Qt::ISODate);
    // The record keeps whole seconds: a change in the second of the backup went with it.
    return lastBackup.isValid() && newestChangeNs / 1'000'000'000 > lastBackup.toSecsSinceEpoch();
}

} // namespace qel
