/*
 * Feeds a store's nested file tree to Qt's item views and answers what a row shows: name, kind,
 * health, selection, open state and agent origin. An index carries its row and a pointer to the
 * folder node that holds it, null at the top level; a table from path to location gives the way
 * back. A changed tree leads to a full model reset that rebuilds both, while the other store
 * signals become dataChanged for the roles concerned. Those pointers lead into the model's own
 * tree, so an index is good only until the next reset.
 */
#include "workspace/files/FileTreeModel.h"

#include "workspace/files/FilesStore.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

FileTreeModel::FileTreeModel(const FilesStore &files, QObject *parent)
    : QAbstractItemModel(parent), m_files(files), m_selectedPath(files.selectedPath()),
      m_newFromAgents(files.newFromAgents())
{
    // Filled without a reset signal: no view can be attached to a model still under construction.
    resetTree();
    connect(&files, &FilesStore::treeChanged, this, [this] {
        beginResetModel();
        resetTree();
        endResetModel();
    });
    connect(&files, &FilesStore::selectedPathChanged, this, &FileTreeModel::followSelection);
    connect(&files, &FilesStore::expandedFoldersChanged, this, [this] { notifyAllRows({ExpandedRole}); });
    connect(&files, &FilesStore::newFromAgentsChanged, this, &FileTreeModel::followNewFromAgents);
}

void FileTreeModel::setPathHealth(QHash<QString, PathHealth> health)
{
    // An equal table ends here, which spares the views a repaint of the whole tree.
    if (m_health == health)
        return;
    m_health = std::move(health);
    notifyAllRows({HealthRole, Qt::ToolTipRole});
}

QModelIndex FileTreeModel::indexOfPath(const QString &path) const
{
    const auto found = m_locations.constFind(path);
    if (found == m_locations.cend())
        return {};
    // The pointer names the holding folder, not the entry itself: the second child of a top-level
    // "src" gets row 1 and a pointer to the "src" node.
    return createIndex(found->row, 0, found->parent);
}

const FileNode *FileTreeModel::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // A null pointer means the top level. The row is not checked again, so the index must come
    // from this model and from after its last reset.
    const auto *folder = static_cast<const FileNode *>(index.constInternalPointer());
    return &childrenOf(folder).at(index.row());
}

QString FileTreeModel::newFromAgentsText()
{
    return u"New from the agents, not opened yet"_s;
}

QString FileTreeModel::toolTip(const QString &path, std::optional<PathHealth> health)
{
    // An empty optional equals neither state, so a path without an entry falls through to the
    // plain path, and so does a warning.
    if (health == PathHealth::Error)
        return u"Contains issues — open file and hover the underlined line for why"_s;
    if (health == PathHealth::Ok)
        return u"No issues detected"_s;
    return path;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    // An invalid parent yields null, which childrenOf reads as the top level, so the root needs no
    // branch of its own.
    const FileNode *folder = nodeAt(parent);
    if (parent.isValid() && !folder)
        return {};
    if (row >= childrenOf(folder).size())
        return {};
    return createIndex(row, 0, folder);
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const auto *folder = static_cast<const FileNode *>(child.constInternalPointer());
    // The pointer gives the parent's node but not its row; that comes from the table by path.
    // Paths must therefore be unique in the tree, as a second insert of the same path would
    // replace the first.
    return folder ? indexOfPath(folder->path) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(m_tree.size());
    return int(nodeAt(parent)->children.size());
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    const FileNode *node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->name;
    case Qt::ToolTipRole: {
        const QString tip = toolTip(node->path, healthOf(node->path));
        return m_newFromAgents.contains(node->path) ? tip + u" — "_s + newFromAgentsText() : tip;
    }
    case Qt::AccessibleDescriptionRole:
        return m_newFromAgents.contains(node->path) ? newFromAgentsText() : QString();
    case PathRole:
        return node->path;
    case IsFolderRole:
        return node->isFolder;
    case HealthRole: {
        const std::optional<PathHealth> health = healthOf(node->path);
        // The invalid variant keeps "no entry" apart from a health state that happens to convert
        // to 0.
        return health ? QVariant(int(*health)) : QVariant();
    }
    case SelectedRole:
        return node->path == m_files.selectedPath();
    case ExpandedRole:
        return node->isFolder && m_files.expandedFolders().contains(node->path);
    case NewFromAgentsRole:
        return m_newFromAgents.contains(node->path);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileTreeModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(PathRole, "path");
    names.insert(IsFolderRole, "isFolder");
    names.insert(HealthRole, "health");
    names.insert(SelectedRole, "selected");
    names.insert(ExpandedRole, "expanded");
    names.insert(NewFromAgentsRole, "newFromAgents");
    return names;
}

