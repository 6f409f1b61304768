#include "workspace/panels/ChatTranscript.h"

#include "widgets/QELTheme.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/panels/ChatBubble.h"
#include "workspace/panels/ChatColumn.h"
#include "workspace/panels/PlanCardView.h"

#include <QBoxLayout>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qel {

ChatTranscript::ChatTranscript(ChatStore &chat, QWidget *parent)
    : QScrollArea(parent), m_chat(chat), m_content(new QWidget), m_layout(new QVBoxLayout(m_content)),
      m_column(new ChatColumn(m_content)), m_plan(new PlanCardView(chat, m_content))
{
    setObjectName(u"chatTranscript"_s);
    setAccessibleName(u"Conversation"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QELTheme::fillBackground(*viewport(), QELTheme::sidebar());
    QELTheme::fillBackground(*m_content, QELTheme::sidebar());

    m_layout->setContentsMargins(14, 14, 14, 14);
    m_layout->setSpacing(ChatColumn::kSpacing);
    m_layout->addWidget(m_column);
    m_plan->setObjectName(u"plan-card"_s);
    m_layout->addWidget(m_plan);
    auto *anchor = new QWidget(m_content);
    anchor->setObjectName(u"chat-bottom"_s);
    anchor->setFixedHeight(1);
    m_layout->addWidget(anchor);
    m_layout->addStretch(1);
    setWidget(m_content);

    connect(m_plan, &PlanCardView::approveRequested, this, &ChatTranscript::approveRequested);
    connect(&chat, &ChatStore::lineAppended, this, [this](qsizetype row) {
        insertRow(row);
        requestScroll();
    });
    connect(&chat, &ChatStore::lineUpdated, this, [this](qsizetype row) {
        updateRow(row);
        if (row == rows().size() - 1)
            requestScroll();
    });
    connect(&chat, &ChatStore::linesReset, this, [this] {
        rebuildRows();
        requestScroll();
    });
    connect(&chat, &ChatStore::pendingPlanChanged, this, &ChatTranscript::showPlan);
    for (const auto signal :
         {&ChatStore::awaitingPlanApprovalChanged, &ChatStore::activitiesChanged, &ChatStore::busyChanged})
        connect(&chat, signal, this, &ChatTranscript::requestScroll);

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        m_following = value >= bar->maximum() - kBottomSlack;
        updateViewWindow();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_following)
            scrollToBottom();
    });

    rebuildRows();
    showPlan();
}

void ChatTranscript::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    m_following = true;
    requestScroll();
}

const QList<ChatBubble *> &ChatTranscript::rows() const
{
    return m_column->rows();
}

void ChatTranscript::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateViewWindow();
}

void ChatTranscript::updateViewWindow()
{
    m_column->setViewWindow(verticalScrollBar()->value() - m_column->y(), viewport()->height());
}

void ChatTranscript::insertRow(qsizetype row)
{
    m_column->insertRow(row, new ChatBubble(m_chat.lines().at(row)));
}

void ChatTranscript::updateRow(qsizetype row)
{
    if (row >= 0 && row < rows().size()) {
        rows().at(row)->setLine(m_chat.lines().at(row));
        m_column->rowChanged(row);
    }
}

void ChatTranscript::rebuildRows()
{
    m_column->clear();
    for (qsizetype row = 0; row < m_chat.lines().size(); ++row)
        insertRow(row);
}

void ChatTranscript::showPlan()
{
    m_plan->setVisible(m_chat.pendingPlan().has_value());
    requestScroll();
}

void ChatTranscript::requestScroll()
{
    if (m_following)
        QTimer::singleShot(0, this, &ChatTranscript::scrollToBottom);
}

void ChatTranscript::scrollToBottom()
{
    if (m_following)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace qel
