/*
 * Builds one plan entry as a card whose symbol, colour and texts are set in the constructor from a
 * single row. planIcon and planColor map the status through the same branches in the same order,
 * so symbol and colour agree. The row itself is not kept, and a changed status needs a new view.
 */
#include "environment/PlanRowView.h"

#include "widgets/ElidedLabel.h"
#include "widgets/OutlinedCard.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kIconSize = 13;
// Three pixels wider than the symbol, which is centred in it, so texts start at the same place
// whichever symbol is shown.
constexpr int kIconColumn = 16;

// "queued" and "approved" count too, so an entry shows as in progress before its own install has
// begun.
bool isUnderWay(const QString &status)
{
    return status == "installing"_L1 || status == "queued"_L1 || status == "approved"_L1;
}

} // namespace

QString PlanRowView::planIcon(const QString &status)
{
    if (status == "installed"_L1)
        return u"checkmark.circle.fill"_s;
    if (isUnderWay(status))
        return u"arrow.triangle.2.circlepath"_s;
    if (status == "failed"_L1)
        return u"xmark.circle.fill"_s;
    return u"circle"_s;
}

QColor PlanRowView::planColor(const QString &status)
{
    if (status == "installed"_L1)
        return QELTheme::success();
    if (isUnderWay(status))
        return QELTheme::accent();
    if (status == "failed"_L1)
        return QELTheme::danger();
    return QELTheme::muted();
}

PlanRowView::PlanRowView(const PlanToolRow &row, QWidget *parent) : QWidget(parent)
{
    auto *card = new OutlinedCard(8, QELTheme::bgElevated(), QELTheme::border(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    const QColor color = planColor(row.status);
    auto *icon = new QLabel(card);
    icon->setObjectName(u"icon"_s);
    icon->setFixedWidth(kIconColumn);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The pixel ratio is passed along so that the symbol can be drawn for the density of the
    // display.
    icon->setPixmap(SymbolIcon::pixmap(planIcon(row.status), kIconSize, color, devicePixelRatioF()));

    auto *label = new ElidedLabel(Qt::ElideRight, QELTheme::font(12, QFont::DemiBold), QELTheme::text(), card);
    label->setObjectName(u"label"_s);
    label->setText(row.label);
    // As wide as its text when there is room, so that the priority follows it.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QLabel *priority =
        ThemedLabel::make(row.priority.toUpper(), QELTheme::font(9, QFont::Bold), QELTheme::faint(), card);
    priority->setObjectName(u"priority"_s);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(label);
    title->addWidget(priority, 0, Qt::AlignVCenter);
    // The stretch takes the width left over, which keeps the priority next to the label instead of
    // at the far edge.
    title->addStretch();

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addLayout(title);
    // Without a reason no label is made, so the layout has no empty line and no child is named
    // "reason".
    if (!row.reason.isEmpty()) {
        QLabel *reason = ThemedLabel::make(row.reason, QELTheme::font(11), QELTheme::muted(), card);
        reason->setObjectName(u"reason"_s);
        reason->setWordWrap(true);
        // A long word from the service is cut at the edge rather than widening the panel.
        reason->setMinimumWidth(1);
        texts->addWidget(reason);
    }
    // Shares the symbol's colour and shows the status unchanged, so a state that planIcon does not
    // know can still be read beside the plain circle.
    auto *status = new ElidedLabel(Qt::ElideRight, QELTheme::font(10, QFont::Medium), color, card);
    status->setObjectName(u"status"_s);
    status->setText(row.status);
    texts->addWidget(status);

    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(10);
    line->setAlignment(Qt::AlignTop);
    line->addWidget(icon, 0, Qt::AlignTop);
    // Only the texts stretch; the icon keeps its fixed column.
    line->addLayout(texts, 1);

    setAccessibleName(row.label + u", "_s + row.status);
    setAccessibleDescription(row.reason);
}

} // namespace qel
