/*
 * Joins one project's folder, its checkout record and its cloud backup to a status that other
 * objects can observe. Disk work goes to a thread pool as jobs that carry their own copy of the
 * working copy, and a timer restarted by those jobs settles swapped-out folders once the disk is
 * quiet. A backup is encoded off the calling thread, sent, and turned into a result, which the
 * mirror then shows in its status and, on success, stamps into the record. The private setters
 * emit their signals only when a value really changes.
 */
#include "workspace/files/LocalProjectMirror.h"

#include "common/AppPaths.h"
#include "common/FileIO.h"
#include "common/JsonWrite.h"
#include "common/RequestGuard.h"
#include "service/APIClient.h"
#include "workspace/files/ProjectPath.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// How long the disk queue is given nothing before what waits in ".qel/swapped-out" is settled.
constexpr std::chrono::seconds kQuietDisk{3};
// The waiting folders settled in one turn of the disk queue.
constexpr qsizetype kSettledPerTurn = 16;

// The id is checked before it becomes part of a path. A refused id yields a default WorkingCopy,
// which is what isAvailable() later tests.
WorkingCopy workingCopyFor(const QString &projectId)
{
    if (!ProjectPath::isSafeProjectId(projectId))
        return WorkingCopy();
    return WorkingCopy(AppPaths::projectsRoot() + u'/' + projectId, std::make_shared<DiskStamps>());
}

QString backupFailedText(const QString &error)
{
    return u"Cloud backup failed: "_s + error;
}

// The backup's body, written from the texts' UTF-8 as memory holds it, with the keys in the
// order QJsonDocument gives them. A whole project runs to megabytes, so this runs off the main
// thread.
QByteArray backupBody(const QString &projectId, const QList<WorkspaceFileItem> &files)
{
    // An estimate, not a bound: two files with 8000 units of text and path reserve 8000 + 1000 +
    // 64 * 3 = 9192 bytes, and the array still grows if the escapes need more.
    qsizetype textBytes = 0;
    for (const WorkspaceFileItem &file : files)
        textBytes += file.contentUtf8().size() + file.path().size();
    QByteArray body;
    // Room for the escapes of a source text's line ends and quotes.
    body.reserve(textBytes + textBytes / 8 + 64 * (files.size() + 1));
    body.append(R"({"files":[)");
    // Empty before the first file and a comma from then on, so an empty list still gives a valid
    // "files":[].
    const char *separator = "";
    for (const WorkspaceFileItem &file : files) {
        body.append(separator);
        separator = ",";
        body.append(R"({"content":)");
        JsonWrite::appendString(body, file.contentUtf8());
        body.append(R"(,"path":)");
        JsonWrite::appendString(body, file.path().toUtf8());
        body.append('}');
    }
    body.append(R"(],"projectId":)");
    JsonWrite::appendString(body, projectId.toUtf8());
    body.append('}');
    return body;
}

// Shared by unconfirmedText() and saysUnconfirmed(), so the text written and the text recognised
// cannot drift apart.
constexpr QLatin1StringView unconfirmedPrefix{"Cloud backup not confirmed"};

} // namespace

// A pool made here becomes a child of the mirror; the destructor relies on that parent to tell it
// from a pool that was passed in.
LocalProjectMirror::LocalProjectMirror(const QString &projectId, QObject *parent, QThreadPool *diskQueue)
    : QObject(parent), m_projectId(projectId), m_workingCopy(workingCopyFor(projectId)),
      m_diskQueue(diskQueue ? diskQueue : new QThreadPool(this)), m_quietDisk(new QTimer(this))
{
    // One thread is what makes jobs run one at a time in the order given. A pool passed in keeps
    // the thread count its owner chose.
    if (!diskQueue)
        m_diskQueue->setMaxThreadCount(1);
    // Returns before the timer is connected or started, so an unavailable mirror never settles
    // anything.
    if (!isAvailable()) {
        m_status = WorkingCopy::unavailableText();
        return;
    }
    if (const auto meta = readMeta())
        m_checkoutOrigin = meta->origin;
    m_quietDisk->setSingleShot(true);
    m_quietDisk->setInterval(kQuietDisk);
    connect(m_quietDisk, &QTimer::timeout, this, [this] { settleOnDisk(); });
    // What an earlier session of the project left waiting.
    m_quietDisk->start();
}

