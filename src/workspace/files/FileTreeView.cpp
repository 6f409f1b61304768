/*
 * Builds the explorer panel around the file tree: buttons on top, a badge for the local checkout,
 * the tree or one of two placeholder pages, a notice and a status line. The store holds the state;
 * each of its signals leads to a show method that reads the current values afresh and sets texts
 * and visibility. Clicks go the other way, either to the store or out as signals for the owner to
 * handle. The make methods create the widgets that the show methods write to, so they have to run
 * first.
 */
#include "workspace/files/FileTreeView.h"

#include "widgets/ElidedLabel.h"
#include "widgets/EmptyStateView.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/FileTreeModel.h"
#include "workspace/files/FileTreeOutline.h"
#include "workspace/files/FilesStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {

FileTreeView::FileTreeView(FilesStore &files, QWidget *parent) : QWidget(parent), m_files(files)
{
    m_outline = new FileTreeOutline(files, this);
    m_emptyState = new EmptyStateView({.icon = u"folder"_s,
                                       .title = u"No files"_s,
                                       .message = u"Create a file or ask the assistant to generate the project."_s,
                                       .actionTitle = u"New file"_s,
                                       .action = [this] { Q_EMIT newFileRequested(); }},
                                      this);
    // The message stays blank here because it is the store's status text, filled in below and on
    // each status change.
    m_downloadFailed = new EmptyStateView({.icon = u"exclamationmark.triangle.fill"_s,
                                           .title = u"Files could not be downloaded"_s,
                                           .message = QString(),
                                           .actionTitle = u"Retry"_s,
                                           .action = [this] { m_files.retry(); }},
                                          this);
    m_downloadFailed->setObjectName(u"downloadFailed"_s);
    // Shows one page at a time; showContent picks which.
    m_content = new QStackedWidget(this);
    m_content->addWidget(m_outline);
    m_content->addWidget(m_emptyState);
    m_content->addWidget(m_downloadFailed);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeCheckoutBadge());
    // The one part with a stretch factor, so spare height goes to the tree and the other parts
    // keep their own.
    column->addWidget(m_content, 1);
    column->addWidget(makeNotice());
    column->addWidget(makeStatusLine());

    connect(m_outline, &FileTreeOutline::fileSelected, this, &FileTreeView::fileSelected);
    // Whether the panel counts as empty depends on both the tree and the files, so either change
    // has the page chosen again.
    connect(&files, &FilesStore::treeChanged, this, &FileTreeView::showContent);
    connect(&files, &FilesStore::filesChanged, this, &FileTreeView::showContent);
    connect(&files, &FilesStore::localPathLabelChanged, this, &FileTreeView::showCheckoutLabel);
    connect(&files, &FilesStore::completenessChanged, this, &FileTreeView::showContent);
    connect(&files, &FilesStore::backupFailedChanged, this, &FileTreeView::showStatusRetry);
    connect(&files.notice(), &FilesNotice::changed, this, &FileTreeView::showNotice);
    // The status appears in two places, the line at the bottom and the download page, and both are
    // updated together.
    connect(&files, &FilesStore::statusChanged, this, [this] {
        m_status->setText(m_files.status());
        m_downloadFailed->setMessage(m_files.status());
    });
    // Signals report later changes only, so the state the store already has is read once here. All
    // widgets exist by now, which showContent needs: it also sets the retry button made by
    // makeStatusLine.
    showContent();
    m_downloadFailed->setMessage(files.status());
    showCheckoutLabel();
    m_status->setText(files.status());
    showStatusRetry();
    showNotice();
}

// Passes the table on to the model, which drops it when nothing changed and otherwise has the rows
// redrawn.
void FileTreeView::setPathHealth(QHash<QString, PathHealth> health)
{
    m_outline->treeModel().setPathHealth(std::move(health));
}

