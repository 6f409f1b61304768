#pragma once

#include "workspace/files/WorkingCopy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// Texts the disk still refused as a window closed, kept at the service in a snapshot: the disk's
// older text of each is what opens next.
struct KeptInSnapshot {
    QString snapshotId; // empty when the service's reply named none
    QString label;
    // Empty for a snapshot found in the service's list that no record named (the record could not
    // be written as the window closed): which texts it keeps is not known here.
    QStringList paths;

    friend bool operator==(const KeptInSnapshot &, const KeptInSnapshot &) = default;
};

// What the files notice says and what the user has dismissed of it, as a value. Kept per project
// in ".qel/notice.json", so that what the app set aside or left out is said again after a restart
// until the user dismisses it.
struct FilesNoticeRecord {
    QList<SetAsideFiles> setAside = {}; // by backup folder, in the order they came
    QList<LeftOutFile> leftOut = {};
    QStringList leftAsIs = {};
    QList<KeptInSnapshot> keptInSnapshots = {};
    // Seen already: not said again for as long as they stay so.
    QList<LeftOutFile> dismissedLeftOut = {};
    QStringList dismissedLeftAsIs = {};
    // The ids of snapshots kept at close that the user has seen: never named again.
    QStringList dismissedKeptInSnapshots = {};

    // Nothing said and nothing dismissed.
    bool isEmpty() const;
    // Names a snapshot kept at close once, one the user dismissed never again; a snapshot named by
    // its id alone takes the paths a later word of it names. Whether the record changed.
    bool addKept(const KeptInSnapshot &kept);

    QByteArray toJson() const;
    // A malformed element is skipped; a text that is no record reads as an empty one.
    static FilesNoticeRecord fromJson(const QByteArray &json);

    // The record file at that path; empty when it is missing, unreadable or does not decode.
    static FilesNoticeRecord read(const QString &recordPath);
    // Written whole and atomically (see QelRecordFile: never through a ".qel" that is no plain
    // folder); an empty record removes the file. Whether the file now says it: the notice is said
    // all the same while the app runs.
    bool write(const QString &recordPath) const;

    friend bool operator==(const FilesNoticeRecord &, const FilesNoticeRecord &) = default;
};

} // namespace qel
