/*
 * Decides which paths belong to dependency, build and version-control output, and walks a folder
 * tree for a visitor. The two parts do not call each other: a visitor asks PreservedTrees about an
 * entry and answers SkipChildren to keep the walk out of it. The walk keeps its own stack instead
 * of recursing, and lists a folder only after the visitor has agreed to enter it. Folders it
 * cannot list go into the report, so a caller can tell them from empty ones.
 */
#include "workspace/files/WorkingCopyWalk.h"

#include <QDir>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

constexpr std::array kPreservedAnywhere{"node_modules"_L1, ".gradle"_L1, ".git"_L1};
constexpr std::array kPreservedBesideManifest{"build"_L1, ".dart_tool"_L1, ".next"_L1};
constexpr std::array kManifests{"pubspec.yaml"_L1, "package.json"_L1, "build.gradle"_L1, "build.gradle.kts"_L1};
// Kept in lower case like the other tables; isOneOf() ignores case, so "Pods" and "Podfile.lock"
// match.
constexpr std::array kPodsHolders{"ios"_L1, "macos"_L1};
constexpr std::array kPodsEntries{"pods"_L1, "podfile.lock"_L1};

// Letter case aside: the names are lower-case.
template <std::size_t N>
bool isOneOf(QStringView name, const std::array<QLatin1StringView, N> &names)
{
    return std::any_of(names.begin(), names.end(), [name](QLatin1StringView known) {
        return name.size() == known.size() && name.compare(known, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

PreservedTrees::PreservedTrees(QString root) : m_root(std::move(root)) {}

// Tests each segment against the folders above it, from the top down. For "app/build/x.txt" with
// app/package.json present, "app" does not match, then "build" in "app" does, so the file is
// preserved.
bool PreservedTrees::contains(const QString &relativePath) const
{
    const QStringList segments = relativePath.split(u'/', Qt::SkipEmptyParts);
    QString parent;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (containsEntry(parent, segments.at(i), i == segments.size() - 1))
            return true;
        parent = parent.isEmpty() ? segments.at(i) : parent + u'/' + segments.at(i);
    }
    return false;
}

bool PreservedTrees::containsEntry(const QString &parent, QStringView name, bool isLast) const
{
    // Asked for every entry a walk meets: compared in place, without a lower-cased copy.
    if (isOneOf(name, kPreservedAnywhere) || (parent.isEmpty() && name.compare(".qel"_L1, Qt::CaseInsensitive) == 0))
        return true;
    // The name is tested first, so only these three names can lead to a look at the disk.
    if (isOneOf(name, kPreservedBesideManifest) && holdsManifest(parent))
        return true;
    // Takes the last segment of parent: "apps/ios" gives "ios". Without a slash lastIndexOf()
    // returns -1, so the slice starts at 0 and keeps the whole name.
    if (isOneOf(name, kPodsEntries) && isOneOf(QStringView(parent).sliced(parent.lastIndexOf(u'/') + 1), kPodsHolders))
        return true;
    // The TypeScript compiler's record of its last run, wherever tsconfig.json asks for it.
    return isLast && name.endsWith(".tsbuildinfo"_L1, Qt::CaseInsensitive);
}

bool PreservedTrees::holdsManifest(const QString &relativeFolder) const
{
    if (m_root.isEmpty())
        return false;
    // An answer is kept as long as this object lives, so a manifest added or removed later goes
    // unnoticed. The cache changes inside const methods without a lock: do not share one object
    // between threads.
    const auto known = m_manifests.constFind(relativeFolder);
    if (known != m_manifests.cend())
        return *known;
    const QString folder = relativeFolder.isEmpty() ? m_root : m_root + u'/' + relativeFolder;
    const bool holds = std::any_of(kManifests.begin(), kManifests.end(), [&folder](QLatin1StringView manifest) {
        return QFileInfo::exists(folder + u'/' + manifest);
    });
    m_manifests.insert(relativeFolder, holds);
    return holds;
}

WalkReport walkWorkingCopy(const QString &root, const std::function<WalkStep(const WalkEntry &)> &visit,
                           HiddenEntries hidden)
{
    WalkReport report;
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir() || !rootInfo.isReadable())
        return report;
    report.rootListed = true;

    // QDir::System also lists broken symlinks, sockets and the like, which QDir would otherwise
    // leave out.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (hidden == HiddenEntries::Include)
        filters |= QDir::Hidden;
    struct Pending {
        QFileInfo info;
        QString relativePath;
    };
    std::vector<Pending> stack;
    const auto pushChildren = [&stack, filters, hidden](const QString &folder, const QString &relativeFolder) {
        const QFileInfoList children = QDir(folder).entryInfoList(filters, QDir::Name);
        // Pushed in reverse because the stack hands out the last entry first: a, b, c go in as c,
        // b, a, and a is visited first, with all its contents before b.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            // QDir leaves out hidden entries already; the test also covers "." names it lists.
            if (hidden == HiddenEntries::Skip && it->fileName().startsWith(u'.'))
                continue;
            stack.push_back({*it, relativeFolder.isEmpty() ? it->fileName() : relativeFolder + u'/' + it->fileName()});
        }
    };

    pushChildren(root, QString());
    while (!stack.empty()) {
        // Moved out before the pop, since pushChildren() may reallocate the stack while next is
        // still in use.
        Pending next = std::move(stack.back());
        stack.pop_back();
        const WalkStep step = visit(WalkEntry{next.info, next.relativePath});
        if (step == WalkStep::Stop)
            break;
        // isDir() follows links, so the isSymLink() test is what keeps the walk from entering a
        // linked folder, or looping through a link to a parent.
        if (step != WalkStep::Continue || next.info.isSymLink() || !next.info.isDir())
            continue;
        // A folder that cannot be listed would look empty: say so instead.
        if (!next.info.isReadable() || !next.info.isExecutable())
            report.unlistedFolders.append(next.relativePath);
        else
            pushChildren(next.info.filePath(), next.relativePath);
    }
    return report;
}

} // namespace qel
