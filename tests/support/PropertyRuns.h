#pragma once

// Seeded property runs: the seeds a run tries, and what it says of a seed whose steps broke a rule.
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <optional>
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

// The shortest sequence found by dropping runs of steps while `fails` still holds of what is left.
template <typename Step, typename Fails>
std::vector<Step> shrinkSteps(std::vector<Step> steps, const Fails &fails)
{
    for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2); chunk > 0; chunk /= 2) {
        for (std::size_t start = 0; start < steps.size();) {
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

// Runs the seed's steps from a fresh start (`run` makes it); when a rule broke, fails the test with
// the shortest sequence that still breaks one. The seed is said first, as the shrink may outlast a
// bound.
template <typename Step, typename Run, typename Describe>
void checkSeed(quint32 seed, const std::vector<Step> &steps, const Run &run, const Describe &describe)
{
    const std::optional<std::string> broken = run(steps);
    if (!broken)
        return;
    std::cerr << "seed " << seed << ": " << *broken << "\n   shrinking…" << std::endl;
    const std::vector<Step> shortest =
        shrinkSteps(steps, [&run](const std::vector<Step> &fewer) { return run(fewer).has_value(); });
    ADD_FAILURE() << "seed " << seed << ": " << *broken << "\nshortest: " << describe(shortest) << "\n   "
                  << run(shortest).value_or("(passes on its own)");
}

} // namespace qel::test
