#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace qel {

// The state of one row of the local Run pipeline.
enum class BuildStepState { Pending, Running, Success, Failed, Skipped };

// "pending", "running", "success", "failed" or "skipped".
QString rawValue(BuildStepState state);
// Only an exact, case-sensitive raw text names a state.
std::optional<BuildStepState> buildStepStateFromRaw(const QString &raw);
size_t qHash(BuildStepState state, size_t seed = 0) noexcept;

// One row of the local Run pipeline ("analyze", "install", "connect", "queue", "build", "result"),
// identified by id; the pipeline changes only state and detail.
struct BuildStep {
    QString id;
    QString title;
    BuildStepState state = BuildStepState::Pending;
    QString detail = {};

    friend bool operator==(const BuildStep &, const BuildStep &) = default;
};

} // namespace qel
