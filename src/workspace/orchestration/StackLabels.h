#pragma once

#include "workspace/repair/FrameworkKind.h"

#include <QString>

namespace qel {

// The stack the Build tab names for a kind of project tree: its framework, package manager and
// runtime.
struct StackLabels {
    QString framework;
    QString packageManager;
    QString runtime;

    static StackLabels of(FrameworkKind kind);

    friend bool operator==(const StackLabels &, const StackLabels &) = default;
};

} // namespace qel
