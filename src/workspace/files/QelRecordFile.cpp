#include "workspace/files/QelRecordFile.h"

#include "common/FileIO.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qel::QelRecordFile {

namespace {

// ".qel" around the record, opened below the working copy without following a link.
Expected<FileIO::Descriptor, QString> openFolderOf(const QString &recordPath, bool make)
{
    const QFileInfo folder(QFileInfo(recordPath).path());
    return FileIO::openFolderBelow(folder.path(), folder.fileName(), make);
}

} // namespace

std::optional<QByteArray> read(const QString &recordPath, qint64 maxBytes)
{
    const auto folder = openFolderOf(recordPath, false);
    if (!folder)
        return std::nullopt;
    auto bytes = FileIO::readRegularFileIn(*folder, QFileInfo(recordPath).fileName(), maxBytes, recordPath);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

Expected<Done, QString> write(const QString &recordPath, const QByteArray &bytes)
{
    // Never a working copy that is not there, and nothing where something else stands.
    const auto folder = openFolderOf(recordPath, true);
    if (!folder)
        return Unexpected(u"Cannot write %1: %2"_s.arg(recordPath, folder.error()));
    return FileIO::writeAtomicallyIn(*folder, QFileInfo(recordPath).fileName(), bytes, recordPath);
}

void remove(const QString &recordPath)
{
    if (const auto folder = openFolderOf(recordPath, false))
        FileIO::removeIn(*folder, QFileInfo(recordPath).fileName(), recordPath);
}

} // namespace qel::QelRecordFile
