/*
 * Gathers failures and notes in two lists, which statusOr turns into one line. Failures keep every
 * repeat, while a note already present is not added again. One failure is enough to displace both
 * the success text and the notes.
 */
#include "workspace/files/SyncReport.h"

using namespace Qt::StringLiterals;

namespace qel {

void SyncReport::addSetAside(const SetAsideFiles &aside)
{
    addNote(qel::setAsideNote(aside));
    if (!aside.stayed.isEmpty())
        addFailure(notMovedText(aside.stayed));
}

QString SyncReport::notMovedText(const QStringList &stayed)
{
    return u"Could not move out of the working copy: "_s + stayed.join(u", "_s);
}

void SyncReport::addNote(const QString &note)
{
    if (!note.isEmpty() && !m_notes.contains(note))
        m_notes.append(note);
}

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
    // A cancelled backup that did not succeed leaves no trace, neither failure nor note.
    if (!backup.succeeded && !backup.cancelled)
        addFailure(backup.statusText);
    if (backup.succeeded && !backup.note.isEmpty() && !m_notes.contains(backup.note))
        m_notes.append(backup.note);
}

void SyncReport::add(const SyncReport &other)
{
    m_failures.append(other.m_failures);
    for (const QString &note : other.m_notes) {
        if (!m_notes.contains(note))
            m_notes.append(note);
    }
}

QString SyncReport::statusOr(const QString &successText) const
{
    // Failures "A" and "B" give "A · B"; with none, success text "Done" and note "N" give "Done ·
    // N".
    if (!isClean())
        return m_failures.join(u" · "_s);
    return m_notes.isEmpty() ? successText : successText + u" · "_s + m_notes.join(u" · "_s);
}

} // namespace qel
