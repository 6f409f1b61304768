#pragma once

#include <QTreeView>

namespace qel {

class FileTreeModel;
class FilesStore;

// The explorer's tree of rows over a file store. A tap on a folder opens or closes it in the
// store, a tap on a file asks for it to be shown; the folders shown open are always the store's
// open folders. A secondary click offers to delete the entry.
class FileTreeOutline final : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTreeOutline)

public:
    explicit FileTreeOutline(FilesStore &files, QWidget *parent = nullptr);

    FileTreeModel &treeModel() const { return *m_model; }

Q_SIGNALS:
    void fileSelected(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void tap(const QModelIndex &index);
    void followExpandedFolders();
    void followExpandedFoldersBelow(const QModelIndex &folder);

    FilesStore &m_files;
    FileTreeModel *const m_model;
};

} // namespace qel
