/*
 * Hands the usual tool folders to withLeadingFolders in search order: the two fixed ones first,
 * then the three Flutter folders built from the user's home path.
 */
#include "environment/LocalToolsEnvironment.h"

#include "common/ToolEnvironment.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qel::LocalToolsEnvironment {

QProcessEnvironment make()
{
    const QString home = QDir::homePath();
    return ToolEnvironment::withLeadingFolders({u"/opt/homebrew/bin"_s, u"/usr/local/bin"_s,
                                                home + u"/development/flutter/bin"_s, home + u"/flutter/bin"_s,
                                                home + u"/fvm/default/bin"_s});
}

} // namespace qel::LocalToolsEnvironment
