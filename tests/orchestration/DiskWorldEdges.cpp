// The guards' edges of the disk world, each a step with what must hold right after it: a revert
// past the snapshot's cap and back, the explorer's Delete, a full disk, a backup the service takes
// after answering a later request, another program's save in the instant before a rename, a
// repair's rewrite of a user's file, a project the service no longer has, and a window reopened
// while the closed one's backup is on its way.
#include "DiskWorld.h"

#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/WorkingCopyTesting.h"
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/WorkspaceSheets.h"
#include "workspace/runners/ProjectFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace qel::test {

namespace {

using standin::ScriptedReply;

// The longer limit for waits that span a cloud repair, a held upload or a window's closing. Waits
// that pass no limit use the fixture's own.
constexpr std::chrono::milliseconds kRepairBound = 60s;

// What a probe did on the thread that writes; read here once the probe is cleared.
class ProbeRecord
{
public:
    // True for the first call only.
    bool claim() { return !m_claimed.exchange(true); }

    // The path is recorded even when the text is empty, so a probe that left no text (a link, or a
    // save that failed) still shows that it ran: paths() then has an entry and texts() has none.
    void add(const QString &path, const QByteArray &text = {})
    {
        const std::lock_guard lock(m_mutex);
        m_paths.append(path);
        if (!text.isEmpty())
            m_texts.append(text);
    }

    // Answers a copy made under the lock, so the caller can go through it while the writing thread
    // adds more.
    QStringList paths() const
    {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }

    QList<QByteArray> texts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    // Set by exchange, so of two threads that ask at once exactly one is told it came first.
    std::atomic<bool> m_claimed{false};
    // Mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    QStringList m_paths;
    QList<QByteArray> m_texts;
};

// How another program puts its save where the app is about to put its own.
enum class LateSave { InPlace, ByRename, WhereNothingWas, Folder, Link, Count };

// That program's save of the file below root, on whatever thread it lands: the text it leaves that
// nothing had read; none for a link.
QByteArray saveLate(LateSave how, const QString &file, const QByteArray &text, const QString &linkTarget)
{
    switch (how) {
    case LateSave::InPlace: {
        QFile in(file);
        // Read at this very instant, because what the append leaves is the whole file: over "a",
        // an append of "b" is answered as "ab". That whole text is what must be found again later,
        // not the added part alone.
        const QByteArray before = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        in.close();
        QFile out(file);
        if (!out.open(QIODevice::Append) || out.write(text) != text.size())
            return {};
        return before + text;
    }
    case LateSave::ByRename: {
        QFile beside(file + u".saving"_s);
        if (!beside.open(QIODevice::WriteOnly) || beside.write(text) != text.size())
            return {};
        // Closed before the rename, so that buffered bytes are in the file when it takes its new
        // name.
        beside.close();
        // std::rename replaces a file that already stands at the new name; QFile::rename refuses
        // to.
        const bool renamed =
            std::rename(QFile::encodeName(beside.fileName()).constData(), QFile::encodeName(file).constData()) == 0;
        return renamed ? text : QByteArray();
    }
    case LateSave::WhereNothingWas: {
        QFile out(file);
        // NewOnly fails if something already stands there, so this save cannot overwrite a file
        // the app got in first.
        return out.open(QIODevice::NewOnly) && out.write(text) == text.size() ? text : QByteArray();
    }
    case LateSave::Folder: {
        QFile out(file + u"/inside.txt"_s);
        // The order matters: the file has to go before a folder can take its name, and the file
        // inside can be opened only once that folder exists. The first failure stops the chain and
        // answers no text.
        const bool made = QFile::remove(file) && QDir().mkpath(file) && out.open(QIODevice::WriteOnly)
                          && out.write(text) == text.size();
        return made ? text : QByteArray();
    }
    case LateSave::Link:
        // Removed first, since QFile::link does not overwrite an existing entry.
        QFile::remove(file);
        QFile::link(linkTarget, file);
        return {};
    // Count serves only as the modulus that picks a case, so a picked value is never Count itself.
    case LateSave::Count:
        break;
    }
    return {};
}

} // namespace

