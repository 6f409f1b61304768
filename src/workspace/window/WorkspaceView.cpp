/*
 * Assembles a project's screen and ties the workspace's opening and closing to the screen being
 * shown and hidden. The toolbar, the missing-project bar and the body are stacked in a column; the
 * body holds empty slots, which are then filled with the pane views. Sheets are only registered
 * here, and their content is built when the presenter opens one. Requests to leave or to open a
 * folder are passed on as signals for the owner to act on.
 */
#include "workspace/window/WorkspaceView.h"

#include "environment/EnvironmentView.h"
#include "widgets/Divider.h"
#include "widgets/QELTheme.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/ActivityBar.h"
#include "workspace/window/BottomPane.h"
#include "workspace/window/ChatPane.h"
#include "workspace/window/DeployChoiceSheet.h"
#include "workspace/window/EditorPane.h"
#include "workspace/window/FrameworkPickerSheet.h"
#include "workspace/window/HistorySheet.h"
#include "workspace/window/MissingProjectBar.h"
#include "workspace/window/PaneBounds.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/PathSheet.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/SidePanel.h"
#include "workspace/window/ToolbarActions.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceSplitArea.h"
#include "workspace/window/WorkspaceToolbar.h"

#include <QBoxLayout>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace qel {

WorkspaceView::WorkspaceView(Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_toolbar(new WorkspaceToolbar(workspace, this)),
      m_sheets(new WorkspaceSheetsPresenter(workspace.state().sheets(), *this))
{
    QELTheme::fillBackground(*this, QELTheme::bg());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    column->addWidget(Divider::horizontal(this));
    m_missing = new MissingProjectBar(workspace.presence(), workspace.files(), this);
    column->addWidget(m_missing);
    // The only stretch in the column, so spare height goes to the body. It must be built before
    // showPanes, which fills the slots created in it.
    column->addWidget(buildBody(), 1);

    connect(m_toolbar, &WorkspaceToolbar::backRequested, this, &WorkspaceView::closeRequested);
    connect(m_missing, &MissingProjectBar::backRequested, this, &WorkspaceView::closeRequested);
    connect(m_missing, &MissingProjectBar::openFolderRequested, this, &WorkspaceView::openFolderRequested);
    showPanes();
    // The bottom pane and the toolbar's actions get the same live run session, so both follow one
    // run.
    bottomPane().setContent(new BottomPane(m_workspace, LiveRunSession::shared()));
    // Made without a parent, as placeActions puts it into the toolbar. It comes after the panes,
    // and placeActions corrects the Tab order that follows from this.
    m_toolbar->placeActions(new ToolbarActions(m_workspace, LiveRunSession::shared()));
    showSheets();
}

void WorkspaceView::folderNotOpened()
{
    // The message appears in the bar that openFolderRequested came from.
    m_missing->showFolderNotOpened();
}

QWidget *WorkspaceView::buildBody()
{
    auto *body = new QWidget(this);
    m_activityBar = new PaneSlot(u"activityBar"_s, QELTheme::sidebar(), body);
    // Fixed and outside the split area, so no handle can resize it.
    m_activityBar->setFixedWidth(PaneBounds::activityBarWidth);
    m_splitArea = new WorkspaceSplitArea(m_workspace.state().layout(), body);

    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_activityBar);
    row->addWidget(Divider::vertical(body));
    row->addWidget(m_splitArea, 1);

    return body;
}

PaneSlot &WorkspaceView::sidePanel() const
{
    // Like the other slot getters, valid only once buildBody has made the split area.
    return m_splitArea->sidePanel();
}

PaneSlot &WorkspaceView::editorPane() const
{
    return m_splitArea->editorPane();
}

PaneSlot &WorkspaceView::bottomPane() const
{
    return m_splitArea->bottomPane();
}

PaneSlot &WorkspaceView::chatPane() const
{
    return m_splitArea->chatPane();
}

void WorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window.
    // Skipping them here matches hideEvent, so minimising and restoring neither closes the
    // workspace nor opens it a second time.
    if (!event->spontaneous())
        m_workspace.open();
}

void WorkspaceView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window is no leaving; the root hiding this screen is.
    if (!event->spontaneous())
        m_workspace.close();
}

void WorkspaceView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Activation changes are sent both on gaining and on losing the window's focus. Only the gain
    // counts, when the user may return from a program that changed the files, and only while this
    // screen is the one showing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        m_workspace.orchestrator().readBackDisk();
}

void WorkspaceView::showPanes()
{
    auto *activityBar = new ActivityBar(m_workspace.state().layout());
    m_activityBar->setContent(activityBar);
    connect(activityBar, &ActivityBar::closeRequested, this, &WorkspaceView::closeRequested);
    auto *side = new SidePanel(m_workspace);
    // Given to the side panel from here, while the panel itself is built from the workspace alone.
    side->setSection(SideRail::Environment, new EnvironmentView(m_workspace.environment()));
    sidePanel().setContent(side);
    editorPane().setContent(new EditorPane(m_workspace));
    chatPane().setContent(new ChatPane(m_workspace));
}

void WorkspaceView::showSheets()
{
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    // The captured references are bound to the workspace's own objects, not to this function's
    // locals, so they hold after it returns. The workspace must outlive the view, because the
    // content runs at each opening of the sheet.
    m_sheets->setContent(WorkspaceSheet::NewFile, [&sheets, &orchestrator](SheetFrame &frame) {
        PathSheet::fill(frame, sheets, u"New file"_s, u"lib/main.dart"_s,
                        [&orchestrator] { orchestrator.createFileFromSheet(); });
    });
    m_sheets->setContent(WorkspaceSheet::NewFolder, [&sheets, &orchestrator](SheetFrame &frame) {
        PathSheet::fill(frame, sheets, u"New folder"_s, u"lib/features/home"_s,
                        [&orchestrator] { orchestrator.createFolderFromSheet(); });
    });
    m_sheets->setContent(WorkspaceSheet::FrameworkPicker, [&sheets, &orchestrator](SheetFrame &frame) {
        FrameworkPickerSheet::fill(frame, sheets, [&orchestrator] { orchestrator.buildSelectedFrameworks(); });
    });
    // Capturing this is enough here: the presenter holding the function is a child of this view
    // and goes with it.
    m_sheets->setContent(WorkspaceSheet::DeployChoice,
                         [this](SheetFrame &frame) { DeployChoiceSheet::fill(frame, m_workspace); });
    m_sheets->setContent(WorkspaceSheet::History,
                         [this](SheetFrame &frame) { HistorySheet::fill(frame, m_workspace); });
}

} // namespace qel
