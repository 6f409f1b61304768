/*
 * Builds a column of buttons once, in the constructor, and afterwards only redraws their state. A
 * press goes to the shared layout object first, and showLayout then reads the answer back from it,
 * so the buttons' checked state is a copy and not a source. Changes made elsewhere arrive through
 * two layout signals and end in the same method. The projects button stands outside this circle:
 * it just emits closeRequested.
 */
#include "workspace/window/ActivityBar.h"

#include "service/AppConfig.h"
#include "widgets/Divider.h"
#include "widgets/PageTab.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ThemedLabel.h"
#include "widgets/ToggleAction.h"
#include "workspace/orchestration/WorkspaceLayout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

constexpr int kSymbolSize = 15;
// Needed twice: for the first icon and for the one showLayout draws when the chat is shown or
// hidden.
const QString kChatSymbol = QStringLiteral("bubble.left.and.bubble.right.fill");

// A 40 by 36 symbol button; a checkable one is drawn in the accent on a tinted tile while checked.
void styleBarButton(QToolButton *button, const QString &symbol, const QString &name)
{
    // Qt picks the On pixmap while a button is checked and the Off one otherwise, so a change of
    // state needs no new icon.
    QIcon icon;
    icon.addPixmap(SymbolIcon::pixmap(symbol, kSymbolSize, QELTheme::accent(), button->devicePixelRatioF()),
                   QIcon::Normal, QIcon::On);
    icon.addPixmap(SymbolIcon::pixmap(symbol, kSymbolSize, QELTheme::muted(), button->devicePixelRatioF()),
                   QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    button->setFixedSize(40, 36);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setCursor(Qt::PointingHandCursor);
    // There is no rule for the checked state here; the constructor adds one to the rail buttons
    // alone.
    button->setStyleSheet(u"QToolButton { border: none; border-radius: 8px; background: transparent; padding: 0; }"_s);
}

QToolButton *makeBarButton(const QString &symbol, const QString &name, bool checkable, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    styleBarButton(button, symbol, name);
    button->setCheckable(checkable);
    return button;
}

// What assistive tools and the tooltip call a rail button: the section's name, but for the devices,
// which the bottom pane's Devices tab is called already.
QString railName(SideRail rail)
{
    return rail == SideRail::Devices ? u"Device list"_s : rawValue(rail);
}

} // namespace

ActivityBar::ActivityBar(WorkspaceLayout &layout, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_chat(makeBarButton(kChatSymbol, layout.chatFocusToggleName(), true, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 8, 4, 0);
    column->setSpacing(4);

    QToolButton *projects = makeBarButton(u"square.grid.2x2"_s, u"Projects"_s, false, this);
    projects->setObjectName(u"projects"_s);
    // One signal is connected straight to the other, so the bar decides nothing about leaving.
    connect(projects, &QToolButton::clicked, this, &ActivityBar::closeRequested);
    column->addWidget(projects, 0, Qt::AlignHCenter);

    QFrame *divider = Divider::horizontal(this);
    divider->setFixedWidth(24);
    column->addSpacing(4);
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    // The rail's panels are pages of the side panel, one shown at a time.
    auto *rails = new PageTabList(u"Side panels"_s, this);
    rails->setObjectName(u"rails"_s);
    auto *railColumn = new QVBoxLayout(rails);
    railColumn->setContentsMargins(0, 0, 0, 0);
    railColumn->setSpacing(column->spacing());
    column->addWidget(rails, 0, Qt::AlignHCenter);
    for (const SideRail rail : allSideRails) {
        auto *button = new PageTab(rails);
        styleBarButton(button, icon(rail), railName(rail));
        button->setObjectName(rawValue(rail).toLower());
        // setStyleSheet replaces the whole sheet, so the base one is read back and extended; this
        // has to follow styleBarButton.
        button->setStyleSheet(button->styleSheet()
                              + u"QToolButton:checked { background: %1; }"_s.arg(QELTheme::css(QELTheme::accentDim())));
        // The new checked state is ignored. showLayout runs even if the layout reports no change,
        // since the press has already altered the button.
        ToggleAction::connect(*button, this, [this, rail](bool) {
            m_layout.selectRail(rail);
            showLayout();
        });
        m_rails.insert(rail, button);
        railColumn->addWidget(button, 0, Qt::AlignHCenter);
    }
    // The stretch takes the spare height and so holds the chat button and the version at the
    // bottom.
    column->addStretch(1);

    m_chat->setObjectName(u"chat"_s);
    ToggleAction::connect(*m_chat, this, [this](bool) {
        m_layout.toggleChatFocus();
        showLayout();
    });
    column->addWidget(m_chat, 0, Qt::AlignHCenter);

    QLabel *version =
        ThemedLabel::make(AppConfig::appVersion(), QELTheme::font(8, QFont::Normal, QELTheme::Design::Monospaced),
                          QELTheme::faint(), this);
    version->setObjectName(u"version"_s);
    version->setAccessibleName(u"Version "_s + AppConfig::appVersion());
    version->setContentsMargins(0, 0, 0, 8);
    column->addWidget(version, 0, Qt::AlignHCenter);

    connect(&m_layout, &WorkspaceLayout::panesChanged, this, &ActivityBar::showLayout);
    connect(&m_layout, &WorkspaceLayout::sideRailChanged, this, &ActivityBar::showLayout);
    // The first call gives the buttons their state; it needs m_rails filled.
    showLayout();
}

// Reads nothing but the layout and may be called at any time, also twice for one press: from the
// button's handler and from a layout signal.
void ActivityBar::showLayout()
{
    // A toggle changes the checked state itself; the layout alone decides it.
    for (auto it = m_rails.cbegin(); it != m_rails.cend(); ++it)
        ToggleAction::show(*it.value(), m_layout.isRailSelected(it.key()));
    // The chat button toggles chat focus and is checked only in it; its colour says whether the
    // chat is shown.
    ToggleAction::show(*m_chat, m_layout.layoutFocus() == LayoutFocus::Chat);
    // An empty optional equals neither true nor false, so the first call draws the icon. Later
    // ones do so only on a change: true against false redraws it muted, true against true skips
    // the work.
    if (m_chatShownLook != m_layout.showChat()) {
        m_chatShownLook = m_layout.showChat();
        const QPixmap look = SymbolIcon::pixmap(
            kChatSymbol, kSymbolSize, m_chatShownLook ? QELTheme::accent() : QELTheme::muted(), devicePixelRatioF());
        QIcon icon;
        // The same pixmap serves both states, so checking the button leaves its colour alone.
        icon.addPixmap(look, QIcon::Normal, QIcon::On);
        icon.addPixmap(look, QIcon::Normal, QIcon::Off);
        m_chat->setIcon(icon);
    }
    m_chat->setAccessibleName(m_layout.chatFocusToggleName());
    // Read back from the accessible name, so the two cannot differ.
    m_chat->setToolTip(m_chat->accessibleName());
}

} // namespace qel
