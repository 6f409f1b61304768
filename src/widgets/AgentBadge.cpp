/*
 * Shows an icon, an agent name, a dot and a model name in one row on a painted capsule. The
 * constructor builds the four labels once and fills them through the same setter that later
 * changes use, so the fallback name and the hiding of the dot follow one rule.
 */
#include "widgets/AgentBadge.h"

#include "widgets/Capsule.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace qel {

AgentBadge::AgentBadge(const QString &agent, const QString &model, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)),
      m_agent(ThemedLabel::make({}, QELTheme::font(10, QFont::DemiBold), QELTheme::accent(), this)),
      m_separator(new QLabel(u"·"_s, this)),
      m_model(ThemedLabel::make({}, QELTheme::font(10, QFont::Normal, QELTheme::Design::Monospaced), QELTheme::muted(),
                                this))
{
    // The dot keeps the font of the badge's surroundings.
    ThemedLabel::style(*m_separator, QELTheme::faint());
    m_icon->setPixmap(SymbolIcon::pixmap(u"cpu"_s, 9, QELTheme::accent(), devicePixelRatioF()));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    for (QLabel *item : {m_icon, m_agent, m_separator, m_model})
        row->addWidget(item, 0, Qt::AlignVCenter);
    // Fixed both ways, the badge stays at the size its row asks for, and the capsule hugs the text
    // instead of stretching with the layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAgentAndModel(agent, model);
}

void AgentBadge::setAgentAndModel(const QString &agent, const QString &model)
{
    m_agent->setText(agent.isEmpty() ? u"Qel Agent"_s : agent);
    m_model->setText(model);
    // A hidden label takes no room in the row, so without a model the badge shrinks to icon and
    // agent.
    m_separator->setVisible(!model.isEmpty());
    m_model->setVisible(!model.isEmpty());
}

void AgentBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Capsule::paint(painter, QRectF(rect()), QELTheme::accentDim());
}

} // namespace qel
