#pragma once

#include <QStringList>

namespace qel {

// What one local repair pass did: one note per repair made and the repaired files,
// relative to the Flutter project's root folder.
struct HealOutcome {
    bool changed = false;
    QStringList notes;
    QStringList paths;
};

} // namespace qel
