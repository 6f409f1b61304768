#pragma once

#include "common/Expected.h"
#include "workspace/files/WorkingCopy.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qel {

// A project's folder as the local repairs touch it (the iOS repairs, the package-script, package
// layout and Dart source repairs). Every read, write and removal stays inside it: an entry that is
// a symlink leading elsewhere is neither followed, written nor removed. What a repair replaces or
// takes out of the project is kept in a backup folder of the working copy around it, at its path
// there. Paths are relative to the folder and "/" separated.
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
    // Strict UTF-8; none when the file is missing, unreadable, larger or not UTF-8.
    std::optional<QString> readText(const QString &relative, qint64 maxBytes = maxTextBytes) const;

    using EarlierText = WorkingCopy::EarlierText;

    // A repair's new text for a file, where it read the text `read` (as readText gave it; none:
    // nothing stood there). Written atomically only while the disk still holds that text, looked
    // at again just before the rename, and never through a link or into a missing folder; a text
    // to be kept goes into a new backup folder first. Returns where that copy lies, relative to the
    // working copy; empty when none was made. The error is a sentence naming the path: nothing was
    // written, and what the disk holds stays.
    Expected<QString, QString> replace(const QString &relative, const std::optional<QString> &read,
                                       const QByteArray &data, EarlierText earlier) const;
    // Takes the entries that stand there out of the project into one new backup folder of the
    // working copy, at their own paths; returns that folder, empty when none of them stood there.
    Expected<QString, QString> setAside(const QStringList &relatives) const;
    // With any missing parent folders.
    Expected<Done, QString> makeFolder(const QString &relative) const;
    // Moves the entry into a new ".qel/backup/<time>/" folder of the working copy around this
    // folder instead of deleting it, without a "Pods" folder in it; returns its new path relative
    // to the working copy. The backups are thinned only while no operation of the working copy
    // runs (LocalProjectMirror::Operation), never here.
    Expected<QString, QString> moveToBackup(const QString &relative) const;

private:
    // The path of an entry of this folder in the working copy around it.
    QString inWorkingCopy(const QString &relative) const;

    WorkingCopy m_copy;
    // The working copy around the folder (the folder itself outside "QEL-Projects"): its ".qel"
    // is the one the working-copy walk leaves alone.
    WorkingCopy m_workingCopy;
};

} // namespace qel
