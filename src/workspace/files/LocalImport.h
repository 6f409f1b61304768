#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Reading files that local tools (builds, repairs) changed on disk, for the store to take back
// into memory. Plain functions over the file system, so they may run off the main thread.
namespace qel::LocalImport {

// Xcode, CocoaPods, Gradle and other native project files, by the ending of the path.
bool isNativeProjectFile(const QString &path);

// The files that paths (relative to root) name, read whole, with their sanitised paths; a file
// over the bounds of memory is listed as on disk. Passed over: refused paths, CocoaPods and
// DerivedData output, files that lead outside root, unreadable files and files not UTF-8.
QList<WorkspaceFileItem> readFiles(const QString &root, const QStringList &paths);

// The native project files below the folder (relative to root), relative to root, in walk order,
// at most limit of them. Hidden entries and symlinks are left out, and so is every path (relative
// to root) for which isPreserved holds, with what lies below it.
QStringList findNativeProjectFiles(const QString &root, const QString &folder, int limit,
                                   const std::function<bool(const QString &)> &isPreserved);

} // namespace qel::LocalImport
