/*
 * Reads files back from a project folder after other tools worked in it, and finds the native
 * project files below one of its folders. Both jobs speak in paths relative to the root, so the
 * paths the finder returns are in the form the reader takes. Paths are lower-cased before they are
 * matched, but returned in their own case. No state is kept between calls.
 */
#include "workspace/files/LocalImport.h"

#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopy.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::LocalImport {

namespace {

// "podfile" has no dot: it matches ios/Podfile.
constexpr std::array kNativeProjectSuffixes{
    ".swift"_L1,   ".m"_L1,      ".h"_L1,        ".plist"_L1, ".pbxproj"_L1, ".storyboard"_L1,
    ".xib"_L1,     ".gradle"_L1, ".xml"_L1,      ".kt"_L1,    ".java"_L1,    ".cmake"_L1,
    ".podspec"_L1, "podfile"_L1, ".xcconfig"_L1, ".md"_L1,    ".json"_L1,    ".entitlements"_L1};

// Takes a path already lower-cased and relative to the root. The closing slash keeps a sibling
// such as "ios/podsextra/a.h" from matching.
bool isCocoaPodsOutput(const QString &lowerPath)
{
    return lowerPath.startsWith("ios/pods/"_L1);
}

} // namespace

bool isNativeProjectFile(const QString &path)
{
    const QString lower = path.toLower();
    return std::any_of(kNativeProjectSuffixes.begin(), kNativeProjectSuffixes.end(),
                       [&lower](QLatin1StringView suffix) { return lower.endsWith(suffix); });
}

QList<WorkspaceFileItem> readFiles(const QString &root, const QStringList &paths)
{
    const WorkingCopy folder(root);
    QList<WorkspaceFileItem> files;
    for (const QString &path : paths) {
        const QString clean = ProjectPath::sanitize(path);
        const QString lower = clean.toLower();
        if (clean.isEmpty() || isCocoaPodsOutput(lower) || lower.contains("/deriveddata/"_L1))
            continue;
        const auto located = folder.locate(clean);
        if (!located)
            continue;
        // An error other than TooLarge drops the path, so the list can be shorter than paths:
        // match its entries by path, not by position.
        auto file = WorkingCopy::readHeldFile(clean, *located);
        if (file)
            files.append(std::move(file).value());
        else if (file.error() == LeftOutFile::Reason::TooLarge)
            // Listed as on disk: no older text in memory may stand for it.
            files.append(WorkspaceFileItem::onDisk(clean));
    }
    return files;
}

QStringList findNativeProjectFiles(const QString &root, const QString &folder, int limit,
                                   const std::function<bool(const QString &)> &isPreserved)
{
    QStringList found;
    // The size is compared only after an entry was looked at, so without this a limit of 0 could
    // still return one path.
    if (limit <= 0)
        return found;
    const QString start = folder.isEmpty() ? root : root + u'/' + folder;
    walkWorkingCopy(start, [&](const WalkEntry &entry) {
        // The walk counts from start, while isPreserved and the Pods check count from the root:
        // "Runner/Info.plist" below "ios" becomes "ios/Runner/Info.plist".
        const QString path = folder.isEmpty() ? entry.relativePath : folder + u'/' + entry.relativePath;
        // Asked before folders are told from files, as only here can a preserved folder's whole
        // subtree be skipped.
        if (isPreserved(path))
            return WalkStep::SkipChildren;
        if (entry.info.isSymLink() || entry.info.isDir())
            return WalkStep::Continue;
        const QString lower = path.toLower();
        if (!isCocoaPodsOutput(lower) && !lower.contains(".dart_tool"_L1) && isNativeProjectFile(lower))
            found.append(path);
        return found.size() >= limit ? WalkStep::Stop : WalkStep::Continue;
    });
    return found;
}

} // namespace qel::LocalImport