QWidget *FileTreeView::makeHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"header"_s);
    QELTheme::fillBackground(*header, QELTheme::bgElevated());

    QToolButton *newFile = SymbolButton::make(u"doc.badge.plus"_s, 11, QELTheme::muted(), u"New file"_s, header);
    newFile->setObjectName(u"newFile"_s);
    QToolButton *newFolder = SymbolButton::make(u"folder.badge.plus"_s, 11, QELTheme::muted(), u"New folder"_s, header);
    newFolder->setObjectName(u"newFolder"_s);
    QToolButton *reload = SymbolButton::make(u"arrow.clockwise"_s, 10, QELTheme::muted(),
                                             u"Reload from local disk + backup to cloud"_s, header);
    reload->setObjectName(u"reload"_s);
    // Creating files and folders is left to whoever listens to these signals; reload alone is
    // handled here.
    connect(newFile, &QToolButton::clicked, this, &FileTreeView::newFileRequested);
    connect(newFolder, &QToolButton::clicked, this, &FileTreeView::newFolderRequested);
    connect(reload, &QToolButton::clicked, this, &FileTreeView::reload);

    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    // The side panel's header names the section already.
    row->addStretch();
    // The stretch before them pushes the three buttons to the trailing edge.
    row->addWidget(newFile);
    row->addWidget(newFolder);
    row->addWidget(reload);
    return header;
}

QWidget *FileTreeView::makeCheckoutBadge()
{
    m_checkoutBadge = new QWidget(this);
    m_checkoutBadge->setObjectName(u"checkoutBadge"_s);
    m_checkoutBadge->setToolTip(u"Local project on this computer — builds use disk; edits backup to cloud"_s);

    auto *drive = new QLabel(m_checkoutBadge);
    drive->setPixmap(SymbolIcon::pixmap(u"internaldrive"_s, 9, QELTheme::accent(), devicePixelRatioF()));
    // Elided in the middle, so both the start of the path and its last folder stay readable in a
    // narrow panel.
    m_checkoutPath = new ElidedLabel(Qt::ElideMiddle, QELTheme::font(9, QFont::Normal, QELTheme::Design::Monospaced),
                                     QELTheme::muted(), m_checkoutBadge);
    m_checkoutPath->setObjectName(u"checkoutPath"_s);

    auto *row = new QHBoxLayout(m_checkoutBadge);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(drive);
    row->addWidget(m_checkoutPath, 1);
    return m_checkoutBadge;
}

QWidget *FileTreeView::makeNotice()
{
    m_notice = new QWidget(this);
    m_notice->setObjectName(u"notice"_s);
    QColor tint = QELTheme::warning();
    // Faint enough for the text on top to stay readable; the title carries the same colour at full
    // strength.
    tint.setAlphaF(0.08);
    QELTheme::fillBackground(*m_notice, tint);

    QLabel *title = ThemedLabel::make(u"Files moved aside or not backed up"_s, QELTheme::font(9, QFont::Bold),
                                      QELTheme::warning(), m_notice);
    title->setWordWrap(true);
    m_noticeLines = ThemedLabel::make({}, QELTheme::font(9), QELTheme::text(), m_notice);
    m_noticeLines->setObjectName(u"noticeLines"_s);
    m_noticeLines->setWordWrap(true);
    // Lets the user select and copy the lines.
    m_noticeLines->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QPushButton *show = MiniButton::make(u"Show"_s, m_notice, u"noticeShow"_s);
    show->setAccessibleName(u"Show set-aside files"_s);
    show->setToolTip(show->accessibleName());
    QPushButton *dismiss = MiniButton::make(u"Dismiss"_s, m_notice, u"noticeDismiss"_s);
    dismiss->setAccessibleName(u"Dismiss notice"_s);
    dismiss->setToolTip(dismiss->accessibleName());
    // Kept as a member, unlike the other two buttons, because it comes and goes on its own while
    // the notice is shown.
    m_noticeRestore = MiniButton::make(u"Restore"_s, m_notice, u"noticeRestore"_s);
    m_noticeRestore->setAccessibleName(u"Restore the texts kept when the window closed"_s);
    m_noticeRestore->setToolTip(m_noticeRestore->accessibleName());
    connect(show, &QPushButton::clicked, this, &FileTreeView::setAsideShowRequested);
    FilesNotice &notice = m_files.notice();
    // The list is read at the click, not when the button is made, and constLast() needs a
    // non-empty list. Of two snapshots, the second is the one requested.
    connect(m_noticeRestore, &QPushButton::clicked, this, [this] {
        if (!m_files.notice().keptInSnapshots().isEmpty())
            Q_EMIT keptAtCloseRestoreRequested(m_files.notice().keptInSnapshots().constLast());
    });
    // Goes straight to the notice; the panel itself changes only through showNotice, when the
    // notice reports a change.
    connect(dismiss, &QPushButton::clicked, &notice, &FilesNotice::dismiss);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(show);
    buttons->addWidget(m_noticeRestore);
    buttons->addWidget(dismiss);
    buttons->addStretch(1);
    auto *box = new QVBoxLayout(m_notice);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(4);
    box->addWidget(title);
    box->addWidget(m_noticeLines);
    box->addLayout(buttons);
    return m_notice;
}

