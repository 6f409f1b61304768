#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

// What came out of a swap while it held what this program last read or wrote at its path: no one
// else's text, yet a program that opened it before the swap may still write to it, which a removed
// file would lose. It waits below ".qel/swapped-out", under the path it stood at, its modification
// time set to a mark no write leaves, and the change time it then had noted; once no program has it
// open for writing it goes when it still bears both, and is kept in a backup folder, named, when
// something wrote to it. Plain functions over paths, so they may run off the main thread.
namespace qel::SwappedOutFiles {

enum class Hold {
    Held,    // marked, and waiting
    Changed, // it no longer holds what was expected: it stays where it is
    Refused, // it cannot be marked or moved to wait: it stays where it is
};
// Marks the file at path, which stood at cleanPath in the working copy at root until the swap, then
// moves it to wait when it still holds size bytes, and those bytes when they are given.
Hold hold(const QString &root, const QString &path, const QString &cleanPath, qint64 size,
          const std::optional<QByteArray> &bytes);

struct Waiting {
    QString path;         // absolute
    QString folder;       // absolute: the folder it waits in, its own
    QString cleanPath;    // where it stood
    qint64 heldNs = 0;    // when it came to wait, by the file system's clock
    bool written = false; // something wrote to it since: it no longer bears the mark
};
// The files waiting in the working copy at root, the longest waiting first, from at most folders
// of the folders they wait in. Links are passed over, and nothing is read where ".qel" or the
// waiting folder is not a plain folder.
QList<Waiting> waiting(const QString &root, qsizetype folders = std::numeric_limits<qsizetype>::max());
// Whether nothing wrote to the file since it came to wait: it still bears the mark.
bool isUntouched(const Waiting &file);
// The folder a file waited in goes, with the file when it is still there.
void release(const Waiting &file);

} // namespace qel::SwappedOutFiles
