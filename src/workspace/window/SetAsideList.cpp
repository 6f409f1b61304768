/*
 * Shows a tree of folders, or a line of text in its place while there are none. The tree reads the
 * model directly, and this widget follows the model's resets to choose which of the two is visible
 * and to open the first folder.
 */
#include "workspace/window/SetAsideList.h"

#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/SetAsideFolders.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace qel {

SetAsideList::SetAsideList(SetAsideFolders &folders, QWidget *parent)
    : QWidget(parent), m_folders(folders),
      m_emptyText(ThemedLabel::make(u"Nothing set aside: no file was moved out of this project's folder."_s,
                                    QELTheme::font(12), QELTheme::muted(), this)),
      m_tree(new QTreeView(this))
{
    m_emptyText->setObjectName(u"setAsideEmpty"_s);
    m_emptyText->setWordWrap(true);
    m_emptyText->setContentsMargins(0, 20, 0, 20);
    m_emptyText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_tree->setObjectName(u"setAsideFolders"_s);
    m_tree->setAccessibleName(u"Set-aside files"_s);
    m_tree->setModel(&folders);
    m_tree->header()->hide();
    // Lets the tree measure one row and use that height for the rest, which holds as long as the
    // model gives its rows one height.
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setFont(QELTheme::font(11, QFont::Normal, QELTheme::Design::Monospaced));
    m_tree->setStyleSheet(u"QTreeView { background: %1; border: none; }"_s.arg(QELTheme::css(QELTheme::bgElevated())));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_emptyText);
    column->addWidget(m_tree, 1);

    // Connected after setModel on purpose: the tree's own reset handler was connected first and so
    // runs first. It forgets what was expanded, and showFolders then opens the first folder again.
    connect(&folders, &SetAsideFolders::modelReset, this, &SetAsideList::showFolders);
    showFolders();
}

// Exactly one of the two widgets is visible afterwards. The first folder is expanded only when
// there is one, as row 0 does not exist in an empty model.
void SetAsideList::showFolders()
{
    const bool empty = m_folders.folders().isEmpty();
    m_emptyText->setVisible(empty);
    m_tree->setVisible(!empty);
    // The newest folder shows what it keeps; the older ones open on demand.
    if (!empty)
        m_tree->expand(m_folders.index(0, 0));
}

} // namespace qel
