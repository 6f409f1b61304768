#pragma once

#include <QStringList>

namespace qel {

// What one local repair pass did: one note per repair made and the repaired files,
// relative to the Flutter project's root folder, and where the texts it replaced are kept
// (relative to the working copy).
struct HealOutcome {
    bool changed = false;
    QStringList notes = {};
    QStringList paths = {};
    QStringList kept = {};
};

} // namespace qel