// Reverts to a picked snapshot, finds the snapshot that revert made of what it replaced, and
// reverts to that one. Then the three copies must agree, and the files a snapshot could not hold
// must stand again. It answers nothing, without checking further, when there is no snapshot to
// revert to or the revert added none.
std::optional<std::string> DiskWorld::revertAndBack(quint32 pick, bool reopenBetween,
                                                    QSet<QString> (DiskWorld::*between)())
{
    // Awaited before the list is read, so that the list below is the state just before the revert.
    // The ids in it later tell the snapshot the revert added from the older ones.
    awaitTask(orchestrator().saveSnapshotNow());
    const QList<ProjectSnapshotMeta> before = history().snapshots();
    if (before.isEmpty())
        return std::nullopt;
    const ProjectSnapshotMeta target = before.at(qsizetype(pick % before.size()));
    // What a snapshot cannot hold is copied aside first, to come back with the revert back.
    QList<WorkspaceFileItem> pastTheCap = ProjectHistoryStore::outsideSnapshot(heldFiles());
    // One a tool moved or removed since memory last looked is taken in by the revert's own save:
    // it is not copied, nor expected back where it stood (its text is looked for with the others).
    pastTheCap.removeIf([this](const WorkspaceFileItem &file) {
        const QFileInfo there(root + u'/' + file.path());
        return !there.exists() && !there.isSymLink();
    });
    revertThroughQuestion(target);
    settle();
    // Runs between the two reverts and before any reopen, so a reopened window meets what it did
    // to the copies. The paths it answers are only excused from coming back; they still count as
    // not back for the chat check at the end.
    const QSet<QString> mayStayAway = between ? (this->*between)() : QSet<QString>();
    // What the revert promised holds across a restart: the window closed, the project opened.
    if (reopenBetween) {
        // The reopened window has a history of its own, so its list is loaded before the kept
        // snapshot is looked for in it.
        reopen();
        awaitTask(history().load());
    }
    // The snapshot the revert kept of what it replaced, unless one held it already.
    const QString label = ProjectHistoryStore::beforeRevertLabel(target);
    const QList<ProjectSnapshotMeta> after = history().snapshots();
    // The label alone is not enough: an earlier revert to the same target may have left a snapshot
    // with the same label. Only one whose id was not listed before the revert is this revert's
    // own.
    const auto kept = std::find_if(after.cbegin(), after.cend(), [&](const ProjectSnapshotMeta &snapshot) {
        return snapshot.label == label
               && std::none_of(before.cbegin(), before.cend(),
                               [&snapshot](const ProjectSnapshotMeta &old) { return old.id == snapshot.id; });
    });
    if (kept == after.cend())
        return std::nullopt;
    revertThroughQuestion(*kept);
    settle();
    if (auto differ = copiesDiffer())
        return "after reverting to the snapshot the revert kept: " + *differ;
    // Where nothing else came to stand, each is back.
    const QList<WorkspaceFileItem> back = store().files();
    // Turns false for every file that is missing, excused or not, because the chat line must not
    // claim a full revert in either case.
    bool allBack = true;
    for (const WorkspaceFileItem &file : pastTheCap) {
        const QFileInfo there(root + u'/' + file.path());
        // A file counts as back when memory holds the same item. When its path is occupied by
        // anything at all, even a dangling link, it is not demanded, since exists() alone would
        // miss such a link.
        if (back.contains(file) || there.exists() || there.isSymLink())
            continue;
        allBack = false;
        if (!mayStayAway.contains(file.path()))
            return "after reverting to the snapshot the revert kept: " + file.path().toStdString()
                   + ", which the snapshot could not hold, is not back";
    }
    // Only the last chat line is looked at, and only when some file is not back.
    if (!allBack && !chat().lines().isEmpty() && chat().lines().constLast().text.contains(u"(local + cloud)"_s))
        return "a revert back that did not bring every file back says \"(local + cloud)\"";
    return std::nullopt;
}

// Picks a file or folder that memory shows, notes which texts the delete may drop and which must
// survive, then deletes. It reports nothing itself: the check after the step looks for the noted
// texts.
std::optional<std::string> DiskWorld::deleteInExplorer(quint32 pick)
{
    // What the explorer shows: memory's files and the folders they are in.
    QStringList files;
    QStringList folders;
    for (const WorkspaceFileItem &file : store().files()) {
        files.append(file.path());
        // Adds every folder above the file: "lib/src/a.dart" gives "lib", then "lib/src". The loop
        // ends when indexOf finds no further slash and answers -1.
        for (qsizetype slash = file.path().indexOf(u'/'); slash > 0; slash = file.path().indexOf(u'/', slash + 1))
            folders.append(file.path().left(slash));
    }
    // Each file adds its folders again, so without this a folder with many files would be picked
    // more often.
    folders.removeDuplicates();
    // An odd pick takes a folder and falls back to a file when there is none. The rest of the pick
    // chooses which: 7 with three folders gives 7 / 2 = 3, and 3 % 3 = 0, the first folder.
    const bool isFolder = pick % 2 == 1 && !folders.isEmpty();
    const QStringList &shown = isFolder ? folders : files;
    if (shown.isEmpty())
        return std::nullopt;
    const QString path = shown.at(qsizetype(pick / 2 % shown.size()));

    // What memory showed there goes, as the user chose; whatever stands there on disk is kept.
    for (const WorkspaceFileItem &file : store().files()) {
        // The slash is part of the prefix, so that deleting "lib" does not also give up the texts
        // of "library/a.dart".
        if (file.path() == path || (isFolder && file.path().startsWith(path + u'/')))
            supersede(file.contentUtf8());
    }
    // Memory and disk may disagree about this path, for example when a tool put a folder where
    // memory shows a file. So the disk is looked at separately, and before the delete, while its
    // texts can still be read.
    const QFileInfo there(root + u'/' + path);
    // isFile() and isDir() follow links, hence the separate link test: a text behind a link is not
    // one that stands at this path.
    if (there.isFile() && !there.isSymLink()) {
        m_keptOnDisk.insert(textAt(path));
    } else if (there.isDir() && !there.isSymLink()) {
        // Hidden entries are included because a folder's delete takes them along, though memory
        // may not show them.
        walkWorkingCopy(
            there.filePath(),
            [&](const WalkEntry &entry) {
                if (entry.info.isFile() && !entry.info.isSymLink())
                    m_keptOnDisk.insert(textAt(path + u'/' + entry.relativePath));
                return WalkStep::Continue;
            },
            HiddenEntries::Include);
    }
    awaitTask(store().deletePath(path, isFolder));
    return std::nullopt;
}

