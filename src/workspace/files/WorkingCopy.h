#pragma once

#include "common/Expected.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qel {

struct WorkingCopyError {
    enum class Kind {
        Failed,            // the file system refused (permissions, disk full, ...)
        DirectoryConflict, // a file stands where a folder must be, or the reverse
        Refused,           // an unsafe path, a text not held, or no working copy at all
    };
    Kind kind = Kind::Failed;
    QString message; // a sentence fit for a status line

    bool isDirectoryConflict() const { return kind == Kind::DirectoryConflict; }
};

template <typename T>
using WorkingCopyResult = Expected<T, WorkingCopyError>;

// A file of the working copy that a backup cannot carry, and why.
struct LeftOutFile {
    enum class Reason { NotText, TooLarge, Unreadable, UnsafeName };
    QString path;
    Reason reason = Reason::Unreadable;

    friend bool operator==(const LeftOutFile &, const LeftOutFile &) = default;
};

// "left out: a.png (not text), b.ttf (not text), +3 more" for a status line; "" for none.
QString leftOutNote(const QList<LeftOutFile> &leftOut);
// "a.ts, b.ts, c.ts, +2 more": the first paths of a list, for a status line.
QString namedPaths(const QStringList &paths);

// What a read of the working copy found: every file outside the preserved trees, hidden ones
// included. Files over the bounds of memory, or not text, are listed but not held.
struct ProjectRead {
    QList<WorkspaceFileItem> files; // sorted by path
    QList<LeftOutFile> leftOut;     // files whose name no project path may have
    QStringList unlistedFolders;    // folders that could not be listed
    qint64 newestChangeNs = 0;      // the latest modification time of a file or folder read

    // Only a complete read may stand for the whole project.
    bool isComplete() const { return unlistedFolders.isEmpty(); }
};

// The project's files that were taken out of the working copy into one of its backups.
struct SetAsideFiles {
    QString backupFolder; // ".qel/backup/<time>"; empty when nothing was moved
    QStringList moved;    // relative to the working copy; each now lies below backupFolder too
    // Files whose text on disk went below backupFolder before another text was written in its place.
    QStringList replaced;
    QStringList stayed; // could not be moved: still in place

    bool isEmpty() const { return moved.isEmpty() && replaced.isEmpty() && stayed.isEmpty(); }
};

// "moved 2 file(s) the service's copy lacks to <folder>: a.ts, b.ts · kept the text on disk of
// c.ts in <folder>" for a status line; "" when nothing was moved.
QString setAsideNote(const SetAsideFiles &aside);

// A file as a pass over the disk found it.
struct DiskFile {
    WorkspaceFileItem file; // held when it is text within the bounds of memory
    DiskStat stat;
};

// What changed on disk since this program last read or wrote each file, set against memory.
struct DiskChanges {
    QList<DiskFile> changed;    // changed or new on disk while memory held no edit of it: the disk's version
    QStringList removed;        // gone from disk while memory held no edit of it
    QStringList conflicting;    // changed both on disk and in memory: the next write sets the disk's text aside
    QList<LeftOutFile> leftOut; // files whose name no project path may have

    bool isEmpty() const { return changed.isEmpty() && removed.isEmpty(); }
};

// Where a whole list comes from, which decides what meets a change made on disk meanwhile.
enum class ListSource {
    Memory,  // memory's files: a file changed only on disk keeps the disk's text
    Service, // the service's copy (a download or a pull): the same, and what is written is the service's
    // The list restores the working copy: a revert the user chose (the text the service lacks
    // set aside first), a folder that lost its files. Its text goes over what the service holds.
    Restore,
};

// A list made ready to be sent: every file held, and those that cannot be sent as text apart.
struct UploadRead {
    QList<WorkspaceFileItem> files;
    QList<LeftOutFile> leftOut;
};

// The folder that holds one project's files as plain files, and every operation on it. A value
// whose copies may run on other threads (QtConcurrent) while the main thread keeps its own; the
// only state they share is their stamps, which guard themselves. Every path from outside is sanitised and must resolve
// inside the folder; the folder itself is never deleted or replaced. Walks never follow symlinks and leave dependency
// and build folders (PreservedTrees) unread and unpruned.
class WorkingCopy
{
public:
    // What memory holds of a file; larger files are read from disk when they are needed.
    static constexpr qint64 maxHeldBytes = 500000;
    static constexpr qsizetype maxHeldCharacters = 400000; // user-perceived characters
    // The largest file sent, opened or imported as text.
    static constexpr qint64 maxTextBytes = 64 * 1024 * 1024;
    static constexpr int flutterSearchEntries = 800;

