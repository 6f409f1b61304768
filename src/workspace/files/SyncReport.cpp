#include "workspace/files/SyncReport.h"

using namespace Qt::StringLiterals;

namespace qel {

void SyncReport::addFailure(const QString &statusText)
{
    m_failures.append(statusText);
}

void SyncReport::addLocalWriteFailure(const WorkingCopyError &error)
{
    addFailure(u"Local write failed: "_s + error.message);
}

void SyncReport::add(const CloudBackupResult &backup)
{
    if (!backup.succeeded && !backup.cancelled)
        addFailure(backup.statusText);
}

void SyncReport::add(const SyncReport &other)
{
    m_failures.append(other.m_failures);
}

QString SyncReport::statusOr(const QString &successText) const
{
    return isClean() ? successText : m_failures.join(u" · "_s);
}

} // namespace qel
