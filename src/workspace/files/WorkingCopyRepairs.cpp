// What the local repairs change in the working copy: a text replaced only while the disk holds what
// the repair read there, and what they replace or take out kept in a backup folder.
#include "workspace/files/WorkingCopy.h"

#include "common/FileIO.h"
#include "workspace/files/WorkingCopyBackups.h"
#include "workspace/files/WorkingCopyInternals.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qel {

using namespace WorkingCopyParts;

namespace {

WorkingCopyError changedSinceRead(const QString &path)
{
    return {WorkingCopyError::Kind::Failed, u"%1 changed on disk since it was read; it is left as it is"_s.arg(path)};
}

WorkingCopyError failed(const QString &message)
{
    return {WorkingCopyError::Kind::Failed, message};
}

} // namespace

// Writes text over path only while the disk still holds read, or still holds nothing when read is
// empty. The look here makes the plan that judge() makes for ordinary writes, and replace() looks
// again as the file goes in. A mismatch at either look gives the "changed on disk" error, with no
// second attempt.
WorkingCopyResult<SetAsideFiles> WorkingCopy::replaceRead(const QString &path, const std::optional<QByteArray> &read,
                                                          const QByteArray &text, EarlierText earlier) const
{
    auto placed = place(path, Reach::Target);
    if (!placed)
        return Unexpected(std::move(placed).error());
    const Place &at = *placed;
    if (at.isLink || at.throughLink)
        return Unexpected(refused(u"%1 is reached through a link; nothing is written there"_s.arg(at.clean)));
    // Nothing to change: this returns before the disk is looked at, so success here does not show
    // that the file still holds read.
    if (read && *read == text)
        return SetAsideFiles();

    Pending pending{at, WorkspaceFileItem::fromUtf8(at.clean, text), QString(), std::nullopt, std::nullopt};
    const DiskEntry entry = DiskEntry::at(at.absolute);
    if (read) {
        // Anything but a regular file gives an empty DiskBytes, which the next test treats as
        // changed.
        const DiskBytes now =
            entry.kind == DiskEntry::Kind::File ? readBytesUpTo(at.absolute, entry.stat, read->size()) : DiskBytes();
        if (!now.bytes || *now.bytes != *read)
            return Unexpected(changedSinceRead(at.clean));
        // With expectedStat set, replace() compares the file again and swaps. Left unset, as when
        // read is empty, it moves the text in only if nothing stands there.
        pending.expectedStat = entry.stat;
        pending.expectedBytes = *read;
    } else if (at.fileInPath || entry.kind != DiskEntry::Kind::Missing) {
        return Unexpected(changedSinceRead(at.clean));
    }

    SetAsideFiles aside;
    const bool keeping = read && earlier == EarlierText::Kept;
    // The copy is made before anything is written, so a backup that fails leaves the file
    // untouched.
    if (keeping && !keepAside(at.clean, *read, aside))
        return Unexpected(failed(u"Cannot keep the text %1 has aside; nothing was written over it"_s.arg(at.clean)));
    // A copy of a text that stays where it is would name a change that did not happen.
    const auto dropCopy = [this, &aside] {
        if (!aside.backupFolder.isEmpty())
            WorkingCopyBackups::discard(QDir(m_root).filePath(aside.backupFolder));
    };
    auto written = FileIO::writeBeside(at.absolute, text, true);
    if (!written) {
        dropCopy();
        return Unexpected(failed(written.error()));
    }
    pending.wroteBeside(*written);
    // ListSource::Memory makes replace() record the new text as one the service does not have yet.
    auto moved = replace(pending, ListSource::Memory, aside);
    // An error means the move failed; a plain false means the disk no longer matched the plan.
    if (!moved || !*moved) {
        dropCopy();
        return Unexpected(moved ? changedSinceRead(at.clean) : std::move(moved).error());
    }
    // Named only now, once the text it was copied from has really been replaced.
    if (keeping)
        aside.replaced.append(at.clean);
    return aside;
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::setAside(const QStringList &paths) const
{
    QStringList present;
    for (const QString &path : paths) {
        // Every path is checked before the first move, so one refused path leaves all of them
        // where they are.
        auto placed = place(path, Reach::Parent);
        if (!placed)
            return Unexpected(std::move(placed).error());
        if (placed->throughLink)
            return Unexpected(refused(u"%1 is reached through a link; it is left as it is"_s.arg(placed->clean)));
        // A path with nothing at it is passed over and is no failure.
        if (existsWithoutFollowing(placed->absolute))
            present.append(placed->clean);
    }
    SetAsideFiles aside;
    moveAside(present, EmptiedFolders::Keep, aside);
    // moveAside() goes on past a file it cannot move, so others may already be in the backup; the
    // error carries aside to name them.
    if (!aside.stayed.isEmpty())
        return Unexpected(failedAfter(failed(u"Cannot move %1 aside"_s.arg(namedPaths(aside.stayed))), aside));
    return aside;
}

} // namespace qel
