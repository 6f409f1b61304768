#pragma once

#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/WorkingCopy.h"

#include <QString>
#include <QStringList>

namespace qel {

// The failures of one sync operation (writes of the working copy, uploads), so that its status
// line never reports success after one of them failed, and the notes of what a backup that went
// out could not carry, so that no file is left out without a word.
class SyncReport
{
public:
    void addFailure(const QString &statusText);
    // "Local write failed: <error>".
    void addLocalWriteFailure(const WorkingCopyError &error);
    // A failure when the backup failed or was blocked, not when it was cancelled; its note when
    // it went out.
    void add(const CloudBackupResult &backup);
    void add(const SyncReport &other);
    // Names what a write or a pull took out of the working copy, and where it lies now; what could
    // not be moved is a failure.
    void addSetAside(const SetAsideFiles &aside);
    // Names the files a pass over the disk took into memory.
    void addNote(const QString &note);
    // "Could not move out of the working copy: a.ts, b.ts".
    static QString notMovedText(const QStringList &stayed);

    bool isClean() const { return m_failures.isEmpty(); }
    // The failures joined by " · ", or the success text followed by the notes.
    QString statusOr(const QString &successText) const;

private:
    QStringList m_failures;
    QStringList m_notes;
};

} // namespace qel
