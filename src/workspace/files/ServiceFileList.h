#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QJsonObject>
#include <QList>

namespace qel {

// The service's list of a project's files, as memory holds it.
struct ServiceFileList {
    QList<WorkspaceFileItem> files; // sorted by path, every path clean
    bool cleaned = false;           // a record was dropped or its path cleaned: the service's copy differs
    // Texts of files that other records of the list lie below (a file swapped for a folder while
    // the service worked on its copy): the list needs a folder at their path, so they are not among
    // the files, and are to be kept aside instead. Clean paths.
    QList<WorkspaceFileItem> overFolders;

    // From the reply of the files request. One malformed record is skipped; the others load.
    // Directory markers and refused paths go, and every path is taken in its clean form, so
    // "./a.ts" and "a.ts" are one file (the one sent clean, else the first).
    static ServiceFileList from(QJsonObject reply);
};

} // namespace qel
