#pragma once

#include "workspace/orchestration/LayoutFocus.h"
#include "workspace/orchestration/WorkspaceLayout.h"

#include <QSize>

namespace qel {

// How far a pane of the split area may be dragged along its split: widths for the side panel, the
// editor column and the chat, the height for the bottom pane. A pane starts at its ideal size where
// the window has room; the minimum wins over the ideal where it has not.
struct PaneBounds {
    static constexpr int unbounded = 16777215; // QWIDGETSIZE_MAX

    int minimum = 0;
    int ideal = 0; // 0: takes the room the others leave
    int maximum = unbounded;

    // The one table of sizes; the chat's bounds follow the focus.
    static PaneBounds of(WorkspacePane pane, LayoutFocus focus);

    // The activity bar's fixed width and the editor pane's own minimum inside its column.
    static constexpr int activityBarWidth = 48;
    // Where the window is narrower than the panes' ideal widths allow, the chat and then the side
    // panel start narrower so that the editor column gets this much: room for the bottom pane's
    // tab names and the editor's header.
    static constexpr int editorColumnRoom = 520;
    static constexpr QSize editorPaneMinimum{280, 140};

    int clamp(int size) const { return qBound(minimum, size, maximum); }

    friend bool operator==(const PaneBounds &, const PaneBounds &) = default;
};

} // namespace qel
