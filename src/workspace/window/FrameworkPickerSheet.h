#pragma once

#include <functional>

namespace qel {

class SheetFrame;
class WorkspaceSheets;

// The framework picker's content: the title and its line, one checkbox per offered tree (its
// label over its one-line description) bound both ways to the sheets' ticks, then "Cancel" and
// "Build selected", which waits for a tick.
namespace FrameworkPickerSheet {

void fill(SheetFrame &frame, WorkspaceSheets &sheets, std::function<void()> onBuild);

} // namespace FrameworkPickerSheet
} // namespace qel
