// The disk read back: changes made on the working copy by anything but this program (a terminal,
// npm, a generator, git) join memory instead of being overwritten. And the texts of memory the
// disk could not take, which stay unsaved until it does.
#include "workspace/files/FilesSync.h"

#include "common/FileIO.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/UnfinishedWrites.h"

#include <QDateTime>
#include <QRegularExpression>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// A status names at most this many reasons why texts are not on disk; the files it names have
// the rest.
constexpr qsizetype kNamedReasons = 3;

} // namespace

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
    const QList<WorkspaceFileItem> memory = m_store.files();
    // Behind the working copy's earlier writes, so what is found is what they left.
    auto reading = m_mirror.onDisk([memory, folder](const WorkingCopy &copy) { return copy.readBack(memory, folder); });
    DiskChanges changes = co_await reading;
    if (!guard.ownerAlive())
        co_return DiskTaken();
    takeReplacedAsConflicting(changes, memory, editsSince);
    DiskTaken taken = takeDiskChanges(changes, editsSince, backupFollows);
    const Unreadable unreadable = sortUnreadable(changes.unreadable);
    taken.unreadable = unreadable.leftAsIs;
    taken.leftOut += unreadable.leftOut;
    m_store.notice().addLeftAsIs(taken.unreadable);
    // The open file can no longer be read: keys typed for it would be written nowhere.
    if (taken.unreadable.contains(m_store.selectedPath()))
        m_store.holdUnreadableSelection();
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
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(localStatus()));
}

void FilesSync::reportSetAside(const SetAsideFiles &aside)
{
    dropNotWritten(aside);
    m_store.notice().addSetAside(aside);
    SyncReport report;
    report.addSetAside(aside);
    reportFailedWrites(report);
    m_store.setStatus(report.statusOr(localStatus()));
}

void FilesSync::reportWrite(const QString &path, const WorkingCopyResult<SetAsideFiles> &written)
{
    noteWriteOutcome({path}, written);
    // A write that failed still names what it set aside before.
    const SetAsideFiles &aside = written ? *written : written.error().setAside;
    if (written || written.error().failedFiles.isEmpty()) {
        if (!aside.isEmpty())
            reportSetAside(aside);
        return;
    }
    dropNotWritten(aside);
    m_store.notice().addSetAside(aside);
    m_store.setStatus(u"Local save failed: "_s + written.error().message);
}

QCoro::Task<> FilesSync::keepFolderText(WorkspaceFileItem text)
{
    const RequestGuard guard(&m_store);
    SetAsideFiles aside;
    QString failure = u"Cannot keep the text of %1 aside: there is no working copy"_s.arg(text.path());
    if (mayWriteWorkingCopy()) {
        // Named before the co_await (CONTRIBUTING.md).
        auto keeping = m_mirror.onDisk([texts = QList{text}](const WorkingCopy &copy) {
            return copy.keepTextsAside(texts, NotWritten::Why::Folder);
        });
        const WorkingCopyResult<SetAsideFiles> kept = co_await keeping;
        if (!guard.ownerAlive())
            co_return;
        if (kept) {
            reportSetAside(*kept);
            co_return;
        }
        aside = kept.error().setAside;
        failure = kept.error().message;
    }
    m_store.notice().addSetAside(aside);
    QList<WorkspaceFileItem> files = m_store.files();
    if (const qsizetype held = indexOfPath(files, text.path()); held >= 0)
        files[held] = text;
    else
        insertByPath(files, text);
    m_store.setFiles(std::move(files));
    m_store.rebuildTree();
    noteEdited(text.path());
    m_failedWrites.insert(text.path(), failure);
    m_store.setDirty(true);
    m_lastBackup.reset();
    m_store.setStatus(u"Local save failed: "_s + failure);
}

void FilesSync::noteWriteOutcome(const QStringList &paths, const WorkingCopyResult<SetAsideFiles> &written)
{
    // Nothing was written at all: what failed before still has.
    if (!written && written.error().kind == WorkingCopyError::Kind::Refused)
        return;
    const bool hadFailed = !m_failedWrites.isEmpty();
    const QHash<QString, QString> failed = written ? QHash<QString, QString>() : written.error().failedFiles;
    for (const QString &path : paths) {
        const QString clean = ProjectPath::sanitize(path);
        if (!failed.contains(clean)) {
            m_failedWrites.remove(clean);
            m_failedServiceTexts.remove(clean);
        }
    }
    m_failedWrites.insert(failed);
    // Not while a list write that noted its files is on its way: the record is its own.
    if (m_unfinishedOnDisk && m_journaledWrites == 0 && !m_revertNoted && !m_serviceTextsUntaken
        && failedWrites().isEmpty()) {
        m_unfinishedOnDisk = false;
        m_mirror.onDisk([](const WorkingCopy &copy) { UnfinishedWrites::clear(copy); });
    }
    // The disk took them at last: what may be left unsaved is what the service lacks, and a
    // backup tells.
    if (hadFailed && m_failedWrites.isEmpty())
        scheduleAutosave();
}

