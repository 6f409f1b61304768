/*
 * Draws the permission card and mirrors the store in it. The constructor builds the widgets once
 * and wires them both ways: a click starts a store operation for the target current at that
 * moment, and five store signals lead back to showState(). That method rereads the store and sets
 * colours, texts and enabled states together, so the card keeps no copy of the permission or
 * activity that could drift.
 */
#include "environment/EnvironmentAllowCard.h"

#include "environment/EnvironmentStore.h"
#include "widgets/DisabledReason.h"
#include "widgets/OutlinedCard.h"
#include "widgets/OverflowRow.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kSymbolSize = 15;
constexpr int kButtonIconSize = 12;

// Replaces the alpha of a copy of the theme's accent, so the theme's own colour stays as it is.
// The scale runs from 0 (clear) to 1 (opaque): 0.12 gives a 12 % tint.
QColor accentAt(float opacity)
{
    QColor color = QELTheme::accent();
    color.setAlphaF(opacity);
    return color;
}

} // namespace

// Members are initialised in the header's order, so m_card has to stay declared ahead of the
// labels and buttons that take it as their parent. The texts start empty and are filled by the
// showState() call at the end.
EnvironmentAllowCard::EnvironmentAllowCard(EnvironmentStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_card(new OutlinedCard(10, QColor(), QColor(), this)),
      m_symbol(new QLabel(m_card)),
      m_title(ThemedLabel::make(QString(), QELTheme::font(13, QFont::DemiBold), QELTheme::text(), m_card)),
      m_text(ThemedLabel::make(QString(), QELTheme::font(12), QELTheme::muted(), m_card)),
      m_main(new ElidedButton(QString(), m_card)), m_refresh(new QPushButton(u"Refresh"_s, m_card))
{
    m_card->setObjectName(u"allowCard"_s);
    m_symbol->setObjectName(u"symbol"_s);
    m_title->setObjectName(u"title"_s);
    m_title->setWordWrap(true);
    m_text->setObjectName(u"text"_s);
    m_text->setWordWrap(true);
    m_main->setObjectName(u"main"_s);
    m_main->setProperty("prominent", true);
    m_main->setProperty("controlSize", u"small"_s);
    m_main->setIcon(SymbolIcon::icon(u"hammer.fill"_s, Qt::white, kButtonIconSize));
    m_refresh->setObjectName(u"refresh"_s);
    m_refresh->setProperty("controlSize", u"small"_s);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(m_symbol);
    titleRow->addWidget(m_title);
    // The stretch takes the leftover width, so the symbol and title stay together at the leading
    // edge.
    titleRow->addStretch();

    // A narrow side panel keeps the main button: Refresh gives way to a More menu, then the main
    // button's title shortens.
    m_buttons = new OverflowRow(8, u"More environment actions"_s, m_card);
    m_buttons->addControl(m_main, OverflowRow::Placement::Fixed);
    m_buttons->addControl(m_refresh);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_buttons);
    buttons->addStretch();

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addLayout(titleRow);
    column->addWidget(m_text);
    column->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    // Not bound to the card: the operations run to their end, and their outcome lands in the store.
    connect(m_main, &QPushButton::clicked, &store, [&store] { store.allowLocalTools(store.target().id); });
    connect(m_refresh, &QPushButton::clicked, &store, [&store] { store.refresh(store.target().id); });
    // One slot serves all five signals because the title, texts and buttons each depend on more
    // than one value. It rereads everything, so the order in which the signals arrive doesn't
    // matter.
    connect(&store, &EnvironmentStore::allowedChanged, this, &EnvironmentAllowCard::showState);
    connect(&store, &EnvironmentStore::targetChanged, this, &EnvironmentAllowCard::showState);
    connect(&store, &EnvironmentStore::offReasonChanged, this, &EnvironmentAllowCard::showState);
    connect(&store, &EnvironmentStore::connectingChanged, this, &EnvironmentAllowCard::showState);
    connect(&store, &EnvironmentStore::installingChanged, this, &EnvironmentAllowCard::showState);
    // The signals report later changes only; without this call the card would stay blank until the
    // first one.
    showState();
}

// Derives the whole look from the store's current values. For example, allowed and installing but
// not connecting, with no off reason, gives a disabled "Working…" button beside a usable Refresh.
void EnvironmentAllowCard::showState()
{
    const bool allowed = m_store.allowed();
    const bool busy = m_store.connecting() || m_store.installing();
    // The tint and border are stronger while permission is missing (0.12 and 0.45), so the card
    // stands out until the user has answered it.
    m_card->setColors(accentAt(allowed ? 0.06f : 0.12f), allowed ? QELTheme::border() : accentAt(0.45f));
    m_symbol->setPixmap(SymbolIcon::pixmap(allowed ? u"checkmark.shield.fill"_s : u"lock.shield"_s, kSymbolSize,
                                           allowed ? QELTheme::success() : QELTheme::warning(), devicePixelRatioF()));
    m_title->setText(allowed ? u"Local tools allowed"_s : u"Permission required"_s);
    // Both texts name the target's tools, which is why a change of target alone needs a redraw.
    const EnvironmentTarget &target = m_store.target();
    m_text->setText(allowed ? QString(u"This computer’s tools are scanned and reported to Qel. Missing "_s
                                      + target.installable + u" can be installed from the plan below."_s)
                            : QString(u"Allow Qel to scan this computer and install "_s + target.tools
                                      + u" requirements ("_s + target.examples + u")."_s));
    // Activity outranks permission here: a first allow and a later re-scan both read "Working…"
    // while they run.
    m_main->setTitle(busy ? u"Working…"_s : allowed ? u"Re-scan & install"_s : u"Allow local tools"_s);
    const QString &off = m_store.offReason();
    // An off reason outranks activity in the explanation, since waiting would not bring the button
    // back.
    DisabledReason::apply(*m_main, !busy && off.isEmpty(),
                          off.isEmpty() ? u"Qel is at work on this computer's tools"_s : off);
    m_buttons->setWanted(m_refresh, allowed);
    // Only a connect blocks Refresh. An install can run for minutes, and its progress may be
    // fetched meanwhile.
    DisabledReason::apply(*m_refresh, !m_store.connecting() && off.isEmpty(),
                          off.isEmpty() ? u"Connecting to Qel…"_s : off);
}

} // namespace qel