// An active timer means the wait was not over; m_settling means settleOnDisk() was in the middle
// of its turns, and it asks for no further turn once its owner is gone. With a pool of its own
// nothing is added, because destroying that pool waits for its jobs and would hold up the close.
LocalProjectMirror::~LocalProjectMirror()
{
    // A queue the app owns outlives the window: what waits is settled there behind the work still
    // queued, without the close waiting for it.
    if ((m_quietDisk->isActive() || m_settling) && m_diskQueue->parent() != this)
        settleAllOnDisk();
}

QCoro::Task<> LocalProjectMirror::settleOnDisk()
{
    // The timer can fire again while a turn is awaited; the loop already running carries on alone.
    if (m_settling)
        co_return;
    const RequestGuard guard(this);
    m_settling = true;
    // The next turn is queued only after the last one has returned, which lets a job given
    // meanwhile run between the two.
    for (bool more = true; more;) {
        // Named before the co_await (CONTRIBUTING.md).
        auto settling = QtConcurrent::run(
            m_diskQueue, [copy = m_workingCopy] { return copy.settleSomeSwappedOut(kSettledPerTurn); });
        const WorkingCopy::SettleTurn turn = co_await settling;
        // The mirror may have been destroyed during the wait, so no member, not even m_settling,
        // may be touched before this check.
        if (!guard.ownerAlive())
            co_return;
        more = turn.goOn;
        if (!turn.kept.isEmpty())
            Q_EMIT swappedOutKept(turn.kept);
    }
    m_settling = false;
}

void LocalProjectMirror::settleAllOnDisk() const
{
    // Captures the working copy and not this, since the job may run after the mirror is gone.
    const auto settling = QtConcurrent::run(m_diskQueue, [copy = m_workingCopy] { Q_UNUSED(copy.settleSwappedOut()); });
    Q_UNUSED(settling)
}

void LocalProjectMirror::awaitQuietDisk() const
{
    // Starting a running QTimer begins its interval anew. A QTimer may only be started from its
    // own thread, so a job given from another thread leaves the wait as it is.
    if (isAvailable() && QThread::currentThread() == thread())
        m_quietDisk->start();
}

QString LocalProjectMirror::metaPath() const
{
    return isAvailable() ? rootPath() + u'/' + metaRelativePath : QString();
}

QString LocalProjectMirror::noticePath() const
{
    return isAvailable() ? rootPath() + u'/' + noticeRelativePath : QString();
}

QString LocalProjectMirror::displayPath() const
{
    return AppPaths::displayPath(rootPath());
}

bool LocalProjectMirror::hasLocalCheckout() const
{
    if (!isAvailable())
        return false;
    if (m_checkoutOrigin)
        return true;
    const QFileInfo record(metaPath());
    // exists() follows links and is false for a dangling one; isSymLink() makes such a record
    // count too. The search for sources comes last, when nothing else has answered.
    return record.exists() || record.isSymLink() || m_workingCopy.hasSourceFilesOnDisk();
}

std::optional<LocalCheckoutMeta> LocalProjectMirror::readMeta() const
{
    return LocalCheckoutMeta::read(metaPath());
}

void LocalProjectMirror::markCheckout(LocalCheckoutOrigin origin)
{
    if (!isAvailable())
        return;
    const QString now = LocalCheckoutMeta::timeStampNow();
    // An existing record keeps its other fields and only its origin is replaced; the present time
    // is used for a new record or an empty download time.
    LocalCheckoutMeta meta = readMeta().value_or(LocalCheckoutMeta{origin, now, std::nullopt});
    meta.origin = origin;
    if (meta.downloadedAt.isEmpty())
        meta.downloadedAt = now;
    meta.write(metaPath());
    setCheckoutOrigin(origin);
}

void LocalProjectMirror::markBackupNow()
{
    if (!isAvailable())
        return;
    // With no origin known, CloudImport is handed over as the fallback; the origin that comes back
    // is taken into memory.
    setCheckoutOrigin(
        LocalCheckoutMeta::stampBackup(metaPath(), m_checkoutOrigin.value_or(LocalCheckoutOrigin::CloudImport)));
}

