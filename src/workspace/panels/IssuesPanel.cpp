#include "workspace/panels/IssuesPanel.h"

#include "common/PlainText.h"
#include "widgets/ActionButton.h"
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

QLabel *badge(const QString &text, const QColor &color, QWidget *parent)
{
    QLabel *label = ThemedLabel::make(text, QELTheme::font(9, QFont::Bold), color, parent);
    label->setObjectName(u"badge"_s);
    return label;
}

QWidget *stackOf(QVBoxLayout *&layout, int spacing, const QString &objectName, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QString stateName(const IssuesPanelModel::Row &row)
{
    if (row.fixed)
        return u"fixed"_s;
    return row.fixing ? u"fixing"_s : u"open"_s;
}

} // namespace

IssuesPanel::IssuesPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"issuesPanel"_s);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = PanelLook::scrollingColumn(this, column, 10);
    QWidget *content = scroll->widget();

    m_emptyText = ThemedLabel::make(IssuesPanelModel::kEmptyText, QELTheme::font(11), QELTheme::muted(), content);
    m_emptyText->setObjectName(u"issuesEmptyText"_s);
    m_emptyText->setWordWrap(true);
    m_rows = stackOf(m_rowLayout, 10, u"rows"_s, content);
    m_timelineCaption =
        ThemedLabel::make(u"FIX TIMELINE"_s, QELTheme::font(10, QFont::Bold), QELTheme::muted(), content);
    m_timelineCaption->setObjectName(u"timelineCaption"_s);
    m_timelineCaption->setContentsMargins(0, 6, 0, 0);
    m_timeline = stackOf(m_timelineLayout, 10, u"timeline"_s, content);

    column->addWidget(buildHeader(content));
    column->addWidget(m_emptyText);
    column->addWidget(m_rows);
    column->addWidget(m_timelineCaption);
    column->addWidget(m_timeline);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    showModel(IssuesPanelModel::make({}));
}

QWidget *IssuesPanel::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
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

    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_scan);
    row->addWidget(m_spinner);
    row->addWidget(m_repairText);
    row->addWidget(m_fixAll);
    connect(m_scan, &QPushButton::clicked, this, &IssuesPanel::scanRequested);
    connect(m_fixAll, &QPushButton::clicked, this, &IssuesPanel::fixAllRequested);
    return header;
}

QWidget *IssuesPanel::makeRow(const IssuesPanelModel::Row &row, QWidget *parent)
{
    QFrame *frame = PanelLook::card(u"issue"_s, parent);
    frame->setAccessibleName(row.source + u' ' + stateName(row) + u": "_s + row.message);
    auto *icon = new QLabel(frame);
    icon->setObjectName(u"issueIcon"_s);
    icon->setAccessibleName(row.icon);
    icon->setPixmap(SymbolIcon::pixmap(row.icon, 13, PanelLook::color(row.iconTone), frame->devicePixelRatioF()));
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto *badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addWidget(badge(row.source, QELTheme::muted(), frame));
    if (row.fixing)
        badges->addWidget(badge(u"FIXING"_s, QELTheme::warning(), frame));
    if (row.fixed)
        badges->addWidget(badge(u"FIXED"_s, QELTheme::success(), frame));
    badges->addStretch(1);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    text->addLayout(badges);
    QLabel *message = ThemedLabel::make(row.message, QELTheme::font(11), QELTheme::text(), frame);
    message->setObjectName(u"issueMessage"_s);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(message);
    if (!row.location.isEmpty()) {
        // The location is the row's action: it opens the file at that line.
        auto *location = new QPushButton(PlainText::actionText(row.location), frame);
        location->setObjectName(u"issueLocation"_s);
        location->setAccessibleName(u"Open "_s + row.location);
        location->setFlat(true);
        location->setCursor(Qt::PointingHandCursor);
        location->setFont(QELTheme::font(10, QFont::Normal, QELTheme::Design::Monospaced));
        location->setStyleSheet(
            u"QPushButton { color: %1; border: none; padding: 0; text-align: left; }"
            "QPushButton:hover { text-decoration: underline; }"_s.arg(QELTheme::css(QELTheme::accent())));
        const QString path = row.path;
        const std::optional<qint64> line = row.line;
        connect(location, &QPushButton::clicked, this, [this, path, line] { Q_EMIT openRequested(path, line); });
        text->addWidget(location, 0, Qt::AlignLeft);
    }

    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    return frame;
}

void IssuesPanel::showModel(const IssuesPanelModel &model)
{
    m_spinner->setVisible(model.repairing);
    m_repairText->setVisible(model.repairing);
    m_repairText->setText(model.repairText);
    m_scan->setEnabled(model.scanEnabled);
    m_fixAll->setEnabled(model.fixAllEnabled);
    m_emptyText->setVisible(model.showEmptyText);
    m_rows->setVisible(!model.showEmptyText);
    m_timelineCaption->setVisible(model.showTimeline);
    m_timeline->setVisible(model.showTimeline);

    // Rows are made again only when they changed, so a selection in them survives other updates.
    if (!m_shownOnce || model.rows != m_shownRows) {
        m_shownRows = model.rows;
        PanelLook::clearRows(*m_rowLayout);
        for (const IssuesPanelModel::Row &row : model.rows)
            m_rowLayout->addWidget(makeRow(row, m_rows));
    }
    if (!m_shownOnce || model.timeline != m_shownTimeline) {
        m_shownTimeline = model.timeline;
        PanelLook::clearRows(*m_timelineLayout);
        for (const IssuesPanelModel::TimelineLine &line : model.timeline) {
            QColor color = line.error ? QELTheme::danger() : QELTheme::text();
            color.setAlphaF(line.error ? 0.9 : 0.85);
            QLabel *label = ThemedLabel::make(line.text, QELTheme::mono(), color, m_timeline);
            label->setObjectName(u"timelineLine"_s);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_timelineLayout->addWidget(label);
        }
    }
    m_shownOnce = true;
}

} // namespace qel
