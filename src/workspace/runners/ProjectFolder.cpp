#include "workspace/runners/ProjectFolder.h"

#include "common/FileIO.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace qel {

ProjectFolder::ProjectFolder(const QString &root) : m_copy(root) {}

ProjectFolder ProjectFolder::aroundIosFolder(const QString &iosDir)
{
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

std::optional<QString> ProjectFolder::readText(const QString &relative) const
{
    const std::optional<QByteArray> bytes = readBytes(relative);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Expected<Done, QString> ProjectFolder::write(const QString &relative, const QByteArray &data) const
{
    const auto location = m_copy.locate(relative);
    if (!location)
        return Unexpected(location.error().message);
    if (QFileInfo(*location).isDir())
        return Unexpected(u"Cannot write %1: a folder is in its place"_s.arg(relative));
    auto written = FileIO::writeAtomically(*location, data);
    if (!written)
        return Unexpected(std::move(written).error());
    return Done{};
}

Expected<Done, QString> ProjectFolder::remove(const QString &relative) const
{
    // A symlink that leads elsewhere stays, so its target is never taken for ours.
    if (const auto location = m_copy.locate(relative); !location)
        return Unexpected(location.error().message);
    auto removed = m_copy.deletePath(relative);
    if (!removed)
        return Unexpected(removed.error().message);
    return Done{};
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
    const auto source = m_copy.locate(relative);
    if (!source)
        return Unexpected(source.error().message);
    // The backup folders are this program's own: plain folders, never a symlink to elsewhere.
    for (const QString &folder : {u".qel"_s, u".qel/backup"_s}) {
        const QFileInfo info(absolute(folder));
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            return Unexpected(u"Cannot keep a backup of %1: %2 is not a plain folder"_s.arg(relative, folder));
    }
    const QString stamp = u".qel/backup/"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString backup = stamp;
    for (int attempt = 2; QFileInfo(absolute(backup)).exists() || QFileInfo(absolute(backup)).isSymLink(); ++attempt)
        backup = stamp + u'-' + QString::number(attempt);
    if (!QDir().mkpath(absolute(backup)))
        return Unexpected(u"Cannot create folder %1"_s.arg(backup));
    const QString target = backup + u'/' + QFileInfo(*source).fileName();
    if (!QDir().rename(*source, absolute(target)))
        return Unexpected(u"Cannot move %1 to %2"_s.arg(relative, target));
    return target;
}

} // namespace qel
