/*
 * Reads, writes and moves files, handing failures back as a sentence that names the path. New
 * content goes to a temporary first and takes the target's name in one rename, so a reader meets
 * the old file or the new one and no half of either. writeBeside() does the first half alone; one
 * of the IntoPlace functions finishes it, with syncFileSystem() between the two where durability
 * is wanted for several files at once. The functions taking a Descriptor work relative to an open
 * folder, usually from openFolderBelow(), so renaming that folder does not redirect them. Test
 * hooks under one mutex can fail writes or run code before reads.
 */
#include "common/FileIO.h"

#include "common/FileIOTesting.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::FileIO {

namespace {

// Guards both hooks, the write fault and the read probe; their accessors return bare references,
// so hold it around each use.
QMutex faultMutex;
std::function<int(const QString &)> &writeFault()
{
    static std::function<int(const QString &)> fault;
    return fault;
}

// The error a test's fault gives a write of that path; 0 for none.
int injectedFault(const QString &path)
{
    // The fault runs with the mutex held, so it must not set a hook or start a read or write here:
    // the mutex is not recursive and the thread would block on itself.
    const QMutexLocker lock(&faultMutex);
    return writeFault() ? writeFault()(path) : 0;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Atomic rather than under the mutex, as it is a lone flag that swapIntoPlace() reads once per
// call.
std::atomic<bool> swapRefused{false};

std::function<void(const QString &)> &readProbe()
{
    static std::function<void(const QString &)> probe;
    return probe;
}

// Runs a copy of the probe after the lock is released, so the probe may itself read files or set
// hooks. Replacing the hook meanwhile does not pull the function from under a running call.
void runReadProbe(const QString &path)
{
    std::function<void(const QString &)> probe;
    {
        const QMutexLocker lock(&faultMutex);
        probe = readProbe();
    }
    if (probe)
        probe(path);
}

} // namespace

// Errors travel as text here, so a full disk is recognised by its wording: the message must
// contain what strerror() gives for ENOSPC or EDQUOT, in the same locale. An exhausted quota
// counts as a full disk too. Rewording the messages without systemError() would break this.
bool saysDiskFull(const QString &error)
{
    return error.contains(systemError(ENOSPC)) || error.contains(systemError(EDQUOT));
}

namespace Testing {

// The function returns an errno value, or 0 to let the write go on. With ENOSPC the write fails
// before it touches the disk, and saysDiskFull() recognises its message. An empty function removes
// the fault.
void setWriteFault(std::function<int(const QString &path)> fault)
{
    const QMutexLocker lock(&faultMutex);
    writeFault() = std::move(fault);
}

void setBeforeRead(std::function<void(const QString &path)> probe)
{
    const QMutexLocker lock(&faultMutex);
    readProbe() = std::move(probe);
}

// Makes swapIntoPlace() behave as on a file system without exchange: it answers Swap::Unsupported
// and leaves both files alone.
void refuseSwaps(bool refuse)
{
    swapRefused.store(refuse);
}

} // namespace Testing

// QSaveFile collects the data in a temporary and renames it at commit(), so a failure before that
// leaves the old file as it was.
Expected<Done, QString> writeAtomically(const QString &path, const QByteArray &data,
                                        std::optional<QFileDevice::Permissions> permissions)
{
    if (const int fault = injectedFault(path))
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(fault)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return Unexpected(u"Cannot set permissions of %1: %2"_s.arg(path, file.errorString()));
    }
    // Flushed first: a commit that meets a full disk can take the old file's place with an
    // empty one and still report success.
    if (file.write(data) != data.size() || !file.flush()) {
        // Taken before cancelWriting(), which can put an error of its own in place of the real
        // reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, reason));
    }
    if (!file.commit())
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
    return Done{};
}

