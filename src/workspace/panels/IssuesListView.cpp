/*
 * Paints the rows of an IssuesListModel, which the view creates and owns, as issue cards, captions
 * and plain lines. The row overrides look up the entry afresh by its row number and answer for its
 * text, font, colour and margins. paintRow draws the text inside the margins that rowMargins
 * reserves and fills the rest with icon, badges and location, so those two methods must change
 * together. An activated row travels from RowActivation through the model's entry to
 * openRequested.
 */
#include "workspace/panels/IssuesListView.h"

#include "widgets/PlainTextBlock.h"
#include "widgets/QELTheme.h"
#include "widgets/RowActivation.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "workspace/panels/IssuesListModel.h"
#include "workspace/panels/PanelLook.h"

#include <QFontMetrics>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

using Kind = IssuesListModel::Entry::Kind;

// Ten points inside the card's one-point border.
constexpr int kPadding = 11;
// An issue's text column starts 37 points from the card's left edge: 11 of padding, 16 for the
// icon column and 10 of gap.
constexpr int kIconGap = 10;
constexpr int kIconWidth = 16;
constexpr int kIconSize = 13;
constexpr int kColumnSpacing = 3;
constexpr int kBadgeSpacing = 6;
constexpr qreal kRadius = 8;
// The timeline's caption keeps some room above it.
constexpr int kCaptionTop = 6;

QFont messageFont()
{
    return QELTheme::font(11);
}

// Both the measured badge height and the drawn badges come from this one font; a second font in
// either place would make the reserved height wrong.
QFont badgeFont()
{
    return QELTheme::font(9, QFont::Bold);
}

// Shared by m_locationHeight and the drawing of the location, for the same reason as badgeFont.
QFont locationFont()
{
    return QELTheme::font(10, QFont::Normal, QELTheme::Design::Monospaced);
}

// Takes the colour by value, so the theme's own colour stays as it was. Alpha runs from 0 to 1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The block is drawn at the painter's origin, so the origin is moved to the text's corner first.
// Saving and restoring the painter keeps that shift away from whatever the caller draws next. A
// null text draws nothing.
void drawText(QPainter &painter, const QRect &rect, const QMargins &margins, const PlainTextBlock *text,
              const QColor &color)
{
    if (!text)
        return;
    painter.save();
    painter.translate(rect.marginsRemoved(margins).topLeft());
    text->draw(painter, color);
    painter.restore();
}

} // namespace

// The two heights are measured once here and are const, so rowMargins and paintRow work with the
// same numbers for the view's whole life.
IssuesListView::IssuesListView(QWidget *parent)
    : TextRowsView(QMargins(kMargin, kSpacing, kMargin, kMargin), kSpacing, parent), m_model(new IssuesListModel(this)),
      m_badgeHeight(ThemedLabel::lineHeight(badgeFont())), m_locationHeight(ThemedLabel::lineHeight(locationFont()))
{
    setObjectName(u"issuesList"_s);
    setAccessibleName(u"Issues"_s);
    setFocusPolicy(Qt::TabFocus);
    QELTheme::fillBackground(*this, QELTheme::bg());
    setModel(m_model);
    auto *activation = new RowActivation(*this);
    // Only an issue with a path can be opened; other rows are ignored. The line may be unset, and
    // is passed on that way.
    connect(activation, &RowActivation::activated, this, [this](const QModelIndex &index) {
        const IssuesListModel::Entry &entry = m_model->entry(index.row());
        if (entry.kind == Kind::Issue && !entry.issue.path.isEmpty())
            Q_EMIT openRequested(entry.issue.path, entry.issue.line);
    });
}

QString IssuesListView::rowText(int row) const
{
    return m_model->entry(row).text;
}

QFont IssuesListView::rowFont(int row) const
{
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new Kind here.
    switch (m_model->entry(row).kind) {
    case Kind::TimelineCaption:
        return QELTheme::font(10, QFont::Bold);
    case Kind::TimelineLine:
        return QELTheme::mono();
    case Kind::EmptyText:
    case Kind::Issue:
        break;
    }
    return messageFont();
}

QColor IssuesListView::rowTextColor(int row) const
{
    const IssuesListModel::Entry &entry = m_model->entry(row);
    switch (entry.kind) {
    case Kind::EmptyText:
    case Kind::TimelineCaption:
        return QELTheme::muted();
    case Kind::TimelineLine:
        return entry.error ? withAlpha(QELTheme::danger(), 0.9) : withAlpha(QELTheme::text(), 0.85);
    case Kind::Issue:
        break;
    }
    return QELTheme::text();
}

