#pragma once

#include "workspace/repair/EditorIssue.h"

#include <QList>
#include <QString>

// Which of the editor's issues hold a Run back before anything is built.
namespace qel::PreBuildGate {

// The errors found in source files and in build output ("project", or a path a tool wrote).
// Text that is no code (a README's "1) step", notes, licences) never holds a Run back, and
// warnings never do.
QList<EditorIssue> blockingErrors(const QList<EditorIssue> &issues);

// A path whose file a toolchain reads: by its extension, or "project" for build output that
// names no file.
bool isSourceOrBuildPath(const QString &path);

} // namespace qel::PreBuildGate
