/*
 * Shows the project's issues as a count over a row of clickable chips, rebuilt from the workspace
 * state when the issue list changes. The chips and both buttons act through the orchestrator.
 * Whether repair is possible is followed apart from the issues, so a change in the chat or a build
 * updates one button and leaves the chips alone. The strip does not hide itself when the list is
 * empty; the pane that holds it does that.
 */
#include "workspace/window/IssuesStrip.h"

#include "common/PlainText.h"
#include "widgets/ColorDot.h"
#include "widgets/DisabledReason.h"
#include "widgets/MiniButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/IssueLocation.h"
#include "workspace/orchestration/ProjectPresence.h"
#include "workspace/orchestration/RepairRules.h"
#include "workspace/orchestration/Workspace.h"
#include "workspace/orchestration/WorkspaceOrchestrator.h"
#include "workspace/orchestration/WorkspaceState.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Draws a dot of 5 by 5 logical pixels, sharp on dense screens: a ratio of 2 gives a pixmap of 10
// by 10, while the painter still works in coordinates from 0 to 5. A severity other than warning
// gets the danger colour.
QIcon severityDot(const QString &severity, qreal ratio)
{
    QPixmap pixmap(QSize(5, 5) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so it is cleared first; otherwise they could show
    // around the round dot.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    ColorDot::paintDot(painter, QRectF(0, 0, 5, 5),
                       severity == EditorIssue::warning ? QELTheme::warning() : QELTheme::danger());
    return QIcon(pixmap);
}

} // namespace

// Builds the summary row and the scrolling chip row, then fills both. The chip row starts without
// a parent and passes to the scroll area in setWidget.
IssuesStrip::IssuesStrip(Workspace &workspace, QWidget *parent)
    : QWidget(parent), m_workspace(workspace),
      m_summary(ThemedLabel::make(QString(), QELTheme::font(11, QFont::DemiBold), QELTheme::text(), this)),
      m_fix(MiniButton::make(u"Fix with AI"_s, this, u"fixWithAI"_s)), m_chipRow(new QWidget)
{
    setObjectName(u"issuesStrip"_s);
    m_summary->setObjectName(u"issueCount"_s);
    auto *triangle = new QLabel(this);
    triangle->setPixmap(
        SymbolIcon::pixmap(u"exclamationmark.triangle.fill"_s, 10, QELTheme::warning(), devicePixelRatioF()));
    QPushButton *scan = MiniButton::make(u"Scan project"_s, this, u"scanProject"_s);
    WorkspaceOrchestrator &orchestrator = workspace.orchestrator();
    connect(scan, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.scanIssues(); });
    connect(m_fix, &QPushButton::clicked, &orchestrator, [&orchestrator] { orchestrator.fixDiscoveredIssues(); });

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(10, 6, 10, 6);
    summaryRow->setSpacing(8);
    summaryRow->addWidget(triangle);
    summaryRow->addWidget(m_summary);
    summaryRow->addStretch();
    summaryRow->addWidget(scan);
    summaryRow->addWidget(m_fix);

    m_chipRow->setAutoFillBackground(false);
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(10, 0, 10, 6);
    chips->setSpacing(8);
    // The stretch keeps the chips to the left and must stay the last item, because showIssues
    // inserts just before it.
    chips->addStretch();
    m_scroller = new QScrollArea(this);
    QScrollArea *scroller = m_scroller;
    scroller->setObjectName(u"chipScroller"_s);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chip row grows to the width of the view but not below the least width its chips need;
    // past that it scrolls, without a visible bar.
    scroller->setWidgetResizable(true);
    scroller->setWidget(m_chipRow);
    // The second selector reaches the chip row inside the scroll area's viewport. The chips lie
    // one level deeper and keep their own background.
    scroller->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);

    auto *column = new QVBoxLayout(this);
    // The one pixel at the top is kept free for the border that paintEvent draws there.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);
    column->addLayout(summaryRow);
    column->addWidget(scroller);

    connect(&workspace.state(), &WorkspaceState::editorIssuesChanged, this, &IssuesStrip::showIssues);
    connect(&workspace.chat(), &ChatStore::busyChanged, this, &IssuesStrip::showRepairState);
    connect(&workspace.state(), &WorkspaceState::chatBuildRunningChanged, this, &IssuesStrip::showRepairState);
    connect(&workspace.presence(), &ProjectPresence::missingChanged, this, &IssuesStrip::showRepairState);
    // The signals report later changes only, so both parts are brought up to date once here.
    showIssues();
    showRepairState();
}

