#include "workspace/window/WorkspaceView.h"

#include "widgets/Divider.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/run/LiveRunSession.h"
#include "workspace/window/BottomPane.h"
#include "workspace/window/PaneBounds.h"
#include "workspace/window/PaneSlot.h"
#include "workspace/window/PathSheet.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/WorkspaceSheetsPresenter.h"
#include "workspace/window/WorkspaceSplitArea.h"
#include "workspace/window/WorkspaceToolbar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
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
    column->addWidget(buildBody(), 1);

    connect(m_toolbar, &WorkspaceToolbar::backRequested, this, &WorkspaceView::closeRequested);
    connect(&m_workspace.files(), &FilesStore::statusChanged, this, &WorkspaceView::showFilesStatus);
    connect(&m_workspace.files(), &FilesStore::completenessChanged, this, &WorkspaceView::showRetry);
    showExplorer();
    bottomPane().setContent(new BottomPane(m_workspace, LiveRunSession::shared()));
    showPathSheets();
    showFilesStatus();
    showRetry();
}

QWidget *WorkspaceView::buildBody()
{
    auto *body = new QWidget(this);
    m_activityBar = new PaneSlot(u"activityBar"_s, QELTheme::sidebar(), body);
    m_activityBar->setFixedWidth(PaneBounds::activityBarWidth);
    m_splitArea = new WorkspaceSplitArea(m_workspace.state().layout(), body);

    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_activityBar);
    row->addWidget(Divider::vertical(body));
    row->addWidget(m_splitArea, 1);

    auto *loading = new QWidget;
    m_filesStatus = ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), loading);
    m_filesStatus->setObjectName(u"filesStatus"_s);
    m_filesStatus->setWordWrap(true);
    m_filesStatus->setAlignment(Qt::AlignCenter);
    m_filesStatus->setMargin(16);
    m_retry = new QPushButton(u"Retry"_s, loading);
    m_retry->setObjectName(u"retry"_s);
    m_retry->setToolTip(u"Download the project's files again"_s);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, &m_workspace.files(), [files = &m_workspace.files()] { files->retry(); });
    auto *center = new QVBoxLayout(loading);
    center->addStretch();
    center->addWidget(m_filesStatus);
    center->addWidget(m_retry, 0, Qt::AlignHCenter);
    center->addStretch();
    editorPane().setContent(loading);
    return body;
}

PaneSlot &WorkspaceView::sidePanel() const
{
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

void WorkspaceView::showExplorer()
{
    FilesStore &files = m_workspace.files();
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    auto *explorer = new FileTreeView(files);
    sidePanel().setContent(explorer);
    // The orchestrator brings the editor along with the new selection.
    connect(explorer, &FileTreeView::fileSelected, &files, &FilesStore::setSelectedPath);
    connect(explorer, &FileTreeView::newFileRequested, &sheets, &WorkspaceSheets::openNewFile);
    connect(explorer, &FileTreeView::newFolderRequested, &sheets, &WorkspaceSheets::openNewFolder);
}

void WorkspaceView::showPathSheets()
{
    WorkspaceSheets &sheets = m_workspace.state().sheets();
    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    m_sheets->setContent(WorkspaceSheet::NewFile, [&sheets, &orchestrator](SheetFrame &frame) {
        PathSheet::fill(frame, sheets, u"New file"_s, u"lib/main.dart"_s,
                        [&orchestrator] { orchestrator.createFileFromSheet(); });
    });
    m_sheets->setContent(WorkspaceSheet::NewFolder, [&sheets, &orchestrator](SheetFrame &frame) {
        PathSheet::fill(frame, sheets, u"New folder"_s, u"lib/features/home"_s,
                        [&orchestrator] { orchestrator.createFolderFromSheet(); });
    });
}

void WorkspaceView::showFilesStatus()
{
    m_filesStatus->setText(m_workspace.files().status());
}

void WorkspaceView::showRetry()
{
    m_retry->setVisible(m_workspace.files().needsRetry());
}

} // namespace qel
