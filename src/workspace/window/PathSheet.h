#pragma once

#include <QString>

#include <functional>

namespace qel {

class SheetFrame;
class WorkspaceSheets;

// The New file and New folder sheets' content: the title, one path field bound both ways to the
// sheets' path, then "Cancel" and "Create". Create stays off while the path is only spaces and
// tabs; Return in the field creates as Create does, and neither button answers it itself.
namespace PathSheet {

void fill(SheetFrame &frame, WorkspaceSheets &sheets, const QString &title, const QString &placeholder,
          std::function<void()> onCreate);

} // namespace PathSheet
} // namespace qel
