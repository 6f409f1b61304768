#pragma once

#include <QString>

// Puts text on the clipboard for the "Copy All" style buttons.
namespace qel::LogClipboard {

// The clipboard holds exactly this plain text afterwards; whatever was on it before, of any type,
// is gone.
void copy(const QString &text);

} // namespace qel::LogClipboard
