/*
 * Mounts a tmpfs on a folder, uses up its room with one filler file and detaches it at the end.
 * The constructor does not throw for a refused mount: it leaves the reason in m_why and m_mounted
 * false, which the destructor reads. fill() does not look at m_mounted, so a caller checks
 * mounted() first, or the filler grows on the file system that holds the folder.
 */
#include "support/SmallFileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qel::test {

SmallFileSystem::SmallFileSystem(const QString &folder, const QString &size)
    : m_folder(folder), m_filler(folder + QStringLiteral("/.filler"))
{
    if (!QDir().mkpath(folder)) {
        m_why = QStringLiteral("the folder to mount on cannot be made");
        return;
    }
    const QByteArray options = "size=" + size.toUtf8();
    if (::mount("qel-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0) {
        m_why = QStringLiteral("a small file system cannot be mounted here: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached: a file the program still holds open does not keep it mounted.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallFileSystem::fill(qint64 leaving)
{
    const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'f');
    off_t size = 0;
    // A write near the end may take part of a chunk, so size sums what was taken.
    for (ssize_t written = 0; (written = ::write(fd, chunk.constData(), std::size_t(chunk.size()))) > 0;)
        size += written;
    bool full = errno == ENOSPC;
    // Cutting the end makes room: 1048576 bytes written with 4096 to leave become 1044480. Asking
    // for more than was written empties the filler.
    if (full && leaving > 0)
        full = ::ftruncate(fd, std::max<off_t>(0, size - off_t(leaving))) == 0;
    ::close(fd);
    return full;
}

bool SmallFileSystem::free()
{
    return QFile::remove(m_filler);
}

} // namespace qel::test
