/*
 * Builds one tool's card in the constructor, with symbol, name, detail line and badge all taken
 * from a single row. The row is not kept, so a new scan result needs a new view. detailLine()
 * serves both the visible text and the accessible description, which keeps the two the same.
 */
#include "environment/ToolRowView.h"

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

constexpr int kIconSize = 14;

} // namespace

ToolRowView::ToolRowView(const ToolRow &row, QWidget *parent) : QWidget(parent)
{
    auto *card = new OutlinedCard(8, QELTheme::bgElevated(), QELTheme::border(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    // A missing tool has a danger-coloured symbol here, while its "Missing" badge further down
    // stays muted.
    const QColor iconColor = row.installed ? QELTheme::success() : QELTheme::danger();
    auto *icon = new QLabel(card);
    icon->setObjectName(u"icon"_s);
    // The pixel ratio lets the symbol be drawn for the density of the display.
    icon->setPixmap(SymbolIcon::pixmap(row.installed ? u"checkmark.circle.fill"_s : u"xmark.circle"_s, kIconSize,
                                       iconColor, devicePixelRatioF()));

    auto *label = new ElidedLabel(Qt::ElideRight, QELTheme::font(13, QFont::Medium), QELTheme::text(), card);
    label->setObjectName(u"label"_s);
    label->setText(row.label);
    auto *detail = new ElidedLabel(Qt::ElideRight, QELTheme::font(11), QELTheme::muted(), card);
    detail->setObjectName(u"detail"_s);
    detail->setText(detailLine(row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label);
    texts->addWidget(detail);

    // Kept in a variable because the badge and the accessible name must say the same, as in "Git,
    // Ready".
    const QString state = row.installed ? u"Ready"_s : u"Missing"_s;
    QLabel *badge = ThemedLabel::make(state, QELTheme::font(10, QFont::Medium),
                                      row.installed ? QELTheme::success() : QELTheme::muted(), card);
    badge->setObjectName(u"state"_s);

    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(10);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    // The texts take the spare width, which pushes the badge to the right edge.
    line->addLayout(texts, 1);
    line->addWidget(badge, 0, Qt::AlignVCenter);

    setAccessibleName(row.label + u", "_s + state);
    setAccessibleDescription(detailLine(row));
}

QString ToolRowView::detailLine(const ToolRow &row)
{
    QStringList parts;
    // Version "20.11.0" with an empty detail gives just "20.11.0", without a dangling separator;
    // two empty parts give an empty line.
    for (const QString &part : {row.version, row.detail}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u" · "_s);
}

} // namespace qel
