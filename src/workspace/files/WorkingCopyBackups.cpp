// Backups of the working copy: what leaves the project is kept under ".qel/backup/<time>/".
#include "workspace/files/WorkingCopyBackups.h"

#include "common/FileIO.h"
#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/LocalProjectMirror.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/SnapshotCopiesRecord.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkingCopyInternals.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QString kBackups = u".qel/backup"_s;
// A backup folder's name: its time, and a number when several fell into one second.
const QRegularExpression kBackupName(u"^(\\d{8}-\\d{6})(?:-(\\d+))?$"_s);
const QString kStampFormat = u"yyyyMMdd-HHmmss"_s;

// The backup folders are this program's own: plain folders, never a symlink to elsewhere.
bool isPlainFolderOrMissing(const QString &path)
{
    const QFileInfo info(path);
    return !info.isSymLink() && (!info.exists() || info.isDir());
}

struct BackupFolder {
    QString name;
    QDateTime made;
    int number = 1; // of the folders made in that second
};

// The backup folders, oldest first; a name whose time cannot be read is left out, and so kept.
QList<BackupFolder> backupFolders(const QString &backups)
{
    QList<BackupFolder> found;
    const QDir::Filters filters = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QString &name : QDir(backups).entryList(filters)) {
        const QRegularExpressionMatch match = kBackupName.match(name);
        const QDateTime made = QDateTime::fromString(match.captured(1), kStampFormat);
        if (match.hasMatch() && made.isValid())
            found.append({name, made, match.hasCaptured(2) ? match.captured(2).toInt() : 1});
    }
    std::sort(found.begin(), found.end(), [](const BackupFolder &a, const BackupFolder &b) {
        return std::pair(a.made, a.number) < std::pair(b.made, b.number);
    });
    return found;
}

// Whether two files hold the same bytes.
bool sameBytes(const QString &first, const QString &second)
{
    QFile a(first);
    QFile b(second);
    if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kBlock = 1 << 16;
    for (;;) {
        const QByteArray block = a.read(kBlock);
        if (block.isEmpty())
            return a.error() == QFileDevice::NoError && b.read(1).isEmpty() && b.error() == QFileDevice::NoError;
        if (b.read(block.size()) != block)
            return false;
    }
}

bool hasCopyIn(const WorkingCopy &copy, const QString &relativePath, const QString &file)
{
    const auto located = copy.locate(relativePath);
    return located && QFileInfo(*located).isFile() && sameBytes(file, *located);
}

// Removes from a backup folder the plain files that have a copy elsewhere, then the folders that
// left empty, the backup folder itself included.
void thin(const QString &folder, const QList<WorkingCopy> &elsewhere)
{
    QStringList subfolders;
    walkWorkingCopy(
        folder,
        [&](const WalkEntry &entry) {
            if (entry.info.isSymLink())
                return WalkStep::Continue;
            if (entry.info.isDir()) {
                subfolders.append(entry.relativePath);
            } else if (entry.info.isFile()
                       && std::any_of(elsewhere.cbegin(), elsewhere.cend(), [&entry](const WorkingCopy &copy) {
                              return hasCopyIn(copy, entry.relativePath, entry.info.filePath());
                          })) {
                QFile::remove(entry.info.filePath());
            }
            return WalkStep::Continue;
        },
        HiddenEntries::Include);
    // A folder is listed before what it holds: the deepest go first.
    const QDir backup(folder);
    for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
        backup.rmdir(*it);
    QDir().rmdir(folder);
}

// The backup folders a record of the working copy names (".qel/backup/<name>"): the copies a
// revert back brings, what the notice says was set aside. Thinning leaves them whole.
QSet<QString> namedByRecords(const QString &root)
{
    QSet<QString> named = SnapshotCopiesRecord::read(root).backupFolders();
    for (const SetAsideFiles &aside :
         FilesNoticeRecord::read(root + u'/' + LocalProjectMirror::noticeRelativePath).setAside)
        named.insert(aside.backupFolder);
    return named;
}

