#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qel {

class ProjectHistoryStore;
class WorkspaceSheets;
struct ProjectSnapshotMeta;

// The history sheet's snapshot area: one row per snapshot of the store, newest first (its label
// over "<count> files · <time>", then "Revert", which waits while the store is busy or a revert
// is asked about), or, while the list is empty, one line: "No snapshots yet." before the first
// load, else the store's status.
class SnapshotList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapshotList)

public:
    static constexpr int minimumListHeight = 220;

    SnapshotList(ProjectHistoryStore &history, const WorkspaceSheets &sheets, QWidget *parent = nullptr);

Q_SIGNALS:
    void revertRequested(const qel::ProjectSnapshotMeta &snapshot);

private:
    void showSnapshots();
    void showEmptyText();
    void showBusy();

    ProjectHistoryStore &m_history;
    const WorkspaceSheets &m_sheets;
    QLabel *m_emptyText;
    QScrollArea *m_scroll;
    QWidget *m_rows;
    QVBoxLayout *m_rowColumn;
};

} // namespace qel
