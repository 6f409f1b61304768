/*
 * Lays out the history sheet in a given frame and wires it; with no class behind it, what must
 * last lives in widgets under the frame and in lambdas that point to them. The workspace's sheets
 * hold the chosen page, the pending revert question and the note, and showPage derives from them
 * which of three widgets is visible. Requests go out to the orchestrator, and their outcome comes
 * back through signals of the sheets and the history store.
 */
#include "workspace/window/HistorySheet.h"

#include "widgets/ActionButton.h"
#include "widgets/QELTheme.h"
#include "widgets/ScrollingLabel.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/files/SetAsideFolders.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"
#include "workspace/window/RevertQuestion.h"
#include "workspace/window/SetAsideList.h"
#include "workspace/window/SheetButton.h"
#include "workspace/window/SheetFrame.h"
#include "workspace/window/SnapshotList.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace qel::HistorySheet {

namespace {

// The tabs over the sheet's two lists, in the order of HistoryPage.
QTabBar *makePageTabs(const SetAsideFolders &setAside, QWidget *parent)
{
    auto *tabs = new QTabBar(parent);
    tabs->setObjectName(u"historyPages"_s);
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    tabs->setFont(QELTheme::font(11));
    tabs->addTab(u"Snapshots"_s);
    // The second tab starts without text because count() writes it, both below and after each
    // reset of the folder model.
    tabs->addTab(QString());
    const auto count = [tabs, &setAside] {
        const qsizetype folders = setAside.folders().size();
        // No folders gives "Set aside", three give "Set aside (3)".
        tabs->setTabText(1, folders == 0 ? u"Set aside"_s : u"Set aside (%1)"_s.arg(folders));
    };
    QObject::connect(&setAside, &SetAsideFolders::modelReset, tabs, count);
    count();
    return tabs;
}

} // namespace