    // No working copy: reads find nothing, writes are refused with this text.
    WorkingCopy() = default;
    explicit WorkingCopy(const QString &rootPath);
    // With the stamps of what the copies of this working copy last read and wrote: reads record
    // what they saw, and writes look at the disk first, so that nothing changed there by anything
    // else is overwritten unseen.
    WorkingCopy(const QString &rootPath, std::shared_ptr<DiskStamps> stamps);
    static QString unavailableText();

    bool isValid() const { return !m_root.isEmpty(); }
    const QString &rootPath() const { return m_root; }
    // Null for a copy without stamps.
    const std::shared_ptr<DiskStamps> &stamps() const { return m_stamps; }

    // Reads. None of them writes or fails: a missing or unreadable folder finds nothing.
    std::optional<QString> flutterProjectRoot() const; // absolute folder
    std::optional<QString> nodeProjectRoot() const;    // absolute folder
    bool hasSourceFilesOnDisk() const;
    PreservedTrees preservedTrees() const;
    ProjectRead readProject() const;
    // A stat pass over the working copy, or over the files of one of its folders (not below it):
    // what changed on disk since the last read or write of each file, set against memory's list;
    // a file is read only when its stat moved. A file that cannot be read stays as memory has it,
    // and nothing is gone from a folder that could not be listed or a working copy without a
    // file. Finds nothing without stamps.
    DiskChanges readBack(const QList<WorkspaceFileItem> &memory, const QString &folder = {}) const;
    // The list with every file that is not held read from disk; what cannot be sent is left out.
    UploadRead readForUpload(const QList<WorkspaceFileItem> &files) const;
    // The bytes of one file when they are UTF-8 text, or why it cannot be had as text.
    static Expected<QByteArray, LeftOutFile::Reason> readUtf8(const QString &absolutePath,
                                                              qint64 maxBytes = maxTextBytes);
    // The text of one file, or why it cannot be had as text.
    static Expected<QString, LeftOutFile::Reason> readText(const QString &absolutePath, qint64 maxBytes = maxTextBytes);
    // One file under its project path as memory holds it: within the bounds of memory (TooLarge
    // past them).
    static Expected<WorkspaceFileItem, LeftOutFile::Reason> readHeldFile(QString path, const QString &absolutePath);
    // The whole text of the file at an outside path, when it is no longer than maxLength UTF-16
    // units; else why it cannot be had (TooLarge past that length).
    Expected<QString, LeftOutFile::Reason> readWhole(const QString &path, qsizetype maxLength) const;

    // The absolute location of an outside path, after the path rules and the check that what
    // exists of it resolves inside the folder. For reading files named by others (imports).
    WorkingCopyResult<QString> locate(const QString &path) const;
    // Where an absolute folder lies inside this one: its relative path, "" for the folder itself,
    // nothing when it lies outside.
    std::optional<QString> relativeFolder(const QString &absoluteFolder) const;

