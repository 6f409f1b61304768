#include "workspace/files/UnfinishedWrites.h"

#include "common/FileIO.h"
#include "common/JsonRead.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// A record naming every file of a large project stays well below this.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

QString recordPath(const WorkingCopy &copy)
{
    return copy.rootPath() + u'/' + UnfinishedWrites::relativePath;
}

// The record's folder as a plain folder of the working copy, made when missing (with the working
// copy itself before a first download); never a link.
bool plainFolderFor(const WorkingCopy &copy)
{
    const QFileInfo folder(QFileInfo(recordPath(copy)).path());
    if (folder.isSymLink() || QFileInfo(copy.rootPath()).isSymLink())
        return false;
    return folder.isDir() || QDir().mkpath(folder.filePath());
}

} // namespace

QByteArray UnfinishedWrites::digestOf(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QByteArray UnfinishedWrites::toJson() const
{
    QJsonArray files;
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        files.append(QJsonObject{{"path"_L1, it.key()},
                                 {"digest"_L1, QString::fromLatin1(it.value())},
                                 {"atService"_L1, atService.contains(it.key())}});
    return QJsonDocument(QJsonObject{{"files"_L1, files}}).toJson(QJsonDocument::Compact);
}

UnfinishedWrites UnfinishedWrites::fromJson(const QByteArray &json)
{
    const QJsonDocument document = JsonRead::document(json);
    if (!document.isObject())
        return {};
    UnfinishedWrites record;
    for (const QJsonObject &file :
         JsonRead::objectElements(document.object().value("files"_L1)).value_or(QList<QJsonObject>())) {
        const QString path = ProjectPath::sanitize(file.value("path"_L1).toString());
        if (path.isEmpty())
            continue;
        record.digests.insert(path, file.value("digest"_L1).toString().toLatin1());
        if (file.value("atService"_L1).toBool())
            record.atService.insert(path);
    }
    return record;
}

UnfinishedWrites UnfinishedWrites::read(const WorkingCopy &copy)
{
    if (!copy.isValid())
        return {};
    const auto bytes = FileIO::readRegularFile(recordPath(copy), kMaxRecordBytes);
    return bytes ? fromJson(*bytes) : UnfinishedWrites();
}

void UnfinishedWrites::noteAbout(const WorkingCopy &copy, const QList<WorkspaceFileItem> &files)
{
    if (!copy.isValid() || !copy.stamps())
        return;
    UnfinishedWrites record = read(copy);
    const qsizetype before = record.digests.size();
    copy.stamps()->with([&](const StampTable &table) {
        for (const WorkspaceFileItem &file : files) {
            const QString path = ProjectPath::sanitize(file.path());
            // What an earlier unfinished write left there is still the older text.
            if (path.isEmpty() || !file.isHeld() || record.digests.contains(path))
                continue;
            // Only where the file still stands as the stamp saw it: one moved or removed since
            // does not hold the list's text, whatever the stamp knew.
            const DiskStamp *stamp = table.find(path);
            if (stamp && stamp->holds(file.contentUtf8()) == true
                && DiskStat::of(copy.rootPath() + u'/' + path) == stamp->stat)
                continue;
            record.digests.insert(path, stamp && stamp->content ? digestOf(*stamp->content) : QByteArray());
            if (stamp && stamp->atService)
                record.atService.insert(path);
        }
    });
    if (record.digests.size() == before || !plainFolderFor(copy))
        return;
    // A disk too full for this small file has no room for the list's new files either.
    FileIO::writeAtomically(recordPath(copy), record.toJson());
}

void UnfinishedWrites::clear(const WorkingCopy &copy)
{
    if (copy.isValid() && !QFileInfo(QFileInfo(recordPath(copy)).path()).isSymLink())
        QFile::remove(recordPath(copy));
}

} // namespace qel
