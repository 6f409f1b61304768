#pragma once

#include "common/Expected.h"

#include <QString>

// The working copy's own backups: folders ".qel/backup/<time>" that keep what was taken out of the
// project (by a revert, or by regenerating a platform folder) instead of deleting it. Only the
// newest are kept. Plain functions over paths, so they may run off the main thread.
namespace qel::WorkingCopyBackups {

inline constexpr qsizetype kept = 3;

// A new, empty backup folder in the working copy at root, named after the current second (with a
// number when that name is taken); its path relative to root, or a sentence saying why it cannot
// be made. ".qel" and ".qel/backup" must be plain folders, never links to elsewhere.
Expected<QString, QString> makeFolder(const QString &root, const QString &forWhat);
// Removes all but the newest `kept` backups of the working copy at root; other names stay.
void keepNewest(const QString &root);
// Removes a file or a folder with everything in it from a backup; a symlink goes, never what it
// leads to.
void discard(const QString &path);

} // namespace qel::WorkingCopyBackups
