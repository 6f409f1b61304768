#pragma once

#include "common/Expected.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The app's own record files in a working copy's ".qel" folder (the checkout record, the files
// notice, the copies kept beside snapshots, the list of files a write has not finished). Each is
// read, written and removed only through ".qel" opened as a plain folder, by its descriptor: through
// a link, or where a file stands in its place, nothing reaches outside the project, also when one
// is put there between a look and the use.
namespace qel::QelRecordFile {

// The whole file at recordPath (".../.qel/<name>"), a regular file of at most maxBytes; none
// otherwise.
std::optional<QByteArray> read(const QString &recordPath, qint64 maxBytes);
// Written whole, atomically and durably; ".qel" is made when the working copy above it stands
// there. A link in the record's place is replaced, never followed. Why not, when it was not.
Expected<Done, QString> write(const QString &recordPath, const QByteArray &bytes);
// Removes the record (a link in its place, not what it leads to).
void remove(const QString &recordPath);

} // namespace qel::QelRecordFile
