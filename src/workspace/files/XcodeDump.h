#pragma once

#include <QString>

namespace qel {

// Whether a text is an Xcode project ("project.pbxproj") rather than Dart source: agents
// sometimes write one into a ".dart" file, which then breaks every analysis and build.
bool looksLikeXcodeDump(const QString &text);

} // namespace qel