// Types or receives a text while every write below the project fails with ENOSPC, then checks that
// memory kept it, that it counts as unsaved and that the status names the cause.
std::optional<std::string> DiskWorld::writeOnFullDisk(quint32 pick)
{
    enum class Then { Nothing, Save, PreRunWrite, AgentsFile, Count };
    // The pick is read in parts: % 4 is what follows the edit, / 4 % 2 whether an agent's file is
    // a new one, / 8 the held file. A pick of 7 gives 3, an agent's file, and 7 / 4 = 1, so the
    // new path "lib/from_agents_7.dart".
    const auto then = Then(pick % quint32(Then::Count));
    const QList<WorkspaceFileItem> held = heldFiles();
    // No agent's file is taken for a project the service no longer has (forgetProject checks it).
    if (held.isEmpty() || (then == Then::AgentsFile && store().onlyOnDisk()))
        return std::nullopt;
    const QString path = then == Then::AgentsFile && pick / 4 % 2 == 1
                             ? u"lib/from_agents_%1.dart"_s.arg(pick)
                             : held.at(qsizetype(pick / 8 % held.size())).path();
    const QByteArray typed = newText("typed on a full disk");
    // Shared with the probe, which runs on whichever thread writes, and read here after the fault
    // is lifted.
    const auto refused = std::make_shared<ProbeRecord>();
    {
        const QString below = root + u'/';
        // The probe answers an errno for the write, or 0 to let it through. The fault lasts until
        // the end of this block, after which the disk has room again.
        const ScopedWriteFault full([refused, below](const QString &file) {
            if (!file.startsWith(below))
                return 0;
            refused->add(file.mid(below.size()));
            return ENOSPC;
        });
        // A new agent's file is not in memory yet, so it has no earlier text to give up.
        const qsizetype index = indexOfPath(store().files(), path);
        if (index >= 0)
            supersede(store().files().at(index).contentUtf8());
        m_outsideTexts.insert(typed);
        if (then == Then::AgentsFile)
            store().applyRemoteFile(path, QString::fromUtf8(typed), false);
        else
            store().updateFile(path, QString::fromUtf8(typed));
        settle();
        if (then == Then::Save)
            awaitTask(store().save());
        else if (then == Then::PreRunWrite)
            awaitTask(store().ensureLocalReady());
        // The queued disk jobs must end while the fault still stands. One that ran after the block
        // would find room and write the text, and the step would test nothing.
        settle();
    }
    // No write of this path was refused, so there is nothing to hold the app to.
    if (!refused->paths().contains(path))
        return std::nullopt;
    const qsizetype index = indexOfPath(store().files(), path);
    if (index < 0 || store().files().at(index).contentUtf8() != typed)
        return "memory lost the text the full disk refused at " + path.toStdString();
    // The path typed at is not the only one that can be refused: any other project file the full
    // disk turned away must still be in memory too. Paths under ".qel/" are passed over, as they
    // are not looked for among memory's files.
    for (const QString &file : refused->paths()) {
        if (!file.startsWith(u".qel/"_s) && indexOfPath(store().files(), file) < 0)
            return "memory lost " + file.toStdString() + ", which the full disk refused";
    }
    if (!store().isDirty())
        return "a text the full disk refused is not unsaved";
    // This is the system's message for ENOSPC, the error the probe answered.
    if (!store().status().contains(u"No space left on device"_s))
        return "the status does not say that the disk is full";
    return std::nullopt;
}

