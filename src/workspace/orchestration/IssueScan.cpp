/*
 * Collects editor issues through EditorDiagnostics, for the open file or the whole project. The
 * project scan runs first, then the open file's issues from its live text replace those the scan
 * found for it.
 */
#include "workspace/orchestration/IssueScan.h"

#include "workspace/repair/EditorDiagnostics.h"

#include <QSet>

namespace qel::IssueScan {

QList<EditorIssue> selectedFile(const IssueScanInput &input)
{
    return EditorDiagnostics::discover(input.selectedPath, input.selectedText, input.buildErrors, input.buildLogs,
                                       input.projectRoot);
}

QList<EditorIssue> wholeProject(const IssueScanInput &input, const std::function<bool()> &stopped)
{
    QList<EditorIssue> scanned =
        EditorDiagnostics::scanProject(input.files, input.buildErrors, input.buildLogs, stopped, input.projectRoot);
    // With no file open the scan is returned as it is: neither the id check nor mergedLimit is
    // applied.
    if (input.selectedPath.isEmpty())
        return scanned;

    // The scan read the stored text of the open file; the editor's may differ.
    QList<EditorIssue> merged = selectedFile(input);
    // The open file's issues already stand first in merged, so they win a shared id and are the
    // last to be cut.
    for (EditorIssue &issue : scanned) {
        if (issue.path != input.selectedPath)
            merged.append(std::move(issue));
    }
    QList<EditorIssue> kept;
    QSet<QString> seen;
    for (EditorIssue &issue : merged) {
        if (kept.size() == mergedLimit)
            break;
        if (!seen.contains(issue.id)) {
            seen.insert(issue.id);
            kept.append(std::move(issue));
        }
    }
    return kept;
}

} // namespace qel::IssueScan
