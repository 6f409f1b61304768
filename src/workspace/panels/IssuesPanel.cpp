/*
 * Builds the Issues tab's widgets once and afterwards only refreshes them from a model. showModel
 * is the one way in: it sets the header's controls and the scan summary, then hands the same model
 * to the list. The way out is by signals, as the buttons' clicks and the list's openRequested are
 * passed on unchanged and the panel acts on none of them itself.
 */
#include "workspace/panels/IssuesPanel.h"

#include "common/PlainText.h"
#include "widgets/ActionButton.h"
#include "widgets/DisabledReason.h"
#include "widgets/OverflowRow.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/panels/IssuesListModel.h"
#include "workspace/panels/IssuesListView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// The repair's phase is shortened beyond this, its whole text in its tooltip.
constexpr int kRepairTextWidth = 160;

} // namespace

// The header has to be built before showModel runs at the end, because showModel uses the controls
// that buildHeader creates and that are null until then.
IssuesPanel::IssuesPanel(QWidget *parent) : QWidget(parent), m_list(new IssuesListView(this))
{
    setObjectName(u"issuesPanel"_s);
    QELTheme::fillBackground(*this, QELTheme::bg());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    m_scanSummary = ThemedLabel::make(QString(), QELTheme::font(11), QELTheme::muted(), this);
    m_scanSummary->setObjectName(u"scanSummary"_s);
    m_scanSummary->setWordWrap(true);
    // The side margins equal IssuesListView::kMargin, so the summary lines up with the cards.
    m_scanSummary->setContentsMargins(14, 6, 14, 0);
    column->addWidget(m_scanSummary);
    // The stretch gives the list all the spare height.
    column->addWidget(m_list, 1);
    connect(m_list, &IssuesListView::openRequested, this, &IssuesPanel::openRequested);
    // An empty input gives a defined first state: the empty text, no spinner and both buttons on.
    showModel(IssuesPanelModel::make({}));
}

// Creates the header's controls and stores those that showModel changes later. The title is not
// kept, as its text is fixed.
QWidget *IssuesPanel::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"issuesHeader"_s);
    QLabel *title =
        ThemedLabel::make(u"Issues & Qel fixes"_s, QELTheme::font(12, QFont::DemiBold), QELTheme::text(), header);
    m_scan = ActionButton::make(u"Scan all files"_s, header);
    m_scan->setObjectName(u"scanAll"_s);
    m_spinner = new ProgressSpinner(14, QELTheme::warning(), header);
    m_spinner->setObjectName(u"issuesSpinner"_s);
    m_spinner->setAccessibleName(u"Fixing"_s);
    m_repairText = ThemedLabel::make(QString(), QELTheme::font(10), QELTheme::warning(), header);
    m_repairText->setObjectName(u"repairText"_s);
    m_fixAll = ActionButton::make(u"Fix all with AI"_s, header);
    m_fixAll->setObjectName(u"fixAll"_s);
    // A narrow pane keeps the title whole: the buttons give way to a More menu.
    auto *tools = new OverflowRow(6, u"More issue actions"_s, header);
    tools->addControl(m_scan);
    tools->addControl(m_spinner, OverflowRow::Placement::Fixed);
    tools->addControl(m_repairText);
    tools->addControl(m_fixAll);
    m_tools = tools;

    // The list below keeps its own margin, so the header's lines up with its rows.
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 0);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(tools);
    connect(m_scan, &QPushButton::clicked, this, &IssuesPanel::scanRequested);
    connect(m_fixAll, &QPushButton::clicked, this, &IssuesPanel::fixAllRequested);
    return header;
}

// Overwrites every changeable part on each call, so nothing from an earlier model lingers and
// calls may come in any order.
void IssuesPanel::showModel(const IssuesPanelModel &model)
{
    // The spinner and its text are switched through the overflow row that holds them, not by
    // showing or hiding them directly.
    m_tools->setWanted(m_spinner, model.repairing);
    m_tools->setWanted(m_repairText, model.repairing);
    // Measured with the label's own font, so a change of that font also moves the point where the
    // text is cut.
    m_repairText->setText(m_repairText->fontMetrics().elidedText(model.repairText, Qt::ElideRight, kRepairTextWidth));
    m_repairText->setToolTip(PlainText::toolTip(model.repairText));
    m_scanSummary->setText(model.scanSummary);
    // A hidden label takes no room in the layout, so its top margin goes too.
    m_scanSummary->setVisible(!model.scanSummary.isEmpty());
    DisabledReason::apply(*m_scan, model.scanEnabled, model.scanOffReason);
    DisabledReason::apply(*m_fixAll, model.fixAllEnabled, model.fixAllOffReason);
    m_list->listModel().show(model);
}

} // namespace qel
