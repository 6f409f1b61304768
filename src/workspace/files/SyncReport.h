#pragma once

#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/WorkingCopy.h"

#include <QString>
#include <QStringList>

namespace qel {

// The failures of one sync operation (writes of the working copy, uploads), so that its status
// line never reports success after one of them failed.
class SyncReport
{
public:
    void addFailure(const QString &statusText);
    // "Local write failed: <error>".
    void addLocalWriteFailure(const WorkingCopyError &error);
    // Counts only when the backup failed or was skipped, not when it was cancelled.
    void add(const CloudBackupResult &backup);
    void add(const SyncReport &other);

    bool isClean() const { return m_failures.isEmpty(); }
    // The failures joined by " · ", or the success text when there were none.
    QString statusOr(const QString &successText) const;

private:
    QStringList m_failures;
};

} // namespace qel
