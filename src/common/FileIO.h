#pragma once

#include "common/Expected.h"

#include <QByteArray>
#include <QFileDevice>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <sys/stat.h>

namespace qel::FileIO {

// Whether the sentence of a failed write says that the disk (or the user's share of it) is full.
bool saysDiskFull(const QString &error);

// Writes the whole file or nothing (QSaveFile); the error is a sentence naming the path.
// Permissions are applied before the file becomes visible under its name.
Expected<Done, QString> writeAtomically(const QString &path, const QByteArray &data,
                                        std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// A file written beside its target: its name, and what its own descriptor told of it once the
// bytes were in, before anything else could reach it under the target's name.
struct Beside {
    QString path;
    struct stat written {
    };
};

// For a batch of files, in two steps: writeBeside writes the whole file to a new hidden file
// beside its target; once the batch has made those durable (syncFileSystem), moveIntoPlace
// renames each over its target, so a target is its old file or its new one, never a part, even
// after a crash. The mode of a file it replaces is kept; a symlink at the target is replaced, not
// followed. A failed move removes the written file. A single file is made durable by itself
// (durable) instead.
Expected<Beside, QString> writeBeside(const QString &path, const QByteArray &data, bool durable = false);
Expected<Done, QString> moveIntoPlace(const QString &temporary, const QString &path);
// The same where nothing may stand at path: false, the written file removed, when something does
// by the time of the move (nothing is replaced).
Expected<bool, QString> moveIntoPlaceIfAbsent(const QString &temporary, const QString &path);

// How swapIntoPlace ended.
enum class Swap {
    Swapped,     // path is the written file; temporary names what stood there until then
    Unsupported, // the file system cannot swap two names: nothing moved
    PathGone,    // nothing stands at path: nothing moved
};
// Swaps a written file with what stands at path in one step (renameat2 with RENAME_EXCHANGE), so
// that what another program put there meanwhile comes out beside it instead of being lost: the
// caller compares it with what it expected and keeps or removes it. Removes nothing, also when it
// fails: both names stay for the caller.
Expected<Swap, QString> swapIntoPlace(const QString &temporary, const QString &path);

// What the kernel tells of the programs that have a regular file open for writing.
enum class Writers {
    None,    // no program has it open for writing, nor maps it shared and writable
    Some,    // one does: what it writes there may still come
    Unknown, // no lease can be taken here: another user's file, a file system without leases
};
// One look at the file itself, whatever else the computer runs: a read lease taken and given back
// at once, which the kernel refuses while any descriptor or shared writable mapping of the file
// may write it, through whatever name or mount it was opened by. The signal a break of the lease
// sends meanwhile (SIGIO) is caught, so it cannot end this process. A link is not followed.
Writers writersOf(const QString &path);
// Of the regular files at paths, those some program has open for writing, by the open files /proc
// shows of every process this one may look at: one pass for them all, each file known by its
// inode whatever name or mount a descriptor shows (shared writable mappings are not seen). A
// process it may not look at (another user's) tells nothing; a pass that reaches its time bound
// counts every file as open.
// However many processes the computer runs, a pass takes no longer than its bound.
inline constexpr std::chrono::milliseconds kProcPassBound{1000};
QSet<QString> openForWriting(const QStringList &paths, std::chrono::milliseconds bound = kProcPassBound);
// writersOf, and the pass over /proc for that file where the lease cannot tell.
bool isOpenForWriting(const QString &path);

// An open descriptor of a file or folder, closed with the object.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept;
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor();

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// The folder at relativePath below folder ("" for folder itself), each of its segments opened
// without following a link, so that nothing checked by path can be swapped for a link before it
// is used. folder itself is opened as its path leads, and must stand. With make, every missing
// segment is made. The error says why: a link, no folder, or missing.
Expected<Descriptor, QString> openFolderBelow(const QString &folder, const QString &relativePath, bool make = false);
// How a file already on disk comes to stand at a name in an open folder.
enum class Carry { Move, HardLink };
// Moves or hard-links the file at from to name in an open folder, where nothing may stand (a link
// there is neither replaced nor followed). On failure from stays where it is; the error names
// shownPath.
Expected<Done, QString> carryIn(const QString &from, const Descriptor &folder, const QString &name,
                                const QString &shownPath, Carry carry);
// The regular file name in an open folder, never a link followed nor a pipe or device opened;
// refused when larger than maxBytes. shownPath names it in the error.
Expected<QByteArray, QString> readRegularFileIn(const Descriptor &folder, const QString &name, qint64 maxBytes,
                                                const QString &shownPath);
// The same for the file at relativePath below folder, reached without a link at any step.
Expected<QByteArray, QString> readRegularFileBelow(const QString &folder, const QString &relativePath, qint64 maxBytes);
// Written whole to a new file in an open folder and made durable, then renamed over name (a link
// there is replaced, not followed), the folder made durable too: name is its old file or its new
// one, never a part. shownPath names it in the error, and is what a test's write fault is asked.
// With mode, the file has that mode before it takes the name.
Expected<Done, QString> writeAtomicallyIn(const Descriptor &folder, const QString &name, const QByteArray &data,
                                          const QString &shownPath, std::optional<mode_t> mode = std::nullopt);
// Removes name from an open folder (a link there itself); nothing standing there is no error.
Expected<Done, QString> removeIn(const Descriptor &folder, const QString &name, const QString &shownPath);

// Makes every write so far to the file system holding path durable (syncfs).
Expected<Done, QString> syncFileSystem(const QString &path);

// The end of a file: at most its last maxBytes bytes; cut says whether anything came before them.
struct FileTail {
    QByteArray bytes;
    bool cut = false;
};

// Reads the last maxBytes bytes of a file of any size (a log that keeps growing, say).
Expected<FileTail, QString> readTail(const QString &path, qint64 maxBytes);

// Reads the whole file, refusing one larger than maxBytes rather than cutting it.
Expected<QByteArray, QString> readWhole(const QString &path, qint64 maxBytes);
// The same for a regular file only: a symlink is not followed and a pipe or device not opened.
Expected<QByteArray, QString> readRegularFile(const QString &path, qint64 maxBytes);

} // namespace qel::FileIO
