#pragma once

namespace qel {

class SheetFrame;
class Workspace;

// The history sheet's content: the title with "Refresh", what a revert restores, "Save snapshot
// now", the project's snapshots with a "Revert" each (which asks first, in the list's place) or
// the working copy's set-aside folders, and the history's status beside "Close". Its buttons
// start the workspace's history actions and return at once; the sheet stays open while they run.
namespace HistorySheet {

void fill(SheetFrame &frame, Workspace &workspace);

} // namespace HistorySheet
} // namespace qel