// An odd pick is a revert, an even one a pull. For a pull the service's files are changed here
// already, so the caller can put its fault in place between this choice and writeList().
std::optional<DiskWorld::ListWrite> DiskWorld::chooseListWrite(quint32 pick, quint32 snapshotPick)
{
    const bool revert = pick % 2 == 1;
    const QList<ProjectSnapshotMeta> snapshots = history().snapshots();
    if (store().onlyOnDisk() || (revert && snapshots.isEmpty()))
        return std::nullopt;
    if (revert)
        return ListWrite{snapshots.at(qsizetype(snapshotPick % snapshots.size()))};
    changeAtService(pick / 2);
    return ListWrite{};
}

void DiskWorld::writeList(const ListWrite &list)
{
    if (list.revertTo)
        revertThroughQuestion(*list.revertTo);
    else
        awaitTask(store().pullKeepingEditsAfter(store().editMark()));
}

// Makes a pull or a revert that the disk stops after zero, one or two files, and gathers in
// unwritten the texts that memory holds and the disk does not. An empty unwritten means that the
// stop left no such text.
std::optional<std::string> DiskWorld::writeListOnFullDisk(quint32 pick, QHash<QString, QByteArray> *unwritten)
{
    // The pick is read in parts: % 2 is the kind, / 4 % 3 how many files are taken, / 12 the
    // snapshot. A pick of 29 is a revert that gets one file written, to the snapshot at index 2
    // when there are at least three.
    const std::optional<ListWrite> list = chooseListWrite(pick, pick / 12);
    if (!list)
        return std::nullopt;
    // The disk takes this many files of the list, then is full; its backup folders keep room.
    const auto allowed = qsizetype(pick / 4 % 3);
    const auto refused = std::make_shared<ProbeRecord>();
    {
        const QString below = root + u'/';
        const auto taken = std::make_shared<QSet<QString>>();
        const ScopedWriteFault full([refused, taken, below, allowed](const QString &file) {
            if (!file.startsWith(below) || file.startsWith(below + u".qel/"_s))
                return 0;
            // A file once taken can be written again without using up the allowance. With one
            // allowed, "a" may be written twice, while the first write of "b" is refused.
            if (taken->contains(file) || taken->size() < allowed) {
                taken->insert(file);
                return 0;
            }
            refused->add(file.mid(below.size()));
            return ENOSPC;
        });
        writeList(*list);
        settle();
    }
    QSet<QString> refusedHeld;
    for (const QString &path : refused->paths()) {
        const qsizetype index = indexOfPath(store().files(), path);
        // Not every refusal leaves a difference. A path that memory no longer has, an item that is
        // not held, or a file whose disk text already equals memory's has nothing left to write.
        if (index < 0 || !store().files().at(index).isHeld() || textAt(path) == store().files().at(index).contentUtf8())
            continue;
        refusedHeld.insert(path);
        if (unwritten)
            unwritten->insert(path, store().files().at(index).contentUtf8());
    }
    if (refusedHeld.isEmpty())
        return std::nullopt;
    if (!store().isDirty())
        return "a list write the full disk stopped part-way leaves nothing unsaved";
    if (!store().status().contains(u"No space left on device"_s))
        return "the status does not say that the disk is full";
    return std::nullopt;
}

// Follows a stopped list write across a restart: the opened window must hold the newer texts that
// the disk refused, not the older ones still on disk, and a save must send those to the service.
std::optional<std::string> DiskWorld::reopenAfterListWrite(quint32 pick)
{
    QHash<QString, QByteArray> unwritten;
    if (auto broken = writeListOnFullDisk(pick, &unwritten))
        return broken;
    if (unwritten.isEmpty())
        return std::nullopt;
    // Closed on the full disk's texts; opened again once there is room.
    settle();
    workspace.reset();
    // The new workspace has yet to learn whether the service has the project, so the mark kept for
    // the old one no longer applies.
    m_knownMissingFrom.reset();
    openWorkspace();
    // Advanced by hand, because erase() answers the next entry and a further step would skip one.
    for (auto it = unwritten.begin(); it != unwritten.end();) {
        const qsizetype index = indexOfPath(store().files(), it.key());
        const QByteArray taken = index < 0 ? QByteArray() : store().files().at(index).contentUtf8();
        // A tool's text the app had not seen yet is newer than memory's, which every step's check
        // then finds kept elsewhere.
        if (index >= 0 && taken != it.value() && m_outsideTexts.contains(taken) && textAt(it.key()) == taken) {
            it = unwritten.erase(it);
            continue;
        }
        if (index < 0 || taken != it.value())
            return "after a reopen, memory took the older text the stopped write left on disk at "
                   + it.key().toStdString();
        ++it;
    }
    awaitTask(store().save());
    settle();
    // A save that left something unsaved makes no promise about the service's texts, so they are
    // compared only after a complete one.
    if (store().isDirty())
        return std::nullopt;
    const QList<standin::StoredFile> &service = standIn().state().workspace(u"p1"_s).files;
    for (const standin::StoredFile &file : service) {
        if (unwritten.contains(file.path) && file.content.toUtf8() != unwritten.value(file.path))
            return "a save after the reopen sent an older text of " + file.path.toStdString();
    }
    return std::nullopt;
}

