#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qel {

// The tabs of the bottom pane, in the tab bar's order.
enum class BottomTab { Terminal, Output, Issues, Devices, Build };

inline constexpr std::array allBottomTabs{BottomTab::Terminal, BottomTab::Output, BottomTab::Issues, BottomTab::Devices,
                                          BottomTab::Build};

// "Terminal", "Output", "Issues", "Devices" or "Build": also the tab's label.
QString rawValue(BottomTab tab);
std::optional<BottomTab> bottomTabFromRawValue(QStringView text);
// The tab's symbol (see SymbolIcon).
QString icon(BottomTab tab);

} // namespace qel
