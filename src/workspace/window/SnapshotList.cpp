/*
 * Builds one row of widgets per snapshot in a scroll area, or shows a line of text when there are
 * none. A changed list rebuilds all rows, a changed status touches just the text, and a busy store
 * or an open question touches just the buttons. A click goes out as a signal with the row's
 * snapshot, and the revert itself is left to the listener.
 */
#include "workspace/window/SnapshotList.h"

#include "widgets/DisabledReason.h"
#include "widgets/Divider.h"
#include "widgets/ElidedLabel.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/files/ProjectHistoryStore.h"
#include "workspace/orchestration/SheetRules.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qel {

SnapshotList::SnapshotList(ProjectHistoryStore &history, const WorkspaceSheets &sheets, QWidget *parent)
    : QWidget(parent), m_history(history), m_sheets(sheets),
      m_emptyText(ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), this)),
      m_scroll(new QScrollArea(this)), m_rows(new QWidget), m_rowColumn(new QVBoxLayout(m_rows))
{
    m_emptyText->setObjectName(u"emptyText"_s);
    m_emptyText->setWordWrap(true);
    m_emptyText->setContentsMargins(0, 20, 0, 20);
    m_emptyText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(0);
    m_scroll->setObjectName(u"snapshots"_s);
    m_scroll->setAccessibleName(u"Snapshots"_s);
    // The rows' widget takes the width of the view. With the horizontal bar off, anything wider
    // would be out of reach.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMinimumHeight(minimumListHeight);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the rows' widget, which was made without a parent.
    m_scroll->setWidget(m_rows);
    QELTheme::fillBackground(*m_rows, QELTheme::bgElevated());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_emptyText);
    column->addWidget(m_scroll, 1);
    column->addStretch(0);

    connect(&m_history, &ProjectHistoryStore::snapshotsChanged, this, &SnapshotList::showSnapshots);
    connect(&m_history, &ProjectHistoryStore::statusChanged, this, &SnapshotList::showEmptyText);
    connect(&m_history, &ProjectHistoryStore::busyChanged, this, &SnapshotList::showBusy);
    // The same slot serves the busy state and the open question, since the two together decide
    // whether the buttons work.
    connect(&sheets, &WorkspaceSheets::revertAskedChanged, this, &SnapshotList::showBusy);
    showSnapshots();
}

// Throws away the old rows and makes new ones, then brings the text and the buttons up to date.
// Runs once from the constructor and again at each change of the list.
void SnapshotList::showSnapshots()
{
    // Later: a row's own button may be what led here.
    while (QLayoutItem *item = m_rowColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden at once to keep it from
            // being drawn with the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget. The
        // stretch at the end is an item without a widget and goes the same way.
        delete item;
    }
    const QList<ProjectSnapshotMeta> &snapshots = m_history.snapshots();
    QSet<QString> names;
    for (qsizetype index = 0; index < snapshots.size(); ++index) {
        const ProjectSnapshotMeta &snapshot = snapshots.at(index);
        auto *row = new QWidget(m_rows);
        // The row carries the snapshot's id, by which it can be found among its siblings.
        row->setObjectName(snapshot.id);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A long label is shortened, whole in its tooltip, so it never pushes "Revert" out of view.
        auto *label = new ElidedLabel(Qt::ElideRight, QELTheme::font(12, QFont::DemiBold), QELTheme::text(), row);
        label->setObjectName(u"snapshotLabel"_s);
        label->setText(snapshot.label);
        texts->addWidget(label);
        // Rows of one label say which of them each is, not only by its time.
        texts->addWidget(ThemedLabel::make(SheetRules::snapshotRowLine(snapshots, index), QELTheme::font(10),
                                           QELTheme::muted(), row));
        QPushButton *revert = MiniButton::make(u"Revert"_s, row, u"revert"_s);
        // Each row's button says which snapshot it reverts to, by its time too; two of one second
        // add their place in the list.
        QString name = SheetRules::revertName(snapshot);
        // A finished row leaves two items in the column, itself and its divider, so half the count
        // plus one is this row's place. For the third row the count is 4, and 4 / 2 + 1 adds "(3)"
        // to the name. This relies on the column having been emptied first and on the stretch
        // being added last.
        if (names.contains(name))
            name += u" (%1)"_s.arg(m_rowColumn->count() / 2 + 1);
        names.insert(name);
        revert->setAccessibleName(name);
        // The snapshot is captured by value: the reference points into the store's list, which may
        // have changed by the time of the click.
        connect(revert, &QPushButton::clicked, this, [this, snapshot] { Q_EMIT revertRequested(snapshot); });

        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->addLayout(texts, 1);
        line->addWidget(revert, 0, Qt::AlignVCenter);
        m_rowColumn->addWidget(row);
        m_rowColumn->addWidget(Divider::horizontal(m_rows));
    }
    // Takes up the spare height, so that a few rows stay at the top and are not spread over the
    // area.
    m_rowColumn->addStretch(1);
    m_scroll->setVisible(!snapshots.isEmpty());
    showEmptyText();
    // The buttons are new and know nothing of a busy store or an open question, so their state is
    // set here.
    showBusy();
}

// The text is refreshed even while rows hide it, so it already fits the status when the list
// becomes empty.
void SnapshotList::showEmptyText()
{
    m_emptyText->setText(SheetRules::historyEmptyText(m_history.status()));
    m_emptyText->setVisible(m_history.snapshots().isEmpty());
}

// When the store is busy and a question is open as well, the reason given is the question, which
// the user can act on.
void SnapshotList::showBusy()
{
    const bool asked = m_sheets.revertAsked().has_value();
    const bool enabled = SheetRules::canRevert(m_history.isBusy(), asked);
    const QString reason = asked ? u"Answer the question about the revert first"_s
                                 : u"Wait for the history to finish loading or reverting"_s;
    // The buttons are found by their object name, so one under another name would not be switched.
    for (QPushButton *revert : m_rows->findChildren<QPushButton *>(u"revert"_s))
        DisabledReason::apply(*revert, enabled, reason);
}

} // namespace qel
