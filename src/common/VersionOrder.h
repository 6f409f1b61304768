#pragma once

#include <QStringView>

#include <compare>

namespace qel {

// Runs of ASCII digits compare by their value, other characters by their code, and a string
// that is a prefix of the other orders first: "0.4.100" > "0.4.29", "0.4.29.1" > "0.4.29",
// "v20.11.1" > "v9.0.0".
std::strong_ordering compareVersions(QStringView left, QStringView right);

} // namespace qel
