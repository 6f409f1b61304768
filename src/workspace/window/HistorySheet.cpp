#include "workspace/window/HistorySheet.h"

#include "widgets/ActionButton.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/SheetButton.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/SnapshotList.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel::HistorySheet {

void fill(SheetFrame &frame, Workspace &workspace)
{
    ProjectHistoryStore &history = workspace.history();
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    WorkspaceSheets &sheets = workspace.state().sheets();
    QVBoxLayout &column = frame.column();

    QPushButton *refresh = ActionButton::make(u"Refresh"_s, &frame);
    auto *header = new QHBoxLayout;
    header->addWidget(frame.headline(u"History & revert"_s));
    header->addStretch(1);
    header->addWidget(refresh);
    column.addLayout(header);

    QLabel *about = ThemedLabel::make(
        u"Snapshots of edits/updates — revert restores project files. Chat history stays in the panel."_s,
        QELTheme::font(11), QELTheme::muted(), &frame);
    about->setWordWrap(true);
    column.addWidget(about);

    QPushButton *save = ActionButton::make(u"Save snapshot now"_s, &frame, u"camera"_s);
    column.addWidget(save, 0, Qt::AlignLeft);

    auto *snapshots = new SnapshotList(history, &frame);
    column.addWidget(snapshots, 1);

    // What the last revert took out of the working copy, and where it is kept.
    QLabel *note = ThemedLabel::make(sheets.historyNote(), QELTheme::font(11), QELTheme::warning(), &frame);
    note->setObjectName(u"revertNote"_s);
    note->setAccessibleName(u"Files removed by the revert"_s);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setVisible(!sheets.historyNote().isEmpty());
    column.addWidget(note);

    QLabel *status = ThemedLabel::make(history.status(), QELTheme::font(10), QELTheme::muted(), &frame);
    status->setObjectName(u"status"_s);
    QPushButton *close = SheetButton::plain(u"Close"_s, &frame);
    auto *footer = new QHBoxLayout;
    footer->addWidget(status, 1);
    footer->addWidget(close);
    column.addLayout(footer);

    QObject::connect(&history, &ProjectHistoryStore::statusChanged, status,
                     [status, &history] { status->setText(history.status()); });
    QObject::connect(&sheets, &WorkspaceSheets::historyNoteChanged, note, [note, &sheets] {
        note->setText(sheets.historyNote());
        note->setVisible(!sheets.historyNote().isEmpty());
    });
    QObject::connect(refresh, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.refreshHistory(); });
    QObject::connect(save, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.saveSnapshotNow(); });
    QObject::connect(snapshots, &SnapshotList::revertRequested, &orchestrator,
                     &WorkspaceOrchestrator::revertToSnapshot);
    QObject::connect(close, &QPushButton::clicked, &sheets,
                     [&sheets] { sheets.setShown(WorkspaceSheet::History, false); });
}

} // namespace qel::HistorySheet
