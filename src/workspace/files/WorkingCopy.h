#pragma once

#include "common/Expected.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qel {

namespace SwappedOutFiles {
struct Waiting;
} // namespace SwappedOutFiles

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
    // What each file listed was when it was read; none for a file that could not be read.
    QHash<QString, DiskStat> stats;
    qint64 seenNs = 0;      // when the read began, before any of those stats
    QStringList unreadable; // listed, but their bytes could not be read: memory's text is the newer word

    // Only a complete read may stand for the whole project.
    bool isComplete() const { return unlistedFolders.isEmpty(); }
};

// A text of a list that was not written because the disk has something else at its place: the
// text is kept below the backup folder instead, and the path is no longer one of the project's
// files (what stands on disk is).
struct NotWritten {
    enum class Why {
        Link,       // a link stands there, or among its folders: nothing is written through one
        Folder,     // a folder stands where the file goes
        FileInPath, // a file stands where one of its folders goes
        OwnText,    // the user's text, which the disk or the service lacks, stays there
        Unreadable, // the file there cannot be read here, and is left as it is
        NoRoom,     // the disk had no room for it when the window closed
        // As NoRoom, and no snapshot at the service keeps it: the service no longer has the
        // project, the snapshot taken then failed, or the text lies past the snapshot's cap (the
        // service's copy holding it, or its backup not having reached the service).
        NoRoomProjectGone,
        NoRoomNoSnapshot,
        NoRoomPastCap,
        NoRoomPastCapUnsent,
    };
    QString path;
    Why why = Why::Link;

    friend bool operator==(const NotWritten &, const NotWritten &) = default;
};

// The project's files that were taken out of the working copy into one of its backups, and those
// a write left as they are.
struct SetAsideFiles {
    QString backupFolder = {}; // ".qel/backup/<time>"; empty when nothing was moved
    QStringList moved = {};    // relative to the working copy; each now lies below backupFolder too
    // Files whose text on disk went below backupFolder before another text was written in its place.
    QStringList replaced = {};
    QStringList stayed = {};           // could not be moved: still in place
    QList<NotWritten> notWritten = {}; // their text lies below backupFolder
    // Files that cannot be read here: never written over, moved or forgotten.
    QStringList leftAsIs = {};
    // Files still in place whose copy lies below backupFolder: what a snapshot cannot hold, kept
    // before a revert.
    QStringList copied = {};
    // What lacks the moved files: the service's copy, or the snapshot a revert wrote.
    enum class LackedBy { ServiceCopy, Snapshot };
    LackedBy lackedBy = LackedBy::ServiceCopy;
    // What the user deleted: each now lies below backupFolder, whole, to be brought back from there.
    QStringList deleted = {};
    // What those held that this program had not read there as it was: changed on disk since it was
    // last read or written, never read, a link or a folder in place of a file.
    QStringList deletedUnseen = {};
    // Files removed on disk after they were edited here: the edit was written in their place.
    QStringList writtenBack = {};

    bool isEmpty() const
    {
        return moved.isEmpty() && replaced.isEmpty() && stayed.isEmpty() && notWritten.isEmpty() && leftAsIs.isEmpty()
               && copied.isEmpty() && deleted.isEmpty() && writtenBack.isEmpty();
    }

    friend bool operator==(const SetAsideFiles &, const SetAsideFiles &) = default;
};

// "moved 2 file(s) the service's copy lacks to <folder>: a.ts, b.ts · kept the text on disk of
// c.ts in <folder>" for a status line; "" when nothing was moved, kept or left.
QString setAsideNote(const SetAsideFiles &aside);
// "left as it is: a.ts (cannot be read here)"; "" for none.
QString leftAsIsNote(const QStringList &paths);

struct WorkingCopyError {
    enum class Kind {
        Failed,            // the file system refused (permissions, disk full, ...)
        DirectoryConflict, // a file stands where a folder must be, or the reverse
        Refused,           // an unsafe path, a text not held, or no working copy at all
    };
    Kind kind = Kind::Failed;
    QString message = {}; // a sentence fit for a status line
    // What the write set aside or left before it failed: named in message too.
    SetAsideFiles setAside = {};
    // The files whose text the write could not put on disk (a full disk, say), with why: the disk
    // holds what it held before.
    QHash<QString, QString> failedFiles = {};

    bool isDirectoryConflict() const { return kind == Kind::DirectoryConflict; }
};

