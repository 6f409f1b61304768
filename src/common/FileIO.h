#pragma once

#include "common/Expected.h"

#include <QByteArray>
#include <QFileDevice>

#include <QString>
#include <optional>

namespace qel::FileIO {

// Writes the whole file or nothing (QSaveFile); the error is a sentence naming the path.
// Permissions are applied before the file becomes visible under its name.
Expected<Done, QString> writeAtomically(const QString &path, const QByteArray &data,
                                        std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// For a batch of files: writes the whole file beside its target and renames it into place, so
// the target is the old file or the new one, never a part. Not durable on its own: the batch
// calls syncFileSystem once before it reports success. A symlink at the target is replaced, not
// followed; the mode of a file it replaces is kept.
Expected<Done, QString> replaceByRename(const QString &path, const QByteArray &data);

// Makes every write so far to the file system holding path durable (syncfs).
Expected<Done, QString> syncFileSystem(const QString &path);

// The end of a file: at most its last maxBytes bytes; cut says whether anything came before them.
struct FileTail {
    QByteArray bytes;
    bool cut = false;
};

// Reads the last maxBytes bytes of a file of any size (a log that keeps growing, say).
Expected<FileTail, QString> readTail(const QString &path, qint64 maxBytes);

// Reads the whole file, refusing one larger than maxBytes rather than cutting it.
Expected<QByteArray, QString> readWhole(const QString &path, qint64 maxBytes);

} // namespace qel::FileIO
