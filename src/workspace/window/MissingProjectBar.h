#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qel {

class FilesStore;
class ProjectPresence;

// The bar across the window once the service no longer has the open project: it says that the
// files are safe in the working copy and where, opens that folder, and leads back to the project
// list. Hidden while the service has the project. When no program opens the folder, it names the
// folder's whole path and offers to copy it.
class MissingProjectBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MissingProjectBar)

public:
    MissingProjectBar(const ProjectPresence &presence, const FilesStore &files, QWidget *parent = nullptr);

    void showFolderNotOpened();

Q_SIGNALS:
    void openFolderRequested(const QUrl &folder);
    void backRequested();

private:
    void follow();

    const ProjectPresence &m_presence;
    const FilesStore &m_files;
    QLabel *m_notOpened = nullptr;
    QPushButton *m_copyPath = nullptr;
};

} // namespace qel