void LocalProjectMirror::prepareMacCreatedCheckout()
{
    if (!isAvailable())
        return;
    // The folder comes first, as the record's path lies inside it. mkpath() also succeeds where
    // the folder already exists.
    QDir().mkpath(rootPath());
    markCheckout(LocalCheckoutOrigin::MacCreated);
    setStatus(u"Local project ready · "_s + displayPath());
}

WorkingCopyResult<SetAsideFiles> LocalProjectMirror::materialize(const QList<WorkspaceFileItem> &files, bool prune)
{
    auto written = m_workingCopy.materialize(files, prune);
    // A failed write leaves status and sync time as they were; the caller learns of it from the
    // returned error alone.
    if (written)
        noteMaterialized(files.size());
    return written;
}

void LocalProjectMirror::noteMaterialized(qsizetype fileCount)
{
    setLastSyncedAt(QDateTime::currentDateTime());
    setStatus(u"Synced "_s + QString::number(fileCount) + u" file(s) → "_s + displayPath());
}

QString LocalProjectMirror::backupText(qsizetype sentCount, const QList<LeftOutFile> &leftOut, bool sentOlderText)
{
    const QString files = QString::number(sentCount) + u" files"_s;
    if (leftOut.isEmpty() && !sentOlderText)
        return u"Cloud backup · "_s + files;
    const QString text = u"Partial cloud backup · "_s + files;
    // An older text alone makes the backup partial with no note after the count: "Partial cloud
    // backup · 37 files".
    return leftOut.isEmpty() ? text : text + u" · "_s + leftOutNote(leftOut);
}

void LocalProjectMirror::noteBackupSucceeded(qsizetype fileCount)
{
    setStatus(backupText(fileCount));
    setLastSyncedAt(QDateTime::currentDateTime());
    markBackupNow();
}

QString LocalProjectMirror::changingText(ServiceFilesQueue::Change change)
{
    switch (change) {
    case ServiceFilesQueue::Change::Backup:
        return backingUpText;
    case ServiceFilesQueue::Change::Revert:
        return u"Reverting …"_s;
    case ServiceFilesQueue::Change::Repair:
        return u"Repairing in the cloud …"_s;
    }
    Q_UNREACHABLE();
    return {};
}

bool LocalProjectMirror::saysChanging(const QString &status)
{
    using Change = ServiceFilesQueue::Change;
    // Whole texts are compared, so a new Change must be added to this array as well as to
    // changingText().
    return std::ranges::any_of(std::array{Change::Backup, Change::Revert, Change::Repair},
                               [&status](Change change) { return status == changingText(change); });
}

QString LocalProjectMirror::unconfirmedText(std::optional<qsizetype> sentCount, std::chrono::milliseconds unsettledFor)
{
    // Rounded up, so the line never promises a resend too early: 67200 ms is told as 68 s.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(unsettledFor).count();
    const QString files = sentCount ? u" · "_s + QString::number(*sentCount) + u" files"_s : QString();
    return unconfirmedPrefix
           + u"%1 — an earlier request got no answer and may still reach the service; sending again in %2 s"_s.arg(
               files, QString::number(seconds));
}

bool LocalProjectMirror::saysUnconfirmed(const QString &status)
{
    return status.startsWith(unconfirmedPrefix);
}

bool LocalProjectMirror::claimsBackup(const QString &status)
{
    // Must match the openings backupText() writes. The " · " right after "backup" keeps out the
    // failed, skipped and not confirmed texts, which also begin with "Cloud backup".
    return status.startsWith(u"Cloud backup · "_s) || status.startsWith(u"Partial cloud backup · "_s);
}

CloudBackupResult CloudBackupResult::unconfirmed(qsizetype count, std::chrono::milliseconds unsettledFor)
{
    CloudBackupResult result;
    result.statusText = LocalProjectMirror::unconfirmedText(count, unsettledFor);
    result.sentCount = count;
    result.unsettledFor = unsettledFor;
    return result;
}

