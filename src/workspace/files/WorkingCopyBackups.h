#pragma once

#include "common/Expected.h"
#include "common/FileIO.h"

#include <QString>

// The working copy's own backups: folders ".qel/backup/<time>" that keep what was taken out of the
// project (by a revert, a pull, or by regenerating a platform folder) instead of deleting it.
// Plain functions over paths, so they may run off the main thread. What goes into a backup folder
// reaches it from the working copy's root without following a link at any step: a link put in
// place of ".qel" or of a folder below it, also between a look and the use, leads nothing outside.
namespace qel::WorkingCopyBackups {

// A backup folder is kept whole this long, however many others there are.
inline constexpr int keptDays = 30;

// Why no backup folder can be made in the working copy at root, and what to do: ".qel" or
// ".qel/backup" is a link or a file. "" when they are plain folders, or missing.
QString whyNone(const QString &root);
// A new, empty backup folder in the working copy at root, named after the current second (with a
// number when that name is taken); its path relative to root, or a sentence saying why it cannot
// be made. ".qel" and ".qel/backup" must be plain folders, never links to elsewhere.
Expected<QString, QString> makeFolder(const QString &root, const QString &forWhat);
// Writes bytes whole and durably as cleanPath in the backup folder (".qel/backup/<name>", relative to
// root), making the folders on the way; why not, when it was not.
Expected<Done, QString> keep(const QString &root, const QString &backupFolder, const QString &cleanPath,
                             const QByteArray &bytes);
// Moves or hard-links the file at from to cleanPath in the backup folder, where nothing stands yet.
Expected<Done, QString> carry(const QString &root, const QString &backupFolder, const QString &from,
                              const QString &cleanPath, FileIO::Carry how);
// Thins the backups of the working copy at root made more than keptDays ago: a file goes only
// when the same bytes lie at its path in the working copy or in a newer backup, so the only copy
// of a file stays whatever its age; the folders that leaves empty go too. Links, names that are
// not backups', and folders a record of the working copy names stay.
void pruneExpired(const QString &root);
// The folders between the root and a file taken out of it, deepest first, go when it left them
// empty; the root stays.
void removeEmptiedFolders(const QString &root, const QString &movedPath);
// Removes a file or a folder with everything in it from a backup; a symlink goes, never what it
// leads to.
void discard(const QString &path);

} // namespace qel::WorkingCopyBackups
