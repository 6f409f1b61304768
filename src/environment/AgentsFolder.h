#pragma once

#include "common/Expected.h"

#include <QString>

// The private folder of the local agents: their scripts and the Flutter bridge's log. It lies in
// the user's runtime folder (else the cache folder), never in the shared temporary folder, and
// is used only while it is a real folder of this user's that nobody else can enter.
namespace qel::AgentsFolder {

// "qel-desktop-agents" in the runtime folder when it is private, else in the cache folder.
// Touches no file.
QString path();

// Creates the folder (mode 0700) when missing, narrows it to 0700 when it is this user's, and
// returns its path; fails with a sentence when it is a symbolic link, not a folder or someone
// else's.
Expected<QString, QString> ensure();

} // namespace qel::AgentsFolder