template <typename T>
using WorkingCopyResult = Expected<T, WorkingCopyError>;

// A file as a pass over the disk found it.
struct DiskFile {
    WorkspaceFileItem file; // held when it is text within the bounds of memory
    DiskStat stat;
};

// What changed on disk since this program last read or wrote each file, set against memory.
struct DiskChanges {
    QList<DiskFile> changed; // changed or new on disk (or not in memory's list) while memory held no edit of it
    // Gone from disk, or a link or a folder now, while memory held no edit of it.
    QStringList removed;
    QStringList conflicting;    // changed both on disk and in memory: the next write sets the disk's text aside
    QList<LeftOutFile> leftOut; // files whose name no project path may have
    QStringList unreadable;     // changed or new, but cannot be read (a pipe, say): left as memory has them
    qint64 seenNs = 0;          // when the pass began, before any stat of changed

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

// The whole text of one file and what its stat was when it was read.
struct WholeText {
    QString text;
    DiskStat stat;
    qint64 seenNs = 0; // when the stat was asked
};

// The folder that holds one project's files as plain files, and every operation on it. A value
// whose copies may run on other threads (QtConcurrent) while the main thread keeps its own; the
// only state they share is their stamps, which guard themselves. Every path from outside is
// sanitised and must resolve inside the folder; the folder itself is never deleted or replaced.
// Walks never follow symlinks and leave dependency and build folders (PreservedTrees) unread and
// unpruned.
//
// One rule holds for every write: a file is replaced only while the disk still holds what this
// program last read or wrote there (its stamp, the merge base of the disk and memory), looked at
// on that file immediately before the rename, which swaps the files so that what another program
// saved there after that look comes out and is kept aside too; what comes out as it was seen
// waits until no program that opened it before the swap can still write to it. A text changed only
// on disk stays there for memory to take in; a text changed on both sides is kept aside as the
// list's takes its place, so the path never stands empty. Nothing is written through a link, no
// file or folder is removed to make way for another, and a file that cannot be read is left as it
// is.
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
    // With the stamps of what memory last took from this working copy or had written there, so
    // that nothing changed there by anything else is overwritten unseen.
    WorkingCopy(const QString &rootPath, std::shared_ptr<DiskStamps> stamps);
    static QString unavailableText();

    bool isValid() const { return !m_root.isEmpty(); }
    const QString &rootPath() const { return m_root; }
    // Null for a copy without stamps.
    const std::shared_ptr<DiskStamps> &stamps() const { return m_stamps; }

    // Reads. None of them writes or fails: a missing or unreadable folder finds nothing. A read
    // moves no stamp: memory stamps what it takes of it (noteTaken).
    std::optional<QString> flutterProjectRoot() const; // absolute folder
    std::optional<QString> nodeProjectRoot() const;    // absolute folder
    bool hasSourceFilesOnDisk() const;
    PreservedTrees preservedTrees() const;
    ProjectRead readProject() const;
    // Memory took these files as a read that began at seenNs found them (stats by path): what a
    // write meets later is set against them. Files without a stat (not read) are passed over.
    void noteTaken(const QList<WorkspaceFileItem> &files, const QHash<QString, DiskStat> &stats, qint64 seenNs) const;
    // A stat pass over the working copy, or over the files of one of its folders (not below it):
    // what changed on disk since memory took or wrote each file, set against memory's list; a
    // file is read only when its stat moved or memory does not list it. A file that cannot be
    // read stays as memory has it, and nothing is gone from a folder that could not be listed or
    // a working copy without a file. Finds nothing without stamps.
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
    Expected<WholeText, LeftOutFile::Reason> readWhole(const QString &path, qsizetype maxLength) const;

    // The absolute location of an outside path, after the path rules and the check that what
    // exists of it resolves inside the folder. For reading files named by others (imports).
    WorkingCopyResult<QString> locate(const QString &path) const;
    // Where an absolute folder lies inside this one: its relative path, "" for the folder itself,
    // nothing when it lies outside.
    std::optional<QString> relativeFolder(const QString &absoluteFolder) const;

