/*
 * Gathers what the app set aside, kept in a snapshot or left out, and turns it into lines of text
 * for the user. The whole state is one record value, m_said; the methods that add, take, drop or
 * dismiss edit it and then call noteChanged(), which writes the record file first and emits
 * changed() afterwards. A refused write does not hold the signal back: it sets m_recordBehind, and
 * catchUpRecord() tries again later. What the user dismissed moves to lists of its own in the
 * record, and later reports are checked against them before they are shown.
 */
#include "workspace/files/FilesNotice.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

QString capitalized(QString text)
{
    // Indexing the first character of an empty string is not allowed, so an empty text passes
    // through as it is.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// Keeps the order of what is there and puts new paths at the end, so merging the same report twice
// changes nothing.
void appendMissing(QStringList &to, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!to.contains(path))
            to.append(path);
    }
}

// Takes what the newer entry names again, kind by kind, out of an older one: a path is said once
// for each kind of set-aside, where it was set aside last.
void foldInto(SetAsideFiles &older, const SetAsideFiles &newer)
{
    const auto without = [](QStringList &paths, const QStringList &named) {
        paths.removeIf([&named](const QString &path) { return named.contains(path); });
    };
    without(older.moved, newer.moved);
    without(older.replaced, newer.replaced);
    without(older.stayed, newer.stayed);
    without(older.copied, newer.copied);
    without(older.deleted, newer.deleted);
    // Must come after deleted was trimmed, as the unseen ones are kept as a part of it: with
    // deleted a.ts and b.ts, unseen a.ts, and a newer entry deleting a.ts, the older one is left
    // with deleted b.ts and nothing unseen.
    older.deletedUnseen.removeIf([&older](const QString &path) { return !older.deleted.contains(path); });
    // Matched by path alone: a file that was not written for another reason this time still leaves
    // the older entry.
    older.notWritten.removeIf([&newer](const NotWritten &file) {
        return std::any_of(newer.notWritten.cbegin(), newer.notWritten.cend(),
                           [&file](const NotWritten &named) { return named.path == file.path; });
    });
}

// "Kept where they are, as they could not be moved to .qel/backup: a.ts": nothing of them was lost.
QString keptInPlaceText(const QStringList &stayed)
{
    return u"Kept where they are, as they could not be moved to .qel/backup: "_s + stayed.join(u", "_s);
}

} // namespace

FilesNotice::FilesNotice(QObject *parent) : QObject(parent) {}

// The record is read through the member, as the parameter has been moved from by then;
// m_recordPath has to stay declared before m_said for this.
FilesNotice::FilesNotice(QString recordPath, QObject *parent)
    : QObject(parent), m_recordPath(std::move(recordPath)),
      m_said(m_recordPath.isEmpty() ? FilesNoticeRecord() : FilesNoticeRecord::read(m_recordPath))
{
}

void FilesNotice::noteChanged()
{
    // With no record path nothing is written and m_recordBehind stays false, so catchUpRecord()
    // has nothing to do either.
    if (!m_recordPath.isEmpty())
        m_recordBehind = !m_said.write(m_recordPath);
    Q_EMIT changed();
}

void FilesNotice::catchUpRecord()
{
    // No signal here: what the notice says is the same, just the file lagged behind.
    if (m_recordBehind)
        m_recordBehind = !m_said.write(m_recordPath);
}

QStringList FilesNotice::lines() const
{
    QStringList lines;
    // Entries are stored oldest first and read backwards here, so the newest set-aside heads the
    // text.
    for (auto it = m_said.setAside.crbegin(); it != m_said.setAside.crend(); ++it) {
        const SetAsideFiles &aside = *it;
        // What was deleted, what was moved, what was kept before a write, what was kept instead of
        // one and what was copied, each on a line of its own.
        const SetAsideFiles deleted{
            .backupFolder = aside.backupFolder, .deleted = aside.deleted, .deletedUnseen = aside.deletedUnseen};
        // lackedBy describes the moved files, so it goes with this part alone.
        const SetAsideFiles moved{.backupFolder = aside.backupFolder, .moved = aside.moved, .lackedBy = aside.lackedBy};
        const SetAsideFiles replaced{.backupFolder = aside.backupFolder, .replaced = aside.replaced};
        const SetAsideFiles notWritten{.backupFolder = aside.backupFolder, .notWritten = aside.notWritten};
        const SetAsideFiles copied{.backupFolder = aside.backupFolder, .copied = aside.copied};
        // A part whose list is empty is expected to yield an empty note and so gives no line.
        for (const SetAsideFiles &part : {deleted, moved, replaced, notWritten, copied}) {
            if (const QString note = setAsideNote(part); !note.isEmpty())
                lines.append(capitalized(note));
        }
        if (!aside.stayed.isEmpty())
            lines.append(keptInPlaceText(aside.stayed));
    }
    // The disk holds an older text of these files.
    for (const KeptInSnapshot &kept : m_said.keptInSnapshots) {
        if (kept.paths.isEmpty())
            lines.append(u"Kept in the History snapshot “%1”: what the disk refused as a window of this project "
                         u"closed; the disk holds an older text — Restore brings the kept one back"_s.arg(kept.label));
        else
            lines.append(u"Kept in the History snapshot “%1”: %2 — Restore brings them back"_s.arg(
                kept.label, namedPaths(kept.paths)));
    }
    if (!m_said.leftAsIs.isEmpty())
        lines.append(capitalized(leftAsIsNote(m_said.leftAsIs)));
    if (!m_said.leftOut.isEmpty())
        lines.append(capitalized(leftOutNote(m_said.leftOut)) + u" — not in the cloud backup"_s);
    return lines;
}

