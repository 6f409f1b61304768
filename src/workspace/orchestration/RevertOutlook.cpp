/*
 * Counts what a revert would do from lists already in memory, so that leaving() can then weigh any
 * snapshot against the same totals.
 */
#include "workspace/orchestration/RevertOutlook.h"

#include "workspace/files/ProjectHistoryStore.h"

#include <algorithm>

namespace qel {

namespace {

qsizetype heldCount(const QList<WorkspaceFileItem> &files)
{
    return std::count_if(files.cbegin(), files.cend(), [](const WorkspaceFileItem &file) { return file.isHeld(); });
}

} // namespace

RevertOutlook RevertOutlook::of(const QList<WorkspaceFileItem> &files, const std::optional<SetAsideFiles> &keptBeside,
                                const std::optional<ProjectSnapshotMeta> &keptAs)
{
    RevertOutlook outlook;
    outlook.keptAs = keptAs;
    outlook.projectFiles = heldCount(files);
    outlook.pastSnapshot = heldCount(ProjectHistoryStore::outsideSnapshot(files));
    if (keptBeside) {
        outlook.comingBack = keptBeside->copied.size();
        outlook.comingBackFrom = keptBeside->backupFolder;
    }
    return outlook;
}

qsizetype RevertOutlook::leaving(const ProjectSnapshotMeta &snapshot) const
{
    // Files returning from the backup folder offset the loss: 10 held, 6 in the snapshot and 3
    // coming back leave 1. A snapshot larger than the project gives 0, not a negative count.
    return std::max<qsizetype>(0, projectFiles - snapshot.fileCount - comingBack);
}

} // namespace qel
