#pragma once

#include "workspace/files/WorkspaceFileItem.h"
#include "workspace/repair/EditorIssue.h"

#include <QList>
#include <QString>

namespace qel::IssueLocation {

// Where an issue points, short: the path's last component, ":" and the line when known
// ("card.dart:7"); "?" for a path with no component.
QString label(const EditorIssue &issue);

// The project file an issue names, by whole path components only, as the editor marks its lines,
// so the two always agree: "a.dart" never names "lib/data.dart". -1 for no file, an empty path and
// the whole-project "project".
qsizetype fileIndex(const QString &issuePath, const QList<WorkspaceFileItem> &files);

} // namespace qel::IssueLocation
