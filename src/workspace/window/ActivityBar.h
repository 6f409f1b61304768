#pragma once

#include "workspace/orchestration/SideRail.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QToolButton;

namespace qel {

class WorkspaceLayout;

// The narrow bar at the window's left edge: back to the projects, one button per side-panel
// section, the chat toggle and the application's version. It follows and changes the layout.
class ActivityBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityBar)

public:
    explicit ActivityBar(WorkspaceLayout &layout, QWidget *parent = nullptr);

    QToolButton &railButton(SideRail rail) const { return *m_rails.value(rail); }
    QToolButton &chatButton() const { return *m_chat; }

Q_SIGNALS:
    // The projects button: leave the project for the project list.
    void closeRequested();

private:
    void showLayout();

    WorkspaceLayout &m_layout;
    QHash<SideRail, QToolButton *> m_rails;
    QToolButton *m_chat;
    // Whether the chat button is drawn as for a shown chat; unknown at first.
    std::optional<bool> m_chatShownLook;
};

} // namespace qel