std::optional<QCoro::Task<>> DiskWorld::beginRevert(quint32 pick)
{
    const QList<ProjectSnapshotMeta> snapshots = history().snapshots();
    if (snapshots.isEmpty())
        return std::nullopt;
    // The steps are those of a user: History shown, the question asked, then answered yes. The
    // revert is begun but not awaited, so that the caller can act while it is under way.
    state().sheets().setShown(WorkspaceSheet::History, true);
    orchestrator().askRevert(snapshots.at(qsizetype(pick % snapshots.size())));
    return orchestrator().confirmRevert();
}

std::optional<QCoro::Task<>> DiskWorld::beginCloudRepair(quint32 pick)
{
    // The service repairs one file; what it held of it before is the user's choice to replace.
    const QList<WorkspaceFileItem> held = heldFiles();
    if (held.isEmpty())
        return std::nullopt;
    const WorkspaceFileItem &file = held.at(qsizetype(pick % held.size()));
    // Memory and disk may hold different texts of the file, so both are given up before the repair
    // replaces them.
    supersede(file.contentUtf8());
    supersede(textAt(file.path()));
    const QByteArray repaired = newText("repaired by the service");
    m_outsideTexts.insert(repaired);
    standIn().state().workspace(u"p1"_s).repair.files = {{file.path(), QString::fromUtf8(repaired)}};
    flutterCalls({});
    return orchestrator().runUniversalRepairFromChat(u"flutter"_s);
}

// Picks the kind with % 3 and passes pick / 3 on: 4 gives 1, a revert, to the snapshot at index 1
// when there are two or more. A revert or repair that cannot be made becomes a pull, so the caller
// always gets a request to wait for.
QCoro::Task<> DiskWorld::requestAfterUpload(quint32 pick)
{
    enum class Next { Pull, Revert, CloudRepair, Count };
    std::optional<QCoro::Task<>> next;
    switch (Next(pick % quint32(Next::Count))) {
    case Next::Revert:
        next = beginRevert(pick / 3);
        break;
    case Next::CloudRepair:
        next = beginCloudRepair(pick / 3);
        break;
    case Next::Pull:
    case Next::Count:
        break;
    }
    return next ? std::move(*next) : store().pullKeepingEditsAfter(store().editMark());
}

// Holds a backup at the service, changes the disk, begins another request and only then lets the
// backup through. The later request must wait in the queue or end by itself, and the queue must be
// empty at the end.
std::optional<std::string> DiskWorld::takeUploadLate(quint32 pick)
{
    // Nothing goes out for a project the service no longer has.
    if (store().onlyOnDisk())
        return std::nullopt;
    const std::shared_ptr<ServiceFilesQueue> queue = store().serviceQueue();
    // Set before anything is sent, so that the upload started below is the one held.
    holdNext(kUpload, ScriptedReply::route());
    std::optional<QCoro::Task<bool>> backup;
    const QList<WorkspaceFileItem> held = heldFiles();
    if (pick % 2 == 0 && !held.isEmpty()) {
        // The autosave of a line typed in the editor.
        const WorkspaceFileItem &file = held.at(qsizetype(pick / 2 % held.size()));
        supersede(file.contentUtf8());
        const QByteArray typed = newText("typed before a slow upload");
        m_outsideTexts.insert(typed);
        // With no delay the typed line's autosave leaves at once. The hour set again below keeps
        // autosaves from starting by themselves in later steps.
        store().setAutosaveDelay(0ms);
        store().updateFile(file.path(), QString::fromUtf8(typed));
    } else {
        backup = store().backupToCloud();
    }
    // A backup can also end without sending anything, so its end stops the wait as well.
    const bool sent = waitUntil([&] { return standIn().heldCount() > 0 || (backup && backup->isReady()); });
    store().setAutosaveDelay(1h);
    if (standIn().heldCount() == 0) {
        // The hold is still waiting for an upload. Left in place, it would catch one from a later
        // step.
        standIn().clearScripts();
        if (backup)
            awaitTask(std::move(*backup));
        // A window that learned meanwhile that the service lost the project rightly sends nothing.
        return sent || store().onlyOnDisk() ? std::nullopt : std::optional<std::string>("the autosave sent nothing");
    }

    // A tool changes the disk after the upload left, then the next request for the files comes.
    changeOnDisk({DiskStep::Kind::Append, pick / 2});
    QCoro::Task<> next = requestAfterUpload(pick / 2);
    // Looked at before the release, since once the backup is through the request may leave the
    // queue before it is seen there.
    const bool waits = waitUntil([&] { return queue->waitingCount() > 0 || next.isReady(); }, kRepairBound);
    standIn().releaseHeld();
    awaitTask(std::move(next), kRepairBound);
    if (backup)
        awaitTask(std::move(*backup));
    const bool ended =
        waitUntil([&] { return !queue->isBusy() && queue->waitingCount() == 0 && settled(); }, kRepairBound);
    standIn().state().workspace(u"p1"_s).repair = {};
    // Said only now: an answer given before the release would leave the upload held and the two
    // requests unfinished.
    if (!waits)
        return "the request after the upload neither waited for it nor ended";
    if (!ended)
        return "the requests for the files did not end";
    return std::nullopt;
}

