/*
 * Builds the row of three pane toggles and the focus menu, and keeps the toggles in step with the
 * WorkspaceLayout they act on. A click calls the layout and then reads all three states back, and
 * the layout's panesChanged signal leads to the same read, so the buttons keep no state of their
 * own that could drift. The menu only sends a preset to the layout. The layout is held by
 * reference and must outlive this widget.
 */
#include "workspace/window/LayoutControls.h"

#include "widgets/MenuButton.h"
#include "widgets/QELTheme.h"
#include "widgets/SymbolIcon.h"
#include "widgets/ToggleAction.h"
#include "workspace/orchestration/WorkspaceLayout.h"
#include "workspace/window/LayoutToggle.h"

#include <QBoxLayout>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qel {
namespace {

QToolButton *makeFocusMenu(WorkspaceLayout &layout, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(SymbolIcon::icon(u"arrow.up.left.and.arrow.down.right"_s, QELTheme::muted(), 11));
    button->setIconSize(QSize(11, 11));
    button->setFixedSize(28, 24);
    button->setToolTip(u"Layout focus"_s);
    button->setAccessibleName(u"Layout focus"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; }"_s
                          + MenuButton::noArrowStyle());

    auto *menu = new QMenu(button);
    const std::pair<QString, LayoutFocus> presets[] = {
        {u"Balanced"_s, LayoutFocus::Balanced},
        {u"Maximize editor"_s, LayoutFocus::Editor},
        {u"Maximize chat"_s, LayoutFocus::Chat},
        {u"Maximize panel"_s, LayoutFocus::Bottom},
    };
    for (const auto &[title, focus] : presets) {
        QAction *entry = menu->addAction(title);
        // The preset is captured by value because the presets array is gone once this function
        // returns. With the layout as context object, Qt drops the connection when the layout is
        // destroyed.
        QObject::connect(entry, &QAction::triggered, &layout, [&layout, focus] { layout.applyFocus(focus); });
    }
    MenuButton::attach(*button, menu);
    return button;
}

} // namespace

LayoutControls::LayoutControls(WorkspaceLayout &layout, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_explorer(new LayoutToggle(u"sidebar.left"_s, u"Side panel"_s, this)),
      m_panel(new LayoutToggle(u"rectangle.bottomthird.inset.filled"_s, u"Panel"_s, this)),
      m_chat(new LayoutToggle(u"bubble.left.and.bubble.right"_s, u"Chat"_s, this)),
      m_focusMenu(makeFocusMenu(layout, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QWidget *item : std::initializer_list<QWidget *>{m_explorer, m_panel, m_chat, m_focusMenu})
        row->addWidget(item);

    const std::pair<LayoutToggle *, void (WorkspaceLayout::*)()> toggles[] = {
        {m_explorer, &WorkspaceLayout::toggleExplorer},
        {m_panel, &WorkspaceLayout::togglePanel},
        {m_chat, &WorkspaceLayout::toggleChat},
    };
    // A toggle checks or unchecks the button by itself: the layout's rule has the last word.
    for (const auto &[toggle, change] : toggles) {
        // The new checked state is ignored. The refresh is called directly, so a button that
        // flipped itself is corrected even if the layout changed nothing and sent no signal.
        ToggleAction::connect(*toggle, this, [this, change](bool) {
            (m_layout.*change)();
            showToggles();
        });
    }
    // Catches pane changes that start anywhere other than these three buttons.
    connect(&m_layout, &WorkspaceLayout::panesChanged, this, &LayoutControls::showToggles);
    showToggles();
}

void LayoutControls::showToggles()
{
    m_explorer->setOn(m_layout.explorerToggleOn());
    m_panel->setOn(m_layout.panelToggleOn());
    m_chat->setOn(m_layout.chatToggleOn());
}

} // namespace qel
