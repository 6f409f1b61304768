/*
 * Builds the tab's widgets once and then refreshes them from each model passed to showModel.
 * Header, facts, hint and steps sit in a scrolling column, while the row of hand-off buttons is a
 * child of the panel itself and stays put. Texts, visibility and enabled states are set on every
 * call; the fact and step rows are thrown away and rebuilt, but only when their lists differ from
 * the copies kept from the last build. Clicks change nothing here: they go out as signals, and the
 * display moves on with the next model.
 */
#include "workspace/panels/BuildPipelinePanel.h"

#include "widgets/ActionButton.h"
#include "widgets/DisabledReason.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/panels/PanelLook.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Lets the mouse select the label's text and wraps it, so a long command or error detail grows
// downwards instead of widening the panel. Returns the same label, so it can be put around the
// call that makes one.
QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// The row carries the whole fact as its accessible name, such as "Elapsed: 12s", while the value
// label inside is named after the fact alone.
QWidget *factRow(const BuildPanelModel::Fact &fact, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"fact"_s);
    row->setAccessibleName(fact.label + u": "_s + fact.value);
    QLabel *label = ThemedLabel::make(fact.label, QELTheme::font(10), QELTheme::muted(), row);
    // One fixed width for every label makes the values of separate rows start at the same x,
    // though each row has a layout of its own.
    label->setFixedWidth(110);
    QLabel *value = selectable(ThemedLabel::make(
        fact.value, QELTheme::font(11, QFont::Normal, QELTheme::Design::Monospaced), QELTheme::text(), row));
    value->setObjectName(u"factValue"_s);
    value->setAccessibleName(fact.label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Top alignment keeps the label beside the first line of a value that wraps; the stretch of 1
    // gives the value all the remaining width.
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addWidget(value, 1, Qt::AlignTop);
    return row;
}

// Symbol and colour both follow from the step's state, so a state change shows only once the row
// is built again. showModel sees to that by comparing the step lists.
QWidget *stepRow(const BuildStep &step, QWidget *parent)
{
    QFrame *row = PanelLook::card(u"step"_s, parent);
    row->setAccessibleName(step.title);
    const QColor tone = PanelLook::color(BuildPanelModel::stepTone(step.state));
    auto *icon = new QLabel(row);
    icon->setObjectName(u"stepIcon"_s);
    icon->setAccessibleName(BuildPanelModel::stepIcon(step.state));
    icon->setPixmap(SymbolIcon::pixmap(BuildPanelModel::stepIcon(step.state), 13, tone, row->devicePixelRatioF()));
    // Wider than the 13 of the symbol and the same in every row, so the titles line up whichever
    // symbol is drawn.
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel *title = ThemedLabel::make(step.title, QELTheme::font(12, QFont::DemiBold), QELTheme::text(), row);
    title->setObjectName(u"stepTitle"_s);
    text->addWidget(title);
    // A step without detail gets no label at all, which spares the row an empty line under its
    // title.
    if (!step.detail.isEmpty()) {
        QLabel *detail = selectable(ThemedLabel::make(step.detail, QELTheme::font(11), QELTheme::muted(), row));
        detail->setObjectName(u"stepDetail"_s);
        text->addWidget(detail);
    }
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    return row;
}

} // namespace

// Everything showModel touches has to exist before the call at the end: buildHeader makes the
// title, status, spinner and run buttons, and buildFoot makes the hand-off buttons.
BuildPipelinePanel::BuildPipelinePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"buildPanel"_s);
    QVBoxLayout *column = nullptr;
    // Gives back two things: the scroll area as the result and, through column, the layout that
    // the sections are added to. The sections themselves are made as children of the scrolled
    // widget.
    QScrollArea *scroll = PanelLook::scrollingColumn(this, column, 12);
    QWidget *content = scroll->widget();

    QFrame *facts = PanelLook::card(u"facts"_s, content);
    m_factRows = new QVBoxLayout(facts);
    m_factRows->setContentsMargins(10, 10, 10, 10);
    m_factRows->setSpacing(4);

    m_hint = ThemedLabel::make(BuildPanelModel::kHint, QELTheme::font(11), QELTheme::muted(), content);
    m_hint->setObjectName(u"buildHint"_s);
    m_hint->setWordWrap(true);
    m_progressCaption = ThemedLabel::make(u"Progress"_s, QELTheme::font(10, QFont::Bold), QELTheme::muted(), content);
    m_progressCaption->setObjectName(u"progressCaption"_s);
    m_steps = new QWidget(content);
    m_steps->setObjectName(u"steps"_s);
    m_stepRows = new QVBoxLayout(m_steps);
    m_stepRows->setContentsMargins(0, 0, 0, 0);
    m_stepRows->setSpacing(12);

    column->addWidget(buildHeader(content));
    column->addWidget(facts);
    column->addWidget(m_hint);
    column->addWidget(m_progressCaption);
    column->addWidget(m_steps);

    // The actions stay in view below what scrolls: a low pane would cut them off at its foot.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The stretch of 1 hands spare height to the scrolling part, so the foot keeps its own height.
    outer->addWidget(scroll, 1);
    outer->addWidget(buildFoot(this));
    // An empty input puts the panel into its idle state: "BUILD" as the title, the hint in place
    // of the steps, no spinner or Stop.
    showModel(BuildPanelModel::make({}));
}

