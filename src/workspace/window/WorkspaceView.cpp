#include "workspace/window/WorkspaceView.h"

#include "widgets/Divider.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/FileTreeView.h"
#include "workspace/files/FilesStore.h"
#include "workspace/orchestration/Workspace.h"

#include <QBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kSidePanelWidth = 260;

} // namespace

WorkspaceView::WorkspaceView(Workspace &workspace, QWidget *parent) : QWidget(parent), m_workspace(workspace)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    column->addWidget(Divider::horizontal(this));
    column->addWidget(buildBody(), 1);

    connect(&m_workspace.files(), &FilesStore::statusChanged, this, &WorkspaceView::showFilesStatus);
    connect(&m_workspace.files(), &FilesStore::completenessChanged, this, &WorkspaceView::showRetry);
    showExplorer();
    showFilesStatus();
    showRetry();
}

QWidget *WorkspaceView::buildToolbar()
{
    auto *toolbar = new QWidget(this);
    QELTheme::fillBackground(*toolbar, QELTheme::bgElevated());

    auto *back = new QToolButton(toolbar);
    back->setObjectName(u"back"_s);
    back->setAutoRaise(true);
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setIcon(SymbolIcon::icon(u"chevron.left"_s, QELTheme::muted()));
    back->setText(u"Projects"_s);
    back->setToolTip(u"Back to Projects"_s);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, &WorkspaceView::closeRequested);

    QLabel *title = ThemedLabel::make(m_workspace.project().title(), QELTheme::font(13, QFont::DemiBold),
                                      QELTheme::text(), toolbar);
    title->setObjectName(u"title"_s);
    QLabel *kind =
        ThemedLabel::make(m_workspace.project().frameworkCaption(),
                          QELTheme::font(10, QFont::Medium, QELTheme::Design::Monospaced), QELTheme::muted(), toolbar);

    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 8, 16, 8);
    row->setSpacing(12);
    row->addWidget(back);
    row->addWidget(title);
    row->addWidget(kind);
    row->addStretch();
    return toolbar;
}

QWidget *WorkspaceView::buildBody()
{
    auto *body = new QWidget(this);

    auto *side = new QWidget(body);
    side->setObjectName(u"sidePanel"_s);
    side->setFixedWidth(kSidePanelWidth);
    QELTheme::fillBackground(*side, QELTheme::sidebar());
    m_sidePanel = new QVBoxLayout(side);
    m_sidePanel->setContentsMargins(0, 0, 0, 0);
    m_sidePanel->setSpacing(0);

    auto *main = new QWidget(body);
    QELTheme::fillBackground(*main, QELTheme::bg());
    m_filesStatus = ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), main);
    m_filesStatus->setObjectName(u"filesStatus"_s);
    m_filesStatus->setWordWrap(true);
    m_filesStatus->setAlignment(Qt::AlignCenter);
    m_retry = new QPushButton(u"Retry"_s, main);
    m_retry->setObjectName(u"retry"_s);
    m_retry->setToolTip(u"Download the project's files again"_s);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, &m_workspace.files(), [files = &m_workspace.files()] { files->retry(); });
    auto *center = new QVBoxLayout(main);
    center->addStretch();
    center->addWidget(m_filesStatus);
    center->addWidget(m_retry, 0, Qt::AlignHCenter);
    center->addStretch();

    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(side);
    row->addWidget(Divider::vertical(body));
    row->addWidget(main, 1);
    return body;
}

void WorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_workspace.open();
}

void WorkspaceView::showExplorer()
{
    FilesStore &files = m_workspace.files();
    auto *explorer = new FileTreeView(files);
    m_sidePanel->addWidget(explorer);
    connect(explorer, &FileTreeView::fileSelected, &files, &FilesStore::setSelectedPath);
    connect(explorer, &FileTreeView::newFileRequested, this, [this] { askForNewPath(u"New file path:"_s, false); });
    connect(explorer, &FileTreeView::newFolderRequested, this, [this] { askForNewPath(u"New folder path:"_s, true); });
}

void WorkspaceView::askForNewPath(const QString &label, bool folder)
{
    auto *dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(folder ? u"New Folder"_s : u"New File"_s);
    dialog->setLabelText(label);
    connect(dialog, &QInputDialog::textValueSelected, this,
            [files = &m_workspace.files(), folder](const QString &path) {
                if (folder)
                    files->createFolder(path);
                else
                    files->createFile(path);
            });
    dialog->open();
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
