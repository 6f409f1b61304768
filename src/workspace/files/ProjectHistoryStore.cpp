/*
 * Builds and sends the list, create and revert requests for one project's snapshots, and mirrors
 * the replies in a list, a status line and a busy count that signal their changes. A create turns
 * the files into records plus a digest, and that digest later tells whether a listed snapshot
 * already holds the current files. Before a revert, keepBeforeRevert makes sure such a snapshot
 * exists, and notes by its id where files it could not hold were copied. The operations are
 * coroutines that may outlive the store, so after a wait members are touched only once the guard
 * allows it.
 */
#include "workspace/files/ProjectHistoryStore.h"

#include "common/JsonRead.h"
#include "common/Text.h"
#include "service/APIClient.h"
#include "service/ServicePaths.h"
#include "workspace/files/LocalCheckoutMeta.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// What a snapshot request carries of the files it was given.
struct SnapshotFiles {
    QJsonArray records;
    qsizetype shortenedTexts = 0;
    QByteArray key; // a digest of the paths and texts sent, in their order
    // The files it does not hold whole: past the cap, cut, or not held in memory.
    QList<WorkspaceFileItem> outside;

    // " — 200 of 250 files" when the snapshot holds less than it was given; "" otherwise.
    QString cutNote(qsizetype given) const
    {
        // With 200 records from 250 files, 3 of them cut, the result is " — 200 of 250 files, 3
        // text(s) cut to 500000 characters". Files left out for not being held lower the first
        // number just like those past the cap.
        QStringList notes;
        if (records.size() < given)
            notes.append(u"%1 of %2 files"_s.arg(records.size()).arg(given));
        if (shortenedTexts > 0)
            notes.append(u"%1 text(s) cut to %2 characters"_s.arg(shortenedTexts)
                             .arg(ProjectHistoryStore::maxContentCharacters));
        return notes.isEmpty() ? QString() : u" — "_s + notes.join(u", "_s);
    }
};

// Requests, outsideSnapshot and the digests all come from this one pass, so they agree on what a
// snapshot contains. A cut file ends up both in records, with its shortened text, and in outside;
// a skipped one is in outside alone.
SnapshotFiles snapshotFiles(const QList<WorkspaceFileItem> &files)
{
    SnapshotFiles taken;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const WorkspaceFileItem &file : files) {
        // The cap counts records, not files looked at: of 201 files with one not held, the other
        // 200 all go in. The loop goes on past the cap because outside must name every file left
        // out.
        if (taken.records.size() == ProjectHistoryStore::maxSnapshotFiles || !file.isHeld()) {
            taken.outside.append(file);
            continue;
        }
        QString content = file.content();
        const bool shortened = Text::hasMoreGraphemesThan(content, ProjectHistoryStore::maxContentCharacters);
        if (shortened) {
            content = Text::leftGraphemes(content, ProjectHistoryStore::maxContentCharacters);
            ++taken.shortenedTexts;
            taken.outside.append(file);
        }
        digest.addData(file.path().toUtf8());
        // The separator keeps path and text apart: "ab" with "c" and "a" with "bc" would otherwise
        // feed the digest the same bytes. The explicit length is needed because a bare "\0"
        // literal would be taken as an empty string.
        digest.addData(QByteArrayView("\0", 1));
        // The digest covers the text as sent, so for a cut file it says nothing about the part
        // dropped. That is why snapshotHolding refuses to compare when anything is outside.
        digest.addData(shortened ? content.toUtf8() : file.contentUtf8());
        digest.addData(QByteArrayView("\0", 1));
        taken.records.append(QJsonObject{{u"path"_s, file.path()}, {u"content"_s, content}});
    }
    taken.key = digest.result();
    return taken;
}

QJsonObject snapshotBody(const QString &projectId, const QString &label, const QJsonArray &records)
{
    return QJsonObject{{u"action"_s, u"snapshot"_s},
                       {u"projectId"_s, projectId},
                       {u"label"_s, Text::leftGraphemes(label, ProjectHistoryStore::maxLabelCharacters)},
                       {u"files"_s, records}};
}

} // namespace

// Without a root the record starts empty and is never written; copies are then remembered only
// while the store lives.
ProjectHistoryStore::ProjectHistoryStore(const QString &projectId, APIClient &api, const QString &workingCopyRoot,
                                         QObject *parent)
    : QObject(parent), m_projectId(projectId), m_api(api), m_workingCopyRoot(workingCopyRoot),
      m_keptBeside(workingCopyRoot.isEmpty() ? SnapshotCopiesRecord() : SnapshotCopiesRecord::read(workingCopyRoot))
{
}

