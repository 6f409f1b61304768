/*
 * Turns the state behind the sheets into enabled flags and finished texts. Nothing is kept between
 * calls: each result follows from the arguments and the rules these functions call. Snapshot
 * wording is layered, from snapshotTime through snapshotLine to the row line and the revert
 * explanation, so a change to a lower layer shows in each text above it. The notes about moved or
 * copied files share one shortener for their path lists.
 */
#include "workspace/orchestration/SheetRules.h"

#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/HostingProvision.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::SheetRules {
namespace {

// The first paths of a list, then how many more.
QString named(const QStringList &paths)
{
    // Ten paths give the first eight and "+2 more", while exactly eight get no suffix. The
    // std::min keeps first() within a shorter list, as it must not be asked for more than there
    // is.
    static constexpr qsizetype kNamed = 8;
    QStringList shown = paths.first(std::min(kNamed, paths.size()));
    if (paths.size() > kNamed)
        shown.append(u"+%1 more"_s.arg(paths.size() - kNamed));
    return shown.join(u", "_s);
}

} // namespace

QList<FrameworkKind> chosenFrameworks(const QList<FrameworkKind> &targets, const QSet<FrameworkKind> &selected)
{
    QList<FrameworkKind> chosen;
    // Walks the targets and not the set, because a QSet has no dependable order. A selected kind
    // that is not among the targets is dropped.
    for (const FrameworkKind kind : targets) {
        if (selected.contains(kind))
            chosen.append(kind);
    }
    return chosen;
}

bool canBuildSelected(const QSet<FrameworkKind> &selected)
{
    return !selected.isEmpty();
}

bool deployTipShown(bool lastLocalBuildOk, const QString &buildSessionStatus, DeployOffer::Files files)
{
    // The toolbar passes its read-only reason as the first argument. None is given here, so the
    // tip depends on the last build, the session status and the files alone.
    return !DeployOffer::whyOff(QString(), lastLocalBuildOk, buildSessionStatus, files, DeployOffer::CheckAgain::Run)
                .isEmpty();
}

bool canDeployToVercel(const QString &tokenDraft, bool deployPending)
{
    return !deployPending && !HostingProvision::trimmedToken(tokenDraft).isEmpty();
}

bool canRequestHosting(bool deployPending)
{
    return !deployPending;
}

QString historyEmptyText(const QString &historyStatus)
{
    return historyStatus.isEmpty() ? u"No snapshots yet."_s : historyStatus;
}

QString snapshotTime(const QString &createdAt, const QTimeZone &zone)
{
    return ProjectSnapshotMeta::shownTime(createdAt, zone);
}

QString snapshotLine(const ProjectSnapshotMeta &snapshot, const QTimeZone &zone)
{
    return u"%1 files · %2"_s.arg(snapshot.fileCount).arg(snapshotTime(snapshot.createdAt, zone));
}

QString snapshotRowLine(const QList<ProjectSnapshotMeta> &snapshots, qsizetype index, const QTimeZone &zone)
{
    const ProjectSnapshotMeta &snapshot = snapshots.at(index);
    qsizetype named = 0;
    qsizetype position = 0;
    // The loop runs on past index because the total needs the whole list, while position stops
    // growing at index. For labels A, B, A, A and index 2, named ends at 3 and position at 2,
    // giving "2 of 3 so named". The row counts itself, so named is at least 1, and a label used
    // once gets the plain line. The index must lie within the list.
    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        if (snapshots.at(i).label != snapshot.label)
            continue;
        ++named;
        if (i <= index)
            ++position;
    }
    const QString line = snapshotLine(snapshot, zone);
    return named < 2 ? line : u"%1 of %2 so named · %3"_s.arg(position).arg(named).arg(line);
}

QString revertName(const ProjectSnapshotMeta &snapshot, const QTimeZone &zone)
{
    const QString time = snapshotTime(snapshot.createdAt, zone);
    // Without a time the comma goes too, so the name never ends in a dangling separator.
    return u"Revert to "_s + snapshot.label + (time.isEmpty() ? QString() : u", "_s + time);
}

bool canRevert(bool historyBusy, bool revertAsked)
{
    return !historyBusy && !revertAsked;
}

QString revertQuestion(const ProjectSnapshotMeta &snapshot)
{
    return u"Revert to “"_s + snapshot.label + u"”?"_s;
}

