#include "workspace/files/FilesNotice.h"

#include "workspace/files/SyncReport.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

void appendMissing(QStringList &to, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!to.contains(path))
            to.append(path);
    }
}

} // namespace

FilesNotice::FilesNotice(QObject *parent) : QObject(parent) {}

FilesNotice::FilesNotice(QString recordPath, QObject *parent)
    : QObject(parent), m_recordPath(std::move(recordPath)),
      m_said(m_recordPath.isEmpty() ? FilesNoticeRecord() : FilesNoticeRecord::read(m_recordPath))
{
}

void FilesNotice::noteChanged()
{
    if (!m_recordPath.isEmpty())
        m_said.write(m_recordPath);
    Q_EMIT changed();
}

QStringList FilesNotice::lines() const
{
    QStringList lines;
    for (const SetAsideFiles &aside : m_said.setAside) {
        // What was deleted, what was moved, what was kept before a write, what was kept instead of
        // one and what was copied, each on a line of its own.
        const SetAsideFiles deleted{
            .backupFolder = aside.backupFolder, .deleted = aside.deleted, .deletedUnseen = aside.deletedUnseen};
        const SetAsideFiles moved{.backupFolder = aside.backupFolder, .moved = aside.moved, .lackedBy = aside.lackedBy};
        const SetAsideFiles replaced{.backupFolder = aside.backupFolder, .replaced = aside.replaced};
        const SetAsideFiles notWritten{.backupFolder = aside.backupFolder, .notWritten = aside.notWritten};
        const SetAsideFiles copied{.backupFolder = aside.backupFolder, .copied = aside.copied};
        for (const SetAsideFiles &part : {deleted, moved, replaced, notWritten, copied}) {
            if (const QString note = setAsideNote(part); !note.isEmpty())
                lines.append(capitalized(note));
        }
        if (!aside.stayed.isEmpty())
            lines.append(SyncReport::notMovedText(aside.stayed));
    }
    if (!m_said.leftAsIs.isEmpty())
        lines.append(capitalized(leftAsIsNote(m_said.leftAsIs)));
    if (!m_said.leftOut.isEmpty())
        lines.append(capitalized(leftOutNote(m_said.leftOut)) + u" — not in the cloud backup"_s);
    return lines;
}

void FilesNotice::addSetAside(const SetAsideFiles &aside)
{
    SetAsideFiles kept = aside;
    kept.leftAsIs.clear();
    // Back in place: nothing lies aside to be seen.
    kept.writtenBack.clear();
    addLeftAsIs(aside.leftAsIs);
    if (kept.isEmpty())
        return;
    QList<SetAsideFiles> &listed = m_said.setAside;
    const auto same = std::find_if(listed.begin(), listed.end(), [&kept](const SetAsideFiles &entry) {
        return entry.backupFolder == kept.backupFolder;
    });
    if (same == listed.end()) {
        listed.append(kept);
    } else {
        appendMissing(same->moved, kept.moved);
        appendMissing(same->replaced, kept.replaced);
        appendMissing(same->stayed, kept.stayed);
        appendMissing(same->copied, kept.copied);
        appendMissing(same->deleted, kept.deleted);
        appendMissing(same->deletedUnseen, kept.deletedUnseen);
        for (const NotWritten &file : std::as_const(kept.notWritten)) {
            if (!same->notWritten.contains(file))
                same->notWritten.append(file);
        }
    }
    noteChanged();
}

void FilesNotice::addLeftAsIs(const QStringList &paths)
{
    const qsizetype before = m_said.leftAsIs.size();
    for (const QString &path : paths) {
        if (!m_said.leftAsIs.contains(path) && !m_said.dismissedLeftAsIs.contains(path))
            m_said.leftAsIs.append(path);
    }
    if (m_said.leftAsIs.size() != before)
        noteChanged();
}

void FilesNotice::takeLeftAsIs(const QStringList &paths)
{
    const FilesNoticeRecord before = m_said;
    m_said.dismissedLeftAsIs.removeIf([&paths](const QString &path) { return !paths.contains(path); });
    QStringList shown = paths;
    shown.removeIf([this](const QString &path) { return m_said.dismissedLeftAsIs.contains(path); });
    m_said.leftAsIs = std::move(shown);
    if (m_said != before)
        noteChanged();
}

void FilesNotice::takeBackupLeftOut(const QList<LeftOutFile> &leftOut)
{
    const FilesNoticeRecord before = m_said;
    // A file sent since may be left out again later: then it is new to the user.
    m_said.dismissedLeftOut.removeIf([&leftOut](const LeftOutFile &file) { return !leftOut.contains(file); });
    QList<LeftOutFile> shown = leftOut;
    shown.removeIf([this](const LeftOutFile &file) { return m_said.dismissedLeftOut.contains(file); });
    m_said.leftOut = std::move(shown);
    if (m_said != before)
        noteChanged();
}

void FilesNotice::dismiss()
{
    if (isEmpty())
        return;
    m_said.dismissedLeftOut.append(m_said.leftOut);
    m_said.leftOut.clear();
    m_said.dismissedLeftAsIs.append(m_said.leftAsIs);
    m_said.leftAsIs.clear();
    m_said.setAside.clear();
    noteChanged();
}

} // namespace qel
