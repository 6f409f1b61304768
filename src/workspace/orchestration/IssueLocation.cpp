#include "workspace/orchestration/IssueLocation.h"

#include "common/PathMatch.h"

using namespace Qt::StringLiterals;

namespace qel::IssueLocation {

QString label(const EditorIssue &issue)
{
    const QStringList pieces = issue.path.split(u'/', Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? u"?"_s : pieces.last();
    return issue.line ? name + u':' + QString::number(*issue.line) : name;
}

qsizetype fileIndex(const QString &issuePath, const QList<WorkspaceFileItem> &files)
{
    if (issuePath.isEmpty() || issuePath == "project"_L1)
        return -1;
    if (const qsizetype index = PathMatch::indexOfFile(issuePath, files, &WorkspaceFileItem::path); index >= 0)
        return index;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = files.at(i).path();
        if (path.endsWith(issuePath) || issuePath.endsWith(path))
            return i;
    }
    return -1;
}

} // namespace qel::IssueLocation
