#pragma once

#include <QProcessEnvironment>

namespace qel::LocalToolsEnvironment {

// What the local agents and the tool scan run with: this program's environment with HOME set
// and PATH led by the usual Homebrew and Flutter SDK folders, then the inherited PATH (or
// /usr/bin:/bin when there is none).
QProcessEnvironment make();

} // namespace qel::LocalToolsEnvironment
