/*
 * Turns the map of snapshot ids to backup folders into compact JSON and back, and keeps it below a
 * given root. Writing goes through toJson, reading through fromJson, which checks each entry by
 * itself, so one bad entry costs only itself. Nothing is cached between calls: a change to the map
 * reaches the disk only through write.
 */
#include "workspace/files/SnapshotCopiesRecord.h"

#include "common/JsonRead.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/QelRecordFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

const QString kRecord = u".qel/snapshot-copies.json"_s;
const QString kBackups = u".qel/backup/"_s;
// A record naming every file of a large project many times stays well below this.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

bool isBackupFolder(const QString &folder)
{
    if (!folder.startsWith(kBackups))
        return false;
    // One level only: ".qel/backup/a" leaves "a" and passes, ".qel/backup/a/b" leaves "a/b" and is
    // refused. A name that sanitize would alter is refused, not corrected.
    const QString name = folder.mid(kBackups.size());
    return !name.contains(u'/') && ProjectPath::sanitize(name) == name;
}

} // namespace

QByteArray SnapshotCopiesRecord::toJson() const
{
    QStringList ids = bySnapshot.keys();
    // A QHash has no fixed order; sorted ids make equal records give equal bytes.
    std::sort(ids.begin(), ids.end());
    QJsonArray entries;
    for (const QString &id : std::as_const(ids)) {
        const SetAsideFiles &kept = bySnapshot.value(id);
        entries.append(QJsonObject{{"snapshotId"_L1, id},
                                   {"backupFolder"_L1, kept.backupFolder},
                                   {"copied"_L1, QJsonArray::fromStringList(kept.copied)}});
    }
    return QJsonDocument(QJsonObject{{"snapshots"_L1, entries}}).toJson(QJsonDocument::Compact);
}

SnapshotCopiesRecord SnapshotCopiesRecord::fromJson(const QByteArray &json)
{
    const QJsonDocument document = JsonRead::document(json);
    if (!document.isObject())
        return {};
    SnapshotCopiesRecord record;
    const QJsonObject object = document.object();
    for (const QJsonObject &entry :
         JsonRead::objectElements(object.value("snapshots"_L1)).value_or(QList<QJsonObject>())) {
        const std::optional<QString> id = JsonRead::text(entry, "snapshotId"_L1);
        const QString folder = JsonRead::string(entry, "backupFolder"_L1, QString());
        const QStringList copied = JsonRead::stringElements(entry.value("copied"_L1)).value_or(QStringList());
        const bool safe = std::all_of(copied.cbegin(), copied.cend(),
                                      [](const QString &path) { return ProjectPath::sanitize(path) == path; });
        // The empty list needs its own test, as all_of holds for one. A single unsafe path drops
        // the whole entry, its good paths included.
        if (!id || id->isEmpty() || !isBackupFolder(folder) || copied.isEmpty() || !safe)
            continue;
        SetAsideFiles kept;
        kept.backupFolder = folder;
        kept.copied = copied;
        // When an id occurs twice, the later valid entry replaces the earlier.
        record.bySnapshot.insert(*id, kept);
    }
    return record;
}

SnapshotCopiesRecord SnapshotCopiesRecord::read(const QString &root)
{
    const auto bytes = QelRecordFile::read(QDir(root).filePath(kRecord), kMaxRecordBytes);
    if (!bytes)
        return {};
    return fromJson(*bytes);
}

Expected<Done, QString> SnapshotCopiesRecord::write(const QString &root) const
{
    const QString path = QDir(root).filePath(kRecord);
    if (!bySnapshot.isEmpty())
        return QelRecordFile::write(path, toJson());
    QelRecordFile::remove(path);
    return Done{};
}

QSet<QString> SnapshotCopiesRecord::backupFolders() const
{
    QSet<QString> folders;
    // Snapshots that share a folder yield it once.
    for (const SetAsideFiles &kept : bySnapshot)
        folders.insert(kept.backupFolder);
    return folders;
}

} // namespace qel
