#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qel {

// The window's layout preset; each one lets only some panes show (see WorkspaceLayout).
enum class LayoutFocus { Balanced, Editor, Chat, Bottom };

inline constexpr std::array allLayoutFocuses{LayoutFocus::Balanced, LayoutFocus::Editor, LayoutFocus::Chat,
                                             LayoutFocus::Bottom};

// "balanced", "editor", "chat" or "bottom".
QString rawValue(LayoutFocus focus);
std::optional<LayoutFocus> layoutFocusFromRawValue(QStringView text);

} // namespace qel
