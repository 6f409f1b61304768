#pragma once

#include "workspace/files/FileNode.h"
#include "workspace/files/PathHealth.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qel {

class FilesStore;

// The explorer's view of a file store: its tree, which entry is selected and which folders are
// open, plus the health of each path. Follows the store; changes nothing in it.
class FileTreeModel final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTreeModel)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        IsFolderRole,
        // The path's PathHealth as an int; no value when the path has no entry.
        HealthRole,
        // The entry whose path is the store's selection.
        SelectedRole,
        // A folder the store holds open.
        ExpandedRole,
        // A file the agents wrote that has not been opened since (FilesStore::newFromAgents).
        NewFromAgentsRole,
    };

    explicit FileTreeModel(const FilesStore &files, QObject *parent = nullptr);

    // A path with no entry has no health mark.
    void setPathHealth(QHash<QString, PathHealth> health);
    const QHash<QString, PathHealth> &pathHealth() const { return m_health; }

    // The entry of that path; invalid when the tree has none.
    QModelIndex indexOfPath(const QString &path) const;
    const FileNode *nodeAt(const QModelIndex &index) const;

    // "Contains issues — …" for an error, "No issues detected" for ok, otherwise the path.
    static QString toolTip(const QString &path, std::optional<PathHealth> health);
    // What a row of NewFromAgentsRole adds to its tooltip and says to a screen reader.
    static QString newFromAgentsText();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Where a node sits: the folder holding it (none at the top level) and its row there.
    struct Location {
        const FileNode *parent = nullptr;
        int row = 0;
    };

    const QList<FileNode> &childrenOf(const FileNode *folder) const;
    std::optional<PathHealth> healthOf(const QString &path) const;
    void resetTree();
    void indexLocations(const FileNode *folder);
    // Tells the views that these roles changed, on every row.
    void notifyAllRows(const QList<int> &roles);
    void notifyRows(const QModelIndex &folder, const QList<int> &roles);
    void notifyPath(const QString &path, const QList<int> &roles);
    void followSelection();
    void followNewFromAgents();

    const FilesStore &m_files;
    // Shares the store's tree without copying it, and stays put while the store replaces its own.
    QList<FileNode> m_tree;
    QHash<QString, Location> m_locations;
    QHash<QString, PathHealth> m_health;
    QString m_selectedPath;
    QSet<QString> m_newFromAgents;
};

} // namespace qel
