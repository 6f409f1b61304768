/*
 * Shows the store's projects as a column of cards and reports which one the user opens. The
 * constructor does all the wiring: the model supplies the rows, the delegate draws them, and
 * RowActivation's signal is passed on as openRequested.
 */
#include "projects/ProjectListView.h"

#include "projects/ProjectListModel.h"
#include "projects/ProjectRowDelegate.h"
#include "widgets/QELTheme.h"
#include "widgets/RowActivation.h"

using namespace Qt::StringLiterals;

namespace qel {

ProjectListView::ProjectListView(ProjectsStore &store, QWidget *parent) : QListView(parent)
{
    setAccessibleName(u"Projects"_s);
    setModel(new ProjectListModel(store, this));
    setItemDelegate(new ProjectRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Reached by Tab only, so a click leaves no focus mark on the card.
    setFocusPolicy(Qt::TabFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::PointingHandCursor);
    setStyleSheet(u"QListView { background: %1; }"_s.arg(QELTheme::css(QELTheme::bg())));

    auto *activation = new RowActivation(*this);
    // Only the row number leaves the view, so the receiver has to look it up before the list
    // changes.
    connect(activation, &RowActivation::activated, this,
            [this](const QModelIndex &index) { Q_EMIT openRequested(index.row()); });
}

} // namespace qel
