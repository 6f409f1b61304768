#pragma once

#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/WorkingCopy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qel {

// What the app moved out of the working copy or could not send with a backup, said until the user
// has seen it: every set-aside with its backup folder, and every file the backups leave out with
// why. A later status line does not take it away, nor does quitting; only dismiss() does. Main
// thread only.
class FilesNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilesNotice)

public:
    // Kept in memory only.
    explicit FilesNotice(QObject *parent = nullptr);
    // Kept in the record file at that path too (see FilesNoticeRecord): what it holds is said
    // from the start.
    explicit FilesNotice(QString recordPath, QObject *parent = nullptr);

    // By backup folder, in the order they came (the last one newest); a path is named in the
    // newest entry that sets it aside in that way only.
    const QList<SetAsideFiles> &setAside() const { return m_said.setAside; }
    const QList<LeftOutFile> &leftOut() const { return m_said.leftOut; }
    // Files that cannot be read here, left as they are.
    const QStringList &leftAsIs() const { return m_said.leftAsIs; }
    // Texts kept at the service in a snapshot as a window closed, oldest first.
    const QList<KeptInSnapshot> &keptInSnapshots() const { return m_said.keptInSnapshots; }
    bool isEmpty() const
    {
        return setAside().isEmpty() && leftOut().isEmpty() && leftAsIs().isEmpty() && keptInSnapshots().isEmpty();
    }
    // Plain text, the newest set-aside first, one line per kind of set-aside, then one for the files
    // left as they are and one for the files left out, as the status line said them when they
    // happened.
    QStringList lines() const;

    // What a write, a pull or a revert took out of the working copy, kept aside instead of
    // writing, copied aside before a revert or left as it is; nothing for an empty one.
    void addSetAside(const SetAsideFiles &aside);
    // As FilesNoticeRecord::addKept.
    void addKeptInSnapshot(const KeptInSnapshot &kept);
    // The project was reverted to that snapshot: there is nothing left to restore from it.
    void dropKeptInSnapshot(const QString &snapshotId);
    // Files a pass over the disk found it cannot read; one the user dismissed is not said again
    // until a whole read no longer finds it so.
    void addLeftAsIs(const QStringList &paths);
    // Every file a backup or a whole read found it cannot read, as takeBackupLeftOut.
    void takeLeftAsIs(const QStringList &paths);
    // What a backup that went out left out, each file once. A file a later backup carries leaves the notice; one
    // the user dismissed is not said again for as long as it stays left out.
    void takeBackupLeftOut(const QList<LeftOutFile> &leftOut);
    // The user has seen it.
    void dismiss();
    // Writes the record again when the disk refused its last write (no room then); nothing when
    // it says all already.
    void catchUpRecord();

Q_SIGNALS:
    void changed();

private:
    // Kept in the record file, then told.
    void noteChanged();

    const QString m_recordPath;
    FilesNoticeRecord m_said;
    bool m_recordBehind = false;
};

} // namespace qel
