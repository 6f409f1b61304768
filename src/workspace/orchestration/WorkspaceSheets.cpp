#include "workspace/orchestration/WorkspaceSheets.h"

#include <utility>

namespace qel {

WorkspaceSheets::WorkspaceSheets(QObject *parent) : QObject(parent) {}

void WorkspaceSheets::setShown(WorkspaceSheet sheet, bool shown)
{
    if (isShown(sheet) == shown)
        return;
    // One sheet at a time: a second would edit what the first shows (the path sheets share it).
    if (shown && !m_shown.isEmpty())
        return;
    if (shown)
        m_shown.insert(sheet);
    else
        m_shown.remove(sheet);
    // The token must not outlive the sheet it was typed into.
    if (sheet == WorkspaceSheet::DeployChoice && !shown)
        setVercelTokenDraft({});
    // A note tells of the revert the open sheet made, not of an earlier one; a question asked in
    // a sheet that closed is not answered.
    if (sheet == WorkspaceSheet::History) {
        setHistoryNote({});
        setRevertAsked(std::nullopt);
        if (!shown)
            setHistoryPage(HistoryPage::Snapshots);
    }
    Q_EMIT shownChanged(sheet);
    if (!shown && m_shown.isEmpty() && m_waiting)
        setShown(*std::exchange(m_waiting, std::nullopt), true);
}

void WorkspaceSheets::showWhenFree(WorkspaceSheet sheet)
{
    if (m_shown.isEmpty())
        setShown(sheet, true);
    else if (!isShown(sheet))
        m_waiting = sheet;
}

bool WorkspaceSheets::isShownOrWaiting(WorkspaceSheet sheet) const
{
    return isShown(sheet) || m_waiting == sheet;
}

void WorkspaceSheets::setHistoryNote(const QString &note)
{
    if (m_historyNote == note)
        return;
    m_historyNote = note;
    Q_EMIT historyNoteChanged();
}

void WorkspaceSheets::setRevertAsked(const std::optional<ProjectSnapshotMeta> &snapshot, const RevertOutlook &outlook)
{
    const RevertOutlook asked = snapshot ? outlook : RevertOutlook();
    if (m_revertAsked == snapshot && m_revertOutlook == asked)
        return;
    m_revertAsked = snapshot;
    m_revertOutlook = asked;
    Q_EMIT revertAskedChanged();
}

void WorkspaceSheets::setHistoryPage(HistoryPage page)
{
    if (m_historyPage == page)
        return;
    m_historyPage = page;
    Q_EMIT historyPageChanged();
}

void WorkspaceSheets::openNewFile()
{
    if (!m_shown.isEmpty())
        return;
    setNewPath({});
    setShown(WorkspaceSheet::NewFile, true);
}

void WorkspaceSheets::openNewFolder()
{
    if (!m_shown.isEmpty())
        return;
    setNewPath({});
    setShown(WorkspaceSheet::NewFolder, true);
}

void WorkspaceSheets::cancelPathSheets()
{
    setShown(WorkspaceSheet::NewFile, false);
    setShown(WorkspaceSheet::NewFolder, false);
}

void WorkspaceSheets::setNewPath(const QString &path)
{
    if (m_newPath == path)
        return;
    m_newPath = path;
    Q_EMIT newPathChanged();
}

bool WorkspaceSheets::canCreatePath() const
{
    // Only spaces and tabs count as blank here: a line break is a (refused) character of the path.
    for (const QChar ch : m_newPath) {
        if (ch != u' ' && ch != u'\t')
            return true;
    }
    return false;
}

void WorkspaceSheets::setFrameworkPickerTargets(const QList<FrameworkKind> &targets)
{
    if (m_pickerTargets == targets)
        return;
    m_pickerTargets = targets;
    Q_EMIT pickerChanged();
}

void WorkspaceSheets::setPickerSelected(const QSet<FrameworkKind> &selected)
{
    if (m_pickerSelected == selected)
        return;
    m_pickerSelected = selected;
    Q_EMIT pickerChanged();
}

void WorkspaceSheets::setRunBothSequentially(bool runBoth)
{
    if (m_runBothSequentially == runBoth)
        return;
    m_runBothSequentially = runBoth;
    Q_EMIT pickerChanged();
}

void WorkspaceSheets::setVercelTokenDraft(const QString &token)
{
    if (m_vercelTokenDraft == token)
        return;
    m_vercelTokenDraft = token;
    Q_EMIT vercelTokenDraftChanged();
}

void WorkspaceSheets::setDeployPending(bool pending)
{
    if (m_deployPending == pending)
        return;
    m_deployPending = pending;
    Q_EMIT deployPendingChanged();
}

} // namespace qel
