#pragma once

#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace qel {

// What a revert to a snapshot does to the project's files, as far as it can be told before it
// runs: what its question says.
struct RevertOutlook {
    qsizetype projectFiles = 0; // the project's files memory holds as text
    // Of those, the ones the "Before revert" snapshot cannot hold: copied to a backup folder first.
    qsizetype pastSnapshot = 0;
    // The files the snapshot could not hold when it was taken here, and the backup folder they
    // come back from.
    qsizetype comingBack = 0;
    QString comingBackFrom = {};
    // The listed snapshot that holds the current files already: the revert keeps them as that
    // one instead of taking a new one.
    std::optional<ProjectSnapshotMeta> keptAs = {};

    // For a revert of the project's current files to a snapshot that, when it was taken here
    // before a revert, had what it could not hold kept beside it.
    static RevertOutlook of(const QList<WorkspaceFileItem> &files, const std::optional<SetAsideFiles> &keptBeside,
                            const std::optional<ProjectSnapshotMeta> &keptAs = std::nullopt);

    // How many of the project's files the snapshot lacks at the least: they leave the project.
    qsizetype leaving(const ProjectSnapshotMeta &snapshot) const;

    friend bool operator==(const RevertOutlook &, const RevertOutlook &) = default;
};

} // namespace qel
