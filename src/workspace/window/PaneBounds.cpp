#include "workspace/window/PaneBounds.h"

namespace qel {

PaneBounds PaneBounds::of(WorkspacePane pane, LayoutFocus focus)
{
    switch (pane) {
    case WorkspacePane::SidePanel:
        return {200, 280, 520};
    case WorkspacePane::EditorColumn:
        return {320, 0, unbounded};
    case WorkspacePane::BottomPane:
        return {120, 240, 560};
    case WorkspacePane::ChatPane:
        // Maximize chat gives the conversation the room the hidden editor left.
        return focus == LayoutFocus::Chat ? PaneBounds{420, 640, 1200} : PaneBounds{300, 400, 720};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace qel
