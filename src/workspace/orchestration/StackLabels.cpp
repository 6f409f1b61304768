/*
 * Gives the framework, package manager and runtime names for a project kind, taking the framework
 * name from the shared label().
 */
#include "workspace/orchestration/StackLabels.h"

using namespace Qt::StringLiterals;

namespace qel {

StackLabels StackLabels::of(FrameworkKind kind)
{
    switch (kind) {
    case FrameworkKind::Flutter:
        return {label(kind), u"pub"_s, u"Dart"_s};
    case FrameworkKind::NextJs:
        return {label(kind), u"npm"_s, u"Node"_s};
    case FrameworkKind::Swift:
        return {label(kind), u"Swift Package Manager"_s, u"Swift"_s};
    case FrameworkKind::Android:
        return {label(kind), u"Gradle"_s, u"JVM"_s};
    }
    // Reached only by a value outside the four kinds, so a new kind needs its own case above.
    Q_UNREACHABLE();
    return {};
}

} // namespace qel
