#pragma once

#include <QString>

namespace qel {

// A new random UUID in its 36-character text form: upper-case hexadecimal digits in groups of
// 8-4-4-4-12 joined by hyphens.
QString newUuidText();

} // namespace qel
