#pragma once

#include <QString>

// Repairs of Dart sources that the agents or a broken build damaged.
namespace qel::DartSourceHeal {

// Whether a text is an Xcode project ("project.pbxproj") rather than Dart source: agents
// sometimes write one into a ".dart" file, which then breaks every analysis and build.
bool looksLikeXcodeDump(const QString &text);

} // namespace qel::DartSourceHeal