// Title and status start empty and are filled by the first showModel. All the controls are made
// here once and kept in members, as later updates only change their text, visibility and enabled
// state.
QWidget *BuildPipelinePanel::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    m_title = ThemedLabel::make(QString(), QELTheme::font(13, QFont::Bold), QELTheme::text(), header);
    m_title->setObjectName(u"buildTitle"_s);
    m_status = ThemedLabel::make(QString(), QELTheme::font(11, QFont::DemiBold), QELTheme::accent(), header);
    m_status->setObjectName(u"buildStatus"_s);
    m_spinner = new ProgressSpinner(14, QELTheme::muted(), header);
    m_spinner->setObjectName(u"buildSpinner"_s);
    m_spinner->setAccessibleName(u"Working"_s);
    m_stop = ActionButton::makeProminent(u"Stop"_s, QELTheme::danger(), header, u"stop.fill"_s);
    m_stop->setObjectName(u"buildStop"_s);
    m_stop->setToolTip(u"Kill flutter / xcodebuild / npm build processes"_s);
    m_retry = ActionButton::make(u"Retry"_s, header);
    m_retry->setObjectName(u"buildRetry"_s);
    m_start = ActionButton::makeProminent(u"Start"_s, QELTheme::success(), header);
    m_start->setObjectName(u"buildStart"_s);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(m_title);
    titles->addWidget(m_status);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(titles);
    // The stretch takes up the free width, which keeps the controls at the right edge while Stop
    // and the spinner come and go.
    row->addStretch(1);
    row->addWidget(m_spinner);
    row->addWidget(m_stop);
    row->addWidget(m_retry);
    row->addWidget(m_start);

    connect(m_stop, &QPushButton::clicked, this, &BuildPipelinePanel::stopRequested);
    // Retry and Start raise the same signal, so a receiver cannot tell them apart; the model
    // likewise gives both one off reason.
    connect(m_retry, &QPushButton::clicked, this, &BuildPipelinePanel::runRequested);
    connect(m_start, &QPushButton::clicked, this, &BuildPipelinePanel::runRequested);
    return header;
}

QWidget *BuildPipelinePanel::buildFoot(QWidget *parent)
{
    auto *foot = new QWidget(parent);
    m_openOutput = ActionButton::make(u"Open Output"_s, foot);
    m_openOutput->setObjectName(u"openOutput"_s);
    m_sendErrors = ActionButton::make(u"Send errors to chat"_s, foot);
    m_sendErrors->setObjectName(u"sendErrors"_s);
    m_fix = ActionButton::make(u"Fix with AI"_s, foot);
    m_fix->setObjectName(u"buildFixWithAI"_s);
    foot->setObjectName(u"buildFoot"_s);
    QELTheme::fillBackground(*foot, QELTheme::bg());
    auto *row = new QHBoxLayout(foot);
    row->setContentsMargins(14, 8, 14, 10);
    row->setSpacing(8);
    row->addWidget(m_openOutput);
    row->addWidget(m_sendErrors);
    row->addWidget(m_fix);
    row->addStretch(1);
    connect(m_openOutput, &QPushButton::clicked, this, &BuildPipelinePanel::openOutputRequested);
    connect(m_sendErrors, &QPushButton::clicked, this, &BuildPipelinePanel::sendErrorsRequested);
    connect(m_fix, &QPushButton::clicked, this, &BuildPipelinePanel::fixRequested);
    return foot;
}

// May be called as often as the state changes. The rows are the costly part and the one that holds
// a text selection, so they alone are guarded by a comparison.
void BuildPipelinePanel::showModel(const BuildPanelModel &model)
{
    m_title->setText(model.title);
    m_status->setText(model.status);
    m_spinner->setVisible(model.busy);
    m_stop->setVisible(model.busy);
    DisabledReason::apply(*m_retry, model.retryEnabled, model.runOffReason);
    m_start->setText(model.startTitle);
    // Set together with the text, so that what is read aloud changes from "Start" to "Working…" as
    // well.
    m_start->setAccessibleName(model.startTitle);
    DisabledReason::apply(*m_start, model.startEnabled, model.runOffReason);
    DisabledReason::apply(*m_sendErrors, model.sendErrorsEnabled, model.sendErrorsOffReason);
    DisabledReason::apply(*m_fix, model.fixEnabled, model.fixOffReason);
    // Rows are made again only when they changed, so a selection in them survives other updates.
    if (!m_shownOnce || model.facts != m_shownFacts)
        showFacts(model.facts);
    // Facts and steps are compared apart: when Elapsed goes from "5s" to "6s", the fact rows are
    // rebuilt and a selection in a step's detail stays. The first call has to pass even with no
    // steps, since an empty list equals the empty m_shownSteps and the hint and caption would
    // never get their initial visibility.
    if (!m_shownOnce || model.steps != m_shownSteps)
        showSteps(model.steps);
    m_shownOnce = true;
}

// Keeps the list as the one to compare with next time, then replaces every row, even if a single
// value changed.
void BuildPipelinePanel::showFacts(const QList<BuildPanelModel::Fact> &facts)
{
    m_shownFacts = facts;
    PanelLook::clearRows(*m_factRows);
    for (const BuildPanelModel::Fact &fact : facts)
        m_factRows->addWidget(factRow(fact, m_factRows->parentWidget()));
}

void BuildPipelinePanel::showSteps(const QList<BuildStep> &steps)
{
    m_shownSteps = steps;
    PanelLook::clearRows(*m_stepRows);
    for (const BuildStep &step : steps)
        m_stepRows->addWidget(stepRow(step, m_steps));
    // Hint and steps exclude each other: an empty list shows the hint alone, any step hides it and
    // brings up the caption with the rows.
    m_hint->setVisible(steps.isEmpty());
    m_progressCaption->setVisible(!steps.isEmpty());
    m_steps->setVisible(!steps.isEmpty());
}

} // namespace qel