    // Writes. An entry that other entries lie below, or whose path ends in "/", becomes a
    // folder; entries with a refused path, and files that are not held, are passed over. Each
    // file follows the rule above, by where the list comes from (ListSource); one the disk holds
    // already is not written, and a text that cannot go where a link, a folder or a file stands
    // is kept in a backup folder (notWritten). With prune, source files the list no longer holds
    // leave for a new backup folder (as setAsideAllBut), except in protected and preserved trees
    // and, with stamps, files made or changed on this computer since the service last received
    // them, which stay where they are. Returns what was set aside, kept or left as it is.
    // A list memory held when the stamps stood at stampsUpTo passes over a file whose text memory
    // took from the disk after that: the disk holds memory's newer text there.
    WorkingCopyResult<SetAsideFiles> materialize(const QList<WorkspaceFileItem> &files, bool prune,
                                                 ListSource source = ListSource::Memory,
                                                 std::optional<quint64> stampsUpTo = std::nullopt) const;
    // Memory's files as a project's window closes, by the same rule; a text where a file stands
    // that cannot be read here, which nothing else holds then, is kept in a backup folder. The
    // error names every text that reached neither.
    WorkingCopyResult<SetAsideFiles> writeOnClose(const QList<WorkspaceFileItem> &files) const;
    // An edit of one file, by the same rule as a list of memory's. A reply's file made from
    // memory's files when the stamps stood at madeFrom never saw a text memory took from the disk
    // after that: the disk's text is kept aside as the reply's takes its place.
    WorkingCopyResult<SetAsideFiles> writeFile(const WorkspaceFileItem &file,
                                               std::optional<quint64> madeFrom = std::nullopt) const;
    // What becomes of the text a repair replaces: kept in a backup folder (a file the repair
    // rewrites whole, or whose lines it takes out), or only replaced (values it sets in place).
    enum class EarlierText { Replaced, Kept };
    // A repair's new text for a file it read there (read: its bytes then; none: nothing stood
    // there). It goes in only while the disk still holds what the repair read, looked at again
    // just before the rename, never through a link and never into a missing folder; a text to be
    // kept goes into a new backup folder first (replaced). The same text writes nothing. When the
    // disk changed since the read, nothing is written: the disk's text stays.
    WorkingCopyResult<SetAsideFiles> replaceRead(const QString &path, const std::optional<QByteArray> &read,
                                                 const QByteArray &text, EarlierText earlier) const;
    // Moves what stands at the paths (files or folders, links themselves) into one new backup
    // folder, at the same relative paths: what a repair takes out of the project. A path where
    // nothing stands is passed over.
    WorkingCopyResult<SetAsideFiles> setAside(const QStringList &paths) const;
    // Removes a file or a folder with everything in it; a symlink is removed, not followed.
    WorkingCopyResult<Done> deletePath(const QString &path) const;
    // The user's Delete: whatever stands at the path now (a file, a folder with everything in it,
    // a link itself) moves whole into a new backup folder, from which it can be brought back, and
    // what of it this program had not read as it is (deletedUnseen) is named. Nothing is moved
    // through a link; nothing standing there is no error.
    WorkingCopyResult<SetAsideFiles> deleteIntoBackup(const QString &path) const;
    // Makes sure a folder exists there. Whatever else stands there stays, unless movingFileAside:
    // then a file (or a link) moves into a new backup folder, named, so that the folder can stand
    // there.
    WorkingCopyResult<SetAsideFiles> ensureDirectory(const QString &path, bool movingFileAside = false) const;
    // Moves every file of the project that kept does not name into a new backup folder, at the
    // same relative path, and removes the folders that leaves empty. Files no backup could carry
    // (not text, or a name no project path may have) stay, and so do the preserved trees and
    // symlinks; a file that cannot be read is left as it is, and named.
    SetAsideFiles setAsideAllBut(const QSet<QString> &kept) const;
    // Before a revert writes its list: every file the list lacks leaves as setAsideAllBut moves
    // it. (What the list changes is set aside by the write itself, when the service lacks it.)
    SetAsideFiles setAsideForRevert(const QList<WorkspaceFileItem> &list) const;
    // A revert's list becomes the working copy: setAsideForRevert, then the list written as
    // restoring it (ListSource::Restore), with one backup folder for everything set aside.
    WorkingCopyResult<SetAsideFiles> restore(const QList<WorkspaceFileItem> &list) const;
    // Copies of the files in a new backup folder, at their paths there (copied), before a step
    // that may replace or remove them: memory's text of a file it holds, the disk's of one it
    // does not when that is text. A file no backup carries (not text, unreadable) is not copied,
    // as nothing replaces it. Nothing is made when there is nothing to copy; when a copy cannot
    // be written, the folder goes again and the error says why.
    WorkingCopyResult<SetAsideFiles> keepCopies(const QList<WorkspaceFileItem> &files) const;
    // The files of a backup folder (relative to it) go back to their places where nothing stands
    // now; nothing that stands there is replaced, and only plain files reached without a link
    // (".qel" and its folders included) are read. Returns the paths that hold the backup's bytes
    // now.
    QStringList bringBack(const QString &backupFolder, const QStringList &paths) const;
    // Keeps texts that no file can hold here below a new backup folder, each named as not written
    // for why; nothing else is touched. Fails, with what it kept before, when one cannot be kept.
    WorkingCopyResult<SetAsideFiles> keepTextsAside(const QList<WorkspaceFileItem> &texts, NotWritten::Why why) const;
    // Thins the expired backup folders (WorkingCopyBackups::pruneExpired). Only while no
    // operation on the working copy runs: a text it is about to replace may be a backup's only
    // other copy.
    void thinBackups() const;
    // What came out of swaps and waits in ".qel/swapped-out" in case a program still writes to it
    // is settled, all of it: gone where nothing can write to it any more, kept in a backup folder
    // and named (replaced) where something wrote to it or it waited beyond its bounds. A write
    // settles only a few; this runs once the disk is quiet, at the next open and at a close.
    SetAsideFiles settleSwappedOut() const;
    // One turn of settling: what it kept, to be named, and whether another turn may let more go.
    struct SettleTurn {
        SetAsideFiles kept;
        bool goOn = false; // more wait behind, and this turn let some go
    };
    // The same for the files of at most folders of the folders waiting longest, so that one turn
    // of the disk queue stays short whatever a large write left waiting.
    SettleTurn settleSomeSwappedOut(qsizetype folders) const;

private:
    enum class Reach { Target, Parent };
    struct Place {
        QString clean;            // the sanitised project-relative path
        QString absolute;         // below the root
        bool isLink = false;      // a symlink stands at the place itself
        bool throughLink = false; // a folder of the path is a symlink
        bool fileInPath = false;  // a file stands where one of its folders goes
    };
    struct Batch;
    struct Plan;
    struct Pending;
    struct ListOrigin {
        ListSource source = ListSource::Memory;
        std::optional<quint64> stampsUpTo = {}; // the last stamp taken when memory's list was taken
        std::optional<quint64> madeFrom = {};   // a reply's: the last stamp taken when its files were taken
    };

