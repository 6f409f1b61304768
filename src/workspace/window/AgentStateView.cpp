/*
 * Shows one of two child widgets, or neither, from the values passed to showState. Nothing is
 * stored beside the widgets: the query methods read the answer back from them, and showState uses
 * those queries to decide whether the view itself is shown.
 */
#include "workspace/window/AgentStateView.h"

#include "widgets/AgentBadge.h"
#include "widgets/Capsule.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/QELTheme.h"

#include <QBoxLayout>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kPhaseWidth = 220;

} // namespace

AgentStateView::AgentStateView(QWidget *parent)
    : QWidget(parent), m_live(new Capsule(QELTheme::accentDim(), this)),
      m_phase(new ElidedLabel(Qt::ElideRight, QELTheme::font(10), QELTheme::accent(), m_live)),
      m_badge(new AgentBadge({}, {}, this))
{
    m_live->setObjectName(u"agentLive"_s);
    auto *liveRow = new QHBoxLayout(m_live);
    liveRow->setContentsMargins(8, 4, 8, 4);
    liveRow->setSpacing(6);
    liveRow->addWidget(new ProgressSpinner(10, QELTheme::accent(), m_live), 0, Qt::AlignVCenter);
    liveRow->addWidget(m_phase, 0, Qt::AlignVCenter);
    m_phase->setMaximumWidth(kPhaseWidth);
    // Maximum keeps the capsule from growing wider than its content asks.
    m_live->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_live);
    row->addWidget(m_badge);
    // Idle with no agent name hides both children, so the view starts hidden.
    showState(false, {}, {}, {});
}

void AgentStateView::showState(bool busy, const QString &phase, const QString &agentName, const QString &model)
{
    m_phase->setText(phase.isEmpty() ? u"Agent live…"_s : phase);
    m_live->setVisible(busy);
    m_badge->setAgentAndModel(agentName, model);
    m_badge->setVisible(!busy && !agentName.isEmpty());
    // The queries test isHidden, a widget's own flag. isVisible would also be false while this
    // view is hidden, and the view could then not come back.
    setVisible(showsLiveIndicator() || showsBadge());
}

bool AgentStateView::showsLiveIndicator() const
{
    return !m_live->isHidden();
}

bool AgentStateView::showsBadge() const
{
    return !m_badge->isHidden();
}

QString AgentStateView::liveText() const
{
    return m_phase->text();
}

} // namespace qel
