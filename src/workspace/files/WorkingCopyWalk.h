#pragma once

#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace qel {

// Dependency, build and version-control folders where toolchains put them: never read into
// memory and never pruned. "node_modules", ".gradle" and ".git" at any depth; ".dart_tool",
// "build" and ".next" beside a "pubspec.yaml", "package.json" or "build.gradle(.kts)"; "Pods"
// and "Podfile.lock" in an "ios" or "macos" folder; the top-level ".qel"; and, as files, the
// TypeScript compiler's "*.tsbuildinfo". A folder of the same name elsewhere is ordinary source.
class PreservedTrees
{
public:
    // Paths are relative to root; the manifests beside a folder are looked up there once each.
    // Without a root, only the rules that need no look-up apply.
    explicit PreservedTrees(QString root);

    // For a folder, whether everything below it is preserved; for a file, whether it is.
    bool contains(const QString &relativePath) const;
    // The same for an entry named name in the folder parent ("" for the root) that is not
    // preserved itself: one look at the entry, for walks that skip the preserved folders.
    // isLast: the entry is the path's last segment (a file, or the folder asked about).
    bool containsEntry(const QString &parent, QStringView name, bool isLast = true) const;

private:
    bool holdsManifest(const QString &relativeFolder) const;

    QString m_root;
    mutable QHash<QString, bool> m_manifests; // by relative folder
};

struct WalkEntry {
    QFileInfo info;       // of the entry itself; a symlink is reported, never entered
    QString relativePath; // to the walked root, "/" separated
};

enum class WalkStep { Continue, SkipChildren, Stop };

enum class HiddenEntries { Skip, Include };

struct WalkReport {
    bool rootListed = false;     // false when the root is missing or cannot be listed
    QStringList unlistedFolders; // relative paths of folders below it that could not be listed
};

// Depth-first over the working copy, a folder before its contents, the entries of one folder by
// name. Symlinks are never followed. Hidden entries (names beginning with ".") are left out
// together with their contents unless asked for. A plain function over paths, so it may run off
// the main thread.
WalkReport walkWorkingCopy(const QString &root, const std::function<WalkStep(const WalkEntry &)> &visit,
                           HiddenEntries hidden = HiddenEntries::Skip);

} // namespace qel
