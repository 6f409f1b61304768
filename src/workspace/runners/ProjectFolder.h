#pragma once

#include "common/Expected.h"
#include "workspace/files/WorkingCopy.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// A Flutter project's folder as the iOS repairs touch it. Every read, write and removal stays
// inside it: an entry that is a symlink leading elsewhere is neither followed, written nor
// removed. Paths are relative to the folder and "/" separated.
class ProjectFolder
{
public:
    static constexpr qint64 maxTextBytes = 32 * 1024 * 1024;

    explicit ProjectFolder(const QString &root);
    // The folder around a project's "ios" folder.
    static ProjectFolder aroundIosFolder(const QString &iosDir);

    const QString &root() const { return m_copy.rootPath(); }
    QString absolute(const QString &relative) const;

    // Something is there (through a symlink that stays inside).
    bool exists(const QString &relative) const;
    bool isFolder(const QString &relative) const;
    // Something is there that leads out of the folder (a symlink on the way or at the end).
    bool leadsOutside(const QString &relative) const;

    std::optional<QByteArray> readBytes(const QString &relative, qint64 maxBytes = maxTextBytes) const;
    // Strict UTF-8; none when the file is missing, unreadable or not UTF-8.
    std::optional<QString> readText(const QString &relative) const;

    // Atomic; the folder that holds it must exist. The error is a sentence naming the path.
    Expected<Done, QString> write(const QString &relative, const QByteArray &data) const;
    // A file, or a folder with everything in it; nothing there is no error.
    Expected<Done, QString> remove(const QString &relative) const;
    // With any missing parent folders.
    Expected<Done, QString> makeFolder(const QString &relative) const;
    // Moves the entry into a new ".qel/backup/<time>/" folder of the working copy around this
    // folder instead of deleting it, without a "Pods" folder in it, and thins the expired backups
    // there (WorkingCopyBackups::pruneExpired); returns its new path relative to the working copy.
    Expected<QString, QString> moveToBackup(const QString &relative) const;

    // The working copy a project folder lies in: its project's folder in "QEL-Projects", else the
    // folder itself. Its own ".qel" is the one the working-copy walk leaves alone.
    static QString workingCopyAround(const QString &folder);

private:
    WorkingCopy m_copy;
};

} // namespace qel