    // Where a path from outside lands, or why it may not: the path rules, then the check that
    // what exists of it (up to the target or its parent) resolves inside the root.
    WorkingCopyResult<Place> place(const QString &path, Reach reach) const;
    // The same for a file written by a batch, which checks each folder once; a place reached
    // through a link is answered (it is never written), not refused.
    WorkingCopyResult<Place> placeInBatch(const QString &path, Batch &batch) const;
    WorkingCopyResult<Done> makeRoot() const;
    // materialize, adding to what an earlier step of the same operation set aside.
    WorkingCopyResult<SetAsideFiles> materializeInto(const QList<WorkspaceFileItem> &files, bool prune,
                                                     const ListOrigin &origin, SetAsideFiles aside) const;
    // Makes the folders of a file that are missing; nothing else is touched. Fails as a
    // conflict when a file or a link stands where one of them goes.
    WorkingCopyResult<Done> makeParentFolders(const QString &cleanPath, Batch *batch = nullptr) const;
    // What writing the file's text at the place meets on disk, by its stamp and where the list
    // comes from.
    Plan judge(const Place &place, const WorkspaceFileItem &file, const ListOrigin &origin) const;
    // Carries a plan out up to the text written beside its place (the disk's set aside first, or
    // the text kept aside instead, as it says); nothing when nothing is to be moved into place.
    WorkingCopyResult<std::optional<Pending>> prepare(const Place &place, const WorkspaceFileItem &file,
                                                      const Plan &plan, SetAsideFiles &aside, Batch *batch) const;
    // Moves a written file into its place when the disk still holds what the plan saw there,
    // then stamps it by what it was before it moved; false when the disk changed meanwhile (the
    // written file is removed). A text another program saved there after the last look is kept
    // aside (replaced).
    WorkingCopyResult<bool> replace(const Pending &pending, ListSource source, SetAsideFiles &aside) const;
    // Swaps the written file into the place the last look found unchanged, and keeps what came
    // out when it is not what the plan saw; what the plan saw waits (SwappedOutFiles). False when
    // the plan is to be judged again.
    WorkingCopyResult<bool> swapIn(const Pending &pending, bool racy, SetAsideFiles &aside) const;
    // settleSwappedOut for the files waiting longest that came out of swaps before heldBefore: a
    // few at most, whatever a write before left waiting.
    void settleSwappedOut(SetAsideFiles &aside, qint64 heldBefore) const;
    // Where no lease tells whether a file is open for writing: it waits on (a write never walks
    // /proc), or one pass over /proc tells for all such files together.
    enum class Untold { Wait, AskProc };
    // Each file waiting goes once no program has it open for writing, unless something wrote to
    // it, which is kept in the backup folder of aside (replaced); so is one kept open beyond the
    // bounds of waiting. One whose path that folder holds already waits on.
    void settle(const QList<SwappedOutFiles::Waiting> &files, SetAsideFiles &aside, Untold untold) const;
    void letGoOfSwappedOut(const SwappedOutFiles::Waiting &file, SetAsideFiles &aside) const;
    void keepSwappedOut(const SwappedOutFiles::Waiting &file, SetAsideFiles &aside) const;
    // One file on its own, judged again for as long as the disk keeps changing under it (a few
    // times at most).
    WorkingCopyResult<Done> writeOne(const Place &place, const WorkspaceFileItem &file, const ListOrigin &origin,
                                     SetAsideFiles &aside) const;
    // Makes the batch's files durable, then moves each into place; those whose disk changed since
    // they were judged are written again on their own.
    WorkingCopyResult<Done> finishBatch(Batch &batch, const ListOrigin &origin, SetAsideFiles &aside) const;
    // swapIn on a file system that cannot swap two names: a file to be kept gets a second name in
    // the backup folder before the written file is renamed over it.
    WorkingCopyResult<bool> moveInWithoutSwap(const Pending &pending, SetAsideFiles &aside) const;
    // Moves whatever stands at from (a file, a folder, a link) below the backup folder of aside,
    // at cleanPath; false when it cannot be moved there.
    bool moveIntoBackup(const QString &from, const QString &cleanPath, SetAsideFiles &aside) const;
    // Gives the file at from a second name below the backup folder of aside, at cleanPath, so that
    // what is written to it meanwhile is kept too; false when it cannot have one there.
    bool linkIntoBackup(const QString &from, const QString &cleanPath, SetAsideFiles &aside) const;
    // Writes a text of the list that cannot be written at its place below the backup folder; the
    // error says why it could not (a full disk, say).
    Expected<Done, QString> keepAside(const QString &cleanPath, const QByteArray &content, SetAsideFiles &aside) const;
    // What a delete moved below the backup folder of aside from cleanPath that this program had
    // not read there as it is (see SetAsideFiles::deletedUnseen). Dependency and build trees are
    // not named.
    QStringList notAsLastSeen(const SetAsideFiles &aside, const QString &cleanPath) const;
    // Whether the file at absolutePath (a project file moved there, maybe) is what this program
    // last read or wrote at cleanPath; without a stamp, it is not.
    bool isAsLastSeen(const QString &cleanPath, const QString &absolutePath) const;
    // Whether a file of the project was made or changed on this computer since the service last
    // received it, as far as the stamps tell; without them, nothing is known to be.
    bool isMadeHere(const QString &path, const QString &absolutePath) const;
    void prune(const QSet<QString> &kept, SetAsideFiles &aside) const;
    enum class EmptiedFolders { Keep, Remove };
    // Moves the files into the backup folder of aside (a new one when it has none) at the same
    // relative paths; into replaced or moved.
    void moveAside(const QStringList &paths, EmptiedFolders emptied, SetAsideFiles &aside,
                   QStringList SetAsideFiles::*into = &SetAsideFiles::moved) const;
    // The backup folder of aside, made when it has none; the error says why none can be made.
    Expected<Done, QString> ensureBackupFolder(SetAsideFiles &aside) const;
    std::optional<DiskStamp> stampOf(const QString &cleanPath) const;
    // For each file of a list: whether its text is what this program last wrote or read at its
    // path (its stamp holds it).
    std::vector<bool> stampedAsTheyAre(const QList<WorkspaceFileItem> &files) const;
    void forgetStamp(const QString &cleanPath) const;
    // The text a write leaves off a file it cannot read, where the disk is not known to hold it.
    void noteOwed(const QString &cleanPath, const QByteArray &text) const;

    QString m_root;
    std::shared_ptr<DiskStamps> m_stamps;
};

} // namespace qel
