#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace qel {

// One project file as it travels everywhere: a project-relative path and the file's whole text.
// Its identity is the path, which never changes; the content does.
class WorkspaceFileItem
{
public:
    WorkspaceFileItem(QString path, QString content) : m_path(std::move(path)), m_content(std::move(content)) {}

    // A file listed but not held in memory (over the store's bounds, or not text): its content
    // stays on disk, is read from there when it is needed and is never written from memory.
    static WorkspaceFileItem onDisk(QString path);

    // The same file, held or not, under another path.
    WorkspaceFileItem movedTo(QString path) const
    {
        WorkspaceFileItem moved = *this;
        moved.m_path = std::move(path);
        return moved;
    }

    const QString &id() const { return m_path; }
    const QString &path() const { return m_path; }
    const QString &content() const { return m_content; }
    // Setting a content makes the file held.
    void setContent(QString content)
    {
        m_content = std::move(content);
        m_held = true;
    }
    // False for a file whose content is on disk only: content() is then empty and is not the file's.
    bool isHeld() const { return m_held; }

    friend bool operator==(const WorkspaceFileItem &a, const WorkspaceFileItem &b)
    {
        return a.m_path == b.m_path && a.m_content == b.m_content && a.m_held == b.m_held;
    }

private:
    QString m_path;
    QString m_content;
    bool m_held = true;
};

size_t qHash(const WorkspaceFileItem &item, size_t seed = 0) noexcept;

// Orders paths by Unicode code point after canonical (NFC) normalisation, so "B" comes before
// "a" and "." before "/", whatever the locale.
bool pathPrecedes(const QString &a, const QString &b);
// The key that order compares (the NFC form), and the comparison of two keys.
QString pathSortKey(const QString &path);
bool sortKeyPrecedes(QStringView a, QStringView b);
void sortByPath(QList<WorkspaceFileItem> &files);
// The list with file added, in the order sortByPath gives: into its place when the list is in
// that order already, which costs one pass instead of a sort.
void insertByPath(QList<WorkspaceFileItem> &files, WorkspaceFileItem file);
// The index of the first file with exactly that path; -1 without one.
qsizetype indexOfPath(const QList<WorkspaceFileItem> &files, const QString &path);

} // namespace qel
