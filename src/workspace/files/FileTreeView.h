#pragma once

#include "workspace/files/FilesNoticeRecord.h"
#include "workspace/files/PathHealth.h"

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qel {

class ElidedLabel;
class EmptyStateView;
class FileTreeOutline;
class FilesStore;

// The explorer panel: a header with new file, new folder and reload, where the working copy
// lies, the project's folder tree (or an empty state, or Retry after a failed first download),
// the store's notice of what was set aside or left out (until dismissed) and its last status
// line, with Retry while the download or the last backup has failed.
// It follows its store and changes it only by the reload, the retried download or backup and the
// rows' folder toggles and deletes; creating files is left to its
// owner, which keeps the store alive longer than the panel.
class FileTreeView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTreeView)

public:
    explicit FileTreeView(FilesStore &files, QWidget *parent = nullptr);

    // The health of files and folders; a path with no entry shows no mark.
    void setPathHealth(QHash<QString, PathHealth> health);

    FileTreeOutline &outline() const { return *m_outline; }

Q_SIGNALS:
    // A file row was tapped.
    void fileSelected(const QString &path);
    void newFileRequested();
    void newFolderRequested();
    // The notice's "Show": the set-aside folders, in full.
    void setAsideShowRequested();
    // The notice's "Restore": the revert to the latest snapshot that kept texts as a window closed.
    void keptAtCloseRestoreRequested(const qel::KeptInSnapshot &kept);

private:
    QWidget *makeHeader();
    QWidget *makeCheckoutBadge();
    QWidget *makeNotice();
    QWidget *makeStatusLine();
    void reload();
    void retry();
    void showContent();
    void showStatusRetry();
    void showCheckoutLabel();
    void showNotice();

    FilesStore &m_files;
    FileTreeOutline *m_outline = nullptr;
    EmptyStateView *m_emptyState = nullptr;
    EmptyStateView *m_downloadFailed = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_checkoutBadge = nullptr;
    ElidedLabel *m_checkoutPath = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeLines = nullptr;
    QPushButton *m_noticeRestore = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_statusRetry = nullptr;
};

} // namespace qel
