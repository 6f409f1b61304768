#pragma once

#include "common/Expected.h"

#include <QString>

// The private folder of the local agents (common/PrivateFolder.h): their scripts and the Flutter
// bridge's log.
namespace qel::AgentsFolder {

// "qel-desktop-agents" in the runtime folder when it is private, else in the cache folder.
// Touches no file.
QString path();

// Creates the folder (mode 0700) when missing, narrows it to 0700 when it is this user's, and
// returns its path; fails with a sentence when it is a symbolic link, not a folder or someone
// else's.
Expected<QString, QString> ensure();

} // namespace qel::AgentsFolder