// Puts another program's save between the app's last look at a file and its rename. That program's
// text must survive, and the status or the notice must name the file.
std::optional<std::string> DiskWorld::writeAtRename(quint32 pick)
{
    // The pick is read in parts: % 5 is the way of saving, / 5 the held file, and whether that is
    // odd decides if a save follows. A pick of 12 gives 2, a new file "lib/late_12.dart", with no
    // save after it.
    const auto how = LateSave(pick % quint32(LateSave::Count));
    const QStringList onDisk = readableProjectFiles();
    const QList<WorkspaceFileItem> held = heldFiles();
    // Two files are needed because a link must lead to a file other than the one it replaces.
    if (onDisk.size() < 2 || held.isEmpty())
        return std::nullopt;
    // No agent's file is taken for a project the service no longer has (forgetProject checks it).
    if (how == LateSave::WhereNothingWas && store().onlyOnDisk())
        return std::nullopt;
    QString path;
    if (how == LateSave::WhereNothingWas) {
        path = u"lib/late_%1.dart"_s.arg(pick);
        if (existsAt(root, path) || indexOfPath(store().files(), path) >= 0)
            return std::nullopt;
    } else {
        path = held.at(qsizetype(pick / 5 % held.size())).path();
        // A file that memory holds may be gone from disk or unreadable there, and then there is
        // nothing for the other program to save over.
        if (!onDisk.contains(path))
            return std::nullopt;
    }
    const QString linkTarget = root + u'/' + onDisk.at(onDisk.at(0) == path ? 1 : 0);
    const QByteArray theirs = newText("saved by another program at the rename");
    const QByteArray before = how == LateSave::WhereNothingWas ? QByteArray() : textAt(path);
    const auto saved = std::make_shared<ProbeRecord>();
    WorkingCopyTesting::setAfterLastLook(
        [how, path, file = QString(root + u'/' + path), theirs, linkTarget, saved](const QString &written) {
            // Only the first write of this path is met. A later write would otherwise be met
            // again, and an append would add its text twice.
            if (written == path && saved->claim())
                saved->add(path, saveLate(how, file, theirs, linkTarget));
        });

    const QByteArray mine = newText("written at the rename");
    const qsizetype index = indexOfPath(store().files(), path);
    if (index >= 0)
        supersede(store().files().at(index).contentUtf8());
    m_outsideTexts.insert(mine);
    if (how == LateSave::WhereNothingWas)
        store().applyRemoteFile(path, QString::fromUtf8(mine), false);
    else
        store().updateFile(path, QString::fromUtf8(mine));
    settle();
    if (pick / 5 % 2 == 1)
        awaitTask(store().save());
    settle();
    // Cleared after the disk jobs have ended and before the record is read, so no write of a later
    // step runs it.
    WorkingCopyTesting::setAfterLastLook({});

    if (saved->paths().isEmpty())
        return std::nullopt;
    // The other program replaced what stood there: its choice.
    supersede(before);
    // Noted only now, because an append's text is known only once it is made: it includes whatever
    // stood in the file then.
    for (const QByteArray &text : saved->texts()) {
        m_outsideTexts.insert(text);
        m_keptOnDisk.insert(text);
    }
    const QString said = store().status() + u'\n' + store().notice().lines().join(u'\n');
    if (!said.contains(path))
        return "what another program saved at the rename of " + path.toStdString() + " is not named";
    return std::nullopt;
}