const QList<FileNode> &FileTreeModel::childrenOf(const FileNode *folder) const
{
    return folder ? folder->children : m_tree;
}

std::optional<PathHealth> FileTreeModel::healthOf(const QString &path) const
{
    const auto found = m_health.constFind(path);
    return found == m_health.cend() ? std::nullopt : std::optional(*found);
}

void FileTreeModel::resetTree()
{
    // The table points into m_tree, so the two are replaced together, tree first. m_tree must not
    // be modified afterwards: a detach would move the nodes and leave the pointers dangling.
    m_tree = m_files.tree();
    m_locations.clear();
    indexLocations(nullptr);
}

void FileTreeModel::indexLocations(const FileNode *folder)
{
    const QList<FileNode> &children = childrenOf(folder);
    for (int row = 0; row < children.size(); ++row) {
        const FileNode &child = children.at(row);
        // With "src" at row 0 holding "src/a", the table gets "src" at {null, 0} and "src/a" at
        // {src, 0}.
        m_locations.insert(child.path, {folder, row});
        if (!child.children.isEmpty())
            indexLocations(&child);
    }
}

void FileTreeModel::notifyAllRows(const QList<int> &roles)
{
    notifyRows({}, roles);
}

void FileTreeModel::notifyRows(const QModelIndex &folder, const QList<int> &roles)
{
    const QList<FileNode> &children = childrenOf(nodeAt(folder));
    if (children.isEmpty())
        return;
    // One dataChanged can span rows of a single parent only, hence one signal per non-empty folder
    // and the recursion below.
    Q_EMIT dataChanged(index(0, 0, folder), index(int(children.size()) - 1, 0, folder), roles);
    for (int row = 0; row < children.size(); ++row) {
        if (!children.at(row).children.isEmpty())
            notifyRows(index(row, 0, folder), roles);
    }
}

void FileTreeModel::notifyPath(const QString &path, const QList<int> &roles)
{
    const QModelIndex changed = indexOfPath(path);
    if (changed.isValid())
        Q_EMIT dataChanged(changed, changed, roles);
}

void FileTreeModel::followNewFromAgents()
{
    // Swapped before any signal goes out, because data() reads the new set while views react. From
    // {a, b} to {b, c}, rows a and c are notified and b is left alone.
    const QSet<QString> previous = std::exchange(m_newFromAgents, m_files.newFromAgents());
    const QList<int> roles{NewFromAgentsRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole};
    for (const QString &path : previous) {
        if (!m_newFromAgents.contains(path))
            notifyPath(path, roles);
    }
    for (const QString &path : std::as_const(m_newFromAgents)) {
        if (!previous.contains(path))
            notifyPath(path, roles);
    }
}

void FileTreeModel::followSelection()
{
    // The old path is kept just to find the row that lost the selection. A path the tree does not
    // hold gives an invalid index, and notifyPath then stays silent.
    const QString previous = std::exchange(m_selectedPath, m_files.selectedPath());
    notifyPath(previous, {SelectedRole});
    notifyPath(m_selectedPath, {SelectedRole});
}

} // namespace qel