// The folder cleanPath goes into in a backup folder, made where missing, each step from root on
// reached without following a link.
Expected<FileIO::Descriptor, QString> folderOf(const QString &root, const QString &backupFolder,
                                               const QString &cleanPath)
{
    return FileIO::openFolderBelow(root, backupFolder + u'/' + cleanPath.section(u'/', 0, -2), true);
}

} // namespace

namespace WorkingCopyBackups {

QString whyNone(const QString &root)
{
    const QDir copy(root);
    for (const QString &folder : {u".qel"_s, kBackups}) {
        const QFileInfo info(copy.filePath(folder));
        if (isPlainFolderOrMissing(info.filePath()))
            continue;
        return u"%1 is %2, not a folder, and nothing is kept through it: move it out of the project (a new %1 is "
               u"made in its place), then try again"_s.arg(folder, info.isSymLink() ? u"a link"_s : u"a file"_s);
    }
    return {};
}

Expected<QString, QString> makeFolder(const QString &root, const QString &forWhat)
{
    // The working copy itself may not stand yet (a first write makes it); below it nothing is
    // reached through a link.
    QDir().mkpath(root);
    const auto backups = FileIO::openFolderBelow(root, kBackups, true);
    if (!backups) {
        const QString why = whyNone(root);
        return Unexpected(u"Cannot keep a backup of %1: %2"_s.arg(forWhat, why.isEmpty() ? backups.error() : why));
    }
    const QString stamp = QDateTime::currentDateTime().toString(kStampFormat);
    QString name = stamp;
    for (int attempt = 2; ::mkdirat(backups->get(), QFile::encodeName(name).constData(), 0777) != 0; ++attempt) {
        if (errno != EEXIST)
            return Unexpected(u"Cannot create folder %1/%2: %3"_s.arg(kBackups, name, qt_error_string(errno)));
        name = stamp + u'-' + QString::number(attempt);
    }
    return QString(kBackups + u'/' + name);
}

Expected<Done, QString> keep(const QString &root, const QString &backupFolder, const QString &cleanPath,
                             const QByteArray &bytes)
{
    const QString shown = QDir(root).filePath(backupFolder + u'/' + cleanPath);
    const auto folder = folderOf(root, backupFolder, cleanPath);
    if (!folder)
        return Unexpected(u"Cannot write %1: %2"_s.arg(shown, folder.error()));
    return FileIO::writeAtomicallyIn(*folder, cleanPath.section(u'/', -1), bytes, shown);
}

Expected<Done, QString> carry(const QString &root, const QString &backupFolder, const QString &from,
                              const QString &cleanPath, FileIO::Carry how)
{
    const QString shown = QDir(root).filePath(backupFolder + u'/' + cleanPath);
    const auto folder = folderOf(root, backupFolder, cleanPath);
    if (!folder)
        return Unexpected(u"Cannot write %1: %2"_s.arg(shown, folder.error()));
    return FileIO::carryIn(from, *folder, cleanPath.section(u'/', -1), shown, how);
}

void pruneExpired(const QString &root)
{
    const QString backups = QDir(root).filePath(kBackups);
    if (!isPlainFolderOrMissing(QDir(root).filePath(u".qel"_s)) || !isPlainFolderOrMissing(backups))
        return;
    const QList<BackupFolder> folders = backupFolders(backups);
    const QDateTime expired = QDateTime::currentDateTime().addDays(-keptDays);
    const QSet<QString> named = namedByRecords(root);
    for (qsizetype i = 0; i < folders.size() && folders.at(i).made < expired; ++i) {
        if (named.contains(kBackups + u'/' + folders.at(i).name))
            continue;
        // Elsewhere: the working copy, and every backup made after this one, so one copy stays.
        QList<WorkingCopy> elsewhere{WorkingCopy(root)};
        for (qsizetype newer = i + 1; newer < folders.size(); ++newer)
            elsewhere.append(WorkingCopy(backups + u'/' + folders.at(newer).name));
        thin(backups + u'/' + folders.at(i).name, elsewhere);
    }
}

void removeEmptiedFolders(const QString &root, const QString &movedPath)
{
    QDir folders(root);
    QString folder = movedPath.section(u'/', 0, -2);
    while (!folder.isEmpty() && folders.rmdir(folder))
        folder = folder.section(u'/', 0, -2);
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
            // not text) was never the service's: it stays. So does what cannot be read here.
            if (ProjectPath::sanitize(path) != path)
                return WalkStep::Continue;
            const auto text = readUtf8(entry.info.filePath());
            if (text)
                leaving.append(path);
            else if (text.error() == LeftOutFile::Reason::Unreadable)
                aside.leftAsIs.append(path);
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
    aside.lackedBy = SetAsideFiles::LackedBy::Snapshot;
    return aside;
}

WorkingCopyResult<SetAsideFiles> WorkingCopy::keepCopies(const QList<WorkspaceFileItem> &files) const
{
    using namespace WorkingCopyParts;
    if (!isValid())
        return Unexpected(refused(unavailableText()));
    auto folder = WorkingCopyBackups::makeFolder(m_root, u"the copies"_s);
    if (!folder)
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, folder.error()});
    SetAsideFiles kept;
    kept.backupFolder = *folder;
    const QDir copy(m_root);
    const auto failed = [&](const QString &message) {
        WorkingCopyBackups::discard(copy.filePath(kept.backupFolder));
        return Unexpected(WorkingCopyError{WorkingCopyError::Kind::Failed, message});
    };
    for (const WorkspaceFileItem &file : files) {
        const auto placed = place(file.path(), Reach::Target);
        if (!placed || placed->isLink || placed->throughLink)
            continue;
        QByteArray bytes = file.contentUtf8();
        if (!file.isHeld()) {
            auto text = readUtf8(placed->absolute);
            if (!text)
                continue;
            bytes = std::move(text).value();
        }
        if (auto written = WorkingCopyBackups::keep(m_root, kept.backupFolder, placed->clean, bytes); !written)
            return failed(written.error());
        kept.copied.append(placed->clean);
    }
    if (kept.copied.isEmpty()) {
        copy.rmdir(kept.backupFolder);
        return SetAsideFiles();
    }
    if (auto synced = FileIO::syncFileSystem(m_root); !synced)
        return failed(synced.error());
    return kept;
}

