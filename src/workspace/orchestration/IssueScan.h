#pragma once

#include "workspace/files/WorkspaceFileItem.h"
#include "workspace/repair/EditorIssue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qel {

// What one refresh of the editor issues reads: copies, so the scan may run off the main thread.
struct IssueScanInput {
    QList<WorkspaceFileItem> files;
    QString selectedPath; // empty when no file is open
    QString selectedText; // the editor's text, or the stored one when the editor holds none
    QStringList buildErrors;
    QStringList buildLogs;
    QString projectRoot = {}; // the working copy's folder, against which build output's paths are read
};

// The issues of the project and the open file: pure functions over their input.
namespace IssueScan {

// A refresh holds at most this many issues once the open file's are merged in.
inline constexpr qsizetype mergedLimit = 120;

// The open file alone, from its live text, the build's lines pinned to it.
QList<EditorIssue> selectedFile(const IssueScanInput &input);
// Every file; with a file open, its issues come from the live text instead of the stored one,
// one issue per id remains (the open file's version first) and at most mergedLimit are kept.
// A scan that stopped (stopped() turned true between two files) returns what it found so far.
QList<EditorIssue> wholeProject(const IssueScanInput &input, const std::function<bool()> &stopped = {});

} // namespace IssueScan

} // namespace qel
