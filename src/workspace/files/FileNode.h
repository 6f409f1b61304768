#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

namespace qel {

// One node of the explorer tree. The builder gives every node its path as id.
struct FileNode {
    QString id;
    QString name;
    QString path;
    bool isFolder = false;
    QList<FileNode> children; // display order; empty for a file

    // Compares the whole subtree.
    friend bool operator==(const FileNode &a, const FileNode &b);
};

size_t qHash(const FileNode &node, size_t seed = 0) noexcept;

// The tree of a flat path list: the entries of the project folder, folders before files, each
// level in the locale's case-insensitive order. Folders exist only through the paths below
// them; of a file "a" and a path "a/b", whichever comes first in the list decides what "a" is.
// A path of more segments than a project path may have is left out.
// Keeps no state and touches nothing but its argument, so it may run on any thread.
QList<FileNode> buildFileTree(const QStringList &paths);

} // namespace qel