QStringList WorkingCopy::bringBack(const QString &backupFolder, const QStringList &paths) const
{
    using namespace WorkingCopyParts;
    struct Coming {
        Place place;
        QString temporary;
    };
    QStringList back;
    std::vector<Coming> coming;
    const QDir copy(m_root);
    for (const QString &path : paths) {
        const auto placed = place(path, Reach::Target);
        if (!placed || placed->isLink || placed->throughLink || placed->fileInPath)
            continue;
        // Only a plain file reached without a link, from ".qel" on: what a link leads to is no copy
        // of the project's.
        const auto bytes = FileIO::readRegularFileBelow(m_root, backupFolder + u'/' + placed->clean, maxTextBytes);
        if (!bytes)
            continue;
        const DiskEntry entry = DiskEntry::at(placed->absolute);
        if (entry.kind == DiskEntry::Kind::File) {
            const auto there = FileIO::readRegularFile(placed->absolute, bytes->size());
            if (there && *there == *bytes)
                back.append(placed->clean);
            continue;
        }
        if (entry.kind != DiskEntry::Kind::Missing || !makeParentFolders(placed->clean))
            continue;
        if (auto written = FileIO::writeBeside(placed->absolute, *bytes))
            coming.push_back({*placed, written->path});
    }
    // Every text is on disk before any of them takes its place.
    if (!coming.empty() && !FileIO::syncFileSystem(m_root)) {
        for (const Coming &file : coming)
            QFile::remove(file.temporary);
        return back;
    }
    for (const Coming &file : coming) {
        // Whatever came to stand there meanwhile stays.
        if (const auto moved = FileIO::moveIntoPlaceIfAbsent(file.temporary, file.place.absolute); moved && *moved)
            back.append(file.place.clean);
    }
    if (!coming.empty())
        FileIO::syncFileSystem(m_root);
    return back;
}

} // namespace qel