void fill(SheetFrame &frame, Workspace &workspace)
{
    // Lambdas further down keep these references after the function returns, so the workspace must
    // outlive the frame's widgets.
    ProjectHistoryStore &history = workspace.history();
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    WorkspaceSheets &sheets = workspace.state().sheets();
    QVBoxLayout &column = frame.column();

    QPushButton *refresh = ActionButton::make(u"Refresh"_s, &frame);
    refresh->setObjectName(u"refreshHistory"_s);
    // The toolbar's Refresh reloads the preview.
    refresh->setAccessibleName(u"Refresh history"_s);
    refresh->setToolTip(u"Refresh history"_s);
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
    QTabBar *pages = makePageTabs(workspace.setAsideFolders(), &frame);
    auto *actions = new QHBoxLayout;
    actions->addWidget(save);
    actions->addStretch(1);
    actions->addWidget(pages);
    column.addLayout(actions);

    // The snapshots, the set-aside folders, and the question a Revert asks in their place. Only
    // the page shown claims room: the question's whole text comes before the list's least height.
    auto *lists = new QWidget(&frame);
    auto *snapshots = new SnapshotList(history, sheets, lists);
    auto *setAside = new SetAsideList(workspace.setAsideFolders(), lists);
    auto *question = new RevertQuestion(sheets, lists);
    // A plain column gives hidden widgets no room. A stacked widget would size itself for its
    // largest page, even while that page is hidden.
    auto *listColumn = new QVBoxLayout(lists);
    listColumn->setContentsMargins(0, 0, 0, 0);
    for (QWidget *page : std::initializer_list<QWidget *>{snapshots, setAside, question})
        listColumn->addWidget(page);
    // The stretch factor gives the lists the spare height, so the header, the note and the footer
    // keep to their own.
    column.addWidget(lists, 1);
    // A pending question comes before the chosen tab: it hides both lists, and the tabs are
    // disabled so the page cannot be switched beneath it. The chosen page is kept meanwhile, so
    // cancelling returns to the same list.
    const auto showPage = [pages, snapshots, setAside, question, &sheets] {
        const bool asked = sheets.revertAsked().has_value();
        const bool onSetAside = sheets.historyPage() == HistoryPage::SetAside;
        // This can emit currentChanged, whose handler below then sets the page the sheets already
        // hold, so the tab and the sheets agree.
        pages->setCurrentIndex(onSetAside ? 1 : 0);
        pages->setEnabled(!asked);
        snapshots->setVisible(!asked && !onSetAside);
        setAside->setVisible(!asked && onSetAside);
        question->setVisible(asked);
    };
    // Runs before the tab's signal is connected, so showing the first page writes nothing back to
    // the sheets.
    showPage();

    // What the last revert took out of the working copy, and where it is kept: a long list
    // scrolls instead of crowding the question or the status.
    auto *note = new ScrollingLabel(QELTheme::font(11), QELTheme::warning(), 5, 2, &frame);
    note->setObjectName(u"revertNoteScroll"_s);
    note->setAccessibleName(u"Files removed by the revert"_s);
    note->label().setObjectName(u"revertNote"_s);
    note->label().setAccessibleName(u"Files removed by the revert"_s);
    // Selectable text lets the user copy what the note names.
    note->label().setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setText(sheets.historyNote());
    // A hidden note takes no room in the column, so without a revert to report the footer moves up
    // to the lists.
    note->setVisible(!sheets.historyNote().isEmpty());
    column.addWidget(note);

    // A refused revert's reason is read whole: it wraps, and scrolls only past four lines.
    auto *status = new ScrollingLabel(QELTheme::font(10), QELTheme::muted(), 4, 4, &frame);
    status->setObjectName(u"statusScroll"_s);
    status->setAccessibleName(u"History status"_s);
    status->label().setObjectName(u"status"_s);
    status->label().setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->setText(history.status());
    QPushButton *close = SheetButton::plain(u"Close"_s, &frame);
    auto *footer = new QHBoxLayout;
    // The status takes the width left by the button. Aligned to the bottom, Close stays level with
    // the last line when the status wraps.
    footer->addWidget(status, 1);
    footer->addWidget(close, 0, Qt::AlignBottom);
    column.addLayout(footer);

    QObject::connect(&history, &ProjectHistoryStore::statusChanged, status,
                     [status, &history] { status->setText(history.status()); });
    // Text and visibility are set together, as at the start, so an emptied note disappears instead
    // of leaving a blank band.
    QObject::connect(&sheets, &WorkspaceSheets::historyNoteChanged, note, [note, &sheets] {
        note->setText(sheets.historyNote());
        note->setVisible(!sheets.historyNote().isEmpty());
    });
    // Both signals run the same function, since the visible page depends on the question and the
    // tab together. The lists widget is the context object, so the calls stop when it is
    // destroyed.
    QObject::connect(&sheets, &WorkspaceSheets::revertAskedChanged, lists, showPage);
    QObject::connect(&sheets, &WorkspaceSheets::historyPageChanged, lists, showPage);
    // Index 1 is the set-aside page, as added in makePageTabs; other values, including the -1 of
    // an empty tab bar, count as Snapshots.
    QObject::connect(pages, &QTabBar::currentChanged, &sheets, [&sheets](int index) {
        sheets.setHistoryPage(index == 1 ? HistoryPage::SetAside : HistoryPage::Snapshots);
    });
    QObject::connect(refresh, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.refreshHistory(); });
    QObject::connect(save, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.saveSnapshotNow(); });
    // A Revert click does not swap the page itself. The question appears when the sheets report
    // revertAskedChanged, and it leaves the same way after a cancel or a confirm.
    QObject::connect(snapshots, &SnapshotList::revertRequested, &orchestrator, &WorkspaceOrchestrator::askRevert);
    QObject::connect(question, &RevertQuestion::cancelled, &orchestrator, &WorkspaceOrchestrator::cancelRevert);
    QObject::connect(question, &RevertQuestion::confirmed, &orchestrator,
                     [&orchestrator] { orchestrator.confirmRevert(); });
    // Closing only changes the sheets' state, here as in the framework picker; the frame is not
    // touched directly.
    QObject::connect(close, &QPushButton::clicked, &sheets,
                     [&sheets] { sheets.setShown(WorkspaceSheet::History, false); });
}

} // namespace qel::HistorySheet
