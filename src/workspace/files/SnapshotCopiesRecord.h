#pragma once

#include "common/Expected.h"
#include "workspace/files/WorkingCopy.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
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

    // The record of the working copy at root; empty when the file is missing or does not decode.
    // An entry whose backup folder is gone (removed by the user) stays: a revert to its snapshot
    // says what did not come back.
    static SnapshotCopiesRecord read(const QString &root);
    // Written whole and atomically (QelRecordFile); an empty record removes the file. Why the
    // record is not on disk as it is, when it is not.
    Expected<Done, QString> write(const QString &root) const;
    // The backup folders the record names: thinning leaves them whole.
    QSet<QString> backupFolders() const;

    friend bool operator==(const SnapshotCopiesRecord &, const SnapshotCopiesRecord &) = default;
};

} // namespace qel
