#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QSet>
#include <QString>

// The rules every path from outside (the service, the AI, an import, a build log) passes before
// it touches a working copy. Pure functions: they read nothing but their arguments.
namespace qel::ProjectPath {

// The clean project-relative path, or "" when the path is refused. Blanks around the path, a
// leading "./" and trailing "/" are dropped; refused are absolute paths, backslashes, NUL, an
// empty, "." or ".." segment, any "..", and a first segment ".git" or ".qel" (any case) or one
// beginning with "~".
// Whether the path stays inside the working copy on disk is WorkingCopy's check.
QString sanitize(const QString &path);

// A project id names a folder only when it is one safe segment.
bool isSafeProjectId(const QString &projectId);

// The framework trees a pruning write never deletes.
bool isProtectedFrameworkPath(const QString &path);

// Files that count as sources: read from the working copy and pruned when a list drops them.
bool isSourceLike(const QString &path);

// Whether a file entry stands for a folder (a directory marker). allPaths holds the sanitised
// paths of the whole list; path may be raw or sanitised.
bool isDirectoryMarker(const QString &path, const QString &content, const QSet<QString> &allPaths);

// The list without directory markers and without entries whose path is refused; kept entries
// are unchanged, raw paths included.
QList<WorkspaceFileItem> stripDirectoryMarkers(const QList<WorkspaceFileItem> &files);

// The sanitised, non-empty paths of a list, as isDirectoryMarker wants them.
QSet<QString> sanitizedPaths(const QList<WorkspaceFileItem> &files);

} // namespace qel::ProjectPath
