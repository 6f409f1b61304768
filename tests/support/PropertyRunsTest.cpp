#include "support/PropertyRuns.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace qel::test;
using namespace std::chrono_literals;

namespace {

struct Step {
    enum class Kind { Keep, Break };
    Kind kind = Kind::Keep;
    unsigned pick = 0;
};

const char *const kKindNames[] = {"Keep", "Break"};

std::string describe(const std::vector<Step> &steps)
{
    return describeSteps(steps, kKindNames);
}

// Breaks the rule while the step that breaks it is among the steps.
std::optional<std::string> runSteps(const std::vector<Step> &steps, int &runs)
{
    ++runs;
    for (const Step &step : steps) {
        if (step.kind == Step::Kind::Break)
            return "broken at " + std::to_string(step.pick);
    }
    return std::nullopt;
}

const std::vector<Step> kSeedSteps{{Step::Kind::Keep, 1}, {Step::Kind::Break, 2}, {Step::Kind::Keep, 3}};

} // namespace

TEST(PropertyRuns, FailingSeedSaysItsShortestSequence)
{
    int runs = 0;
    const auto run = [&runs](const std::vector<Step> &steps) { return runSteps(steps, runs); };
    EXPECT_NONFATAL_FAILURE(checkSeed(7, kSeedSteps, run, &describe), "shortest: {{K::Break, 2}}");
}

// A seed whose budget is spent by the time its run fails still says the shortest sequence found so
// far, and tries no shorter one.
TEST(PropertyRuns, ShrinkPastTheSeedsBudgetSaysTheShortestSoFar)
{
    int runs = 0;
    const auto run = [&runs](const std::vector<Step> &steps) { return runSteps(steps, runs); };
    EXPECT_NONFATAL_FAILURE(checkSeed(7, kSeedSteps, run, &describe, 0ms),
                            "shortest so far (the shrink ran out of time): {{K::Keep, 1}, {K::Break, 2}, {K::Keep, "
                            "3}}\n   broken at 2");
    EXPECT_EQ(runs, 1);
}
