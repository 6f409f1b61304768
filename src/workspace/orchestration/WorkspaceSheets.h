#pragma once

#include "workspace/files/ProjectSnapshotMeta.h"
#include "workspace/orchestration/RevertOutlook.h"
#include "workspace/repair/FrameworkKind.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace qel {

// The window's modal sheets, in the order the window attaches them.
enum class WorkspaceSheet { NewFile, NewFolder, FrameworkPicker, DeployChoice, History };

// The history sheet's two lists.
enum class HistoryPage { Snapshots, SetAside };

inline constexpr std::array allWorkspaceSheets{WorkspaceSheet::NewFile, WorkspaceSheet::NewFolder,
                                               WorkspaceSheet::FrameworkPicker, WorkspaceSheet::DeployChoice,
                                               WorkspaceSheet::History};

// Which sheets are presented and what they edit: the path typed in the New file and New folder
// sheets (one field serves both), the framework picker's offer and ticks, and the deploy sheet's
// token draft. A sheet shows while its flag is set; closing it by any means clears the flag. One
// sheet shows at a time: a request to show another while one is shown is ignored, unless it asks
// to wait its turn (showWhenFree). Main thread only.
class WorkspaceSheets final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceSheets)

public:
    // No sheet presented, every field empty.
    explicit WorkspaceSheets(QObject *parent = nullptr);

    bool isShown(WorkspaceSheet sheet) const { return m_shown.contains(sheet); }
    // Hiding the deploy sheet also forgets the token typed into it.
    void setShown(WorkspaceSheet sheet, bool shown);
    // Shows the sheet now or, while another one shows, once that one has closed (the latest such
    // request wins), so an offer made meanwhile is not lost.
    void showWhenFree(WorkspaceSheet sheet);
    // The sheet shows, or waits to show once the one shown closes.
    bool isShownOrWaiting(WorkspaceSheet sheet) const;

    // The explorer's requests: an empty path, then the sheet; nothing while another sheet shows.
    void openNewFile();
    void openNewFolder();
    // "Cancel" of either path sheet: both close, the typed path stays for the next opening.
    void cancelPathSheets();

    const QString &newPath() const { return m_newPath; }
    void setNewPath(const QString &path);
    // "Create" is enabled: the path holds more than spaces and tabs.
    bool canCreatePath() const;

    const QList<FrameworkKind> &frameworkPickerTargets() const { return m_pickerTargets; }
    const QSet<FrameworkKind> &pickerSelected() const { return m_pickerSelected; }
    bool runBothSequentially() const { return m_runBothSequentially; }
    void setFrameworkPickerTargets(const QList<FrameworkKind> &targets);
    void setPickerSelected(const QSet<FrameworkKind> &selected);
    void setRunBothSequentially(bool runBoth);

    // A secret: never logged or shown anywhere but the deploy sheet's password field.
    const QString &vercelTokenDraft() const { return m_vercelTokenDraft; }
    void setVercelTokenDraft(const QString &token);
    // A deploy request is on its way: the deploy sheet's buttons wait for it, so one click sends
    // one request.
    bool deployPending() const { return m_deployPending; }
    void setDeployPending(bool pending);

    // What the history sheet says of the revert it made: the files that left the working copy.
    // Cleared whenever the sheet opens or closes.
    const QString &historyNote() const { return m_historyNote; }
    void setHistoryNote(const QString &note);
    // The snapshot a "Revert" asks about until the user confirms or cancels, with what the revert
    // would do to the project's files. Forgotten whenever the history sheet opens or closes.
    const std::optional<ProjectSnapshotMeta> &revertAsked() const { return m_revertAsked; }
    const RevertOutlook &revertOutlook() const { return m_revertOutlook; }
    void setRevertAsked(const std::optional<ProjectSnapshotMeta> &snapshot, const RevertOutlook &outlook = {});
    // Which list the history sheet shows; the snapshots again once it closes.
    HistoryPage historyPage() const { return m_historyPage; }
    void setHistoryPage(HistoryPage page);

Q_SIGNALS:
    void shownChanged(qel::WorkspaceSheet sheet);
    void newPathChanged();
    void pickerChanged();
    void vercelTokenDraftChanged();
    void deployPendingChanged();
    void historyNoteChanged();
    void revertAskedChanged();
    void historyPageChanged();

private:
    QSet<WorkspaceSheet> m_shown;
    std::optional<WorkspaceSheet> m_waiting;
    QString m_newPath;
    QList<FrameworkKind> m_pickerTargets;
    QSet<FrameworkKind> m_pickerSelected;
    bool m_runBothSequentially = false;
    QString m_vercelTokenDraft;
    bool m_deployPending = false;
    QString m_historyNote;
    std::optional<ProjectSnapshotMeta> m_revertAsked;
    RevertOutlook m_revertOutlook;
    HistoryPage m_historyPage = HistoryPage::Snapshots;
};

inline size_t qHash(WorkspaceSheet sheet, size_t seed = 0)
{
    return ::qHash(int(sheet), seed);
}

} // namespace qel
