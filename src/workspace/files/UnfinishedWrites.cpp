#include "workspace/files/UnfinishedWrites.h"

#include "common/JsonRead.h"
#include "workspace/files/DiskStamps.h"
#include "workspace/files/ProjectPath.h"
#include "workspace/files/QelRecordFile.h"
#include "workspace/files/WorkingCopy.h"
#include "workspace/files/WorkspaceFileItem.h"

#include <QCryptographicHash>
#include <QDir>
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

// Written whole; the working copy itself is made first when a first download has not yet.
Expected<Done, QString> writeRecord(const WorkingCopy &copy, const UnfinishedWrites &record)
{
    if (!QFileInfo::exists(copy.rootPath()) && !QDir().mkpath(copy.rootPath()))
        return Unexpected(u"Cannot create folder %1"_s.arg(copy.rootPath()));
    return QelRecordFile::write(recordPath(copy), record.toJson());
}

// The text this program last knew at path, from its stamp, as what a write there replaces.
void noteOlderText(UnfinishedWrites &record, const QString &path, const DiskStamp *stamp)
{
    record.digests.insert(path, stamp && stamp->content ? UnfinishedWrites::digestOf(*stamp->content) : QByteArray());
    if (stamp && stamp->atService)
        record.atService.insert(path);
}

} // namespace

QByteArray UnfinishedWrites::digestOf(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QByteArray UnfinishedWrites::toJson() const
{
    QJsonArray files;
    for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
        QJsonObject file{{"path"_L1, it.key()},
                         {"digest"_L1, QString::fromLatin1(it.value())},
                         {"atService"_L1, atService.contains(it.key())}};
        if (const QByteArray service = serviceDigests.value(it.key()); !service.isEmpty())
            file.insert("serviceDigest"_L1, QString::fromLatin1(service));
        files.append(file);
    }
    QJsonObject record{{"files"_L1, files}};
    if (revertUnderWay)
        record.insert("revert"_L1, true);
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

UnfinishedWrites UnfinishedWrites::fromJson(const QByteArray &json)
{
    const QJsonDocument document = JsonRead::document(json);
    if (!document.isObject())
        return {};
    UnfinishedWrites record;
    record.revertUnderWay = JsonRead::boolean(document.object(), "revert"_L1).value_or(false);
    for (const QJsonObject &file :
         JsonRead::objectElements(document.object().value("files"_L1)).value_or(QList<QJsonObject>())) {
        const QString path = ProjectPath::sanitize(JsonRead::string(file, "path"_L1, QString()));
        if (path.isEmpty())
            continue;
        // A digest of another type is as unknown as none: the file is still named.
        record.digests.insert(path, JsonRead::string(file, "digest"_L1, QString()).toLatin1());
        if (JsonRead::boolean(file, "atService"_L1) == true)
            record.atService.insert(path);
        if (const auto service = JsonRead::text(file, "serviceDigest"_L1))
            record.serviceDigests.insert(path, service->toLatin1());
    }
    return record;
}

UnfinishedWrites UnfinishedWrites::read(const WorkingCopy &copy)
{
    if (!copy.isValid())
        return {};
    const auto bytes = QelRecordFile::read(recordPath(copy), kMaxRecordBytes);
    return bytes ? fromJson(*bytes) : UnfinishedWrites();
}

Expected<Done, QString> UnfinishedWrites::noteAbout(const WorkingCopy &copy, const QList<WorkspaceFileItem> &files,
                                                    bool revert, const QSet<QString> &fromService)
{
    if (!copy.isValid() || !copy.stamps())
        return Done{};
    UnfinishedWrites record = read(copy);
    const qsizetype before = record.digests.size();
    const bool revertBefore = record.revertUnderWay;
    const QHash<QString, QByteArray> serviceBefore = record.serviceDigests;
    // The revert's own list names every file it replaces from now on.
    if (revert)
        record.revertUnderWay = false;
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
            noteOlderText(record, path, stamp);
        }
    });
    // The latest text the service held of each file named: the disk may take it before the record
    // ends, and it is no text of this computer's then.
    for (const WorkspaceFileItem &file : files) {
        const QString path = ProjectPath::sanitize(file.path());
        if (file.isHeld() && fromService.contains(file.path()) && record.digests.contains(path))
            record.serviceDigests.insert(path, digestOf(file.contentUtf8()));
    }
    if (record.digests.size() == before && record.revertUnderWay == revertBefore
        && record.serviceDigests == serviceBefore)
        return Done{};
    return writeRecord(copy, record);
}

Expected<QSet<QString>, QString> UnfinishedWrites::noteRevert(const WorkingCopy &copy,
                                                              const QList<WorkspaceFileItem> &current)
{
    if (!copy.isValid())
        return QSet<QString>();
    UnfinishedWrites record = read(copy);
    record.revertUnderWay = true;
    QSet<QString> named;
    if (copy.stamps()) {
        copy.stamps()->with([&](const StampTable &table) {
            for (const WorkspaceFileItem &file : current) {
                const QString path = ProjectPath::sanitize(file.path());
                if (path.isEmpty() || !file.isHeld() || record.digests.contains(path))
                    continue;
                const DiskStamp *stamp = table.find(path);
                noteOlderText(record, path, stamp);
                // The service's text before the revert, which the disk holds: left over once it goes.
                if (stamp && stamp->atService && stamp->content)
                    record.serviceDigests.insert(path, record.digests.value(path));
                named.insert(path);
            }
        });
    }
    // Twice: the revert's own record takes this one's place, which needs room for both at once.
    for (int pass = 0; pass < 2; ++pass) {
        if (auto written = writeRecord(copy, record); !written)
            return Unexpected(written.error());
    }
    return named;
}

void UnfinishedWrites::dropRevert(const WorkingCopy &copy, const QSet<QString> &named)
{
    if (!copy.isValid())
        return;
    UnfinishedWrites record = read(copy);
    if (!record.revertUnderWay)
        return;
    record.revertUnderWay = false;
    for (const QString &path : named) {
        record.digests.remove(path);
        record.atService.remove(path);
        record.serviceDigests.remove(path);
    }
    // A record that cannot be written again keeps saying so: the next opening takes the service's
    // list, which holds everything the disk holds.
    if (record.isEmpty())
        clear(copy);
    else
        writeRecord(copy, record);
}

void UnfinishedWrites::clear(const WorkingCopy &copy)
{
    if (copy.isValid())
        QelRecordFile::remove(recordPath(copy));
}

} // namespace qel
