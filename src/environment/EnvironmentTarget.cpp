/*
 * Builds the ready-made targets as fresh values on each call; equality compares their fields, so
 * code can recognise a target by comparing it with a new flutterIos() or nextJs().
 */
#include "environment/EnvironmentTarget.h"

using namespace Qt::StringLiterals;

namespace qel {

EnvironmentTarget EnvironmentTarget::flutterIos()
{
    return {.id = u"flutter-ios"_s,
            .tools = u"Flutter · iOS"_s,
            .installing = u"Installing Flutter / iOS tools…"_s,
            .examples = u"Flutter SDK, CocoaPods, Xcode tooling"_s,
            .installable = u"Flutter / CocoaPods"_s};
}

EnvironmentTarget EnvironmentTarget::nextJs()
{
    return {.id = u"nextjs"_s,
            .tools = u"Next.js"_s,
            .installing = u"Installing Next.js tools…"_s,
            .examples = u"Node.js, npm"_s,
            .installable = u"Node.js / npm"_s};
}

} // namespace qel
