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
        // What was moved and what was kept before a write, each on a line of its own.
        SetAsideFiles moved = aside;
        moved.replaced.clear();
        SetAsideFiles replaced = aside;
        replaced.moved.clear();
        for (const SetAsideFiles &part : {moved, replaced}) {
            if (const QString note = setAsideNote(part); !note.isEmpty())
                lines.append(capitalized(note));
        }
        if (!aside.stayed.isEmpty())
            lines.append(SyncReport::notMovedText(aside.stayed));
    }
    if (!m_leftOut.isEmpty())
        lines.append(capitalized(leftOutNote(m_leftOut)) + u" — not in the cloud backup"_s);
    return lines;
}

void FilesNotice::addSetAside(const SetAsideFiles &aside)
{
    if (aside.isEmpty())
        return;
    const auto same = std::find_if(m_setAside.begin(), m_setAside.end(), [&aside](const SetAsideFiles &listed) {
        return listed.backupFolder == aside.backupFolder;
    });
    if (same == m_setAside.end()) {
        m_setAside.append(aside);
    } else {
        appendMissing(same->moved, aside.moved);
        appendMissing(same->replaced, aside.replaced);
        appendMissing(same->stayed, aside.stayed);
    }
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
    m_setAside.clear();
    Q_EMIT changed();
}

} // namespace qel
