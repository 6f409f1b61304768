#include "workspace/files/DetachedUploads.h"

#include "common/AppPaths.h"
#include "common/RequestGuard.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/UnsettledUploadsRecord.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

UploadRead readForUpload(const WorkingCopy &copy, const QList<WorkspaceFileItem> &files)
{
    return copy.readForUpload(files);
}

// Adds it to the project's notice record, once.
void recordKept(const QString &recordPath, const KeptInSnapshot &kept)
{
    FilesNoticeRecord record = FilesNoticeRecord::read(recordPath);
    if (record.addKept(kept))
        record.write(recordPath);
}

QString recordPathOf(const WorkingCopy &copy)
{
    return copy.rootPath() + u'/' + LocalProjectMirror::noticeRelativePath;
}

// Below a new backup folder of the working copy, and named in its notice record with why each is
// there (whys: by the text's path in the working copy).
WorkingCopyResult<SetAsideFiles> keepAsideAndRecord(const WorkingCopy &copy, const QList<WorkspaceFileItem> &texts,
                                                    const QHash<QString, NotWritten::Why> &whys)
{
    WorkingCopyResult<SetAsideFiles> kept = copy.keepTextsAside(texts, NotWritten::Why::NoRoom);
    SetAsideFiles aside = kept ? *kept : kept.error().setAside;
    for (NotWritten &file : aside.notWritten)
        file.why = whys.value(file.path, NotWritten::Why::NoRoom);
    if (!aside.notWritten.isEmpty()) {
        FilesNoticeRecord record = FilesNoticeRecord::read(recordPathOf(copy));
        record.setAside.append(aside);
        record.write(recordPathOf(copy));
    }
    return kept;
}

} // namespace

DetachedUploads::DetachedUploads(APIClient &api, QObject *parent) : QObject(parent), m_api(api) {}

DetachedUploads::~DetachedUploads()
{
    for (const Running &running : std::as_const(m_running))
        running.cancel->cancel();
}

quint64 DetachedUploads::begin(const QString &projectId, const CancelTokenPtr &cancel)
{
    const quint64 id = ++m_nextId;
    m_running.append({id, projectId, cancel});
    Q_EMIT pendingCountChanged();
    return id;
}

void DetachedUploads::start(Upload upload)
{
    const CancelTokenPtr cancel = CancelToken::create();
    const quint64 id = begin(upload.projectId, cancel);
    // Taken while the handing store still holds it: a store opened meanwhile finds the same.
    std::shared_ptr<ServiceFilesQueue> queue = m_queues.forProject(upload.projectId);
    run(id, std::move(upload), std::move(queue), cancel);
}

void DetachedUploads::keepRefusedAtClose(Upload upload)
{
    if (!upload.closeWrite.isValid())
        return;
    const CancelTokenPtr cancel = CancelToken::create();
    const quint64 id = begin(upload.projectId, cancel);
    keepOnly(id, std::move(upload), cancel);
}

QStringList DetachedUploads::pendingProjects() const
{
    QStringList projects;
    for (const Running &running : m_running) {
        if (!projects.contains(running.projectId))
            projects.append(running.projectId);
    }
    return projects;
}

void DetachedUploads::supersede(const QString &projectId)
{
    for (const Running &running : std::as_const(m_running)) {
        if (running.projectId == projectId)
            running.cancel->cancel();
    }
}

