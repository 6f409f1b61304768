/*
 * Feeds a scrolling view of text rows from the chat store. The base class asks the overrides for a
 * row's text, font, colour, margins and painting, and they answer from the model's line for that
 * row. Line changes reach the view through the model, while plan, approval, activity and busy
 * changes request a layout directly.
 */
#include "workspace/panels/ChatTranscript.h"

#include "widgets/QELTheme.h"
#include "widgets/RowActivation.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/panels/ChatTranscriptModel.h"
#include "workspace/panels/PlanCardView.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace qel {

ChatTranscript::ChatTranscript(ChatStore &chat, QWidget *parent)
    : TextRowsView(QMargins(kMargin, kMargin, kMargin, kMargin), kSpacing, parent), m_chat(chat),
      m_model(new ChatTranscriptModel(chat, this)), m_plan(new PlanCardView(chat))
{
    setObjectName(u"chatTranscript"_s);
    setAccessibleName(u"Conversation"_s);
    setFocusPolicy(Qt::TabFocus);
    QELTheme::fillBackground(*this, QELTheme::sidebar());
    setModel(m_model);
    setFollowsBottom(true);
    // Activating a row opens its text for selecting from the keyboard.
    auto *activation = new RowActivation(*this);
    connect(activation, &RowActivation::activated, this,
            [this](const QModelIndex &index) { textReader().open(index, true); });

    m_plan->setObjectName(u"plan-card"_s);
    setFooter(m_plan);
    connect(m_plan, &PlanCardView::approveRequested, this, &ChatTranscript::approveRequested);
    connect(&chat, &ChatStore::pendingPlanChanged, this, &ChatTranscript::showPlan);
    // The model reports none of these, so the layout has to be requested here.
    for (const auto signal :
         {&ChatStore::awaitingPlanApprovalChanged, &ChatStore::activitiesChanged, &ChatStore::busyChanged})
        connect(&chat, signal, this, &ChatTranscript::requestLayout);
    reset();
    // A plan that was pending before the connections were made sends no signal, so it is picked up
    // here.
    showPlan();
}

void ChatTranscript::showPlan()
{
    // The layout is requested even if the visibility stays the same, since another plan may need
    // another height.
    m_plan->setVisible(m_chat.pendingPlan().has_value());
    requestLayout();
}

void ChatTranscript::showEvent(QShowEvent *event)
{
    TextRowsView::showEvent(event);
    // Following the bottom starts again at each showing, even if the user had scrolled up before
    // the view was hidden.
    setFollowsBottom(true);
}

QString ChatTranscript::rowText(int row) const
{
    // The model's display role uses the same function, so both give the same text.
    return ChatBubble::shownText(m_model->line(row));
}

QFont ChatTranscript::rowFont(int) const
{
    return m_metrics.body;
}

QColor ChatTranscript::rowTextColor(int row) const
{
    return ChatBubble::look(ChatBubble::kind(m_model->line(row).role)).body;
}

QMargins ChatTranscript::rowMargins(int) const
{
    return m_metrics.bodyMargins();
}

// A line still being written is read once it is whole.
bool ChatTranscript::isRowTextSelectable(int row) const
{
    return !m_model->line(row).isStreaming;
}

void ChatTranscript::paintRow(QPainter &painter, int row, const QRect &rect, const PlainTextBlock *text) const
{
    ChatBubble::paint(painter, m_metrics, rect, m_model->line(row), text);
    // Drawn after the bubble, so that the bubble doesn't cover it.
    if (hasFocus() && currentIndex().row() == row)
        ChatBubble::paintFocus(painter, rect);
}

} // namespace qel
