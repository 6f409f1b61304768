#pragma once

// Seeded property runs: the seeds a run tries, what it says of a seed whose steps broke a rule, and
// its steps written as a row of found sequences.
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qel::test {

// The seeds a run tries: those QEL_PROPERTY_SEEDS names ("7", "100-140" or "3,9,20-25"), else the
// fixed ones.
inline std::vector<quint32> propertySeeds(std::initializer_list<quint32> fixed)
{
    std::vector<quint32> seeds;
    for (const QString &part : qEnvironmentVariable("QEL_PROPERTY_SEEDS").split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.trimmed().split(u'-');
        const quint32 first = ends.constFirst().toUInt();
        const quint32 last = ends.size() > 1 ? ends.at(1).toUInt() : first;
        for (quint32 seed = first; seed <= last; ++seed)
            seeds.push_back(seed);
    }
    if (seeds.empty())
        seeds.assign(fixed);
    return seeds;
}

// The shortest sequence found by dropping runs of steps while `fails` still holds of what is left;
// once the deadline has passed nothing more is tried, and the shortest found so far is the answer.
template <typename Step, typename Fails>
std::vector<Step> shrinkSteps(std::vector<Step> steps, const Fails &fails,
                              const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever))
{
    for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2); chunk > 0; chunk /= 2) {
        for (std::size_t start = 0; start < steps.size();) {
            if (deadline.hasExpired())
                return steps;
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + qsizetype(start),
                        fewer.begin() + qsizetype(std::min(steps.size(), start + chunk)));
            if (fails(fewer))
                steps = std::move(fewer);
            else
                start += chunk;
        }
    }
    return steps;
}

// The steps as the rows of found sequences write them: "{{K::Append, 3}, {K::Backup, 0}}". A step
// has its kind, an enum that indexes kindNames, and its pick.
template <typename Step, std::size_t N>
std::string describeSteps(const std::vector<Step> &steps, const char *const (&kindNames)[N])
{
    std::ostringstream out;
    out << '{';
    for (std::size_t i = 0; i < steps.size(); ++i)
        out << (i ? ", " : "") << "{K::" << kindNames[std::size_t(steps[i].kind)] << ", " << steps[i].pick << '}';
    out << '}';
    return out.str();
}

// How long one seed may take, its shrink included: well inside the bound of the process it runs in,
// so that a seed whose shrink takes long still says the shortest sequence found so far.
inline constexpr std::chrono::minutes kSeedBudget{10};

// Runs the seed's steps from a fresh start (`run` makes it); when a rule broke, fails the test with
// the shortest sequence that still breaks one. The seed is said first, as the shrink may outlast a
// bound; the shrink stops once the seed's budget is spent.
template <typename Step, typename Run, typename Describe>
void checkSeed(quint32 seed, const std::vector<Step> &steps, const Run &run, const Describe &describe,
               std::chrono::milliseconds budget = kSeedBudget)
{
    const QDeadlineTimer deadline(budget);
    const std::optional<std::string> broken = run(steps);
    if (!broken)
        return;
    std::cerr << "seed " << seed << ": " << *broken << "\n   shrinking…" << std::endl;
    std::string shortestBroke = *broken;
    const auto fails = [&run, &shortestBroke](const std::vector<Step> &fewer) {
        const std::optional<std::string> fewerBroke = run(fewer);
        if (fewerBroke)
            shortestBroke = *fewerBroke;
        return fewerBroke.has_value();
    };
    const std::vector<Step> shortest = shrinkSteps(steps, fails, deadline);
    if (deadline.hasExpired()) {
        ADD_FAILURE() << "seed " << seed << ": " << *broken
                      << "\nshortest so far (the shrink ran out of time): " << describe(shortest) << "\n   "
                      << shortestBroke;
        return;
    }
    ADD_FAILURE() << "seed " << seed << ": " << *broken << "\nshortest: " << describe(shortest) << "\n   "
                  << run(shortest).value_or("(passes on its own)");
}

} // namespace qel::test