QCoro::Task<> DetachedUploads::run(quint64 id, Upload upload, std::shared_ptr<ServiceFilesQueue> queue,
                                   CancelTokenPtr cancel)
{
    const RequestGuard guard(this);
    // Named before the co_await (CONTRIBUTING.md). Behind the closing window's writes, so what is
    // read is what they left.
    auto reading =
        QtConcurrent::run(m_diskQueues.forProject(upload.projectId), readForUpload, upload.workingCopy, upload.files);
    const UploadRead ready = co_await reading;
    if (!guard.ownerAlive())
        co_return;
    co_await keepWhatTheDiskRefused(upload, true, cancel);
    if (!guard.ownerAlive())
        co_return;
    CloudBackupResult result;
    // An earlier request given up on may still be taken over the list: it goes again once that
    // can no longer happen.
    for (std::chrono::milliseconds unsettled(0);;) {
        if (unsettled.count() > 0) {
            co_await sleepFor(unsettled, cancel);
            if (!guard.ownerAlive())
                co_return;
        }
        if (cancel->isCancelled()) {
            end(id);
            co_return;
        }
        const std::optional<ServiceFilesQueue::Turn> turn = co_await ServiceFilesQueue::take(queue, cancel);
        if (!guard.ownerAlive())
            co_return;
        if (!turn) {
            if (!cancel->isCancelled())
                Q_EMIT uploadFinished(upload.projectId, false,
                                      u"Cloud backup failed: "_s
                                          + ServiceFilesQueue::notTakenError().errorDescription());
            end(id);
            co_return;
        }
        result = co_await LocalProjectMirror::upload(m_api, upload.projectId, ready.files, cancel, &*turn);
        if (!result.isUnconfirmed())
            break;
        unsettled = result.unsettledFor;
    }
    if (result.succeeded && upload.workingCopy.isValid())
        LocalCheckoutMeta::stampBackup(upload.workingCopy.rootPath() + u'/' + LocalProjectMirror::metaRelativePath,
                                       upload.origin);
    if (!guard.ownerAlive())
        co_return;
    if (result.succeeded)
        confirmHeldAtService(upload.projectId);
    if (result.succeeded)
        result.statusText = LocalProjectMirror::backupText(result.sentCount, ready.leftOut);
    if (!result.cancelled)
        Q_EMIT uploadFinished(upload.projectId, result.succeeded, result.statusText);
    end(id);
}

QCoro::Task<> DetachedUploads::keepOnly(quint64 id, Upload upload, CancelTokenPtr cancel)
{
    const RequestGuard guard(this);
    co_await keepWhatTheDiskRefused(upload, false, cancel);
    if (guard.ownerAlive())
        end(id);
}

// A text the disk still refused as the window closed is held by the service's current copy alone,
// which the disk's older text replaces once the project is open again: a snapshot keeps it, listed
// in History, whatever becomes of this upload. What none holds (no snapshot could be taken, or the
// text lies past its cap) this program holds for the project's next window.
QCoro::Task<> DetachedUploads::keepWhatTheDiskRefused(const Upload &upload, bool backupFollows,
                                                      const CancelTokenPtr &cancel)
{
    if (!upload.closeWrite.isValid())
        co_return;
    const RequestGuard guard(this);
    // Named before the co_await (CONTRIBUTING.md).
    QFuture<WorkingCopyResult<SetAsideFiles>> writing = upload.closeWrite;
    const WorkingCopyResult<SetAsideFiles> written = co_await writing;
    if (!guard.ownerAlive() || written || written.error().failedFiles.isEmpty())
        co_return;
    // The refused texts first, so that the snapshot's cap leaves one out only past as many.
    QList<WorkspaceFileItem> files = upload.files;
    const auto firstUnrefused =
        std::stable_partition(files.begin(), files.end(), [&written](const WorkspaceFileItem &file) {
            return written.error().failedFiles.contains(ProjectPath::sanitize(file.path()));
        });
    const QList<WorkspaceFileItem> refused(files.begin(), firstUnrefused);
    QList<Held> held;
    if (upload.keeper == Upload::Keeper::Snapshot) {
        held = co_await keepInSnapshot(upload, files, refused, backupFollows, cancel);
        if (!guard.ownerAlive())
            co_return;
    } else {
        const NotWritten::Why why = upload.keeper == Upload::Keeper::NoProject ? NotWritten::Why::NoRoomProjectGone
                                                                               : NotWritten::Why::NoRoomNoSnapshot;
        for (const WorkspaceFileItem &text : refused)
            held.append({text, why});
    }
    if (held.isEmpty())
        co_return;
    m_heldAtClose[upload.projectId].append(held);
    if (upload.workingCopy.isValid())
        m_heldWorkingCopies.insert(upload.projectId, upload.workingCopy);
    Q_EMIT heldAtClose(upload.projectId);
}

