#pragma once

#include "workspace/files/PathHealth.h"
#include "workspace/files/WorkspaceFileItem.h"
#include "workspace/repair/EditorIssue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace qel {

// Problems found without a toolchain: bracket balance, per-language hints and Xcode project checks
// over the project's text, and the file and line references of build output. Pure functions with
// no state; none reads the disk, so a caller may run them on a worker thread.
namespace EditorDiagnostics {

// The open file's bracket issues (whatever its kind or size), then the build output's issues; repeats
// removed. A build line is located by BuildLocation (its paths read against `projectRoot`, the
// working copy's folder); a line that names no file of the project is at "project".
QList<EditorIssue> discover(const QString &path, const QString &content, const QStringList &buildErrors = {},
                            const QStringList &buildLogs = {}, const QString &projectRoot = {});

// The whole project: of the first 400 files, those that are not dependencies, build output, images
// or lock files and hold fewer than 400000 characters are scanned (bracket balance, language hints,
// Xcode project checks) until more than 200 issues are found; then the build output's issues, as
// discover finds them. Repeats removed; at most 120. A scan whose stopped() turns true ends before
// the next file.
QList<EditorIssue> scanProject(const QList<WorkspaceFileItem> &files, const QStringList &buildErrors = {},
                               const QStringList &buildLogs = {}, const std::function<bool()> &stopped = {},
                               const QString &projectRoot = {});

// Every file starts Ok; each issue's path and the folders above it take the worst severity seen.
QHash<QString, PathHealth> pathHealth(const QList<WorkspaceFileItem> &files, const QList<EditorIssue> &issues);

// The lines to mark in the editor showing `path`: those of every issue, of any severity, that names
// this file among the project's files by PathMatch::indexOfFile. So a path a tool printed from
// a subfolder ("app/page.tsx" of "web/") marks the project file it ends with, and "lib/main.dart"
// marks that file, not "example/lib/main.dart". Lines beyond the editor's range are left out.
QSet<int> errorLineNumbers(const QString &path, const QList<EditorIssue> &issues,
                           const QList<WorkspaceFileItem> &files);

// The per-file checks scanProject runs after the bracket scan. Each decides by the lower-cased
// path whether the file is its kind. At most 30 findings.
QList<EditorIssue> scanLanguageHints(const QString &path, const QString &content);
// Only for a "project.pbxproj": a corrupt project, doubled Flutter settings paths and object ids
// defined twice. At most 20 findings.
QList<EditorIssue> scanXcodeProject(const QString &path, const QString &content);

} // namespace EditorDiagnostics

} // namespace qel
