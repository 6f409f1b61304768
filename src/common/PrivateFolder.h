#pragma once

#include "common/Expected.h"

#include <QString>

// A folder of this user's for the files this program gives the processes it starts (scripts, a
// log): in the user's runtime folder when that is private, else in the cache folder, never in the
// shared temporary folder, and used only while it is a real folder of this user's that nobody
// else can enter.
namespace qel::PrivateFolder {

// The folder of that name. Touches no file.
QString path(const QString &name);

// Creates the folder (mode 0700) when missing, narrows it to 0700 when it is this user's, and
// returns its path; fails with a sentence that names what uses it (`user`, such as "the local
// agents") when it is a symbolic link, not a folder or someone else's.
Expected<QString, QString> ensure(const QString &name, const QString &user);

} // namespace qel::PrivateFolder
