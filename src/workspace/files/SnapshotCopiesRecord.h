#pragma once

#include "workspace/files/WorkingCopy.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace qel {

// Where the files that snapshots taken before a revert could not hold were copied, by snapshot
// id: each entry a backup folder of the working copy and the project paths copied into it. Kept
// in ".qel/snapshot-copies.json", so that reverting to such a snapshot brings them back after a
// restart too.
struct SnapshotCopiesRecord {
    QHash<QString, SetAsideFiles> bySnapshot; // of each, backupFolder and copied are kept

    QByteArray toJson() const;
    // Skips a malformed entry, and one whose folder is no ".qel/backup/<name>" or that names an
    // unsafe path: the record lies in the project, which may come from anywhere.
    static SnapshotCopiesRecord fromJson(const QByteArray &json);

    // The record of the working copy at root; an entry whose backup folder is gone (thinned, or
    // removed by the user) is left out, as nothing of it can come back. Empty when the file is
    // missing or does not decode.
    static SnapshotCopiesRecord read(const QString &root);
    // Written whole and atomically (QelRecordFile); an empty record removes the file. Whether the
    // record is on disk as it is.
    bool write(const QString &root) const;

    friend bool operator==(const SnapshotCopiesRecord &, const SnapshotCopiesRecord &) = default;
};

} // namespace qel
