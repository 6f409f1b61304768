#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>

namespace qel {

// One project file as it travels everywhere: a project-relative path and the file's whole text.
// Its identity is the path, which never changes; the content does. The text is held as the
// UTF-8 the file has on disk, half the size of UTF-16 for source; it is decoded where it is used.
class WorkspaceFileItem
{
public:
    WorkspaceFileItem(QString path, const QString &content);
    // From the file's bytes. Bytes that are not UTF-8 are taken as their decoding with
    // replacement characters, so the content is always valid UTF-8.
    static WorkspaceFileItem fromUtf8(QString path, QByteArray content);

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
    // Decoded on each call: keep the result while it is used, and ask once per use.
    QString content() const;
    const QByteArray &contentUtf8() const { return m_content; }
    // The content's length in UTF-16 units, as content().size() counts it, without a decode.
    qsizetype contentLength() const { return m_length; }
    // Empty or white space only, as content().trimmed().isEmpty() tells.
    bool isBlank() const;
    // Whether the content holds more user-perceived characters than limit; only a content of
    // more UTF-16 units is decoded to count them.
    bool hasMoreCharactersThan(qsizetype limit) const;
    // Setting a content makes the file held.
    void setContent(const QString &content);
    void setContentUtf8(QByteArray content);
    // False for a file whose content is on disk only: content() is then empty and is not the file's.
    bool isHeld() const { return m_held; }

    friend bool operator==(const WorkspaceFileItem &a, const WorkspaceFileItem &b)
    {
        return a.m_path == b.m_path && a.m_content == b.m_content && a.m_held == b.m_held;
    }

private:
    explicit WorkspaceFileItem(QString path) : m_path(std::move(path)) {}

    QString m_path;
    QByteArray m_content;
    qsizetype m_length = 0;
    bool m_held = true;
};

size_t qHash(const WorkspaceFileItem &item, size_t seed = 0) noexcept;

// The text of a file's bytes as content() gives it: a byte-order mark stays in the text, so
// writing it back keeps the file as it was; what is not UTF-8 becomes U+FFFD.
QString textFromUtf8(QByteArrayView utf8);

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
