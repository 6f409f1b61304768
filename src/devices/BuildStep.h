#pragma once

#include <QString>

namespace qel {

// The state of one row of the local Run pipeline.
enum class BuildStepState { Pending, Running, Success, Failed, Skipped };

// One row of the local Run pipeline ("analyze", "install", "connect", "queue", "build", "result").
struct BuildStep {
    QString id;
    QString title;
    BuildStepState state = BuildStepState::Pending;
    QString detail = {};

    friend bool operator==(const BuildStep &, const BuildStep &) = default;
};

} // namespace qel