QCoro::Task<> ProjectHistoryStore::load()
{
    co_await loadList();
}

// False when the store is offline, when the load was superseded, or when the request failed. A
// reply with no snapshots in it still gives true.
QCoro::Task<bool> ProjectHistoryStore::loadList()
{
    if (refusesRequests())
        co_return false;
    const RequestGuard guard(this, m_loadGeneration);
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::chat};
    call.query.append({u"projectId"_s, m_projectId});
    const auto reply = co_await m_api.requestJSON(std::move(call));
    // Checked before the reply is shown, so that a late answer cannot replace a newer list.
    if (!guard.isCurrent())
        co_return false;
    showList(reply);
    co_return reply.hasValue();
}

void ProjectHistoryStore::takeList(const ServiceResult<QJsonObject> &reply)
{
    m_loadGeneration.invalidate();
    showList(reply);
}

// A failed reply changes only the status; the list shown before stays.
void ProjectHistoryStore::showList(const ServiceResult<QJsonObject> &reply)
{
    if (!reply) {
        setStatus(reply.error().description());
        return;
    }

    // One malformed entry is skipped; the others load.
    const ProjectSnapshotMeta defaults{QString(), u"Snapshot"_s, QString(), 0};
    QList<ProjectSnapshotMeta> listed;
    const auto entries = JsonRead::objectElements(reply->value("snapshots"_L1)).value_or(QList<QJsonObject>());
    for (const QJsonObject &entry : entries) {
        if (auto snapshot = ProjectSnapshotMeta::fromJson(entry, defaults))
            listed.append(std::move(*snapshot));
    }
    // Stable, so that entries with equal times keep the order of the reply.
    std::stable_sort(listed.begin(), listed.end(), [](const ProjectSnapshotMeta &a, const ProjectSnapshotMeta &b) {
        return a.createdAt > b.createdAt;
    });
    // Has to precede forgetCopiesOfUnlisted, which compares the record with m_snapshots.
    setSnapshots(listed);
    forgetCopiesOfUnlisted();
    setStatus(listed.isEmpty() ? u"No snapshots yet"_s : u"%1 snapshot(s)"_s.arg(listed.size()));
}

void ProjectHistoryStore::forgetCopiesOfUnlisted()
{
    QSet<QString> listed;
    for (const ProjectSnapshotMeta &snapshot : std::as_const(m_snapshots))
        listed.insert(snapshot.id);
    const qsizetype before = m_keptBeside.bySnapshot.size();
    // With copies recorded for A, B and C, a list showing only A, and C not listed yet, just B is
    // dropped.
    m_keptBeside.bySnapshot.removeIf(
        [&](const auto &entry) { return !listed.contains(entry.key()) && !m_notListedYet.contains(entry.key()); });
    // Once a list has shown a snapshot its protection ends: the next list without it drops its
    // entry.
    m_notListedYet -= listed;
    // A record that cannot be written now keeps its entries a while longer: nothing is lost.
    if (m_keptBeside.bySnapshot.size() != before && !m_workingCopyRoot.isEmpty())
        Q_UNUSED(m_keptBeside.write(m_workingCopyRoot));
}

QCoro::Task<bool> ProjectHistoryStore::createSnapshot(QString label, QList<WorkspaceFileItem> files)
{
    const Created created = co_await create(std::move(label), std::move(files));
    co_return created.taken;
}

// The label and files are taken by value because they must live across the waits.
QCoro::Task<ProjectHistoryStore::Created> ProjectHistoryStore::create(QString label, QList<WorkspaceFileItem> files)
{
    if (refusesRequests())
        co_return Created{false};
    const RequestGuard guard(this);
    const BusyScope busy(this);
    const SnapshotFiles sent = snapshotFiles(files);
    const auto reply = co_await sendAction(snapshotBody(m_projectId, label, sent.records));
    // On failure sendAction has already set the status. If the store went away meanwhile, the
    // caller still learns whether the snapshot was taken, but gets no id.
    if (!reply || !guard.ownerAlive())
        co_return Created{reply.hasValue()};

    const QString cutNote = sent.cutNote(files.size());
    const ProjectSnapshotMeta defaults{QString(), label, LocalCheckoutMeta::timeStampNow(), sent.records.size()};
    const auto record = JsonRead::object(*reply, "snapshot"_L1);
    if (const auto created = record ? ProjectSnapshotMeta::fromJson(*record, defaults) : std::nullopt) {
        // Stored before insertCreated emits snapshotsChanged, so that a slot calling
        // snapshotHolding already finds the digest.
        m_contentKeys.insert(created->id, sent.key);
        insertCreated(*created);
        setStatus(u"Saved: "_s + created->label + cutNote);
        co_return Created{true, created->id};
    }
    // The reply named no usable snapshot, so only a fresh list can show the new one, and no digest
    // is stored for it.
    setStatus(u"Snapshot saved"_s + cutNote);
    const bool listed = co_await loadList();
    // The reload's own line would hide that the snapshot was cut.
    if (listed && guard.ownerAlive() && !cutNote.isEmpty())
        setStatus(u"Snapshot saved"_s + cutNote);
    co_return Created{true};
}

