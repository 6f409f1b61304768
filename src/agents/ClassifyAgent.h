#pragma once

#include "workspace/repair/EditorIssue.h"
#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/IssueCategory.h"

#include <QList>
#include <QStringList>
#include <QStringView>

// Turns the output of a failed build or validation, with the editor's errors, into the typed
// issues the repair loop works on. Stateless and pure: may run on any thread.
namespace qel::ClassifyAgent {

// At most 40 issues, without repeats, the most urgent first: the real error lines of the build
// (else of its log), without the analyzer's chatter, plus every editor error that no build line
// already reports. Only editor issues of severity "error" count. Each issue's file and line are
// where BuildLocation finds them, the build's paths read against `projectRoot` (the working copy's
// folder).
QList<FrameworkIssue> classify(FrameworkKind kind, const QStringList &errors, const QStringList &logs,
                               const QList<EditorIssue> &editorIssues = {}, const QString &projectRoot = {});

// The category of one output line; a line that names no known problem falls to the kind's own
// compiler category.
IssueCategory categorize(QStringView line, FrameworkKind kind);

} // namespace qel::ClassifyAgent
