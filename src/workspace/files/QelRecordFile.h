#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The app's own record files in a working copy's ".qel" folder (the checkout record, the files
// notice, the copies kept beside snapshots). Each is read, written and removed only while ".qel"
// is a plain folder: through a link, or where a file stands in its place, nothing reaches outside
// the project.
namespace qel::QelRecordFile {

// The whole file at recordPath (".../.qel/<name>"), a regular file of at most maxBytes; none
// otherwise.
std::optional<QByteArray> read(const QString &recordPath, qint64 maxBytes);
// Written whole and atomically; ".qel" is made when the working copy above it stands there. A link
// in the record's place is replaced, never followed. Whether it was written.
bool write(const QString &recordPath, const QByteArray &bytes);
// Removes the record (a link in its place, not what it leads to).
void remove(const QString &recordPath);

} // namespace qel::QelRecordFile
