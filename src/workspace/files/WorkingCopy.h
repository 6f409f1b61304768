#pragma once

#include "common/Expected.h"
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qel {

struct WorkingCopyError {
    enum class Kind {
        Failed,            // the file system refused (permissions, disk full, ...)
        DirectoryConflict, // a file stands where a folder must be, or the reverse
        Refused,           // an unsafe path, a cut text, or no working copy at all
    };
    Kind kind = Kind::Failed;
    QString message; // a sentence fit for a status line

    bool isDirectoryConflict() const { return kind == Kind::DirectoryConflict; }
};

template <typename T>
using WorkingCopyResult = Expected<T, WorkingCopyError>;

// A source file the reader did not take although it counts as a source.
struct PassedOverFile {
    enum class Reason { TooLarge, TooLong, NotUtf8, Unreadable, SymLink };
    QString path;
    Reason reason = Reason::Unreadable;

    friend bool operator==(const PassedOverFile &, const PassedOverFile &) = default;
};

// What a read of the working copy found. Only a complete read may stand for the whole project.
struct SourceRead {
    QList<WorkspaceFileItem> files; // sorted by path
    bool stoppedAtLimit = false;    // more source files lay beyond the limit
    QList<PassedOverFile> passedOver;

    bool isComplete() const { return !stoppedAtLimit && passedOver.isEmpty(); }
};

// The folder that holds one project's files as plain files, and every operation on it. A value
// with no shared state: copies may run on other threads (QtConcurrent) while the main thread
// keeps its own. Every path from outside is sanitised and must resolve inside the folder; the
// folder itself is never deleted or replaced. Walks never follow symlinks and leave dependency
// and build folders (PreservedTrees) unread and unpruned.
class WorkingCopy
{
public:
    static constexpr int defaultSourceLimit = 400;
    static constexpr qint64 maxFileBytes = 500000;
    static constexpr qsizetype maxTextCharacters = 400000; // user-perceived characters
    static constexpr int flutterSearchEntries = 800;

    // No working copy: reads find nothing, writes are refused with this text.
    WorkingCopy() = default;
    explicit WorkingCopy(const QString &rootPath);
    static QString unavailableText();

    bool isValid() const { return !m_root.isEmpty(); }
    const QString &rootPath() const { return m_root; }

    // Reads. None of them writes or fails: a missing or unreadable folder finds nothing.
    std::optional<QString> flutterProjectRoot() const; // absolute folder
    std::optional<QString> nodeProjectRoot() const;    // absolute folder
    bool hasSourceFilesOnDisk() const;
    PreservedTrees preservedTrees() const;
    SourceRead readAllSourceFiles(int limit = defaultSourceLimit) const;
    // The text of one file, or why a reader passes it over (too large, too long, not UTF-8).
    static Expected<QString, PassedOverFile::Reason> readSourceText(const QString &absolutePath);

    // The absolute location of an outside path, after the path rules and the check that what
    // exists of it resolves inside the folder. For reading files named by others (imports).
    WorkingCopyResult<QString> locate(const QString &path) const;
    // Where an absolute folder lies inside this one: its relative path, "" for the folder itself,
    // nothing when it lies outside.
    std::optional<QString> relativeFolder(const QString &absoluteFolder) const;

    // Writes. A directory marker becomes a folder, a plain file in the way of a folder is
    // replaced by it, and a file whose location is a folder is left unwritten without an error.
    // Entries with a refused path or a cut text are passed over. With prune, source files the
    // list no longer holds are deleted, except in protected and preserved trees.
    WorkingCopyResult<Done> materialize(const QList<WorkspaceFileItem> &files, bool prune) const;
    WorkingCopyResult<Done> writeFile(const WorkspaceFileItem &file) const;
    // Removes a file or a folder with everything in it; a symlink is removed, not followed.
    WorkingCopyResult<Done> deletePath(const QString &path) const;
    // Makes sure a folder exists there; a plain file in the way is replaced only when asked.
    WorkingCopyResult<Done> ensureDirectory(const QString &path, bool replacingFileIfNeeded) const;

private:
    enum class Reach { Target, Parent };
    enum class WriteOutcome { Written, NotWritten };
    struct Place {
        QString clean;    // the sanitised project-relative path
        QString absolute; // below the root
    };

    // Where a path from outside lands, or why it may not: the path rules, then the check that
    // what exists of it (up to the target or its parent) resolves inside the root.
    WorkingCopyResult<Place> place(const QString &path, Reach reach) const;
    WorkingCopyResult<Done> makeRoot() const;
    WorkingCopyResult<Done> makeParentFolders(const QString &cleanPath) const;
    WorkingCopyResult<Done> ensureDirectoryAt(const Place &place, bool replacingFileIfNeeded) const;
    WorkingCopyResult<WriteOutcome> writeEntry(const Place &place, const QString &content) const;
    void prune(const QSet<QString> &kept) const;

    QString m_root;
};

} // namespace qel