namespace {

// A fresh file beside the target, named after it; hidden, so a walk that meets it after a crash
// reads it as what it is.
int createBeside(const QByteArray &target, mode_t mode, QByteArray &name)
{
    // For "/a/b.txt" the slash is at 2, giving "/a/" + "." + "b.txt" + ".qel-" and a random number
    // in base 36. Without a slash lastIndexOf() gives -1, so the folder part is empty and the
    // whole target is the name. Staying in the target's folder keeps the later rename within one
    // file system.
    const qsizetype slash = target.lastIndexOf('/');
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".qel-"
               + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // O_EXCL refuses a name that is taken, even by a dangling link. Only that clash is worth
        // another random name; other errors would just repeat.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// write() may take only part of the data, so the loop goes on from where it stopped; a signal that
// came before any byte was written just repeats the call. Empty data succeeds without a write.
bool writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

// Refuses a file over the limit rather than cutting it. The reported size serves for an early
// refusal and as the first guess; the bytes that arrive decide. With a limit of 100 and a file of
// 10, the first round asks for 11 and gets 10, the second asks for 91 and gets 0, which ends the
// loop. A file that grows past the limit reaches 101 bytes and is refused.
Expected<QByteArray, QString> readOpened(QFile &file, const QString &path, qint64 maxBytes)
{
    if (file.size() > maxBytes)
        return Unexpected(u"%1 is larger than %2 bytes"_s.arg(path).arg(maxBytes));
    // Read up to one byte past the limit: the size of a growing or special file can lie. The
    // buffer grows with what arrives, so a small file under a large limit costs its own size.
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray data;
    qint64 room = std::min(file.size(), maxBytes) + 1;
    while (data.size() <= maxBytes) {
        // At least 1 inside the loop, since data holds no more than maxBytes there, and never
        // enough to pass maxBytes + 1.
        room = std::min(room, maxBytes + 1 - data.size());
        const qsizetype filled = data.size();
        data.resize(filled + qsizetype(room));
        const qint64 read = file.read(data.data() + filled, room);
        // Drops the part of the buffer that was not filled; a failed read returns -1 and must
        // count as 0 here.
        data.resize(filled + qsizetype(std::max<qint64>(read, 0)));
        if (read <= 0)
            break;
        room = kPiece;
    }
    if (data.size() > maxBytes)
        return Unexpected(u"%1 is larger than %2 bytes"_s.arg(path).arg(maxBytes));
    // The loop ends alike at the end of the file and at an error; only this tells them apart.
    if (file.error() != QFileDevice::NoError)
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    return data;
}

// Renames from to to where nothing stands there, errno set when it did not; from stays then.
bool renameIfAbsent(int fromFolder, const char *from, int toFolder, const char *to)
{
    // The check and the rename are one step in the kernel, so a file that appears at the last
    // moment is not overwritten, as it could be after a separate existence test.
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag: a hard link is made only where nothing stands either.
    if ((errno != EINVAL && errno != ENOSYS) || ::linkat(fromFolder, from, toFolder, to, 0) != 0)
        return false;
    ::unlinkat(fromFolder, from, 0);
    // The target already stands complete by now, so this is a success whatever became of the old
    // name.
    return true;
}

} // namespace

// Writes the content beside the target and leaves the target untouched. The result carries the
// temporary's path and its stat, which tells the written file apart later. On failure the
// temporary is removed; on success the caller owns it and has to move it or delete it.
Expected<Beside, QString> writeBeside(const QString &path, const QByteArray &data, bool durable)
{
    if (const int fault = injectedFault(path))
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(fault)));
    const QByteArray target = QFile::encodeName(path);
    struct stat existing {
    };
    // lstat() looks at the entry itself: a link at the path is not a regular file, so the mode of
    // what it points to is not taken over.
    const bool replacesFile = ::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // umask applies to the mode of a new file, as for any file this program creates.
    const mode_t mode = replacesFile ? (existing.st_mode & 07777) : 0666;
    QByteArray temporary;
    const int fd = createBeside(target, mode, temporary);
    if (fd < 0)
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(errno)));
    Beside beside{QFile::decodeName(temporary)};
    // open() lets the umask narrow the mode: replacing a 0664 file under umask 022 creates 0644,
    // and fchmod() brings back 0664. A new file keeps the narrowed mode. The stat comes last, so
    // it describes the final size and mode.
    bool ok = writeAll(fd, data) && (!replacesFile || ::fchmod(fd, mode) == 0) && (!durable || ::fsync(fd) == 0)
              && ::fstat(fd, &beside.written) == 0;
    // Saved at once, as close() and unlink() below can overwrite errno.
    int error = errno;
    // close() can be the first to report a failed write, on network file systems for example. An
    // earlier error takes precedence.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(error)));
    }
    return beside;
}

// Replaces whatever file stands at the path in one step. The temporary is gone afterwards either
// way, so the caller has nothing to clean up.
Expected<Done, QString> moveIntoPlace(const QString &temporary, const QString &path)
{
    const QByteArray from = QFile::encodeName(temporary);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(error)));
    }
    return Done{};
}

