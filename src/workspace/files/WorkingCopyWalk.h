#pragma once

#include <QFileInfo>
#include <QString>

#include <functional>
#include <optional>

namespace qel {

// Dependency and build folders: never read into memory and never pruned, at any depth.
class PreservedTrees
{
public:
    // The Flutter and Node roots, relative to the working copy ("" for the copy itself), whose
    // "build" folders are preserved as well.
    PreservedTrees(std::optional<QString> flutterRoot, std::optional<QString> nodeRoot);

    // For a folder, whether everything below it is preserved; for a file, whether it is.
    bool contains(const QString &relativePath) const;

private:
    QStringList m_buildFolders; // lower case, each ending with "/"
};

struct WalkEntry {
    QFileInfo info;       // of the entry itself; a symlink is reported, never entered
    QString relativePath; // to the walked root, "/" separated
};

enum class WalkStep { Continue, SkipChildren, Stop };

// Depth-first over the working copy, a folder before its contents, the entries of one folder by
// name. Hidden entries (names beginning with ".") are left out together with their contents,
// and symlinks are never followed. A plain function over paths, so it may run off the main
// thread. False when the root cannot be listed.
bool walkWorkingCopy(const QString &root, const std::function<WalkStep(const WalkEntry &)> &visit);

} // namespace qel