void FilesNotice::addSetAside(const SetAsideFiles &aside)
{
    SetAsideFiles kept = aside;
    kept.leftAsIs.clear();
    // Back in place: nothing lies aside to be seen.
    kept.writtenBack.clear();
    // Files left as they are have a list and a dismissal of their own, so they leave the entry
    // before it is stored. This call may already emit changed() by itself.
    addLeftAsIs(aside.leftAsIs);
    if (kept.isEmpty())
        return;
    QList<SetAsideFiles> &listed = m_said.setAside;
    // One backup folder has one entry: a second report for the same folder is merged into the
    // first.
    const auto same = std::find_if(listed.begin(), listed.end(), [&kept](const SetAsideFiles &entry) {
        return entry.backupFolder == kept.backupFolder;
    });
    if (same != listed.end()) {
        // Copied out before the erase, which ends the iterator. The merged entry is appended again
        // below, so a folder that receives more files becomes the newest.
        SetAsideFiles merged = *same;
        listed.erase(same);
        appendMissing(merged.moved, kept.moved);
        appendMissing(merged.replaced, kept.replaced);
        appendMissing(merged.stayed, kept.stayed);
        appendMissing(merged.copied, kept.copied);
        appendMissing(merged.deleted, kept.deleted);
        appendMissing(merged.deletedUnseen, kept.deletedUnseen);
        for (const NotWritten &file : std::as_const(kept.notWritten)) {
            if (!merged.notWritten.contains(file))
                merged.notWritten.append(file);
        }
        kept = std::move(merged);
    }
    // A busy tool sets one file aside again and again: the notice names it where it went last.
    for (SetAsideFiles &older : listed)
        foldInto(older, kept);
    // An older entry that lost its last path to the newer one goes too: if it had moved just a.ts
    // and a.ts was moved again now, nothing of it is left to say.
    listed.removeIf([](const SetAsideFiles &entry) { return entry.isEmpty(); });
    listed.append(kept);
    noteChanged();
}

void FilesNotice::addKeptInSnapshot(const KeptInSnapshot &kept)
{
    if (m_said.addKept(kept))
        noteChanged();
}

void FilesNotice::dropKeptInSnapshot(const QString &snapshotId)
{
    // An empty id would match every snapshot the service gave no id for and drop them together.
    if (snapshotId.isEmpty())
        return;
    const qsizetype dropped = m_said.keptInSnapshots.removeIf(
        [&snapshotId](const KeptInSnapshot &kept) { return kept.snapshotId == snapshotId; });
    if (dropped == 0)
        return;
    // Remembered as dismissed, so that addKept() refuses the id when the service's list names the
    // snapshot again.
    m_said.dismissedKeptInSnapshots.append(snapshotId);
    noteChanged();
}

void FilesNotice::addLeftAsIs(const QStringList &paths)
{
    const qsizetype before = m_said.leftAsIs.size();
    for (const QString &path : paths) {
        if (!m_said.leftAsIs.contains(path) && !m_said.dismissedLeftAsIs.contains(path))
            m_said.leftAsIs.append(path);
    }
    // The loop can only append, so an equal size means that nothing changed.
    if (m_said.leftAsIs.size() != before)
        noteChanged();
}

void FilesNotice::takeLeftAsIs(const QStringList &paths)
{
    const FilesNoticeRecord before = m_said;
    // A dismissal lasts as long as the file is reported. With a and b dismissed and b and c
    // reported now, a is forgotten, b stays hidden and c is shown.
    m_said.dismissedLeftAsIs.removeIf([&paths](const QString &path) { return !paths.contains(path); });
    QStringList shown = paths;
    shown.removeIf([this](const QString &path) { return m_said.dismissedLeftAsIs.contains(path); });
    m_said.leftAsIs = std::move(shown);
    if (m_said != before)
        noteChanged();
}

void FilesNotice::takeBackupLeftOut(const QList<LeftOutFile> &leftOut)
{
    const FilesNoticeRecord before = m_said;
    // A file sent since may be left out again later: then it is new to the user.
    m_said.dismissedLeftOut.removeIf([&leftOut](const LeftOutFile &file) { return !leftOut.contains(file); });
    // The list is replaced, not added to, so a file missing from this backup's report disappears
    // from the notice.
    QList<LeftOutFile> shown = leftOut;
    shown.removeIf([this](const LeftOutFile &file) { return m_said.dismissedLeftOut.contains(file); });
    m_said.leftOut = std::move(shown);
    if (m_said != before)
        noteChanged();
}

void FilesNotice::dismiss()
{
    if (isEmpty())
        return;
    // Each list is copied to its dismissed one before it is cleared. Set-asides have no such list:
    // they are events, and a new one is to be said again.
    m_said.dismissedLeftOut.append(m_said.leftOut);
    m_said.leftOut.clear();
    m_said.dismissedLeftAsIs.append(m_said.leftAsIs);
    m_said.leftAsIs.clear();
    m_said.setAside.clear();
    for (const KeptInSnapshot &kept : std::as_const(m_said.keptInSnapshots)) {
        // Without an id there is nothing to recognise the snapshot by later, so it is just
        // dropped.
        if (!kept.snapshotId.isEmpty())
            m_said.dismissedKeptInSnapshots.append(kept.snapshotId);
    }
    m_said.keptInSnapshots.clear();
    noteChanged();
}

} // namespace qel