// Reserves the space around a row's text that paintRow fills. For an issue, the top margin is 11 +
// badge height + 3. The bottom is 11, plus 3 and the location height if there is a location.
QMargins IssuesListView::rowMargins(int row) const
{
    const IssuesListModel::Entry &entry = m_model->entry(row);
    switch (entry.kind) {
    case Kind::TimelineCaption:
        return QMargins(0, kCaptionTop, 0, 0);
    case Kind::EmptyText:
    case Kind::TimelineLine:
        return {};
    case Kind::Issue:
        break;
    }
    const int location = entry.issue.location.isEmpty() ? 0 : kColumnSpacing + m_locationHeight;
    return QMargins(kPadding + kIconWidth + kIconGap, kPadding + m_badgeHeight + kColumnSpacing, kPadding,
                    kPadding + location);
}

bool IssuesListView::isRowTextSelectable(int row) const
{
    const Kind kind = m_model->entry(row).kind;
    return kind == Kind::Issue || kind == Kind::TimelineLine;
}

// Other kinds are text alone. An issue is drawn from the back forwards: card, icon, badges,
// message, then location.
void IssuesListView::paintRow(QPainter &painter, int row, const QRect &rect, const PlainTextBlock *text) const
{
    const IssuesListModel::Entry &entry = m_model->entry(row);
    const QMargins margins = rowMargins(row);
    if (entry.kind != Kind::Issue) {
        drawText(painter, rect, margins, text, rowTextColor(row));
        return;
    }
    const IssuesPanelModel::Row &issue = entry.issue;
    painter.setRenderHint(QPainter::Antialiasing);
    // The accent border marks the current row only while the view itself has the focus.
    painter.setPen(QPen(hasFocus() && currentIndex().row() == row ? QELTheme::accent() : QELTheme::border(), 1));
    painter.setBrush(QELTheme::bgElevated());
    // The half-point inset puts the one-point border's centre inside the rectangle, so the stroke
    // is not cut off at the row's edge.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const int top = rect.top() + kPadding;
    // Rendered for the device's pixel ratio so the icon stays sharp on scaled screens.
    const QPixmap icon = SymbolIcon::pixmap(issue.icon, kIconSize, PanelLook::color(issue.iconTone),
                                            painter.device()->devicePixelRatioF());
    // Integer division gives (16 - 13) / 2 = 1, so the icon sits one point into its column.
    painter.drawPixmap(rect.left() + kPadding + (kIconWidth - kIconSize) / 2, top, icon);

    int x = rect.left() + margins.left();
    const QRect badges(x, top, rect.width() - margins.left() - margins.right(), m_badgeHeight);
    painter.setFont(badgeFont());
    const QFontMetrics badgeMetrics(badgeFont());
    // Draws one badge at x and moves x past it, so the calls below set the order from left to
    // right. A badge 40 points wide moves x by 46. The label is elided to what is left of the
    // strip, and the maximum keeps that width from going negative once x has passed the right
    // edge.
    const auto badge = [&](const QString &label, const QColor &color) {
        painter.setPen(color);
        const QString shown = badgeMetrics.elidedText(label, Qt::ElideRight, std::max(0, badges.right() - x));
        painter.drawText(QRect(x, badges.top(), badgeMetrics.horizontalAdvance(shown), badges.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += badgeMetrics.horizontalAdvance(shown) + kBadgeSpacing;
    };
    badge(issue.source, QELTheme::muted());
    if (issue.fixing)
        badge(u"FIXING"_s, QELTheme::warning());
    if (issue.fixed)
        badge(u"FIXED"_s, QELTheme::success());

    drawText(painter, rect, margins, text, QELTheme::text());
    if (!issue.location.isEmpty()) {
        const QFontMetrics locationMetrics(locationFont());
        // QRect::bottom() is one less than the true edge, hence the + 1. In a row at 0 that is 100
        // high, the location ends at 99 + 1 - 11 = 89, which keeps the bottom padding.
        const int locationTop = rect.bottom() + 1 - kPadding - m_locationHeight;
        painter.setFont(locationFont());
        painter.setPen(QELTheme::accent());
        // Eliding in the middle keeps the start of the path and the file name's end with the line
        // number.
        painter.drawText(QRect(rect.left() + margins.left(), locationTop, badges.width(), m_locationHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         locationMetrics.elidedText(issue.location, Qt::ElideMiddle, badges.width()));
    }
}

} // namespace qel
