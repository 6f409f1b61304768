/*
 * Gives repairs file access confined to one project folder, by way of two views of the disk.
 * m_copy, rooted at the folder, resolves a relative path with locate(), and a path it refuses is
 * neither read nor changed. m_workingCopy, rooted at the working copy around it, replaces files
 * and keeps backups, so paths handed to it go through inWorkingCopy() first. A repair passes the
 * text it got from readText() back to replace(), which compares it with the disk before writing.
 */
#include "workspace/runners/ProjectFolder.h"

#include "common/AppPaths.h"
#include "common/FileIO.h"
#include "workspace/files/WorkingCopyBackups.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
// would hold it back for a next chunk and report nothing.
std::optional<QString> strictText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the conversion to QString runs it, so hasError() can only be asked
    // afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

ProjectFolder::ProjectFolder(const QString &root) : m_copy(root), m_workingCopy(AppPaths::workingCopyAround(root)) {}

ProjectFolder ProjectFolder::aroundIosFolder(const QString &iosDir)
{
    // Without cleanPath() a trailing slash would count as a level: path() of "/a/ios/" is
    // "/a/ios", not "/a".
    return ProjectFolder(QFileInfo(QDir::cleanPath(iosDir)).path());
}

QString ProjectFolder::absolute(const QString &relative) const
{
    return root() + u'/' + relative;
}

bool ProjectFolder::exists(const QString &relative) const
{
    const auto location = m_copy.locate(relative);
    return location && QFileInfo::exists(*location);
}

bool ProjectFolder::isFolder(const QString &relative) const
{
    const auto location = m_copy.locate(relative);
    return location && QFileInfo(*location).isDir();
}

bool ProjectFolder::leadsOutside(const QString &relative) const
{
    const QFileInfo info(absolute(relative));
    // exists() follows links and is false for a dangling one, hence isSymLink(). Where nothing
    // stands, the answer is false even if locate() fails.
    return (info.exists() || info.isSymLink()) && !m_copy.locate(relative);
}

std::optional<QByteArray> ProjectFolder::readBytes(const QString &relative, qint64 maxBytes) const
{
    const auto location = m_copy.locate(relative);
    // Only regular files: a pipe or a device would block or never end.
    if (!location || !QFileInfo(*location).isFile())
        return std::nullopt;
    auto bytes = FileIO::readWhole(*location, maxBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

std::optional<QString> ProjectFolder::readText(const QString &relative, qint64 maxBytes) const
{
    const std::optional<QByteArray> bytes = readBytes(relative, maxBytes);
    if (!bytes)
        return std::nullopt;
    return strictText(*bytes);
}

QString ProjectFolder::inWorkingCopy(const QString &relative) const
{
    const std::optional<QString> folder = m_workingCopy.relativeFolder(root());
    // With the working copy at "/w" and this folder at "/w/apps/shop", "ios/Podfile" becomes
    // "apps/shop/ios/Podfile"; when both are the same folder the path stays as it is.
    return !folder || folder->isEmpty() ? relative : *folder + u'/' + relative;
}

Expected<QString, QString> ProjectFolder::replace(const QString &relative, const std::optional<QString> &read,
                                                  const QByteArray &data, EarlierText earlier) const
{
    const auto location = m_copy.locate(relative);
    if (!location)
        return Unexpected(location.error().message);
    const QFileInfo target(*location);
    if (target.isDir())
        return Unexpected(u"Cannot write %1: a folder is in its place"_s.arg(relative));
    if (!QFileInfo(target.path()).isDir())
        return Unexpected(u"Cannot write %1: its folder is missing"_s.arg(relative));
    // The bytes behind the text the repair read: only those are replaced.
    std::optional<QByteArray> base;
    if (read) {
        base = readBytes(relative);
        // Bytes that are not UTF-8 give none here, which never equals a text that was read, so
        // they are refused too. The default size limit applies, whatever limit the repair read
        // with.
        if (!base || strictText(*base) != read)
            return Unexpected(u"%1 is no longer the text the repair read; it is left as it is"_s.arg(relative));
    }
    const QString path = inWorkingCopy(relative);
    const WorkingCopyResult<SetAsideFiles> replaced = m_workingCopy.replaceRead(path, base, data, earlier);
    if (!replaced)
        return Unexpected(replaced.error().message);
    return replaced->replaced.isEmpty() ? QString() : replaced->backupFolder + u'/' + path;
}

Expected<QString, QString> ProjectFolder::setAside(const QStringList &relatives) const
{
    QStringList paths;
    // Every path is checked before the first entry moves, so one that is refused leaves all of
    // them in place.
    for (const QString &relative : relatives) {
        // A symlink that leads elsewhere stays, so its target is never taken for ours.
        if (const auto location = m_copy.locate(relative); !location)
            return Unexpected(location.error().message);
        paths.append(inWorkingCopy(relative));
    }
    const WorkingCopyResult<SetAsideFiles> aside = m_workingCopy.setAside(paths);
    if (!aside)
        return Unexpected(aside.error().message);
    return aside->backupFolder;
}

Expected<Done, QString> ProjectFolder::makeFolder(const QString &relative) const
{
    auto made = m_copy.ensureDirectory(relative, false);
    if (!made)
        return Unexpected(made.error().message);
    if (!isFolder(relative))
        return Unexpected(u"Cannot create folder %1: a file is in its place"_s.arg(relative));
    return Done{};
}

Expected<QString, QString> ProjectFolder::moveToBackup(const QString &relative) const
{
    // Located before the backup folder is made, so a refused path leaves no empty backup behind.
    const auto source = m_copy.locate(relative);
    if (!source)
        return Unexpected(source.error().message);
    const QDir copy(m_workingCopy.rootPath());
    const auto backup = WorkingCopyBackups::makeFolder(copy.path(), relative);
    if (!backup)
        return Unexpected(backup.error());
    // Only the last name is kept: "apps/shop/ios" lands as "ios" directly in the backup folder,
    // unlike in setAside().
    const QString target = *backup + u'/' + QFileInfo(*source).fileName();
    if (!QDir().rename(*source, copy.filePath(target)))
        return Unexpected(u"Cannot move %1 to %2"_s.arg(relative, target));
    // Comes after the rename, so a failed move leaves the project's entry whole, "Pods" included.
    WorkingCopyBackups::discard(copy.filePath(target + u"/Pods"_s));
    return target;
}

} // namespace qel
