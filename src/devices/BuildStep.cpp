/*
 * Translates build step states to raw texts and back through one table, indexed by the
 * enumerator's value.
 */
#include "devices/BuildStep.h"

#include <array>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The order must match the enumerators: Failed has the value 3 and reads the fourth text,
// "failed".
constexpr std::array kRawTexts{"pending"_L1, "running"_L1, "success"_L1, "failed"_L1, "skipped"_L1};

} // namespace

QString rawValue(BuildStepState state)
{
    return kRawTexts[size_t(state)];
}

std::optional<BuildStepState> buildStepStateFromRaw(const QString &raw)
{
    for (size_t i = 0; i < kRawTexts.size(); ++i) {
        if (raw == kRawTexts[i])
            return BuildStepState(i);
    }
    return std::nullopt;
}

size_t qHash(BuildStepState state, size_t seed) noexcept
{
    return qHash(rawValue(state), seed);
}

} // namespace qel
