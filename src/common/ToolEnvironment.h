#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace qel::ToolEnvironment {

// This program's environment with HOME set and PATH led by the given folders, then the inherited
// PATH, or "/usr/bin:/bin" when there is none. No folder is checked or dropped.
QProcessEnvironment withLeadingFolders(const QStringList &folders);

} // namespace qel::ToolEnvironment