QJsonObject ProjectHistoryStore::snapshotRequest(const QString &projectId, const QString &label,
                                                 const QList<WorkspaceFileItem> &files)
{
    return snapshotBody(projectId, label, snapshotFiles(files).records);
}

QCoro::Task<bool> ProjectHistoryStore::revert(QString snapshotId, const ServiceFilesQueue::Turn *turn)
{
    if (refusesRequests())
        co_return false;
    // Made without a generation: a newer list load does not supersede a revert, and the guard only
    // tells whether the store still exists.
    const RequestGuard guard(this);
    const BusyScope busy(this);
    const QJsonObject body{{u"action"_s, u"revert"_s}, {u"projectId"_s, m_projectId}, {u"snapshotId"_s, snapshotId}};
    const auto reply = co_await sendAction(body, turn);
    if (!reply || !guard.ownerAlive())
        co_return reply.hasValue();
    setStatus(u"Reverted"_s);
    // The result is ignored, as the revert has happened even if the reload fails.
    co_await loadList();
    co_return true;
}

QList<WorkspaceFileItem> ProjectHistoryStore::outsideSnapshot(const QList<WorkspaceFileItem> &files)
{
    return snapshotFiles(files).outside;
}

QCoro::Task<bool> ProjectHistoryStore::keepBeforeRevert(ProjectSnapshotMeta target, QList<WorkspaceFileItem> files,
                                                        SetAsideFiles keptBeside)
{
    // A match means that nothing lies outside that snapshot, so there are no copies to record
    // either.
    if (snapshotHolding(files))
        co_return true;
    const RequestGuard guard(this);
    const Created created = co_await create(beforeRevertLabel(target), std::move(files));
    if (!guard.ownerAlive())
        co_return created.taken;
    if (!created.taken) {
        // The failed create left its reason in m_status; it is copied into the new text before
        // refuseRevert replaces it.
        refuseRevert(u"the current files could not be kept as a snapshot: "_s + m_status);
        co_return false;
    }
    // Without an id there is nothing to file the copies under, and without copies nothing to file.
    if (created.id.isEmpty() || keptBeside.copied.isEmpty())
        co_return true;
    m_keptBeside.bySnapshot.insert(created.id, keptBeside);
    m_notListedYet.insert(created.id);
    if (m_workingCopyRoot.isEmpty())
        co_return true;
    // Only the record tells the next run of the app where the copies are: without it, a revert
    // back after a restart would lack them.
    if (const auto recorded = m_keptBeside.write(m_workingCopyRoot); !recorded) {
        const QString qel = WorkingCopyBackups::whyNone(m_workingCopyRoot);
        refuseRevert(u"where the copies of the files the snapshot cannot hold are could not be recorded: "_s
                     + recorded.error() + (qel.isEmpty() ? QString() : u" — "_s + qel));
        co_return false;
    }
    co_return true;
}

// A target "Draft" with shown time T gives "Before revert to Draft, T". Reverting to that
// snapshot, itself taken at U, gives "Before revert to the snapshot of U". Only the beginning of
// the label decides, so a typed label that starts the same way is treated alike.
QString ProjectHistoryStore::beforeRevertLabel(const ProjectSnapshotMeta &target, const QTimeZone &zone)
{
    static const QString prefix = u"Before revert to "_s;
    const QString time = ProjectSnapshotMeta::shownTime(target.createdAt, zone);
    if (!target.label.startsWith(prefix))
        return prefix + target.label + (time.isEmpty() ? QString() : u", "_s + time);
    return prefix + (time.isEmpty() ? u"an earlier snapshot taken before a revert"_s : u"the snapshot of "_s + time);
}

