#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QSet>
#include <QString>

// The rules every path from outside (the service, the AI, an import, a build log) passes before
// it touches a working copy. Pure functions: they read nothing but their arguments.
namespace qel::ProjectPath {

// Longer paths, or paths of more segments, are refused before anything is built from them.
inline constexpr qsizetype maxPathBytes = 4096; // UTF-8
inline constexpr qsizetype maxSegments = 256;

// The clean project-relative path, or "" when the path is refused. Blanks around the path, a
// leading "./" and trailing "/" are dropped; refused are absolute paths, backslashes, NUL, an
// empty, "." or ".." segment (dots inside a name, as in "[...slug]", are fine), a ".git"
// segment anywhere (any case), a first segment ".qel" (any case) or one beginning with "~", and
// paths over maxPathBytes or maxSegments. Whether the path stays inside the working copy on disk
// is WorkingCopy's check.
QString sanitize(const QString &path);

// Whether a segment names a repository's own folder, which no project file lies in.
bool isRepositoryFolder(QStringView segment);

// Whether a first segment (already cleaned) names something that is never a project file: the
// repository, the checkout record's folder, or a home folder.
bool isReservedFirstSegment(QStringView segment);

// A project id names a folder only when it is one safe segment.
bool isSafeProjectId(const QString &projectId);

// The framework trees a pruning write never deletes.
bool isProtectedFrameworkPath(const QString &path);

// Files that count as sources: read from the working copy and pruned when a list drops them.
bool isSourceLike(const QString &path);

// Whether a file entry stands for a folder (a directory marker). allPaths holds the sanitised
// paths of the whole list; path may be raw or sanitised.
bool isDirectoryMarker(const QString &path, const QString &content, const QSet<QString> &allPaths);
// The same without the list: whether the entry stands for a folder whatever else is held.
bool standsForFolder(const QString &path, const QString &content);

// The list without directory markers and without entries whose path is refused; kept entries
// are unchanged, raw paths included.
QList<WorkspaceFileItem> stripDirectoryMarkers(const QList<WorkspaceFileItem> &files);

// Adds the folders that hold a clean path: every prefix that ends before a "/".
void addParentFolders(const QString &clean, QSet<QString> &folders);
// Every folder the entries of a list lie in (sanitised paths), for the tests below.
QSet<QString> parentFolders(const QList<WorkspaceFileItem> &files);
// Whether an entry of a list that holds only files must be a folder all the same: other entries
// lie below it (folders from parentFolders). A file is a file whatever its name.
bool isFolderEntry(const QString &cleanPath, const QSet<QString> &folders);

// For lists that hold only files (read from disk, or already stripped): drops the entries that
// cannot be files (a refused path, a path other entries lie below) and keeps a blank file
// without an extension, or one named like a folder ("test", "lib"), which is a file like any
// other here. Kept entries are unchanged. Linear in the total length of the paths.
QList<WorkspaceFileItem> stripFolderEntries(const QList<WorkspaceFileItem> &files);

} // namespace qel::ProjectPath
