#pragma once

#include "common/Expected.h"

#include <QHash>
#include <QString>

#include <chrono>

namespace qel::UnsettledUploadsRecord {

// Until when the service may still take a request for a project's files that this program gave up
// on, kept past the program's end for the next one of this user: a backup of the project that the
// service answers before then is not yet what it holds. In the user's runtime folder, which a
// restart of the computer empties along with every request on its way.
QString defaultPath();

// How much longer each project's requests may still be taken, as the record says; none past
// bound, which no request outlives (a clock set back does not stretch the wait). A value no run
// wrote (of another type, out of range, a year far ahead) is dropped; a record that cannot be
// read holds nothing.
QHash<QString, std::chrono::milliseconds> read(const QString &path, std::chrono::milliseconds bound);
// Replaces the record with these projects' waits; an empty list removes it.
Expected<Done, QString> write(const QString &path, const QHash<QString, std::chrono::milliseconds> &unsettled);

} // namespace qel::UnsettledUploadsRecord