// Calls the repair's own replace on a file, without the workspace's store. An unchanged file's
// earlier text must be kept; a file changed at the last look must not be replaced at all.
std::optional<std::string> DiskWorld::healOverFile(quint32 pick)
{
    const QStringList readable = readableProjectFiles();
    if (readable.isEmpty())
        return std::nullopt;
    const QString path = readable.at(qsizetype(pick / 2 % readable.size()));
    const ProjectFolder folder(root);
    const std::optional<QString> read = folder.readText(path);
    if (!read)
        return std::nullopt;
    const bool changedAtLastLook = pick % 2 == 1;
    // The whole text the file will have after the append. With "abc" read and "X" appended this is
    // "abcX", and the probe below writes only the part past what was read.
    const QByteArray changed = read->toUtf8() + newText("appended at the heal's last look");
    if (changedAtLastLook) {
        const auto once = std::make_shared<ProbeRecord>();
        const QByteArray added = changed.mid(read->toUtf8().size());
        WorkingCopyTesting::setBeforeReplace(
            [path, file = QString(root + u'/' + path), added, once](const QString &replaced) {
                if (replaced != path || !once->claim())
                    return;
                QFile out(file);
                if (out.open(QIODevice::Append))
                    out.write(added);
            });
    }
    // The text read is handed over as the one expected on disk. The healed text is not noted as an
    // outside text, so nothing demands that it last.
    const auto healed = folder.replace(path, read, newText("healed by a repair"), ProjectFolder::EarlierText::Kept);
    WorkingCopyTesting::setBeforeReplace({});
    if (changedAtLastLook && healed)
        return "a heal replaced " + path.toStdString() + ", which changed after it was read";
    if (changedAtLastLook) {
        // The text as read is no longer whole anywhere once the append lands; the longer text that
        // contains it takes its place among those to be found.
        supersede(read->toUtf8());
        m_outsideTexts.insert(changed);
        m_keptOnDisk.insert(changed);
    } else {
        m_keptOnDisk.insert(read->toUtf8());
    }
    return std::nullopt;
}

// Has the service lose the project, waits until the workspace knows, then brings the service's
// text in one of four ways. Neither the disk nor memory may change by it.
std::optional<std::string> DiskWorld::forgetProject(quint32 pick)
{
    enum class Brings { AgentsFile, GenerationsEnd, Pull, ReplyOnItsWay, Count };
    const auto brings = Brings(pick % quint32(Brings::Count));
    const QList<WorkspaceFileItem> held = heldFiles();
    const QString path = held.isEmpty() ? u"lib/main.dart"_s : held.at(qsizetype(pick / 4 % held.size())).path();
    // Not noted among the outside texts, since it must arrive nowhere. The reply carries it once
    // for a file memory may hold and once for a new path.
    const QString theirs = QString::fromUtf8(newText("the service's text of a project it lost"));
    const QJsonArray reply{QJsonObject{{u"path"_s, path}, {u"content"_s, theirs}},
                           QJsonObject{{u"path"_s, u"lib/from_a_lost_project.dart"_s}, {u"content"_s, theirs}}};

    // A pull whose download the service answers only after it lost the project.
    std::optional<QCoro::Task<>> onItsWay;
    if (brings == Brings::ReplyOnItsWay && !store().onlyOnDisk()) {
        holdNext(kDownload, ScriptedReply::json(200, {{u"files"_s, reply}}));
        onItsWay = store().pullKeepingEditsAfter(store().editMark());
        waitUntil([&] { return standIn().heldCount() > 0 || onItsWay->isReady(); });
        if (standIn().heldCount() == 0)
            standIn().clearScripts();
    }
    // An earlier step may have lost the project already. The snapshots have to be read before it
    // is forgotten, as their texts go with it.
    if (standIn().state().ownsProject(demo, u"p1"_s)) {
        // What only its snapshots held goes with the project: the service's loss, not the app's.
        for (const standin::Snapshot &snapshot : standIn().state().workspace(u"p1"_s).snapshots) {
            for (const standin::StoredFile &file : snapshot.files)
                m_lostWithTheService.insert(file.content.toUtf8());
        }
        standIn().state().forgetProject(u"p1"_s);
    }
    // The workspace learns it from a backup the service refuses, or from the presence check.
    if (!workspace->presence().isMissing()) {
        if (onItsWay || held.isEmpty()) {
            awaitTask(workspace->presence().check());
        } else {
            const QByteArray typed = newText("typed as the service lost the project");
            supersede(held.at(qsizetype(pick / 4 % held.size())).contentUtf8());
            m_outsideTexts.insert(typed);
            store().updateFile(path, QString::fromUtf8(typed));
            awaitTask(store().save());
        }
    }
    if (!waitUntil([this] { return workspace->presence().isMissing() && store().onlyOnDisk(); }))
        return "the workspace did not learn that the service no longer has the project";
    settle();
    // Marked once, at the first time the workspace knew; a later mark would let requests made in
    // between go unnoticed.
    if (!m_knownMissingFrom)
        noteKnownMissing();
    // Memory takes in what tools changed on disk before both are recorded. Otherwise such a
    // change, read in later, would look like the service's text arriving.
    awaitTask(store().readBackDisk());
    settle();

    const Texts diskBefore = onDisk();
    QList<WorkspaceFileItem> memoryBefore = store().files();
    switch (brings) {
    case Brings::AgentsFile:
        store().applyRemoteFile(path, theirs);
        break;
    case Brings::GenerationsEnd:
        awaitTask(store().mergeAndSave(reply));
        break;
    case Brings::ReplyOnItsWay:
        // No pull is on its way if the window already knew the project was lost when the step
        // began; an ordinary pull is then made instead.
        if (onItsWay) {
            standIn().releaseHeld();
            awaitTask(std::move(*onItsWay));
            break;
        }
        [[fallthrough]];
    case Brings::Pull:
    case Brings::Count:
        awaitTask(store().pullKeepingEditsAfter(store().editMark()));
        break;
    }
    settle();
    // Everything on disk is compared, not just the two paths of the reply, so any change at all
    // counts.
    if (onDisk() != diskBefore)
        return "the service's text reached the disk of a project the service no longer has";
    if (store().files() != memoryBefore)
        return "the service's text reached memory of a project the service no longer has";
    return std::nullopt;
}