// False means something already stands at the path, which is an answer and not an error. The
// temporary is removed in that case as well.
Expected<bool, QString> moveIntoPlaceIfAbsent(const QString &temporary, const QString &path)
{
    const QByteArray from = QFile::encodeName(temporary);
    if (renameIfAbsent(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(path).constData()))
        return true;
    const int error = errno;
    ::unlink(from.constData());
    if (error == EEXIST)
        return false;
    return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(error)));
}

// Exchanges the two names in one step; after Swap::Swapped the temporary's name holds the former
// file. Unlike the moves above, this never deletes the temporary, so the caller can try another
// way after Unsupported or PathGone and must remove what is left.
Expected<Swap, QString> swapIntoPlace(const QString &temporary, const QString &path)
{
    const QByteArray from = QFile::encodeName(temporary);
    int swapped = -1;
    if (swapRefused.load())
        errno = EINVAL;
    else
        swapped =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(path).constData(), RENAME_EXCHANGE);
    if (swapped == 0)
        return Swap::Swapped;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return Swap::Unsupported;
    struct stat written {
    };
    // ENOENT does not say which of the two names is missing. If the temporary still stands, it was
    // the path.
    if (error == ENOENT && ::lstat(from.constData(), &written) == 0)
        return Swap::PathGone;
    return Unexpected(u"Cannot write %1: %2"_s.arg(path, systemError(error)));
}

// Flushes the whole file system that holds the path, so one call can cover many files written with
// durable off. The path itself must exist and be readable.
Expected<Done, QString> syncFileSystem(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Unexpected(u"Cannot make %1 durable: %2"_s.arg(path, systemError(errno)));
    const bool synced = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        return Unexpected(u"Cannot make %1 durable: %2"_s.arg(path, systemError(error)));
    return Done{};
}

// Follows links and accepts special files, unlike readRegularFile(); the limit bounds what such a
// file can deliver.
Expected<QByteArray, QString> readWhole(const QString &path, qint64 maxBytes)
{
    runReadProbe(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    return readOpened(file, path, maxBytes);
}

Expected<QByteArray, QString> readRegularFile(const QString &path, qint64 maxBytes)
{
    runReadProbe(path);
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the type check then
    // turns it away. O_NOFOLLOW refuses a link as the last part of the path, while links in the
    // folders before it are followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, systemError(errno)));
    struct stat info {
    };
    // Asked of the open descriptor and not of the path, so what is checked is the very file that
    // is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Unexpected(u"Cannot read %1: not a regular file"_s.arg(path));
    }
    QFile file;
    // From here the QFile closes the descriptor; only when this open fails is it still ours to
    // close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    }
    return readOpened(file, path, maxBytes);
}

// With 1000 bytes and a bound of 300 it reads from offset 700 and sets cut. The cut goes by bytes,
// so the tail can begin within a line or a UTF-8 character.
Expected<FileTail, QString> readTail(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    FileTail tail;
    const qint64 size = file.size();
    if (size > maxBytes) {
        if (!file.seek(size - maxBytes))
            return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
        tail.cut = true;
    }
    // The size of a growing file can lie: never more than the bound.
    tail.bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return Unexpected(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    return tail;
}

// The source is left with -1, so one object at a time closes the descriptor.
Descriptor::Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// Used for the segments below the starting folder: none of them may be a link, not even one to a
// folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why a segment could not be opened as a folder without following a link.
QString notAFolder(const QString &path, int error)
{
    if (error == ELOOP || error == ENOTDIR)
        return u"%1 is not a plain folder (a link or a file stands there)"_s.arg(path);
    return u"Cannot open %1: %2"_s.arg(path, systemError(error));
}

} // namespace

// Walks down one segment at a time, each opened relative to the one before, so a folder renamed
// during the walk does not lead it elsewhere. The starting folder itself may be reached through
// links. Empty segments are skipped: "a//b" is "a" then "b", and an empty path yields the starting
// folder.
Expected<Descriptor, QString> openFolderBelow(const QString &folder, const QString &relativePath, bool make)
{
    Descriptor at(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.isOpen())
        return Unexpected(u"Cannot open %1: %2"_s.arg(folder, systemError(errno)));
    const QStringList segments = relativePath.split(u'/', Qt::SkipEmptyParts);
    QString reached = folder;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray name = QFile::encodeName(segments.at(i));
        reached += u'/' + segments.at(i);
        Descriptor next(::openat(at.get(), name.constData(), kFolderFlags));
        // EEXIST means someone else made the entry since the first attempt, which is as good. The
        // second open uses the same flags, so a link or file put there is still refused.
        if (!next.isOpen() && errno == ENOENT && make
            && (::mkdirat(at.get(), name.constData(), 0777) == 0 || errno == EEXIST))
            next = Descriptor(::openat(at.get(), name.constData(), kFolderFlags));
        if (!next.isOpen())
            return Unexpected(notAFolder(reached, errno));
        // The assignment closes the parent, so a deep path does not pile up open descriptors.
        at = std::move(next);
    }
    return at;
}