void ProjectHistoryStore::refuseRevert(const QString &why)
{
    setStatus(u"Not reverted — "_s + why);
}

// The reason must not be empty, since refusesRequests takes an empty one to mean online.
void ProjectHistoryStore::keepOffline(const QString &reason)
{
    m_offlineReason = reason;
    // Keeps a list load in flight from replacing the reason in the status.
    m_loadGeneration.invalidate();
    setStatus(reason);
}

bool ProjectHistoryStore::refusesRequests()
{
    if (m_offlineReason.isEmpty())
        return false;
    // Set again at each refusal, as another status may have replaced the reason since.
    setStatus(m_offlineReason);
    return true;
}

std::optional<ProjectSnapshotMeta> ProjectHistoryStore::snapshotHolding(const QList<WorkspaceFileItem> &files) const
{
    // Spares hashing all the files when there is no digest to compare with.
    if (m_contentKeys.isEmpty())
        return std::nullopt;
    const SnapshotFiles taken = snapshotFiles(files);
    if (!taken.outside.isEmpty())
        return std::nullopt;
    const auto holding =
        std::find_if(m_snapshots.cbegin(), m_snapshots.cend(), [this, &taken](const ProjectSnapshotMeta &listed) {
            // An id without a digest yields an empty array, which never equals a SHA-256 result,
            // not even that of an empty file list. Searching the list rather than the digests
            // leaves out snapshots no longer shown.
            return m_contentKeys.value(listed.id) == taken.key;
        });
    if (holding == m_snapshots.cend())
        return std::nullopt;
    return *holding;
}

std::optional<SetAsideFiles> ProjectHistoryStore::keptBeside(const QString &snapshotId) const
{
    const auto kept = m_keptBeside.bySnapshot.constFind(snapshotId);
    if (kept == m_keptBeside.bySnapshot.cend())
        return std::nullopt;
    return *kept;
}

// Replaces any digest already stored for the id.
void ProjectHistoryStore::noteSnapshotHolds(const QString &snapshotId, const QList<WorkspaceFileItem> &files)
{
    m_contentKeys.insert(snapshotId, snapshotFiles(files).key);
}

QCoro::Task<ServiceResult<QJsonObject>> ProjectHistoryStore::sendAction(QJsonObject body,
                                                                        const ServiceFilesQueue::Turn *turn)
{
    const RequestGuard guard(this);
    // Named before the co_await (CONTRIBUTING.md).
    ServiceCall call{.path = ServicePaths::chat, .method = u"POST"_s, .body = std::move(body)};
    // In a turn, it is the revert: the one request of these that changes the files there.
    QCoro::Task<ServiceResult<QJsonObject>> sending =
        turn ? turn->send(m_api, std::move(call), ServiceFilesQueue::Change::Revert)
             : m_api.requestJSON(std::move(call));
    auto reply = co_await std::move(sending);
    if (!reply && guard.ownerAlive())
        setStatus(reply.error().description());
    co_return reply;
}

// With 30 listed, the new one goes first and the last is dropped. Working on a copy lets
// setSnapshots compare old with new and signal once.
void ProjectHistoryStore::insertCreated(const ProjectSnapshotMeta &snapshot)
{
    QList<ProjectSnapshotMeta> snapshots = m_snapshots;
    // A list load that finished meanwhile may hold it already.
    snapshots.removeIf([&snapshot](const ProjectSnapshotMeta &listed) { return listed.id == snapshot.id; });
    snapshots.prepend(snapshot);
    if (snapshots.size() > maxListedSnapshots)
        snapshots.resize(maxListedSnapshots);
    setSnapshots(std::move(snapshots));
}

void ProjectHistoryStore::setSnapshots(QList<ProjectSnapshotMeta> snapshots)
{
    if (m_snapshots == snapshots)
        return;
    // Assigned before the signal, so that slots read the new list.
    m_snapshots = std::move(snapshots);
    Q_EMIT snapshotsChanged();
}

void ProjectHistoryStore::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

// Scopes nest: a caller's scope around a create takes the count 0, 1, 2, 1, 0, and busyChanged is
// emitted only at the first and last step.
void ProjectHistoryStore::addBusy(int delta)
{
    const bool wasBusy = isBusy();
    m_busyCount += delta;
    if (wasBusy != isBusy())
        Q_EMIT busyChanged();
}

} // namespace qel