QStringList FilesSync::failedWrites() const
{
    QStringList standing;
    const std::shared_ptr<DiskStamps> &stamps = m_mirror.workingCopy().stamps();
    for (auto it = m_failedWrites.cbegin(); it != m_failedWrites.cend(); ++it) {
        const qsizetype held = m_store.indexOf(it.key());
        if (held < 0 || !m_store.files().at(held).isHeld())
            continue;
        // The disk holds memory's text after all (a tool wrote the same): nothing is unsaved.
        const QByteArray &text = m_store.files().at(held).contentUtf8();
        const bool onDisk = stamps && stamps->with([&it, &text](StampTable &table) {
            const DiskStamp *stamp = table.find(it.key());
            return stamp && stamp->holds(text).value_or(false);
        });
        if (!onDisk)
            standing.append(it.key());
    }
    standing.sort();
    return standing;
}

QStringList FilesSync::failedWriteReasons(const QStringList &paths, const QString &said) const
{
    // One file's words stand for every file that failed alike: the same once its path is out
    // (where it stands as a path, also at the end of another, not inside a word).
    const auto kindOf = [this](const QString &path) {
        const QRegularExpression asPath(
            uR"re((?<![^\s/("'])%1(?![^\s:,;)"']))re"_s.arg(QRegularExpression::escape(path)));
        return QString(m_failedWrites.value(path)).remove(asPath);
    };
    QSet<QString> named;
    for (const QString &path : paths) {
        const QString &reason = m_failedWrites.value(path);
        if (!reason.isEmpty() && said.contains(reason))
            named.insert(kindOf(path));
    }
    QStringList reasons;
    for (const QString &path : paths) {
        const QString kind = kindOf(path);
        if (named.contains(kind))
            continue;
        named.insert(kind);
        reasons.append(m_failedWrites.value(path));
    }
    const qsizetype room = said.isEmpty() ? kNamedReasons : kNamedReasons - 1;
    if (reasons.size() <= room)
        return reasons;
    // A full disk is always said: it is the reason the user can act on.
    const auto full = std::find_if(reasons.begin(), reasons.end(), &FileIO::saysDiskFull);
    if (!FileIO::saysDiskFull(said) && full != reasons.end() && full - reasons.begin() >= room)
        std::swap(reasons[room - 1], *full);
    const qsizetype more = reasons.size() - room;
    reasons.resize(room);
    reasons.append(u"+%1 more reason(s)"_s.arg(more));
    return reasons;
}

QString FilesSync::withFailedWriteReasons(const QString &said) const
{
    const QStringList others = failedWriteReasons(failedWrites(), said);
    return others.isEmpty() ? said : said + u" · "_s + others.join(u" · "_s);
}

QString FilesSync::failedWritesText() const
{
    const QStringList paths = failedWrites();
    if (paths.isEmpty())
        return {};
    QString text = u"Local save failed: "_s + failedWriteReasons(paths, {}).join(u" · "_s);
    if (paths.size() > 1)
        text += u" · %1 file(s) not saved on disk: %2"_s.arg(paths.size()).arg(namedPaths(paths));
    return text;
}

void FilesSync::reportFailedWrites(SyncReport &report) const
{
    if (!report.isClean())
        return;
    if (const QString failure = failedWritesText(); !failure.isEmpty())
        report.addFailure(failure);
}

QCoro::Task<> FilesSync::rewriteFailed()
{
    QList<WorkspaceFileItem> files;
    for (const QString &path : failedWrites())
        files.append(m_store.files().at(m_store.indexOf(path)));
    co_await writeWorkingCopy(std::move(files));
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

void FilesSync::takeReplacedAsConflicting(DiskChanges &changes, const QList<WorkspaceFileItem> &seen,
                                          quint64 editsSince) const
{
    if (changes.isEmpty())
        return;
    // A key typed meanwhile stands as it always does (takeDiskChanges).
    const QSet<QString> edited = editedSince(editsSince);
    const auto replaced = [&](const QString &path) {
        if (edited.contains(path))
            return false;
        const qsizetype before = indexOfPath(seen, path);
        const qsizetype now = m_store.indexOf(path);
        return before < 0 || now < 0 ? before != now : seen.at(before) != m_store.files().at(now);
    };
    changes.changed.removeIf([&](const DiskFile &found) {
        if (!replaced(found.file.path()))
            return false;
        changes.conflicting.append(found.file.path());
        return true;
    });
    changes.removed.removeIf([&](const QString &path) {
        if (!replaced(path))
            return false;
        changes.conflicting.append(path);
        return true;
    });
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
        stamps->with([&found, &changes](StampTable &table) {
            table.recordTaken(found.file.path(), found.stat, changes.seenNs,
                              found.file.isHeld() ? std::optional(found.file.contentUtf8()) : std::nullopt);
        });
    }
    QSet<QString> removed;
    for (const QString &path : changes.removed) {
        if (edited.contains(path) || m_store.indexOf(path) < 0)
            continue;
        removed.insert(path);
        taken.removed.append(path);
        stamps->with([&path](StampTable &table) { table.recordRemovalTaken(path); });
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
    // A write that failed still names what it set aside before; memory keeps its text.
    co_return written ? *written : written.error().setAside;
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