// Give name as a single segment: O_NOFOLLOW covers just the last part, so links in folders before
// it would be followed. shownPath is only for messages and the read probe and is never opened.
Expected<QByteArray, QString> readRegularFileIn(const Descriptor &folder, const QString &name, qint64 maxBytes,
                                                const QString &shownPath)
{
    runReadProbe(shownPath);
    const int fd =
        ::openat(folder.get(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Unexpected(u"Cannot read %1: %2"_s.arg(shownPath, systemError(errno)));
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Unexpected(u"Cannot read %1: not a regular file"_s.arg(shownPath));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Unexpected(u"Cannot read %1: %2"_s.arg(shownPath, file.errorString()));
    }
    return readOpened(file, shownPath, maxBytes);
}

Expected<QByteArray, QString> readRegularFileBelow(const QString &folder, const QString &relativePath, qint64 maxBytes)
{
    // "a/b/c.txt" splits into the folder "a/b" and the name "c.txt". Without a slash the index is
    // -1: the folder part is empty and mid(0) is the whole name.
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const auto parent = openFolderBelow(folder, slash < 0 ? QString() : relativePath.left(slash));
    if (!parent)
        return Unexpected(u"Cannot read %1/%2: %3"_s.arg(folder, relativePath, parent.error()));
    return readRegularFileIn(*parent, relativePath.mid(slash + 1), maxBytes, folder + u'/' + relativePath);
}

// Unlike writeBeside(), it does not take over the mode of a file it replaces: without a mode the
// result gets 0666 less the umask. An error does not always mean the old file stands, since the
// last step runs after the rename.
Expected<Done, QString> writeAtomicallyIn(const Descriptor &folder, const QString &name, const QByteArray &data,
                                          const QString &shownPath, std::optional<mode_t> mode)
{
    if (const int fault = injectedFault(shownPath))
        return Unexpected(u"Cannot write %1: %2"_s.arg(shownPath, systemError(fault)));
    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = '.' + target + ".qel-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Unexpected(u"Cannot write %1: %2"_s.arg(shownPath, systemError(errno)));
    // The data must be on disk before the rename; otherwise a crash could leave the new name on an
    // empty or partial file. fchmod() sets the mode exactly, past the umask.
    bool ok = writeAll(fd, data) && (!mode || ::fchmod(fd, *mode) == 0) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(folder.get(), temporary.constData(), folder.get(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return Unexpected(u"Cannot write %1: %2"_s.arg(shownPath, systemError(error)));
    }
    // The new name lasts only once the folder that holds it is durable.
    if (::fsync(folder.get()) != 0)
        return Unexpected(u"Cannot make %1 durable: %2"_s.arg(shownPath, systemError(errno)));
    return Done{};
}

// Move takes the old name away; otherwise a hard link is made and both names share one file, so
// writing through either changes both. Neither replaces an entry that stands at the target: that
// fails with EEXIST. Source and folder must be on the same file system.
Expected<Done, QString> carryIn(const QString &from, const Descriptor &folder, const QString &name,
                                const QString &shownPath, Carry carry)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(name);
    const bool carried = carry == Carry::Move
                             ? renameIfAbsent(AT_FDCWD, source.constData(), folder.get(), target.constData())
                             : ::linkat(AT_FDCWD, source.constData(), folder.get(), target.constData(), 0) == 0;
    if (!carried)
        return Unexpected(u"Cannot write %1: %2"_s.arg(shownPath, systemError(errno)));
    return Done{};
}

// A name that is already absent counts as removed, so a repeated call succeeds. A link is removed
// itself, not its target, and without AT_REMOVEDIR a folder is refused.
Expected<Done, QString> removeIn(const Descriptor &folder, const QString &name, const QString &shownPath)
{
    if (::unlinkat(folder.get(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        return Unexpected(u"Cannot remove %1: %2"_s.arg(shownPath, systemError(errno)));
    return Done{};
}

} // namespace qel::FileIO
