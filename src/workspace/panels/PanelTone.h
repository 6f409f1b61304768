#pragma once

namespace qel {

// The theme colour a panel's view model picks for a mark or a text; the view maps it to the theme.
enum class PanelTone { Text, Muted, Faint, Accent, Success, Danger, Warning };

} // namespace qel