QCoro::Task<QList<DetachedUploads::Held>> DetachedUploads::keepInSnapshot(const Upload &upload,
                                                                          const QList<WorkspaceFileItem> &files,
                                                                          const QList<WorkspaceFileItem> &refused,
                                                                          bool backupFollows, CancelTokenPtr cancel)
{
    const RequestGuard guard(this);
    const ServiceResult<QJsonObject> reply = co_await sendSnapshot(upload, files, cancel);
    QList<Held> notKept;
    if (!guard.ownerAlive() || !reply) {
        for (const WorkspaceFileItem &file : refused)
            notKept.append({file, NotWritten::Why::NoRoomNoSnapshot});
        co_return notKept;
    }
    // What the snapshot does not hold whole (past its cap, or a text it cuts) it does not keep; the
    // service's copy does once the backup of these files, if one follows, reaches it.
    QSet<QString> outside;
    for (const WorkspaceFileItem &file : ProjectHistoryStore::outsideSnapshot(files))
        outside.insert(file.path());
    const NotWritten::Why pastCap =
        backupFollows ? NotWritten::Why::NoRoomPastCapUnsent : NotWritten::Why::NoRoomPastCap;
    QStringList kept;
    for (const WorkspaceFileItem &file : refused) {
        if (outside.contains(file.path()))
            notKept.append({file, pastCap});
        else
            kept.append(ProjectPath::sanitize(file.path()));
    }
    kept.sort();
    const std::optional<ProjectSnapshotMeta> snapshot =
        ProjectSnapshotMeta::fromJson(reply->value("snapshot"_L1).toObject(), {{}, refusedSnapshotLabel, {}, 0});
    if (!kept.isEmpty())
        noteKeptAtClose(upload, {snapshot ? snapshot->id : QString(), refusedSnapshotLabel, std::move(kept)});
    co_return notKept;
}

// In the project's turn, as every request for its files at the service: behind one still open, and
// noted when given up on, so that what goes after it is not taken for what the service holds.
QCoro::Task<ServiceResult<QJsonObject>>
DetachedUploads::sendSnapshot(const Upload &upload, const QList<WorkspaceFileItem> &files, CancelTokenPtr cancel)
{
    const std::optional<ServiceFilesQueue::Turn> turn =
        co_await ServiceFilesQueue::take(m_queues.forProject(upload.projectId), cancel);
    if (!turn)
        co_return Unexpected(ServiceError(ServiceFilesQueue::notTakenError()));
    ServiceCall call{.path = ServicePaths::chat,
                     .method = u"POST"_s,
                     .body = ProjectHistoryStore::snapshotRequest(upload.projectId, refusedSnapshotLabel, files),
                     .cancel = std::move(cancel)};
    // Named before the co_await (CONTRIBUTING.md).
    QCoro::Task<ServiceResult<QJsonObject>> sending =
        turn->send(m_api, std::move(call), ServiceFilesQueue::Change::Backup);
    co_return co_await std::move(sending);
}

void DetachedUploads::noteKeptAtClose(const Upload &upload, KeptInSnapshot kept)
{
    if (upload.workingCopy.isValid()) {
        const QString recordPath = recordPathOf(upload.workingCopy);
        m_keptRecordPaths.insert(upload.projectId, recordPath);
        recordKept(recordPath, kept);
    }
    m_keptAtClose[upload.projectId].append(std::move(kept));
    Q_EMIT keptAtClose(upload.projectId);
}

QList<KeptInSnapshot> DetachedUploads::takeKeptAtClose(const QString &projectId)
{
    return m_keptAtClose.take(projectId);
}

QList<WorkspaceFileItem> DetachedUploads::takeHeldAtClose(const QString &projectId)
{
    m_heldWorkingCopies.remove(projectId);
    QList<WorkspaceFileItem> texts;
    for (const Held &held : m_heldAtClose.take(projectId))
        texts.append(held.text);
    return texts;
}

void DetachedUploads::confirmHeldAtService(const QString &projectId)
{
    const auto found = m_heldAtClose.find(projectId);
    if (found == m_heldAtClose.end())
        return;
    for (Held &held : *found) {
        if (held.why == NotWritten::Why::NoRoomPastCapUnsent)
            held.why = NotWritten::Why::NoRoomPastCap;
    }
}

void DetachedUploads::end(quint64 id)
{
    const auto ended =
        std::remove_if(m_running.begin(), m_running.end(), [id](const Running &running) { return running.id == id; });
    if (ended == m_running.end())
        return;
    m_running.erase(ended, m_running.end());
    Q_EMIT pendingCountChanged();
}

QCoro::Task<> DetachedUploads::finish(std::chrono::milliseconds bound)
{
    const RequestGuard guard(this);
    co_await runningEnded(bound);
    if (!guard.ownerAlive())
        co_return;
    QStringList cancelled;
    for (const Running &running : std::as_const(m_running)) {
        running.cancel->cancel();
        cancelled.append(running.projectId);
    }
    // A close snapshot stopped on its way holds its texts here only once it has ended.
    co_await runningEnded(cancelledEndBound);
    if (!guard.ownerAlive())
        co_return;
    recordUnsettled(cancelled);
    recordKeptAtClose();
    co_await keepHeldAtCloseAside();
}

