// Who may still write a file: the look the working copy takes before it lets go of a file that
// came out of a swap.
#include "common/FileIO.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::FileIO {

namespace {

// A lease's break is signalled to its holder (SIGIO), whose default action ends the process: a
// handler that does nothing takes it instead. Set only where nothing else handles SIGIO, and a
// handler (unlike an ignored signal) is not passed on to programs this one starts.
void catchLeaseBreaks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {
        };
        if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction quiet {
        };
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = SA_RESTART;
        ::sigaction(SIGIO, &quiet, nullptr);
    });
}

// What /proc's fdinfo tells of one descriptor.
struct Described {
    bool writes = false;
    std::optional<ino_t> inode; // absent on kernels that do not show it
};

Described describe(const std::string &fdinfo)
{
    Described described;
    const int fd = ::open(fdinfo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return described;
    char text[512];
    const ssize_t read = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (read <= 0)
        return described;
    text[read] = 0;
    if (const char *flags = std::strstr(text, "\nflags:")) {
        const long mode = std::strtol(flags + 7, nullptr, 8);
        described.writes = (mode & O_PATH) == 0 && (mode & O_ACCMODE) != O_RDONLY;
    }
    if (const char *inode = std::strstr(text, "\nino:"))
        described.inode = ino_t(std::strtoull(inode + 5, nullptr, 10));
    return described;
}

// The last segment of the name a descriptor's link shows, without the mark of a removed file.
std::string_view lastSegment(std::string_view shown)
{
    constexpr std::string_view removed = " (deleted)";
    if (shown.size() > removed.size() && shown.substr(shown.size() - removed.size()) == removed)
        shown.remove_suffix(removed.size());
    const std::size_t slash = shown.rfind('/');
    return slash == std::string_view::npos ? shown : shown.substr(slash + 1);
}

struct Watched {
    QString path;
    ino_t inode = 0;
};

} // namespace

Writers writersOf(const QString &path)
{
    catchLeaseBreaks();
    // Without blocking: an open that would break another program's lease fails instead of waiting.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? Writers::None : Writers::Unknown;
    struct stat info {
    };
    Writers writers = Writers::None;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // The kernel grants a read lease only while no open of the file for writing is left; a
        // reader (a build, a `tail -f`) is no reason to keep the file.
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            writers = errno == EAGAIN ? Writers::Some : Writers::Unknown;
    }
    ::close(fd);
    return writers;
}

QSet<QString> openForWriting(const QStringList &paths, std::chrono::milliseconds bound)
{
    // Descriptors are first matched by the last segment of the name their link shows, which needs
    // nothing of the file system they lead to (a stat through one of a hung network mount would
    // wait for it); a mount or a move elsewhere keeps that segment.
    QHash<QByteArray, QList<Watched>> byName;
    for (const QString &path : paths) {
        struct stat info {
        };
        const QByteArray name = QFile::encodeName(path);
        if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode))
            byName[name.mid(name.lastIndexOf('/') + 1)].append({path, info.st_ino});
    }
    QSet<QString> open;
    if (byName.isEmpty())
        return open;
    const auto until = std::chrono::steady_clock::now() + bound;
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return open;
    bool complete = true;
    while (const dirent *process = ::readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0])))
            continue;
        if (std::chrono::steady_clock::now() > until) {
            complete = false;
            break;
        }
        const std::string folder = std::string("/proc/") + process->d_name;
        const int descriptors = ::open((folder + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptors < 0)
            continue;
        DIR *listed = ::fdopendir(descriptors);
        if (!listed) {
            ::close(descriptors);
            continue;
        }
        while (const dirent *descriptor = ::readdir(listed)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(descriptors, descriptor->d_name, target, sizeof target);
            if (length <= 0)
                continue;
            const std::string_view segment = lastSegment(std::string_view(target, std::size_t(length)));
            const auto candidates = byName.constFind(QByteArray(segment.data(), qsizetype(segment.size())));
            if (candidates == byName.cend())
                continue;
            const Described described = describe(folder + "/fdinfo/" + descriptor->d_name);
            if (!described.writes)
                continue;
            for (const Watched &watched : *candidates) {
                // Without the inode shown, the name alone counts: a file kept longer is no loss.
                if (!described.inode || *described.inode == watched.inode)
                    open.insert(watched.path);
            }
        }
        ::closedir(listed);
    }
    ::closedir(processes);
    if (!complete) {
        for (const QList<Watched> &watched : std::as_const(byName)) {
            for (const Watched &file : watched)
                open.insert(file.path);
        }
    }
    return open;
}

bool isOpenForWriting(const QString &path)
{
    switch (writersOf(path)) {
    case Writers::None:
        return false;
    case Writers::Some:
        return true;
    case Writers::Unknown:
        break;
    }
    return openForWriting({path}).contains(path);
}

} // namespace qel::FileIO
