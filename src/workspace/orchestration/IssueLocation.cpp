/*
 * Turns an issue's path into a short label and into an index in the project's file list.
 */
#include "workspace/orchestration/IssueLocation.h"

#include "common/PathMatch.h"

using namespace Qt::StringLiterals;

namespace qel::IssueLocation {

QString label(const EditorIssue &issue)
{
    // Empty parts are skipped, so "lib/" gives "lib" and "/" gives "?".
    const QStringList pieces = issue.path.split(u'/', Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? u"?"_s : pieces.last();
    return issue.line ? name + u':' + QString::number(*issue.line) : name;
}

qsizetype fileIndex(const QString &issuePath, const QList<WorkspaceFileItem> &files)
{
    // Checked first, so the marker is not matched against file paths.
    if (issuePath == EditorIssue::wholeProject)
        return -1;
    return PathMatch::indexOfFile(issuePath, files, &WorkspaceFileItem::path);
}

} // namespace qel::IssueLocation
