// The store's state: fields, selection and tree. Loading and sync are in FilesStoreSync.cpp.
#include "workspace/files/FilesStore.h"

#include "workspace/files/FilePayload.h"

using namespace Qt::StringLiterals;

namespace qel {

FilesStore::FilesStore(const QString &projectId, APIClient &api, QObject *parent)
    : QObject(parent), m_projectId(projectId), m_api(api),
      m_mirror(new LocalProjectMirror(projectId, this)), m_expandedFolders{QString(), u"lib"_s, u"app"_s,
                                                                           u"src"_s,  u"ios"_s, u"android"_s},
      m_localPathLabel(m_mirror->displayPath()), m_usingLocalCheckout(m_mirror->hasLocalCheckout())
{
}

FilesStore::~FilesStore()
{
    // Cancelling may end the download at once, inside this destructor, where the store still
    // looks alive: it must find itself superseded.
    m_loadGeneration.invalidate();
    m_downloadCancel.cancel();
    m_autosaveCancel.cancel();
}

QString FilesStore::selectedContent() const
{
    const qsizetype selected = indexOfPath(m_files, m_selectedPath);
    return selected < 0 ? QString() : m_files.at(selected).content();
}

void FilesStore::setFiles(QList<WorkspaceFileItem> files)
{
    if (m_files == files)
        return;
    m_files = std::move(files);
    ++m_filesRevision;
    Q_EMIT filesChanged();
}

void FilesStore::setSelectedPath(const QString &path)
{
    if (m_selectedPath == path)
        return;
    m_selectedPath = path;
    Q_EMIT selectedPathChanged();
}

void FilesStore::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void FilesStore::setDirty(bool dirty)
{
    if (m_dirty == dirty)
        return;
    m_dirty = dirty;
    Q_EMIT dirtyChanged();
}

void FilesStore::setExpandedFolders(QSet<QString> folders)
{
    if (m_expandedFolders == folders)
        return;
    m_expandedFolders = std::move(folders);
    Q_EMIT expandedFoldersChanged();
}

void FilesStore::setTree(QList<FileNode> tree)
{
    if (m_tree == tree)
        return;
    m_tree = std::move(tree);
    Q_EMIT treeChanged();
}

void FilesStore::setLocalPathLabel(const QString &label)
{
    if (m_localPathLabel == label)
        return;
    m_localPathLabel = label;
    Q_EMIT localPathLabelChanged();
}

void FilesStore::setUsingLocalCheckout(bool usingCheckout)
{
    if (m_usingLocalCheckout == usingCheckout)
        return;
    m_usingLocalCheckout = usingCheckout;
    Q_EMIT usingLocalCheckoutChanged();
}

void FilesStore::setDownloadFailed(bool failed)
{
    if (m_downloadFailed == failed)
        return;
    m_downloadFailed = failed;
    Q_EMIT downloadFailedChanged();
}

void FilesStore::rebuildTree()
{
    QStringList paths;
    paths.reserve(m_files.size());
    for (const WorkspaceFileItem &file : std::as_const(m_files))
        paths.append(file.path());
    setTree(buildFileTree(paths));

    // Top-level folders open again at every rebuild; deeper ones keep their state.
    QSet<QString> expanded = m_expandedFolders;
    for (const FileNode &node : std::as_const(m_tree)) {
        if (node.isFolder)
            expanded.insert(node.path);
    }
    setExpandedFolders(std::move(expanded));
}

QJsonArray FilesStore::compilePayload(int max, const QStringList &preferPaths) const
{
    return FilePayload::choose(m_files, max, preferPaths);
}

void FilesStore::repairSelection()
{
    if (m_selectedPath.isEmpty() || indexOfPath(m_files, m_selectedPath) < 0)
        setSelectedPath(m_files.isEmpty() ? QString() : m_files.constFirst().path());
}

} // namespace qel
