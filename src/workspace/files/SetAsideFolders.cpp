#include "workspace/files/SetAsideFolders.h"

#include "workspace/files/LocalProjectMirror.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QString kBackups = u".qel/backup"_s;

bool isPlainFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

SetAsideFolders::Folder readFolder(const QString &backups, const QString &name)
{
    SetAsideFolders::Folder folder{kBackups + u'/' + name, {}, 0};
    const QDir base(backups + u'/' + name);
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = base.relativeFilePath(it.next());
        ++folder.fileCount;
        folder.files.append(path);
    }
    std::sort(folder.files.begin(), folder.files.end());
    if (folder.files.size() > SetAsideFolders::maxListedFiles)
        folder.files.resize(SetAsideFolders::maxListedFiles);
    return folder;
}

} // namespace

SetAsideFolders::SetAsideFolders(const LocalProjectMirror &mirror, QObject *parent)
    : QAbstractItemModel(parent), m_mirror(mirror)
{
}

QList<SetAsideFolders::Folder> SetAsideFolders::read(const QString &root)
{
    const QString backups = root + u'/' + kBackups;
    if (root.isEmpty() || !isPlainFolder(root + u"/.qel"_s) || !isPlainFolder(backups))
        return {};
    QStringList names =
        QDir(backups).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    // Named after their time: the newest last by name.
    std::reverse(names.begin(), names.end());
    QList<Folder> folders;
    for (const QString &name : std::as_const(names))
        folders.append(readFolder(backups, name));
    return folders;
}

QCoro::Task<> SetAsideFolders::load()
{
    const RequestGuard guard(this, m_loadGeneration);
    if (!m_mirror.isAvailable())
        co_return;
    // Named before the co_await (CONTRIBUTING.md).
    QFuture<QList<Folder>> reading = m_mirror.onDisk([](const WorkingCopy &copy) { return read(copy.rootPath()); });
    QList<Folder> folders = co_await reading;
    if (!guard.isCurrent())
        co_return;
    setFolders(std::move(folders));
    Q_EMIT loaded();
}

void SetAsideFolders::setFolders(QList<Folder> folders)
{
    if (m_folders == folders)
        return;
    beginResetModel();
    m_folders = std::move(folders);
    endResetModel();
}

QModelIndex SetAsideFolders::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    // A folder's rows carry 0; a file's carry its folder's row, plus one.
    return createIndex(row, 0, parent.isValid() ? quintptr(parent.row() + 1) : quintptr(0));
}

QModelIndex SetAsideFolders::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int SetAsideFolders::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_folders.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    const Folder &folder = m_folders.at(parent.row());
    // A last row counts the files not listed.
    return int(folder.files.size() + (folder.fileCount > folder.files.size() ? 1 : 0));
}

int SetAsideFolders::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SetAsideFolders::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    if (index.internalId() == 0) {
        const Folder &folder = m_folders.at(index.row());
        return u"%1/ · %2 file(s)"_s.arg(folder.path).arg(folder.fileCount);
    }
    const Folder &folder = m_folders.at(int(index.internalId() - 1));
    if (index.row() < folder.files.size())
        return folder.files.at(index.row());
    return u"+%1 more"_s.arg(folder.fileCount - folder.files.size());
}

} // namespace qel
