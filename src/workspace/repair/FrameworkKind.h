#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qel {

// The kinds of project tree the workspace can build, validate and repair, in their fixed order.
enum class FrameworkKind { Flutter, NextJs, Swift, Android };

inline constexpr std::array allFrameworkKinds{FrameworkKind::Flutter, FrameworkKind::NextJs, FrameworkKind::Swift,
                                              FrameworkKind::Android};

// "flutter", "nextjs", "swift" or "android"; also the kind's id.
QString rawValue(FrameworkKind kind);
// Exactly one of the four raw values, letter case included.
std::optional<FrameworkKind> frameworkKindFromRawValue(QStringView text);

QString label(FrameworkKind kind);
// The framework picker's line under the label.
QString shortHelp(FrameworkKind kind);
// The framework a one-issue repair request names: an Android tree is repaired as Flutter.
QString compileFramework(FrameworkKind kind);

inline size_t qHash(FrameworkKind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

} // namespace qel
