// The actions of the framework picker and the history sheet.
#include "workspace/orchestration/WorkspaceOrchestrator.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/FilesStore.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/ServiceFilesQueue.h"
#include "workspace/files/SetAsideFolders.h"
#include "workspace/files/UploadHold.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

void WorkspaceOrchestrator::buildSelectedFrameworks()
{
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    const QList<FrameworkKind> chosen =
        SheetRules::chosenFrameworks(sheets.frameworkPickerTargets(), sheets.pickerSelected());
    sheets.setShown(WorkspaceSheet::FrameworkPicker, false);
    if (chosen.isEmpty())
        return;
    runSelectedFrameworks(chosen);
}

QCoro::Task<> WorkspaceOrchestrator::refreshHistory()
{
    announce(WorkspaceAction::RefreshHistory);
    m_workspace.setAsideFolders().load();
    co_await m_workspace.history().load();
}

QCoro::Task<> WorkspaceOrchestrator::saveSnapshotNow()
{
    announce(WorkspaceAction::SaveSnapshot);
    co_await m_workspace.history().createSnapshot(u"Manual snapshot"_s, m_workspace.files().files());
}

void WorkspaceOrchestrator::askRevert(const ProjectSnapshotMeta &snapshot)
{
    const QList<WorkspaceFileItem> &current = m_workspace.files().files();
    const ProjectHistoryStore &history = m_workspace.history();
    m_workspace.state().sheets().setRevertAsked(
        snapshot, RevertOutlook::of(current, history.keptBeside(snapshot.id), history.snapshotHolding(current)));
}

void WorkspaceOrchestrator::askRestore(const KeptInSnapshot &kept)
{
    const QList<ProjectSnapshotMeta> &listed = m_workspace.history().snapshots();
    const auto found = std::find_if(listed.cbegin(), listed.cend(), [&kept](const ProjectSnapshotMeta &snapshot) {
        return snapshot.id == kept.snapshotId;
    });
    const ProjectSnapshotMeta snapshot =
        found != listed.cend() ? *found
                               : ProjectSnapshotMeta{kept.snapshotId, kept.label, QString(), kept.paths.size()};
    m_workspace.state().sheets().setShown(WorkspaceSheet::History, true);
    // A snapshot the service did not name can be found in the History list only.
    if (!snapshot.id.isEmpty())
        askRevert(snapshot);
}

void WorkspaceOrchestrator::cancelRevert()
{
    m_workspace.state().sheets().setRevertAsked(std::nullopt);
}

QCoro::Task<> WorkspaceOrchestrator::confirmRevert()
{
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    const std::optional<ProjectSnapshotMeta> asked = sheets.revertAsked();
    if (!asked)
        co_return;
    sheets.setRevertAsked(std::nullopt);
    co_await revertToSnapshot(asked->id, asked->label);
}

