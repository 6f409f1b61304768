/*
 * Keeps one sort key per file, parallel to the list, so that a position among the keys is a
 * position in the list and lookups can be binary searches. For a single new file, insertionPoint()
 * must be asked first, and noteInserted() then given that same index. Two sets of sanitised paths
 * answer the questions about files and folders.
 */
#include "workspace/files/FileListIndex.h"

#include "workspace/files/ProjectPath.h"

#include <algorithm>

namespace qel {

void FileListIndex::rebuild(const QList<WorkspaceFileItem> &files)
{
    m_keys.clear();
    m_keys.reserve(files.size());
    m_cleanPaths.clear();
    m_folders.clear();
    for (const WorkspaceFileItem &file : files) {
        m_keys.append(pathSortKey(file.path()));
        addPaths(file.path());
    }
    m_sorted = std::is_sorted(m_keys.cbegin(), m_keys.cend(), sortKeyPrecedes);
}

void FileListIndex::noteInserted(qsizetype index, const WorkspaceFileItem &file)
{
    // m_sorted is not recomputed: it stays true only because the index keeps the keys in order.
    m_keys.insert(index, pathSortKey(file.path()));
    addPaths(file.path());
}

qsizetype FileListIndex::insertionPoint(const QString &path) const
{
    return std::upper_bound(m_keys.cbegin(), m_keys.cend(), pathSortKey(path), sortKeyPrecedes) - m_keys.cbegin();
}

qsizetype FileListIndex::indexOf(const QList<WorkspaceFileItem> &files, const QString &path) const
{
    if (!m_sorted)
        return indexOfPath(files, path);
    // Equal paths have equal keys: the first of them lies in the range of that key.
    const auto [first, last] = std::equal_range(m_keys.cbegin(), m_keys.cend(), pathSortKey(path), sortKeyPrecedes);
    for (auto key = first; key != last; ++key) {
        const qsizetype index = key - m_keys.cbegin();
        if (files.at(index).path() == path)
            return index;
    }
    return -1;
}

void FileListIndex::addPaths(const QString &path)
{
    const QString clean = ProjectPath::sanitize(path);
    // Such a path still has its key, so the positions stay aligned.
    if (clean.isEmpty())
        return;
    m_cleanPaths.insert(clean);
    ProjectPath::addParentFolders(clean, m_folders);
}

} // namespace qel