// One issue reads "1 issue across project"; other counts take the plural, so none reads "0 issues
// across project".
QString IssuesStrip::summaryText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" issue across project"_s : u" issues across project"_s);
}

QString IssuesStrip::summary() const
{
    return m_summary->text();
}

// Replaces all chips instead of comparing old and new. The summary counts the whole list, while
// the row stops at maxChips, so the count can exceed the chips shown.
void IssuesStrip::showIssues()
{
    const QList<EditorIssue> &issues = m_workspace.state().editorIssues();
    m_summary->setText(summaryText(issues.size()));
    // A chip's own click may lead here; it goes once the click is done.
    for (QToolButton *chip : std::as_const(m_chips)) {
        // deleteLater leaves the old chip in the layout until control returns to the event loop.
        // Hiding it now takes it out of sight and out of the height measured at the end.
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    // The cast holds because the constructor gives the chip row a QHBoxLayout; a change of layout
    // there must be made here too.
    auto *row = static_cast<QHBoxLayout *>(m_chipRow->layout());
    WorkspaceOrchestrator &orchestrator = m_workspace.orchestrator();
    // first() must not be asked for more than the list holds, hence the minimum. It returns a list
    // of its own, which the loop walks.
    for (const EditorIssue &issue : issues.first(qMin(issues.size(), qsizetype(maxChips)))) {
        const QString location = IssueLocation::label(issue);
        auto *chip = new QToolButton(m_chipRow);
        chip->setObjectName(u"issueChip"_s);
        chip->setText(PlainText::actionText(location));
        chip->setAccessibleName(location);
        chip->setAccessibleDescription(issue.message);
        chip->setToolTip(PlainText::toolTip(issue.message + u"\n\nWhy: "_s + issue.observation));
        chip->setIcon(severityDot(issue.severity, devicePixelRatioF()));
        chip->setIconSize(QSize(5, 5));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setFont(QELTheme::font(10, QFont::Normal, QELTheme::Design::Monospaced));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            u"QToolButton { color: %1; background: %2; border: none; border-radius: 4px;"
            " padding: 4px 8px; }"_s.arg(QELTheme::css(QELTheme::muted()), QELTheme::css(QELTheme::bg())));
        // The issue is captured by value: the state's list may have been replaced by the time the
        // chip is clicked.
        connect(chip, &QToolButton::clicked, &orchestrator, [&orchestrator, issue] { orchestrator.openIssue(issue); });
        // Inserts before the closing stretch: with two chips and the stretch the count is 3, so
        // the new chip goes to index 2. Old chips awaiting deletion still count, but lie before
        // it, so the order holds.
        row->insertWidget(row->count() - 1, chip);
        m_chips.append(chip);
    }
    // One row of chips high, however tall the editor pane is.
    m_scroller->setFixedHeight(m_chipRow->sizeHint().height());
}

// An empty reason enables the button; otherwise the reason is shown with the disabled one. The
// header's fix button in EditorPane uses the same rule, so the two agree.
void IssuesStrip::showRepairState()
{
    const QString repairOff = RepairRules::offReason(m_workspace);
    DisabledReason::apply(*m_fix, repairOff.isEmpty(), repairOff);
}

// Draws the border line over the top pixel row, which the column's margin keeps clear of child
// widgets; they would otherwise paint over it.
void IssuesStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), QELTheme::border());
}

} // namespace qel