QString revertExplanation(const ProjectSnapshotMeta &snapshot, const RevertOutlook &outlook, const QTimeZone &zone)
{
    QStringList sentences{u"The project's files on this computer and at the service become this snapshot's (%1)."_s.arg(
        snapshotLine(snapshot, zone))};
    if (outlook.comingBack > 0)
        sentences.append(u"The %1 file(s) it could not hold come back from %2."_s.arg(outlook.comingBack)
                             .arg(outlook.comingBackFrom));
    // The order of the cases matters: a snapshot that already holds the files wins, then a new
    // snapshot that can hold them all, then the split. Only the first two promise an undo from
    // History. In the split, 50 project files with 20 past the snapshot read as 30 saved and 20
    // copied.
    if (outlook.keptAs)
        sentences.append(
            u"The current files are kept: the snapshot “%1” (%2) holds them already, so this revert can be "
            "undone from it in History."_s.arg(outlook.keptAs->label, snapshotLine(*outlook.keptAs, zone)));
    else if (outlook.pastSnapshot == 0)
        sentences.append(
            u"The current files are kept: they are saved as a snapshot first, so this revert can be undone from History."_s);
    else
        sentences.append(u"The current files are kept: a snapshot holds at most %1 files, so %2 of them are saved as a "
                         "snapshot first and the other %3 copied to .qel/backup in the project's folder."_s
                             .arg(ProjectHistoryStore::maxSnapshotFiles)
                             .arg(outlook.projectFiles - outlook.pastSnapshot)
                             .arg(outlook.pastSnapshot));
    // One file and several files need different grammar. Zero or less falls to the last branch,
    // which states the rule without a count, so the reader still learns what happens to files the
    // snapshot lacks.
    if (const qsizetype leaving = outlook.leaving(snapshot); leaving == 1)
        sentences.append(u"At least 1 of the project's %1 files is not in this snapshot: it moves to .qel/backup in "
                         "the project's folder."_s.arg(outlook.projectFiles));
    else if (leaving > 1)
        sentences.append(u"At least %1 of the project's %2 files are not in this snapshot: they move to .qel/backup "
                         "in the project's folder."_s.arg(leaving)
                             .arg(outlook.projectFiles));
    else
        sentences.append(u"Files the snapshot lacks move to .qel/backup in the project's folder."_s);
    return sentences.join(u' ');
}

QString broughtBackNote(const SetAsideFiles &kept, const QStringList &back)
{
    // Starts from everything copied and takes out what came back, keeping the order. With a, b and
    // c copied and b back, a and c are reported as left. When nothing was copied and nothing came
    // back, the note is empty.
    QStringList left = kept.copied;
    left.removeIf([&back](const QString &path) { return back.contains(path); });
    QStringList parts;
    if (!back.isEmpty())
        parts.append(u"Brought back from %1: %2"_s.arg(kept.backupFolder, named(back)));
    if (!left.isEmpty())
        parts.append(
            u"Left in %1, as they could not go back to their places: %2"_s.arg(kept.backupFolder, named(left)));
    return parts.join(u'\n');
}

QString revertNote(const SetAsideFiles &aside)
{
    // Each kind of outcome adds one line only when it has files, so an uneventful revert yields an
    // empty string and no stray line breaks.
    QStringList parts;
    if (!aside.copied.isEmpty())
        parts.append(u"Copied before the revert, as a snapshot cannot hold them, to %1: %2"_s.arg(aside.backupFolder,
                                                                                                  named(aside.copied)));
    if (!aside.moved.isEmpty())
        parts.append(u"Removed from disk, kept in %1: %2"_s.arg(aside.backupFolder, named(aside.moved)));
    if (!aside.replaced.isEmpty())
        parts.append(u"Changed on this computer and replaced, the old text kept in %1: %2"_s.arg(
            aside.backupFolder, named(aside.replaced)));
    if (!aside.stayed.isEmpty())
        parts.append(u"Could not remove from disk: "_s + named(aside.stayed));
    if (!aside.notWritten.isEmpty()) {
        // These entries are structs and not plain paths, so their paths are collected first for
        // named().
        QStringList paths;
        for (const NotWritten &file : aside.notWritten)
            paths.append(file.path);
        parts.append(u"Not written where a link, folder or file stands on disk, the text kept in %1: %2"_s.arg(
            aside.backupFolder, named(paths)));
    }
    if (!aside.leftAsIs.isEmpty())
        parts.append(u"Left as they are, as they cannot be read here: "_s + named(aside.leftAsIs));
    return parts.join(u'\n');
}

} // namespace qel::SheetRules
