/*
 * Picks a parent folder, the runtime folder or the generic cache folder, and builds, creates and
 * checks named folders below it. path() and ensure() both go through parentFolder(), so they agree
 * as long as XDG_RUNTIME_DIR and that folder's mode stay the same. ensure() creates first and
 * checks afterwards, so a folder that was already there passes the same tests as a new one.
 */
#include "common/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qel::PrivateFolder {
namespace {

constexpr mode_t kPrivate = 0700;

std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat status = {};
    // lstat() does not follow a symbolic link in the last part of the path, so a link fails the
    // S_ISDIR tests instead of passing as its target.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

bool isPrivateFolder(const QString &path)
{
    const std::optional<struct stat> status = linkStatus(path);
    // 077 covers every group and other bit: 0750 leaves 050 and is refused, 0700 leaves 0.
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::getuid() && (status->st_mode & 077) == 0;
}

QString parentFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString path(const QString &name)
{
    return parentFolder() + u'/' + name;
}

Expected<QString, QString> ensure(const QString &name, const QString &user)
{
    const QString folder = path(name);
    const QByteArray encoded = QFile::encodeName(folder);
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return Unexpected(u"Cannot create the folder of %1 at %2."_s.arg(user, folder));
    if (::mkdir(encoded.constData(), kPrivate) != 0 && errno != EEXIST)
        return Unexpected(u"Cannot create the folder of %1 at %2: %3"_s.arg(user, folder, systemError()));

    const std::optional<struct stat> status = linkStatus(folder);
    if (!status || !S_ISDIR(status->st_mode) || status->st_uid != ::getuid())
        return Unexpected(u"%1 is not a folder of yours; %2 do not use it."_s.arg(folder, user));
    if ((status->st_mode & 0777) != kPrivate && ::chmod(encoded.constData(), kPrivate) != 0)
        return Unexpected(u"Cannot make %1 private: %2"_s.arg(folder, systemError()));
    return folder;
}

} // namespace qel::PrivateFolder