QCoro::Task<> DetachedUploads::runningEnded(std::chrono::milliseconds bound)
{
    const RequestGuard guard(this);
    const QDeadlineTimer deadline(bound);
    while (!m_running.isEmpty() && !deadline.hasExpired()) {
        const std::chrono::milliseconds left(deadline.remainingTime());
        co_await waitForSignal(this, &DetachedUploads::pendingCountChanged, left);
        if (!guard.ownerAlive())
            co_return;
    }
}

void DetachedUploads::keepUnsettledIn(const QString &recordPath)
{
    m_unsettledRecord = recordPath;
    const auto taken = UnsettledUploadsRecord::read(recordPath, APIClient::requestTimeouts().total);
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        m_queues.keepUnsettledFor(it.key(), it.value());
    // Rewritten with what it was taken for: a value dropped is not read again.
    if (!recordPath.isEmpty()) {
        if (const auto written = UnsettledUploadsRecord::write(recordPath, taken); !written)
            qWarning("%s", qUtf8Printable(written.error()));
    }
}

void DetachedUploads::recordUnsettled(const QStringList &cancelled) const
{
    if (m_unsettledRecord.isEmpty())
        return;
    // A request cancelled on its way may still be taken as long as one given up on.
    QHash<QString, std::chrono::milliseconds> unsettled = m_queues.unsettled();
    const std::chrono::milliseconds total = APIClient::requestTimeouts().total;
    for (const QString &projectId : cancelled)
        unsettled[projectId] = std::max(unsettled.value(projectId), total);
    if (const auto written = UnsettledUploadsRecord::write(m_unsettledRecord, unsettled); !written)
        qWarning("%s", qUtf8Printable(written.error()));
}

// Past the quit only the record names a snapshot no store has taken yet: where the full disk
// refused it as the window closed, there may be room by now.
void DetachedUploads::recordKeptAtClose() const
{
    for (auto it = m_keptAtClose.cbegin(); it != m_keptAtClose.cend(); ++it) {
        if (const QString recordPath = m_keptRecordPaths.value(it.key()); !recordPath.isEmpty()) {
            for (const KeptInSnapshot &kept : it.value())
                recordKept(recordPath, kept);
        }
    }
}

// This program was the only holder of these texts: past the quit they are wherever the disk now
// has room for them, the next window's notice naming them.
QCoro::Task<> DetachedUploads::keepHeldAtCloseAside()
{
    const RequestGuard guard(this);
    for (const QString &projectId : m_heldAtClose.keys()) {
        const WorkingCopy copy = m_heldWorkingCopies.value(projectId);
        if (!copy.isValid())
            continue;
        QList<WorkspaceFileItem> texts;
        QHash<QString, NotWritten::Why> whys;
        for (const Held &held : m_heldAtClose.value(projectId)) {
            texts.append(held.text);
            whys.insert(ProjectPath::sanitize(held.text.path()), held.why);
        }
        // Named before the co_await (CONTRIBUTING.md).
        auto keeping = QtConcurrent::run(keepAsideAndRecord, copy, texts, whys);
        const WorkingCopyResult<SetAsideFiles> kept = co_await keeping;
        if (!guard.ownerAlive())
            co_return;
        const SetAsideFiles &aside = kept ? *kept : kept.error().setAside;
        QList<Held> &held = m_heldAtClose[projectId];
        held.removeIf([&aside](const Held &each) {
            const WorkspaceFileItem &text = each.text;
            const QString clean = ProjectPath::sanitize(text.path());
            return clean.isEmpty() || !text.isHeld()
                   || std::any_of(aside.notWritten.cbegin(), aside.notWritten.cend(),
                                  [&clean](const NotWritten &file) { return file.path == clean; });
        });
        if (held.isEmpty())
            takeHeldAtClose(projectId);
    }
}

QList<DetachedUploads::HeldText> DetachedUploads::textsHeldAtClose() const
{
    QList<HeldText> texts;
    for (auto held = m_heldAtClose.cbegin(); held != m_heldAtClose.cend(); ++held) {
        const QDir folder(m_heldWorkingCopies.value(held.key()).rootPath());
        for (const Held &text : held.value())
            texts.append({AppPaths::displayPath(folder.filePath(ProjectPath::sanitize(text.text.path()))), text.why});
    }
    return texts;
}

} // namespace qel
