/*
 * Shows the file tree and turns clicks into requests. Open state has one owner, the store: a tap
 * on a folder only asks the store to toggle it, and the view changes when the store's signal comes
 * back. The same walk over the tree restores the open folders after a model reset.
 */
#include "workspace/files/FileTreeOutline.h"

#include "widgets/RowActivation.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeNodeDelegate.h"
#include "workspace/files/FilesStore.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace qel {

FileTreeOutline::FileTreeOutline(FilesStore &files, QWidget *parent)
    : QTreeView(parent), m_files(files), m_model(new FileTreeModel(files, this))
{
    setModel(m_model);
    setItemDelegate(new FileTreeNodeDelegate(this));
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    // The rows draw their own indent and chevron; taps on the whole row open and close folders.
    setIndentation(0);
    setRootIsDecorated(false);
    setExpandsOnDoubleClick(false);
    // Lets the view measure one row for all; it holds because the delegate's size hint gives each
    // row the same height.
    setUniformRowHeights(true);
    setSelectionMode(NoSelection);
    // Reached by Tab only, so a click leaves no focus mark on the row.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"Files"_s);
    setFrameShape(NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 4, 0, 4);
    setStyleSheet(u"QTreeView { background: transparent; border: none; }"_s);
    viewport()->setAutoFillBackground(false);

    connect(new RowActivation(*this), &RowActivation::activated, this, &FileTreeOutline::tap);
    // A reset closes all folders in the view. setModel above connected the view's own reset first,
    // and slots run in connection order, so the open state is put back afterwards.
    connect(m_model, &FileTreeModel::modelReset, this, &FileTreeOutline::followExpandedFolders);
    connect(&files, &FilesStore::expandedFoldersChanged, this, &FileTreeOutline::followExpandedFolders);
    followExpandedFolders();
}

void FileTreeOutline::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    const FileNode *node = m_model->nodeAt(index);
    if (!node)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copied out now: popup() returns at once, and a model reset while the menu is open would
    // leave the node pointer dangling.
    const QString path = node->path;
    const bool isFolder = node->isFolder;
    QAction *remove = menu->addAction(isFolder ? u"Delete folder"_s : u"Delete file"_s);
    // The store runs the delete; nothing here waits for it.
    connect(remove, &QAction::triggered, &m_files,
            [&files = m_files, path, isFolder] { files.deletePath(path, isFolder); });
    menu->popup(event->globalPos());
}

void FileTreeOutline::tap(const QModelIndex &index)
{
    const FileNode *node = m_model->nodeAt(index);
    if (!node)
        return;
    if (node->isFolder)
        m_files.toggleFolder(node->path);
    else
        Q_EMIT fileSelected(node->path);
}

void FileTreeOutline::followExpandedFolders()
{
    followExpandedFoldersBelow({});
}

void FileTreeOutline::followExpandedFoldersBelow(const QModelIndex &folder)
{
    const int rows = m_model->rowCount(folder);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = m_model->index(row, 0, folder);
        const FileNode *node = m_model->nodeAt(child);
        if (!node->isFolder)
            continue;
        // Folders below a closed one are set as well, so an open "src/ui" is already open when
        // "src" is opened later.
        setExpanded(child, m_files.expandedFolders().contains(node->path));
        followExpandedFoldersBelow(child);
    }
}

} // namespace qel
