#include "workspace/panels/ActivityFeedView.h"

#include "widgets/ColorDot.h"
#include "widgets/QELTheme.h"
#include "widgets/ThemedLabel.h"
#include "workspace/chat/ChatActivity.h"
#include "workspace/chat/ChatStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr int kSpacing = 4;
constexpr int kPaddingX = 12;
constexpr int kHeaderTop = 8;
constexpr int kRowsBottom = 8;
constexpr int kDot = 6;
constexpr int kDotTop = 5;
constexpr int kEntrySize = 11; // 10.5 points, rounded to whole pixels

} // namespace

ActivityFeedView::ActivityFeedView(const ChatStore &chat, QWidget *parent) : QWidget(parent), m_chat(chat)
{
    // As tall as its header and rows, never more.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    QLabel *header = ThemedLabel::make(u"AI ACTIVITY"_s, QELTheme::font(9, QFont::Bold), QELTheme::muted(), this);
    header->setContentsMargins(kPaddingX, kHeaderTop, kPaddingX, 0);
    layout->addWidget(header);

    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(true);
    m_area->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget(m_area);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, kRowsBottom);
    m_rowsLayout->setSpacing(kSpacing);
    m_rowsLayout->addStretch();
    m_area->setWidget(m_rows);
    // The area fills its widget's background, which would hide the feed's own.
    m_rows->setAutoFillBackground(false);
    layout->addWidget(m_area);

    // The newest entry stays in view as entries come; a user who scrolled up keeps their place.
    QScrollBar *bar = m_area->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followsNewest)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_followsNewest = value == bar->maximum(); });
    connect(&m_chat, &ChatStore::activitiesChanged, this, &ActivityFeedView::showEntries);
    showEntries();
}

QColor ActivityFeedView::color(const QString &kind)
{
    if (kind == ChatActivity::thinkingKind)
        return QELTheme::warning();
    if (kind == ChatActivity::fileKind || kind == ChatActivity::planKind)
        return QELTheme::accent();
    if (kind == ChatActivity::buildKind)
        return QELTheme::success();
    if (kind == ChatActivity::fixKind)
        return QELTheme::danger();
    return QELTheme::faint();
}

QColor ActivityFeedView::color(const ChatActivity &entry)
{
    if (entry.kind == ChatActivity::thinkingKind && entry.settled)
        return QELTheme::faint();
    return color(entry.kind);
}

ActivityFeedView::Row ActivityFeedView::makeRow()
{
    auto *widget = new QWidget(m_rows);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(kPaddingX, 0, kPaddingX, 0);
    layout->setSpacing(8);
    // The space above the dot sets it level with the first line of text.
    auto *dotBox = new QWidget(widget);
    dotBox->setFixedSize(kDot, kDotTop + kDot);
    auto *dot = new ColorDot(kDot, QELTheme::faint(), dotBox);
    dot->move(0, kDotTop);
    layout->addWidget(dotBox, 0, Qt::AlignTop);
    QLabel *text = ThemedLabel::make(QString(), QELTheme::font(kEntrySize), QELTheme::muted(), widget);
    text->setObjectName(u"activityText"_s);
    text->setWordWrap(true);
    layout->addWidget(text, 1, Qt::AlignTop);
    // Before the stretch that keeps the rows at the top.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, widget);
    return {widget, dot, text};
}

void ActivityFeedView::showEntries()
{
    const QList<ChatActivity> &entries = m_chat.activities();
    const qsizetype first = std::max<qsizetype>(0, entries.size() - kShownEntries);
    const qsizetype count = entries.size() - first;
    while (m_shown.size() < count)
        m_shown.append(makeRow());
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const Row &row = m_shown.at(i);
        if (i >= count) {
            row.widget->hide();
            continue;
        }
        const ChatActivity &entry = entries.at(first + i);
        row.text->setText(entry.text);
        row.dot->setColor(color(entry));
        row.widget->setProperty("kind", entry.kind);
        row.widget->show();
    }
    fitArea();
}

void ActivityFeedView::fitArea()
{
    // The area spans the feed; its viewport may not have taken its size yet when the feed is shown.
    // Rows that need a scroll bar need the whole limit anyway.
    const int width = this->width();
    const int content = m_rowsLayout->hasHeightForWidth() ? m_rowsLayout->totalHeightForWidth(width)
                                                          : m_rowsLayout->totalSizeHint().height();
    m_area->setFixedHeight(std::min(kMaxAreaHeight, content));
}

void ActivityFeedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitArea();
}

void ActivityFeedView::paintEvent(QPaintEvent *)
{
    QColor fill = QELTheme::bgElevated();
    fill.setAlphaF(0.6f);
    QPainter painter(this);
    painter.fillRect(rect(), fill);
}

} // namespace qel
