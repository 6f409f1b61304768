#pragma once

// What every seeded property test shares: the seeds a run tries, the shrink of a failing sequence
// of steps to the shortest that still fails, and that sequence written as a row of found ones.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace qel::test {

// The seeds QEL_PROPERTY_SEEDS names ("7", "100-140" or "3,9,20-25"), else the fixed ones.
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

// The shortest sequence found by dropping chunks of steps, halving their size, while fails(the
// sequence without them) still holds.
template <typename Step, typename Fails>
std::vector<Step> shrinkSteps(std::vector<Step> steps, Fails fails)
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

} // namespace qel::test
