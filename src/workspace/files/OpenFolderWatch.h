#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace qel {

// Watches the folder of the file open in the editor, and the file itself, through the platform's
// file notifications, so that a change made there by anything else is read back at once; the rest
// of the working copy is read back at the workspace's moments (the window's focus, a terminal
// command's end, every write). A burst of notifications is told once, a moment after the last.
// Nothing runs while nothing changes.
class OpenFolderWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenFolderWatch)

public:
    static constexpr std::chrono::milliseconds kSettle{150};

    explicit OpenFolderWatch(QObject *parent = nullptr);

    // The working copy's root and the open file's project path; an empty path, or a folder that
    // does not exist, watches nothing until it is asked again.
    void follow(const QString &root, const QString &path);

Q_SIGNALS:
    // Something changed in the folder (project-relative, "" for the root) or its open file.
    void changed(const QString &folder);

private:
    void noteChange();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_folder;
    QString m_folderPath; // absolute
    QString m_filePath;   // absolute
};

} // namespace qel
