#include "workspace/repair/FrameworkDetection.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::FrameworkDetection {

namespace {

// A Swift package, or an Xcode project or workspace at the top level that is not the iOS side of
// a Flutter app.
bool isNativeSwiftFolder(const QString &folder)
{
    if (QFileInfo::exists(folder + "/Package.swift"_L1))
        return true;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const bool hasXcodeBundle = std::any_of(names.begin(), names.end(), [](const QString &name) {
        return name.endsWith(".xcodeproj"_L1) || name.endsWith(".xcworkspace"_L1);
    });
    if (!hasXcodeBundle)
        return false;
    return !QFileInfo::exists(folder + "/pubspec.yaml"_L1) && !QFileInfo::exists(folder + "/ios/Runner.xcodeproj"_L1);
}

QList<FrameworkKind> kindsOnDisk(const WorkingCopy &copy)
{
    QList<FrameworkKind> kinds;
    // Without a working copy the root is empty, and "/Package.swift" would test the system's root.
    if (!copy.isValid())
        return kinds;
    if (copy.flutterProjectRoot())
        kinds.append(FrameworkKind::Flutter);
    if (copy.nodeProjectRoot())
        kinds.append(FrameworkKind::NextJs);
    if (isNativeSwiftFolder(copy.rootPath()))
        kinds.append(FrameworkKind::Swift);
    // The android/ folder of a Flutter app is part of that app, wherever the app lies.
    if (QFileInfo::exists(copy.rootPath() + "/android"_L1) && !kinds.contains(FrameworkKind::Flutter))
        kinds.append(FrameworkKind::Android);
    return kinds;
}

// The files decide: a hint names a tree on disk, or any kind while the disk shows none. The iOS
// and Android sides of a Flutter app are its own, so Swift and Android hints hold beside it.
bool hintHolds(FrameworkKind hinted, const QList<FrameworkKind> &onDisk)
{
    if (onDisk.isEmpty() || onDisk.contains(hinted))
        return true;
    return (hinted == FrameworkKind::Swift || hinted == FrameworkKind::Android)
           && onDisk.contains(FrameworkKind::Flutter);
}

// The kind the project's framework text suggests, for a working copy that shows none.
QList<FrameworkKind> kindsNamed(const QString &projectFramework)
{
    const QString lower = projectFramework.toLower();
    if (lower.contains("next"_L1) || lower.contains("react"_L1))
        return {FrameworkKind::NextJs};
    if (lower.contains("swift"_L1))
        return {FrameworkKind::Swift};
    if (lower.contains("android"_L1))
        return {FrameworkKind::Android};
    if (!lower.isEmpty())
        return {FrameworkKind::Flutter};
    return {};
}

} // namespace

std::optional<FrameworkKind> kindNamedBy(const QString &text)
{
    const QString lower = text.toLower();
    if (lower.contains("next"_L1))
        return FrameworkKind::NextJs;
    if (lower.contains("swift"_L1) || lower == "ios"_L1)
        return FrameworkKind::Swift;
    if (lower.contains("android"_L1) || lower == "apk"_L1)
        return FrameworkKind::Android;
    if (lower.contains("flutter"_L1))
        return FrameworkKind::Flutter;
    return std::nullopt;
}

QList<FrameworkKind> detectAll(const WorkingCopy &copy, const QString &projectFramework)
{
    const QList<FrameworkKind> kinds = kindsOnDisk(copy);
    return kinds.isEmpty() ? kindsNamed(projectFramework) : kinds;
}

FrameworkKind detect(const WorkingCopy &copy, const QString &projectFramework,
                     const std::optional<QString> &preferSource)
{
    const QList<FrameworkKind> onDisk = kindsOnDisk(copy);
    if (preferSource) {
        if (const auto hinted = kindNamedBy(*preferSource); hinted && hintHolds(*hinted, onDisk))
            return *hinted;
    }
    const QList<FrameworkKind> all = onDisk.isEmpty() ? kindsNamed(projectFramework) : onDisk;
    if (all.size() == 1)
        return all.first();
    const QString lower = projectFramework.toLower();
    if (lower.contains("next"_L1) && all.contains(FrameworkKind::NextJs))
        return FrameworkKind::NextJs;
    if (lower.contains("swift"_L1) && all.contains(FrameworkKind::Swift))
        return FrameworkKind::Swift;
    if (all.contains(FrameworkKind::Flutter))
        return FrameworkKind::Flutter;
    if (all.contains(FrameworkKind::NextJs))
        return FrameworkKind::NextJs;
    return all.isEmpty() ? FrameworkKind::Flutter : all.first();
}

} // namespace qel::FrameworkDetection
