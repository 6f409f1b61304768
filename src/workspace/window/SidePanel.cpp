/*
 * Builds a header over a stack of section views and shows the one the layout names. Views enter
 * through setSection, which files them by rail and puts them in the stack; a change of rail in the
 * layout then picks from that table. The file tree's signals go to the sheets, to the orchestrator
 * or to the selection, and changes of files or issues come back to the tree as health marks.
 */
#include "workspace/window/SidePanel.h"

#include "widgets/EmptyStateView.h"
#include "widgets/QELTheme.h"
#include "widgets/SectionLabel.h"
#include "widgets/SymbolButton.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/panels/DevicesPanel.h"
#include "workspace/repair/EditorDiagnostics.h"
#include "workspace/window/PanelWiring.h"

#include <QBoxLayout>
#include <QStackedWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Until the environment panel is built into the window.
QWidget *placeholder(SideRail rail)
{
    // Made without a parent, as the stack takes ownership when setSection adds it.
    return new EmptyStateView({.icon = icon(rail), .title = rawValue(rail), .message = u"Nothing to show yet."_s});
}

} // namespace

SidePanel::SidePanel(Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_title(new SectionLabel(QString(), this)),
      m_stack(new QStackedWidget(this)), m_explorer(new FileTreeView(workspace.files()))
{
    auto *header = new QWidget(this);
    header->setObjectName(u"sideHeader"_s);
    QELTheme::fillBackground(*header, QELTheme::bgElevated());
    QToolButton *minimise = SymbolButton::make(u"minus"_s, 9, QELTheme::muted(), u"Minimize section"_s, header);
    minimise->setObjectName(u"minimize"_s);
    WorkspaceLayout &layout = workspace.state().layout();
    // The button hides nothing itself. It writes the flag into the layout, and nothing in this
    // class acts on that flag.
    connect(minimise, &QToolButton::clicked, &layout, [&layout] { layout.setShowSide(false); });
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(m_title);
    row->addStretch();
    row->addWidget(minimise);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(m_stack, 1);

    setSection(SideRail::Explorer, m_explorer);
    // False asks for the full form, with the status line that the compact one leaves out.
    setSection(SideRail::Devices, PanelWiring::devicesPanel(workspace, false));
    // Fills the rails that have no view of their own yet, so that each rail in allSideRails has an
    // entry before the first signal arrives.
    for (const SideRail rail : allSideRails) {
        if (rail != SideRail::Explorer && rail != SideRail::Devices)
            setSection(rail, placeholder(rail));
    }

    FilesStore &files = workspace.files();
    WorkspaceSheets &sheets = workspace.state().sheets();
    connect(m_explorer, &FileTreeView::fileSelected, this, &SidePanel::selectFile);
    connect(m_explorer, &FileTreeView::newFileRequested, &sheets, &WorkspaceSheets::openNewFile);
    connect(m_explorer, &FileTreeView::newFolderRequested, &sheets, &WorkspaceSheets::openNewFolder);
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    connect(m_explorer, &FileTreeView::setAsideShowRequested, &orchestrator,
            [&orchestrator] { orchestrator.showSetAside(); });
    connect(m_explorer, &FileTreeView::keptAtCloseRestoreRequested, &orchestrator, &WorkspaceOrchestrator::askRestore);
    connect(&layout, &WorkspaceLayout::sideRailChanged, this, &SidePanel::showSection);
    // The marks are worked out from the files and the issues together, so a change of either one
    // has to lead to the same refresh.
    connect(&files, &FilesStore::filesChanged, this, &SidePanel::showHealth);
    connect(&workspace.state(), &WorkspaceState::editorIssuesChanged, this, &SidePanel::showHealth);
    showSection();
    showHealth();
}

// Replaces the view of a rail. The old one is deleted once control returns to the event loop, so
// it may still be in the stack when showSection runs; that call moves the stack to the new view if
// this rail is the current one. Passing the view that is already there does not delete it.
void SidePanel::setSection(SideRail rail, QWidget *view)
{
    if (QWidget *old = m_sections.value(rail); old && old != view)
        old->deleteLater();
    // A view that comes with an object name keeps it; an unnamed one takes the rail's raw value in
    // lower case.
    view->setObjectName(view->objectName().isEmpty() ? rawValue(rail).toLower() : view->objectName());
    m_sections.insert(rail, view);
    m_stack->addWidget(view);
    showSection();
}

QString SidePanel::title() const
{
    return m_title->text();
}

// The title always follows the layout. The stack moves only if the rail has a view, which is not
// yet so for some rails while the constructor is still adding them; until then the page before
// stays.
void SidePanel::showSection()
{
    const SideRail rail = m_workspace.state().layout().sideRail();
    m_title->setText(rawValue(rail).toUpper());
    if (QWidget *view = m_sections.value(rail))
        m_stack->setCurrentWidget(view);
}

// Works out the marks for the whole file list each time and hands them over in one go, so a path
// that is no longer at fault needs no separate reset.
void SidePanel::showHealth()
{
    m_explorer->setPathHealth(
        EditorDiagnostics::pathHealth(m_workspace.files().files(), m_workspace.state().editorIssues()));
}

// The path is set first because selectedContent answers for the current selection. In the other
// order the editor would receive the text of the file being left.
void SidePanel::selectFile(const QString &path)
{
    FilesStore &files = m_workspace.files();
    files.setSelectedPath(path);
    // Also when the path was selected already: the editor drops what it held for the stored text.
    m_workspace.state().setEditorText(files.selectedContent());
}

} // namespace qel