// The id and the list are taken by value because the coroutine outlives the call. The api and the
// turn are only referred to, so the caller must keep both alive until the task ends.
QCoro::Task<CloudBackupResult> LocalProjectMirror::upload(APIClient &api, QString projectId,
                                                          QList<WorkspaceFileItem> files, CancelTokenPtr cancel,
                                                          const ServiceFilesQueue::Turn *turn)
{
    // The service would keep an empty text as the file's whole content.
    const auto notHeld =
        std::find_if(files.cbegin(), files.cend(), [](const WorkspaceFileItem &file) { return !file.isHeld(); });
    if (notHeld != files.cend())
        co_return CloudBackupResult::failed(u"Cloud backup skipped — "_s + notHeld->path()
                                            + u" is not held in memory"_s);

    // Counted now, as the list is moved into the encoding job on the next step.
    const qsizetype count = files.size();
    // Named before the co_await (CONTRIBUTING.md).
    QFuture<QByteArray> encoding = QtConcurrent::run(&backupBody, std::move(projectId), std::move(files));
    QByteArray body = co_await encoding;
    ServiceCall call{.path = filesPath, .method = u"PUT"_s, .cancel = cancel, .encodedBody = std::move(body)};
    // In a turn, a list given up on is noted: the service may still take it.
    QCoro::Task<ServiceResult<QJsonObject>> sending =
        turn ? turn->send(api, std::move(call), ServiceFilesQueue::Change::Backup) : api.requestJSON(std::move(call));
    const ServiceResult<QJsonObject> reply = co_await std::move(sending);
    if (!reply) {
        // The token is looked at only when the request failed: a cancel that comes after a good
        // reply still reports that reply.
        if (cancel && cancel->isCancelled())
            co_return CloudBackupResult::stopped();
        co_return CloudBackupResult::failed(backupFailedText(reply.error().description()));
    }
    // Even a good reply is not yet a success here, since an earlier request may still overwrite
    // what this one stored.
    if (turn && turn->unsettledFor().count() > 0)
        co_return CloudBackupResult::unconfirmed(count, turn->unsettledFor());
    co_return CloudBackupResult::sent(count, backupText(count));
}

QCoro::Task<CloudBackupResult> LocalProjectMirror::pushToCloud(APIClient &api, QList<WorkspaceFileItem> files,
                                                               const ServiceFilesQueue::Turn *turn)
{
    const RequestGuard guard(this);
    const CloudBackupResult result = co_await upload(api, m_projectId, std::move(files), {}, turn);
    // Without the mirror there is no status to set, but the caller still gets the outcome. A
    // cancelled result carries no text to show.
    if (!guard.ownerAlive() || result.cancelled)
        co_return result;
    // Only a success stamps the record and moves the sync time; an unconfirmed result goes the
    // other way and shows just its text.
    if (result.succeeded)
        noteBackupSucceeded(result.sentCount);
    else
        setStatus(result.statusText);
    co_return result;
}

LocalProjectMirror::Operation::Operation(LocalProjectMirror &mirror) : m_mirror(&mirror)
{
    ++mirror.m_operations;
}

LocalProjectMirror::Operation::~Operation()
{
    // The count drops inside this condition, after the check that the mirror still lives. Of two
    // nested operations, the inner end takes it from 2 to 1 and returns; the outer one reaches 0
    // and goes on.
    if (!m_mirror || --m_mirror->m_operations > 0 || !m_mirror->isAvailable())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_mirror->m_thinnedAt.isValid() && m_mirror->m_thinnedAt.secsTo(now) < 24 * 60 * 60)
        return;
    // Noted before the job runs, so another operation ending while it is still queued does not ask
    // for a second thinning.
    m_mirror->m_thinnedAt = now;
    const auto thinning = m_mirror->onDisk([](const WorkingCopy &copy) { copy.thinBackups(); });
    Q_UNUSED(thinning)
}

void LocalProjectMirror::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    // Stored before the signal, so a slot that reads status() sees the new text.
    m_status = status;
    Q_EMIT statusChanged();
}

void LocalProjectMirror::setLastSyncedAt(const QDateTime &time)
{
    if (m_lastSyncedAt == time)
        return;
    m_lastSyncedAt = time;
    Q_EMIT lastSyncedAtChanged();
}

void LocalProjectMirror::setCheckoutOrigin(LocalCheckoutOrigin origin)
{
    // An empty optional equals no origin, so the first one learnt is always announced.
    if (m_checkoutOrigin == origin)
        return;
    m_checkoutOrigin = origin;
    Q_EMIT checkoutOriginChanged();
}

} // namespace qel
