#include "workspace/files/QelRecordFile.h"

#include "common/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qel::QelRecordFile {

namespace {

bool isPlainFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// ".qel" around the record: whether it is a plain folder.
bool inPlainFolder(const QString &recordPath)
{
    return isPlainFolder(QFileInfo(recordPath).path());
}

} // namespace

std::optional<QByteArray> read(const QString &recordPath, qint64 maxBytes)
{
    if (!inPlainFolder(recordPath))
        return std::nullopt;
    auto bytes = FileIO::readRegularFile(recordPath, maxBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

bool write(const QString &recordPath, const QByteArray &bytes)
{
    const QFileInfo folder(QFileInfo(recordPath).path());
    // Never a working copy that is not there, and nothing where something else stands.
    const bool missing = !folder.exists() && !folder.isSymLink();
    if (missing && !(QFileInfo(folder.path()).isDir() && QDir().mkdir(folder.filePath())))
        return false;
    if (!isPlainFolder(folder.filePath()))
        return false;
    const auto written = FileIO::writeBeside(recordPath, bytes, true);
    return written && FileIO::moveIntoPlace(written->path, recordPath);
}

void remove(const QString &recordPath)
{
    if (inPlainFolder(recordPath))
        QFile::remove(recordPath);
}

} // namespace qel::QelRecordFile
