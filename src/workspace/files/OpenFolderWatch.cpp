#include "workspace/files/OpenFolderWatch.h"

#include <QFileInfo>

namespace qel {

OpenFolderWatch::OpenFolderWatch(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettle);
    connect(&m_settle, &QTimer::timeout, this, [this] { Q_EMIT changed(m_folder); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &OpenFolderWatch::noteChange);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &OpenFolderWatch::noteChange);
}

void OpenFolderWatch::follow(const QString &root, const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString folderPath =
        root.isEmpty() || path.isEmpty() ? QString() : root + (folder.isEmpty() ? QString() : u'/' + folder);
    const QString filePath = folderPath.isEmpty() ? QString() : root + u'/' + path;
    // Asked again while nothing is watched: the folder may exist by now (the files were written).
    if (folderPath == m_folderPath && filePath == m_filePath && !m_watcher.directories().isEmpty())
        return;
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_settle.stop();
    m_folder = folder;
    m_folderPath = folderPath;
    m_filePath = filePath;
    if (QFileInfo(m_folderPath).isDir())
        m_watcher.addPath(m_folderPath);
    if (QFileInfo(m_filePath).isFile())
        m_watcher.addPath(m_filePath);
}

void OpenFolderWatch::noteChange()
{
    // A file replaced by a rename is no longer the one watched: watch the new one.
    if (!m_filePath.isEmpty() && !m_watcher.files().contains(m_filePath) && QFileInfo(m_filePath).isFile())
        m_watcher.addPath(m_filePath);
    m_settle.start();
}

} // namespace qel
