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

QStringList FilesNotice::lines() const
{
    QStringList lines;
    for (const SetAsideFiles &aside : m_setAside) {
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
    if (!m_leftAsIs.isEmpty())
        lines.append(capitalized(leftAsIsNote(m_leftAsIs)));
    if (!m_leftOut.isEmpty())
        lines.append(capitalized(leftOutNote(m_leftOut)) + u" — not in the cloud backup"_s);
    return lines;
}

void FilesNotice::addSetAside(const SetAsideFiles &aside)
{
    SetAsideFiles kept = aside;
    kept.leftAsIs.clear();
    addLeftAsIs(aside.leftAsIs);
    if (kept.isEmpty())
        return;
    const auto same = std::find_if(m_setAside.begin(), m_setAside.end(), [&kept](const SetAsideFiles &listed) {
        return listed.backupFolder == kept.backupFolder;
    });
    if (same == m_setAside.end()) {
        m_setAside.append(kept);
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
    Q_EMIT changed();
}

void FilesNotice::addLeftAsIs(const QStringList &paths)
{
    const qsizetype before = m_leftAsIs.size();
    for (const QString &path : paths) {
        if (!m_leftAsIs.contains(path) && !m_dismissedLeftAsIs.contains(path))
            m_leftAsIs.append(path);
    }
    if (m_leftAsIs.size() != before)
        Q_EMIT changed();
}

void FilesNotice::takeLeftAsIs(const QStringList &paths)
{
    m_dismissedLeftAsIs.removeIf([&paths](const QString &path) { return !paths.contains(path); });
    QStringList shown = paths;
    shown.removeIf([this](const QString &path) { return m_dismissedLeftAsIs.contains(path); });
    if (m_leftAsIs == shown)
        return;
    m_leftAsIs = std::move(shown);
    Q_EMIT changed();
}

void FilesNotice::takeBackupLeftOut(const QList<LeftOutFile> &leftOut)
{
    // A file sent since may be left out again later: then it is new to the user.
    m_dismissedLeftOut.removeIf([&leftOut](const LeftOutFile &file) { return !leftOut.contains(file); });
    QList<LeftOutFile> shown = leftOut;
    shown.removeIf([this](const LeftOutFile &file) { return m_dismissedLeftOut.contains(file); });
    if (m_leftOut == shown)
        return;
    m_leftOut = std::move(shown);
    Q_EMIT changed();
}

void FilesNotice::dismiss()
{
    if (isEmpty())
        return;
    m_dismissedLeftOut.append(m_leftOut);
    m_leftOut.clear();
    m_dismissedLeftAsIs.append(m_leftAsIs);
    m_leftAsIs.clear();
    m_setAside.clear();
    Q_EMIT changed();
}

} // namespace qel
