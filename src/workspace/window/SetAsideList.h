#pragma once

#include <QWidget>

class QLabel;
class QTreeView;

namespace qel {

class SetAsideFolders;

// The history sheet's list of the working copy's set-aside folders, each over the files kept in
// it, or one line while there are none.
class SetAsideList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetAsideList)

public:
    explicit SetAsideList(SetAsideFolders &folders, QWidget *parent = nullptr);

private:
    void showFolders();

    SetAsideFolders &m_folders;
    QLabel *m_emptyText;
    QTreeView *m_tree;
};

} // namespace qel