    // Writes. A directory marker becomes a folder, a plain file in the way of a folder is
    // replaced by it, and a file whose location is a folder is left unwritten without an error.
    // Entries with a refused path, and files that are not held, are passed over. With prune, source files the
    // list no longer holds leave for a new backup folder (as setAsideAllBut), except in protected and preserved
    // trees and, with stamps, files made or changed on this computer since the service last
    // received them, which stay where they are.
    // With stamps, each file is looked at first. One changed only on disk keeps the disk's text
    // (when restoring, only where the service lacks it); one changed both on disk and in the list
    // has the disk's text set aside before the list's is written, but for the service's list,
    // which leaves it in place for the next pass over the disk to take in; one that cannot be
    // read is left as it is (an error when the list changed it); one the list holds unchanged is
    // not written. Returns what was set aside.
    WorkingCopyResult<SetAsideFiles> materialize(const QList<WorkspaceFileItem> &files, bool prune,
                                                 ListSource source = ListSource::Memory) const;
    // An edit of one file: with stamps, the disk's text is set aside first when it changed there
    // since it was last read or written.
    WorkingCopyResult<SetAsideFiles> writeFile(const WorkspaceFileItem &file) const;
    // Removes a file or a folder with everything in it; a symlink is removed, not followed.
    WorkingCopyResult<Done> deletePath(const QString &path) const;
    // Makes sure a folder exists there; a plain file in the way is replaced only when asked.
    WorkingCopyResult<Done> ensureDirectory(const QString &path, bool replacingFileIfNeeded) const;
    // Moves every file of the project that kept does not name into a new backup folder, at the
    // same relative path, and removes the folders that leaves empty; expired backups are thinned
    // (WorkingCopyBackups::pruneExpired). Files no backup could carry (not text, or a name no
    // project path may have) stay, and so do the preserved trees and symlinks.
    SetAsideFiles setAsideAllBut(const QSet<QString> &kept) const;
    // Before a revert writes its list: every file the list lacks leaves as setAsideAllBut moves
    // it, and with stamps so does the text of every file the list changes that the service
    // lacks (made or changed on this computer since it last received it).
    SetAsideFiles setAsideForRevert(const QList<WorkspaceFileItem> &list) const;

private:
    enum class Reach { Target, Parent };
    enum class WriteOutcome { Written, NotWritten };
    struct Place {
        QString clean;       // the sanitised project-relative path
        QString absolute;    // below the root
        bool isLink = false; // known to be a symlink (batches look)
    };
    struct Batch;
    enum class Verdict { Write, Skip, SetAsideAndWrite, LeaveUnreadable };

    // Where a path from outside lands, or why it may not: the path rules, then the check that
    // what exists of it (up to the target or its parent) resolves inside the root.
    WorkingCopyResult<Place> place(const QString &path, Reach reach) const;
    // The same for a file written by a batch, which checks each folder once.
    WorkingCopyResult<Place> placeInBatch(const QString &path, Batch &batch) const;
    WorkingCopyResult<Done> makeRoot() const;
    WorkingCopyResult<Done> makeParentFolders(const QString &cleanPath, Batch *batch = nullptr) const;
    WorkingCopyResult<Done> ensureDirectoryAt(const Place &place, bool replacingFileIfNeeded,
                                              Batch *batch = nullptr) const;
    // A single write is durable when it returns; a batch's once the batch is made durable.
    WorkingCopyResult<WriteOutcome> writeEntry(const Place &place, const QByteArray &content,
                                               Batch *batch = nullptr) const;
    // A write that failed: left unwritten when the place turned out to be a folder's, else the error.
    WorkingCopyResult<WriteOutcome> conflictOrFailure(const Place &place, const QString &error, Batch *batch) const;
    // Makes the batch's files durable, then moves each into place.
    WorkingCopyResult<Done> finishBatch(Batch &batch, QSet<QString> &kept, ListSource source) const;
    // What a write of the file's text meets on disk, by its stamp.
    Verdict judge(const Place &place, const WorkspaceFileItem &file, ListSource source) const;
    // Records what was just written at the place.
    void stampWritten(const Place &place, const QString &target, const QByteArray &content, ListSource source) const;
    // Sets the disk's text of a file aside before another is written there; false when it could
    // not be kept, so nothing may be written over it.
    bool setAsideBeforeWrite(const Place &place, SetAsideFiles &aside) const;
    // Whether a file of the project was made or changed on this computer since the service last
    // received it, as far as the stamps tell; without them, nothing is known to be.
    bool isMadeHere(const QString &path, const QString &absolutePath) const;
    void prune(const QSet<QString> &kept, SetAsideFiles &aside) const;
    enum class EmptiedFolders { Keep, Remove };
    // Moves the files into the backup folder of aside (a new one when it has none) at the same
    // relative paths; into replaced or moved.
    void moveAside(const QStringList &paths, EmptiedFolders emptied, SetAsideFiles &aside,
                   QStringList SetAsideFiles::*into = &SetAsideFiles::moved) const;
    void forgetStamp(const QString &cleanPath) const;

    QString m_root;
    std::shared_ptr<DiskStamps> m_stamps;
};

} // namespace qel
