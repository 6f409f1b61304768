// Backups of the working copy: what leaves the project is kept under ".qel/backup/<time>/".
#include "workspace/files/WorkingCopyBackups.h"

#include "common/FileIO.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QString kBackups = u".qel/backup"_s;
// A backup folder's name: its time, and a number when several fell into one second.
const QRegularExpression kBackupName(u"^(\\d{8}-\\d{6})(?:-(\\d+))?$"_s);

bool existsWithoutFollowing(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The folders between the root and a file taken out of it, deepest first, go when it left them
// empty; the root stays.
void removeEmptiedFolders(const QString &root, const QString &movedPath)
{
    QDir folders(root);
    QString folder = movedPath.section(u'/', 0, -2);
    while (!folder.isEmpty() && folders.rmdir(folder))
        folder = folder.section(u'/', 0, -2);
}

} // namespace

namespace WorkingCopyBackups {

Expected<QString, QString> makeFolder(const QString &root, const QString &forWhat)
{
    const QDir copy(root);
    // The backup folders are this program's own: plain folders, never a symlink to elsewhere.
    for (const QString &folder : {u".qel"_s, kBackups}) {
        const QFileInfo info(copy.filePath(folder));
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            return Unexpected(u"Cannot keep a backup of %1: %2 is not a plain folder"_s.arg(forWhat, folder));
    }
    const QString stamp = kBackups + u'/' + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString backup = stamp;
    for (int attempt = 2; existsWithoutFollowing(copy.filePath(backup)); ++attempt)
        backup = stamp + u'-' + QString::number(attempt);
    if (!QDir().mkpath(copy.filePath(backup)))
        return Unexpected(u"Cannot create folder %1"_s.arg(backup));
    return backup;
}

void keepNewest(const QString &root)
{
    const QString backups = QDir(root).filePath(kBackups);
    QList<std::pair<QString, int>> found;
    QHash<std::pair<QString, int>, QString> names;
    for (const QString &name : QDir(backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = kBackupName.match(name);
        if (!match.hasMatch())
            continue;
        const std::pair<QString, int> key{match.captured(1), match.hasCaptured(2) ? match.captured(2).toInt() : 1};
        found.append(key);
        names.insert(key, name);
    }
    std::sort(found.begin(), found.end());
    for (qsizetype i = 0; i + kept < found.size(); ++i)
        discard(QDir(backups).filePath(names.value(found.at(i))));
}

void discard(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

} // namespace WorkingCopyBackups

SetAsideFiles WorkingCopy::setAsideAllBut(const QSet<QString> &kept) const
{
    SetAsideFiles aside;
    if (!isValid())
        return aside;
    const PreservedTrees preserved = preservedTrees();
    QStringList leaving;
    walkWorkingCopy(
        m_root,
        [&](const WalkEntry &entry) {
            const QString &path = entry.relativePath;
            if (preserved.contains(path))
                return WalkStep::SkipChildren;
            if (entry.info.isSymLink() || !entry.info.isFile() || kept.contains(path))
                return WalkStep::Continue;
            // What no backup could have carried (a name no project path may have, a file that is
            // not text) was never the service's: it stays.
            if (ProjectPath::sanitize(path) == path && readUtf8(entry.info.filePath()))
                leaving.append(path);
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    moveAside(leaving, EmptiedFolders::Remove, aside);
    return aside;
}

SetAsideFiles WorkingCopy::setAsideForRevert(const QList<WorkspaceFileItem> &list) const
{
    QSet<QString> listed;
    listed.reserve(list.size());
    for (const WorkspaceFileItem &file : list)
        listed.insert(file.path());
    SetAsideFiles aside = setAsideAllBut(listed);
    if (!m_stamps)
        return aside;
    // A text the revert replaces that the service never received would be lost with it.
    QStringList replaced;
    for (const WorkspaceFileItem &file : list) {
        const auto located = locate(file.path());
        if (!file.isHeld() || !located)
            continue;
        const std::optional<DiskStat> stat = DiskStat::of(*located);
        if (!stat || !isMadeHere(file.path(), *located))
            continue;
        const QByteArray &text = file.contentUtf8();
        if (stat->size == text.size()) {
            const auto bytes = FileIO::readWhole(*located, stat->size);
            if (bytes && *bytes == text)
                continue;
        }
        replaced.append(file.path());
    }
    moveAside(replaced, EmptiedFolders::Keep, aside, &SetAsideFiles::replaced);
    return aside;
}

void WorkingCopy::moveAside(const QStringList &paths, EmptiedFolders emptied, SetAsideFiles &aside,
                            QStringList SetAsideFiles::*into) const
{
    if (paths.isEmpty())
        return;
    if (aside.backupFolder.isEmpty()) {
        const auto folder = WorkingCopyBackups::makeFolder(m_root, u"the files the project no longer has"_s);
        if (!folder) {
            aside.stayed += paths;
            return;
        }
        aside.backupFolder = *folder;
    }
    const QDir copy(m_root);
    for (const QString &path : paths) {
        const QString target = copy.filePath(aside.backupFolder + u'/' + path);
        if (QDir().mkpath(QFileInfo(target).path()) && QDir().rename(copy.filePath(path), target)) {
            (aside.*into).append(path);
            // Moved here: no pass over the disk may take it for a file removed by anything else.
            forgetStamp(path);
            if (emptied == EmptiedFolders::Remove)
                removeEmptiedFolders(m_root, path);
        } else {
            aside.stayed.append(path);
        }
    }
    WorkingCopyBackups::keepNewest(m_root);
    // The moves last as the writes before them do.
    FileIO::syncFileSystem(m_root);
}

} // namespace qel
