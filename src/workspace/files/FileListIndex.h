#pragma once

#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QSet>
#include <QString>

namespace qel {

// What the store asks of its file list for every file an agent streams, answered without a pass
// over the list: where a path is, where a new one goes, whether a clean path is held and whether
// files lie below it. The store keeps it in step with the list at every change.
class FileListIndex
{
public:
    // Linear in the list: for a list assigned whole.
    void rebuild(const QList<WorkspaceFileItem> &files);
    // The file now at index of a list in path order, put there by insertionPoint.
    void noteInserted(qsizetype index, const WorkspaceFileItem &file);

    // Whether the list is in the order sortByPath gives.
    bool isSorted() const { return m_sorted; }
    // Where insertByPath puts path in the sorted list: after the entries with an equal key.
    qsizetype insertionPoint(const QString &path) const;
    // The index of the first file of files (the indexed list) with exactly that path; -1 without one.
    qsizetype indexOf(const QList<WorkspaceFileItem> &files, const QString &path) const;
    // Whether a file's sanitised path is clean.
    bool holdsClean(const QString &clean) const { return m_cleanPaths.contains(clean); }
    // Whether a file's sanitised path lies below the folder clean.
    bool hasFilesBelow(const QString &clean) const { return m_folders.contains(clean); }

private:
    void addPaths(const QString &path);

    // The paths' sort keys, in list order.
    QList<QString> m_keys;
    bool m_sorted = true;
    QSet<QString> m_cleanPaths;
    QSet<QString> m_folders;
};

} // namespace qel
