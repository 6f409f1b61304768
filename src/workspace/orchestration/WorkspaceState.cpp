/*
 * Holds one project window's view state and tells listeners when it changes. The setters here
 * return early on an equal value, so a view that writes back what it was just told ends the
 * exchange. They store before emitting, so a directly connected slot already reads the new value.
 */
#include "workspace/orchestration/WorkspaceState.h"

using namespace Qt::StringLiterals;

namespace qel {

WorkspaceState::WorkspaceState(const QString &projectFramework, QObject *parent)
    : QObject(parent), m_layout(new WorkspaceLayout(this)), m_sheets(new WorkspaceSheets(this)),
      m_framework(frameworkOf(projectFramework))
{
}

// Static, as the constructor calls it while members are still being initialised.
QString WorkspaceState::frameworkOf(const QString &projectFramework)
{
    return projectFramework.isEmpty() ? u"flutter"_s : projectFramework;
}

void WorkspaceState::setEditorText(const QString &text)
{
    if (m_editorText == text)
        return;
    m_editorText = text;
    Q_EMIT editorTextChanged();
}

void WorkspaceState::setEditorIssues(const QList<EditorIssue> &issues)
{
    // Compares element by element: the same issues in another order count as a change.
    if (m_editorIssues == issues)
        return;
    m_editorIssues = issues;
    Q_EMIT editorIssuesChanged();
}

void WorkspaceState::setIssuesScanning(bool scanning)
{
    if (m_issuesScanning == scanning)
        return;
    m_issuesScanning = scanning;
    Q_EMIT issuesScanningChanged();
}

void WorkspaceState::setScanSummary(const QString &summary)
{
    if (m_scanSummary == summary)
        return;
    m_scanSummary = summary;
    Q_EMIT scanSummaryChanged();
}

void WorkspaceState::setFixVerifyRunning(bool running)
{
    if (m_fixVerifyRunning == running)
        return;
    m_fixVerifyRunning = running;
    Q_EMIT fixVerifyRunningChanged();
}

void WorkspaceState::setLastLocalBuildOk(bool ok)
{
    if (m_lastLocalBuildOk == ok)
        return;
    m_lastLocalBuildOk = ok;
    Q_EMIT lastLocalBuildOkChanged();
}

void WorkspaceState::setRunPending(bool pending)
{
    if (m_runPending == pending)
        return;
    m_runPending = pending;
    Q_EMIT runPendingChanged();
}

void WorkspaceState::beginChatBuild()
{
    // Builds may overlap: two begins count 0, 1, 2 and signal only at 1.
    if (++m_chatBuilds == 1)
        Q_EMIT chatBuildRunningChanged();
}

void WorkspaceState::endChatBuild()
{
    // From 2, the first end is silent and the second signals. An unmatched end is ignored; at -1,
    // the next begin would reach 0 and go unnoticed.
    if (m_chatBuilds > 0 && --m_chatBuilds == 0)
        Q_EMIT chatBuildRunningChanged();
}

} // namespace qel