QWidget *FileTreeView::makeStatusLine()
{
    auto *line = new QWidget(this);
    m_status = ThemedLabel::make({}, QELTheme::font(9), QELTheme::muted(), line);
    m_status->setObjectName(u"status"_s);
    m_status->setWordWrap(true);
    m_statusRetry = new QPushButton(u"Retry"_s, line);
    m_statusRetry->setObjectName(u"statusRetry"_s);
    m_statusRetry->setProperty("controlSize", u"small"_s);
    m_statusRetry->setCursor(Qt::PointingHandCursor);
    // One button serves two failures; retry() decides at the click which of them to tackle.
    connect(m_statusRetry, &QPushButton::clicked, this, &FileTreeView::retry);
    auto *box = new QVBoxLayout(line);
    box->setContentsMargins(8, 8, 8, 8);
    box->addWidget(m_status);
    // Aligned to the leading side, so the button keeps its natural width instead of filling the
    // row.
    box->addWidget(m_statusRetry, 0, Qt::AlignLeading);
    return line;
}

void FileTreeView::reload()
{
    // The store runs the reload and reports through its status; each press starts its own.
    // Without a working copy there is nothing to reread: the download is tried again.
    if (m_files.needsRetry())
        m_files.retry();
    else
        m_files.reloadFromLocal(true);
}

// The download when memory lacks the project, else the backup: what the failure left undone.
void FileTreeView::retry()
{
    if (m_files.needsRetry())
        m_files.retry();
    else
        m_files.backupToCloud();
}

void FileTreeView::showContent()
{
    // Empty means that the store has neither a tree nor files. Either one brings up the outline,
    // even while a download still needs a retry.
    const bool empty = m_files.tree().isEmpty() && m_files.files().isEmpty();
    if (!empty)
        m_content->setCurrentWidget(m_outline);
    else if (m_files.needsRetry())
        m_content->setCurrentWidget(m_downloadFailed);
    else
        m_content->setCurrentWidget(m_emptyState);
    // Has to come last, since the button's visibility depends on the page just chosen.
    showStatusRetry();
}

// Beside the status for as long as the failure stands, also once files were created meanwhile;
// not twice while the empty list offers it already.
void FileTreeView::showStatusRetry()
{
    // The failure page carries a retry button of its own.
    const bool offered = m_content->currentWidget() == m_downloadFailed;
    // Three cases: a missing download on the failure page hides the button, a missing download
    // beside the outline shows it, and with the download in place a failed backup alone decides.
    m_statusRetry->setVisible(m_files.needsRetry() ? !offered : m_files.backupFailed());
    // Chosen by the same test as in retry(), so the text names what the click will do.
    m_statusRetry->setToolTip(m_files.needsRetry() ? u"Download the project's files again"_s
                                                   : u"Back the project up to the cloud again"_s);
}

// Until the user dismisses it; a long one names its first lines and counts the others.
void FileTreeView::showNotice()
{
    static constexpr qsizetype kShownLines = 4;
    QStringList lines = m_files.notice().lines();
    if (lines.size() > kShownLines) {
        // The count takes up one of the four lines, so one more line gives way to it. Six lines
        // show three and "+3 more", five show three and "+2 more"; "+1 more" cannot occur, as four
        // lines fit whole.
        const qsizetype more = lines.size() - kShownLines + 1;
        lines.resize(kShownLines - 1);
        lines.append(u"+%1 more"_s.arg(more));
    }
    m_noticeLines->setText(lines.join(u'\n'));
    // Tested after the shortening, which never empties the list, so the panel hides just when the
    // notice has no lines.
    m_notice->setVisible(!lines.isEmpty());
    // Set apart from the panel's own visibility: a notice can have lines without any kept snapshot
    // to restore.
    m_noticeRestore->setVisible(!m_files.notice().keptInSnapshots().isEmpty());
}

void FileTreeView::showCheckoutLabel()
{
    m_checkoutPath->setText(m_files.localPathLabel());
    // A store without a local path label shows no badge at all, and the layout closes the gap.
    m_checkoutBadge->setVisible(!m_files.localPathLabel().isEmpty());
}

} // namespace qel
