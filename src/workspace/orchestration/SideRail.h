#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qel {

// The sections of the side panel, in the activity bar's order.
enum class SideRail { Explorer, Devices, Environment };

inline constexpr std::array allSideRails{SideRail::Explorer, SideRail::Devices, SideRail::Environment};

// "Explorer", "Devices" or "Environment"; the side panel's header shows it in capitals.
QString rawValue(SideRail rail);
std::optional<SideRail> sideRailFromRawValue(QStringView text);
// The rail button's symbol (see SymbolIcon).
QString icon(SideRail rail);

} // namespace qel
