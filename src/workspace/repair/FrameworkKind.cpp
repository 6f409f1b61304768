/*
 * Keeps the fixed texts of each framework kind in one switch, from which the public functions each
 * pick a field.
 */
#include "workspace/repair/FrameworkKind.h"

#include "common/RawValue.h"

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// The views point at string literals, which live as long as the program, so returning them by
// value is sound.
struct KindTexts {
    QLatin1StringView rawValue;
    QStringView label;
    QStringView shortHelp;
    QLatin1StringView compileFramework;
};

KindTexts textsOf(FrameworkKind kind)
{
    switch (kind) {
    case FrameworkKind::Flutter:
        return {"flutter"_L1, u"Flutter", u"Mobile — isolated Flutter tree (pubspec)", "flutter"_L1};
    case FrameworkKind::NextJs:
        return {"nextjs"_L1, u"Next.js", u"Web — isolated Next.js tree (package.json / web/)", "nextjs"_L1};
    case FrameworkKind::Swift:
        return {"swift"_L1, u"Swift / Xcode", u"Native Swift / Xcode project", "swift"_L1};
    case FrameworkKind::Android:
        // Android compiles under "flutter", so this text can't be turned back into its kind.
        return {"android"_L1, u"Android", u"Android Gradle project", "flutter"_L1};
    }
    // The switch has no default, so compilers can warn about an unhandled kind; reaching this
    // point is undefined behavior.
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString rawValue(FrameworkKind kind)
{
    return textsOf(kind).rawValue;
}

std::optional<FrameworkKind> frameworkKindFromRawValue(QStringView text)
{
    // A new kind must also be in allFrameworkKinds to be found here.
    return enumFromRawValue(allFrameworkKinds, text);
}

QString label(FrameworkKind kind)
{
    return textsOf(kind).label.toString();
}

QString shortHelp(FrameworkKind kind)
{
    return textsOf(kind).shortHelp.toString();
}

QString compileFramework(FrameworkKind kind)
{
    return textsOf(kind).compileFramework;
}

} // namespace qel
