#pragma once

#include <QString>

// Points every tool look-up at a folder of fake tools. Production code never includes this header.
namespace qel::ToolPaths::Testing {

// While set, a tool or command resolves only to the executable of its name in this folder,
// and the login-shell look-up runs the folder's "zsh".
void setFakeFolder(const QString &folder);
void reset();

} // namespace qel::ToolPaths::Testing
