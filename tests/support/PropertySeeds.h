#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>
#include <vector>

namespace qel::test {

// The seeds a seeded property test tries: those QEL_PROPERTY_SEEDS names ("7", "100-140" or
// "3,9,20-25"), else the fixed ones given.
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

} // namespace qel::test