void DiskWorld::reopenOnFullDisk()
{
    settle();
    {
        const QString below = root + u'/';
        // Here the app's own folder under the project is refused as well, unlike in the stopped
        // list write.
        const ScopedWriteFault full([below](const QString &file) { return file.startsWith(below) ? ENOSPC : 0; });
        workspace.reset();
        m_knownMissingFrom.reset();
        // What the close hands over has met the full disk, and kept what it refused, or not.
        EXPECT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, kRepairBound));
    }
    openWorkspace();
}

// Types a line, closes the window while the service holds its backup, and opens the project again.
// Whatever the new window asks of the service must wait for that backup to end.
std::optional<std::string> DiskWorld::reopenWhileUploadHeld(quint32 pick)
{
    const QList<WorkspaceFileItem> held = heldFiles();
    if (store().onlyOnDisk() || held.isEmpty())
        return std::nullopt;
    const WorkspaceFileItem &file = held.at(qsizetype(pick % held.size()));
    supersede(file.contentUtf8());
    const QByteArray typed = newText("typed before the window closed");
    m_outsideTexts.insert(typed);
    store().updateFile(file.path(), QString::fromUtf8(typed));
    settle();
    // Set only after the typed line's disk work has ended and just before the close, so that the
    // upload held is the closed window's backup.
    holdNext(kUpload, ScriptedReply::route());
    workspace.reset();
    m_knownMissingFrom.reset();
    // Nothing was handed over (memory was not the whole project): nothing is held either.
    if (uploads.pendingCount() == 0 || !waitUntil([this] { return standIn().heldCount() > 0; })) {
        standIn().clearScripts();
        openWorkspace();
        return std::nullopt;
    }
    // Started but not awaited to its end: the opening may itself wait for the held backup, which
    // is released only further down.
    startOpening();
    store().setAutosaveDelay(1h);
    const std::shared_ptr<ServiceFilesQueue> queue = store().serviceQueue();
    // Either the window is open and polling, or its opening already waits in the queue. The two
    // need different handling below.
    if (!waitUntil([&] { return orchestrator().isPolling() || queue->waitingCount() > 0; }, kRepairBound))
        return "the reopened window neither opened nor waited for the closed window's backup";
    bool waits = true;
    if (orchestrator().isPolling()) {
        QCoro::Task<> pulling = store().pullKeepingEditsAfter(store().editMark());
        // As with a late upload, the wait must be seen before the release. In the other branch the
        // request was already seen waiting, so waits stays true.
        waits = waitUntil([&] { return queue->waitingCount() > 0 || pulling.isReady(); }, kRepairBound);
        standIn().releaseHeld();
        awaitTask(std::move(pulling), kRepairBound);
    } else {
        // The opening itself asked the service (for what a stopped list write left old): it waits.
        standIn().releaseHeld();
        if (!waitUntil([this] { return orchestrator().isPolling(); }, kRepairBound))
            return "the reopened window did not open once the closed window's backup ended";
    }
    settle();
    const bool ended = waitUntil([this] { return uploads.pendingCount() == 0; }, kRepairBound);
    if (!waits)
        return "the reopened window's pull did not wait for the closed window's backup";
    if (!ended)
        return "the closed window's backup did not end";
    return std::nullopt;
}

} // namespace qel::test