QCoro::Task<> WorkspaceOrchestrator::revertToSnapshot(QString snapshotId, QString label)
{
    announce(WorkspaceAction::RevertSnapshot);
    const RequestGuard guard(this);
    FilesStore &files = m_workspace.files();
    ProjectHistoryStore &history = m_workspace.history();
    // The service's copy is what a revert brings: nothing of a project it no longer has.
    if (const QString readOnly = m_workspace.presence().readOnlyReason(); !readOnly.isEmpty()) {
        history.refuseRevert(readOnly);
        co_return;
    }
    // The Revert buttons wait from the first step on: the save and the snapshot lead to it.
    const ProjectHistoryStore::BusyScope busy(&history);
    // An edit the autosave has not sent yet goes now: sent after the revert, it would overwrite
    // the restored files on the service and come back with the pull.
    if (files.isDirty()) {
        co_await files.save();
        if (!guard.ownerAlive())
            co_return;
    }
    // From here until the revert's files are written nothing goes out: a change a tool makes on
    // disk meanwhile stays one the service lacks, which the revert keeps aside.
    const UploadHold hold(files);
    const QList<WorkspaceFileItem> current = files.files();
    // What a snapshot cannot hold (past its cap, or too large) is copied aside first: nothing is
    // reverted that is not kept somewhere.
    SetAsideFiles copies;
    if (const QList<WorkspaceFileItem> outside = ProjectHistoryStore::outsideSnapshot(current); !outside.isEmpty()) {
        const WorkingCopyResult<SetAsideFiles> copied = co_await files.keepCopies(outside);
        if (!guard.ownerAlive())
            co_return;
        if (!copied) {
            history.refuseRevert(u"the files a snapshot cannot hold could not be copied to .qel/backup ("_s
                                 + copied.error().message + u')');
            co_return;
        }
        copies = *copied;
    }
    // Named by its time as the list shows it, when the list still does.
    const QList<ProjectSnapshotMeta> &listed = history.snapshots();
    const auto shown = std::find_if(listed.cbegin(), listed.cend(),
                                    [&snapshotId](const ProjectSnapshotMeta &entry) { return entry.id == snapshotId; });
    ProjectSnapshotMeta target = shown == listed.cend() ? ProjectSnapshotMeta{snapshotId, label, QString(), 0} : *shown;
    const bool kept = co_await history.keepBeforeRevert(std::move(target), current, copies);
    if (!kept || !guard.ownerAlive())
        co_return;
    // The revert changes the service's copy: not while a backup of it is still on its way, or one
    // given up on may still be taken, which the service could take after the revert.
    std::optional<ServiceFilesQueue::Turn> turn = co_await ServiceFilesQueue::takeSettled(files.serviceQueue());
    if (!guard.ownerAlive())
        co_return;
    if (!turn) {
        files.setStatus(u"Not reverted: "_s + ServiceFilesQueue::notTakenError().errorDescription());
        co_return;
    }
    // Recorded before the service's copy changes: a revert the disk does not take whole is
    // finished after a restart, never undone by the older texts it left on disk.
    const Expected<Done, QString> noted = co_await files.noteRevert();
    if (!guard.ownerAlive())
        co_return;
    if (!noted) {
        history.refuseRevert(u"the record that lets a revert the disk does not take whole be finished later could "
                             u"not be written: "_s
                             + noted.error());
        co_return;
    }
    // What the snapshot could not hold when it was taken here comes back with it.
    const std::optional<SetAsideFiles> comingBack = history.keptBeside(snapshotId);
    const bool reverted = co_await history.revert(snapshotId, &*turn);
    turn.reset();
    if (!guard.ownerAlive())
        co_return;
    if (!reverted) {
        files.dropRevertNote();
        co_return;
    }
    // What the notice offers to restore from this snapshot is what the project now holds.
    files.notice().dropKeptInSnapshot(snapshotId);
    const quint64 editsBefore = files.editMark();
    const SetAsideFiles aside = co_await files.restoreFromCloud();
    if (!guard.ownerAlive())
        co_return;
    // Memory is the snapshot's files, unless the list did not come or an edit came meanwhile.
    if (files.isComplete() && files.editMark() == editsBefore)
        history.noteSnapshotHolds(snapshotId, files.files());
    QStringList back;
    if (comingBack) {
        back = co_await files.bringBack(*comingBack);
        if (!guard.ownerAlive())
            co_return;
    }
    m_workspace.setAsideFolders().load();
    syncEditorFromSelection();
    QStringList notBack = comingBack ? comingBack->copied : QStringList();
    notBack.removeIf([&back](const QString &path) { return back.contains(path); });
    // Files the disk did not take stay unsaved: the revert is the service's alone until a save.
    QString said;
    if (files.isDirty() && files.editMark() == editsBefore)
        said = u"Reverted project to “"_s + label + u"” in the cloud only. "_s + files.status();
    else if (notBack.isEmpty())
        said = u"Reverted project to “"_s + label + u"” (local + cloud)."_s;
    else
        said = u"Reverted project to “"_s + label + u"”, but not every file came back."_s;
    if (!notBack.isEmpty())
        said += u" %1 of the %2 file(s) the snapshot could not hold did not come back from %3: %4"_s.arg(notBack.size())
                    .arg(comingBack->copied.size())
                    .arg(comingBack->backupFolder, namedPaths(notBack));
    say(said);
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    // What was copied, left the working copy or came back is named in the sheet, which stays open
    // to say so.
    QStringList notes{SheetRules::revertNote(copies), SheetRules::revertNote(aside),
                      comingBack ? SheetRules::broughtBackNote(*comingBack, back) : QString()};
    notes.removeAll(QString());
    if (notes.isEmpty() || !sheets.isShown(WorkspaceSheet::History))
        sheets.setShown(WorkspaceSheet::History, false);
    else
        sheets.setHistoryNote(notes.join(u'\n'));
}

} // namespace qel
