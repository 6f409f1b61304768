/*
 * Turns the notice's record into JSON and back, and reads and writes it as a bounded file. Writing
 * goes from write() through toJson() and the helpers for each kind of entry; reading goes the
 * other way from read() through fromJson(), which takes every field leniently. Enum values are
 * stored by name through two tables that serve both directions. addKept() holds the rules by which
 * a snapshot is named once, for entries reported while the app runs.
 */
#include "workspace/files/FilesNoticeRecord.h"

#include "common/JsonRead.h"
#include "workspace/files/QelRecordFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// A notice naming every file of a large project stays well below this.
constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

// These names are the file format: after a rename, entries written under the old name no longer
// decode and are skipped. A new enum value needs a row here before it can be written, as nameOf()
// has no answer for one it cannot find.
constexpr std::array kWhyNames{std::pair{NotWritten::Why::Link, "link"_L1},
                               std::pair{NotWritten::Why::Folder, "folder"_L1},
                               std::pair{NotWritten::Why::FileInPath, "fileInPath"_L1},
                               std::pair{NotWritten::Why::OwnText, "ownText"_L1},
                               std::pair{NotWritten::Why::Unreadable, "unreadable"_L1},
                               std::pair{NotWritten::Why::NoRoom, "noRoom"_L1},
                               std::pair{NotWritten::Why::NoRoomProjectGone, "noRoomProjectGone"_L1},
                               std::pair{NotWritten::Why::NoRoomNoSnapshot, "noRoomNoSnapshot"_L1},
                               std::pair{NotWritten::Why::NoRoomPastCap, "noRoomPastCap"_L1},
                               std::pair{NotWritten::Why::NoRoomPastCapUnsent, "noRoomPastCapUnsent"_L1}};
// Serves the files left out and the dismissed ones alike, so a renamed reason would also lose
// dismissals and bring those files back into the notice.
constexpr std::array kReasonNames{std::pair{LeftOutFile::Reason::NotText, "notText"_L1},
                                  std::pair{LeftOutFile::Reason::TooLarge, "tooLarge"_L1},
                                  std::pair{LeftOutFile::Reason::Unreadable, "unreadable"_L1},
                                  std::pair{LeftOutFile::Reason::UnsafeName, "unsafeName"_L1}};

// The value must have a row in the table; running past the loop is undefined behaviour, not an
// empty name.
template <typename Enum, std::size_t N>
QString nameOf(const std::array<std::pair<Enum, QLatin1StringView>, N> &names, Enum value)
{
    for (const auto &[known, name] : names) {
        if (known == value)
            return name;
    }
    Q_UNREACHABLE();
    return {};
}

// The reading side of the same tables. The file may hold anything, so a name that is not known
// gives no value and the caller skips that element.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, QLatin1StringView>, N> &names, const QString &text)
{
    for (const auto &[value, name] : names) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

QStringList pathsIn(const QJsonObject &object, QLatin1StringView key)
{
    // A missing list, or a value that cannot be read as one, counts as empty, so one bad field
    // does not cost the rest of the record.
    QStringList paths = JsonRead::stringElements(object.value(key)).value_or(QStringList());
    // An empty path names no file and would show up as a gap in the notice's text.
    paths.removeAll(QString());
    return paths;
}

QJsonArray leftOutToJson(const QList<LeftOutFile> &files)
{
    QJsonArray array;
    for (const LeftOutFile &file : files)
        array.append(QJsonObject{{"path"_L1, file.path}, {"reason"_L1, nameOf(kReasonNames, file.reason)}});
    return array;
}

QList<LeftOutFile> leftOutFrom(const QJsonObject &record, QLatin1StringView key)
{
    QList<LeftOutFile> files;
    for (const QJsonObject &entry : JsonRead::objectElements(record.value(key)).value_or(QList<QJsonObject>())) {
        const std::optional<QString> path = JsonRead::text(entry, "path"_L1);
        // A missing reason becomes an empty text, which matches no row of the table, so the entry
        // is dropped like one with an unknown reason.
        const auto reason = valueOf(kReasonNames, JsonRead::string(entry, "reason"_L1, QString()));
        if (path && reason)
            files.append({*path, *reason});
    }
    return files;
}

// Neither leftAsIs nor writtenBack is stored: FilesNotice::addSetAside() clears both before an
// entry reaches the record.
QJsonObject setAsideToJson(const SetAsideFiles &aside)
{
    QJsonArray notWritten;
    for (const NotWritten &file : aside.notWritten)
        notWritten.append(QJsonObject{{"path"_L1, file.path}, {"why"_L1, nameOf(kWhyNames, file.why)}});
    QJsonObject entry{{"backupFolder"_L1, aside.backupFolder},
                      {"moved"_L1, QJsonArray::fromStringList(aside.moved)},
                      {"replaced"_L1, QJsonArray::fromStringList(aside.replaced)},
                      {"stayed"_L1, QJsonArray::fromStringList(aside.stayed)},
                      {"notWritten"_L1, notWritten},
                      {"copied"_L1, QJsonArray::fromStringList(aside.copied)},
                      {"deleted"_L1, QJsonArray::fromStringList(aside.deleted)},
                      {"deletedUnseen"_L1, QJsonArray::fromStringList(aside.deletedUnseen)}};
    // What lacks the moved files; of an entry that moved none it would say what is not so.
    if (!aside.moved.isEmpty())
        entry.insert("lackedBy"_L1, aside.lackedBy == SetAsideFiles::LackedBy::Snapshot ? "snapshot"_L1 : "service"_L1);
    return entry;
}

SetAsideFiles setAsideFrom(const QJsonObject &entry)
{
    SetAsideFiles aside;
    aside.backupFolder = JsonRead::string(entry, "backupFolder"_L1, QString());
    aside.moved = pathsIn(entry, "moved"_L1);
    aside.replaced = pathsIn(entry, "replaced"_L1);
    aside.stayed = pathsIn(entry, "stayed"_L1);
    for (const QJsonObject &file :
         JsonRead::objectElements(entry.value("notWritten"_L1)).value_or(QList<QJsonObject>())) {
        // Both parts are needed: a path without a known reason could not be explained to the user.
        const std::optional<QString> path = JsonRead::text(file, "path"_L1);
        const auto why = valueOf(kWhyNames, JsonRead::string(file, "why"_L1, QString()));
        if (path && why)
            aside.notWritten.append({*path, *why});
    }
    aside.copied = pathsIn(entry, "copied"_L1);
    // Any other text, or none, leaves the field at its default, which also covers entries written
    // without the key because they moved nothing.
    if (JsonRead::string(entry, "lackedBy"_L1, QString()) == "snapshot"_L1)
        aside.lackedBy = SetAsideFiles::LackedBy::Snapshot;
    aside.deleted = pathsIn(entry, "deleted"_L1);
    aside.deletedUnseen = pathsIn(entry, "deletedUnseen"_L1);
    return aside;
}

QJsonArray keptToJson(const QList<KeptInSnapshot> &kept)
{
    QJsonArray array;
    for (const KeptInSnapshot &snapshot : kept)
        array.append(QJsonObject{{"snapshotId"_L1, snapshot.snapshotId},
                                 {"label"_L1, snapshot.label},
                                 {"paths"_L1, QJsonArray::fromStringList(snapshot.paths)}});
    return array;
}

QList<KeptInSnapshot> keptFrom(const QJsonObject &record)
{
    QList<KeptInSnapshot> kept;
    for (const QJsonObject &entry :
         JsonRead::objectElements(record.value("keptInSnapshots"_L1)).value_or(QList<QJsonObject>())) {
        KeptInSnapshot snapshot{JsonRead::string(entry, "snapshotId"_L1, QString()),
                                JsonRead::string(entry, "label"_L1, QString()), pathsIn(entry, "paths"_L1)};
        // The label is what the notice shows, so it is required. Beyond that either paths or an id
        // will do: a snapshot with an id and no paths can still be restored, one with paths and no
        // id can still be named, and one with neither says nothing.
        if (!snapshot.label.isEmpty() && (!snapshot.paths.isEmpty() || !snapshot.snapshotId.isEmpty()))
            kept.append(std::move(snapshot));
    }
    return kept;
}

} // namespace

bool FilesNoticeRecord::isEmpty() const
{
    // Dismissals count as well: after the user dismisses a left-out file nothing is shown, yet the
    // file has to stay on disk, or the same file would be said again after a restart.
    return setAside.isEmpty() && leftOut.isEmpty() && leftAsIs.isEmpty() && keptInSnapshots.isEmpty()
           && dismissedLeftOut.isEmpty() && dismissedLeftAsIs.isEmpty() && dismissedKeptInSnapshots.isEmpty();
}

bool FilesNoticeRecord::addKept(const KeptInSnapshot &kept)
{
    // Catches an exact repeat, which for a snapshot without an id is the only test there is.
    if (keptInSnapshots.contains(kept))
        return false;
    if (!kept.snapshotId.isEmpty()) {
        if (dismissedKeptInSnapshots.contains(kept.snapshotId))
            return false;
        // The same id may come with other details, so it is looked up by id and not by the whole
        // entry.
        const auto named =
            std::find_if(keptInSnapshots.begin(), keptInSnapshots.end(),
                         [&kept](const KeptInSnapshot &listed) { return listed.snapshotId == kept.snapshotId; });
        if (named != keptInSnapshots.end()) {
            // Known paths are never replaced. If s1 was first found in the service's list without
            // paths and is then reported with a.ts, it takes a.ts and the record has changed; in
            // the opposite order the second report adds nothing.
            if (!named->paths.isEmpty() || kept.paths.isEmpty())
                return false;
            named->paths = kept.paths;
            return true;
        }
    }
    // Reached by a new id, or by an entry without one that differs from those listed.
    keptInSnapshots.append(kept);
    return true;
}

QByteArray FilesNoticeRecord::toJson() const
{
    QJsonArray asides;
    for (const SetAsideFiles &aside : setAside)
        asides.append(setAsideToJson(aside));
    // The keys must match those fromJson() asks for; a key that differs reads back as an empty
    // list, with no error.
    const QJsonObject record{{"setAside"_L1, asides},
                             {"leftOut"_L1, leftOutToJson(leftOut)},
                             {"leftAsIs"_L1, QJsonArray::fromStringList(leftAsIs)},
                             {"keptInSnapshots"_L1, keptToJson(keptInSnapshots)},
                             {"dismissedLeftOut"_L1, leftOutToJson(dismissedLeftOut)},
                             {"dismissedLeftAsIs"_L1, QJsonArray::fromStringList(dismissedLeftAsIs)},
                             {"dismissedKeptInSnapshots"_L1, QJsonArray::fromStringList(dismissedKeptInSnapshots)}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

FilesNoticeRecord FilesNoticeRecord::fromJson(const QByteArray &json)
{
    const QJsonDocument document = JsonRead::document(json);
    // An array, a broken text or an empty file ends here as an empty record, so the notice starts
    // with nothing to say instead of failing.
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    FilesNoticeRecord record;
    for (const QJsonObject &entry :
         JsonRead::objectElements(object.value("setAside"_L1)).value_or(QList<QJsonObject>())) {
        SetAsideFiles aside = setAsideFrom(entry);
        // Nothing to say of an entry that names no file, and nowhere to find one without a folder.
        const bool inFolder = !aside.backupFolder.isEmpty()
                              || (aside.moved.isEmpty() && aside.replaced.isEmpty() && aside.notWritten.isEmpty()
                                  && aside.copied.isEmpty() && aside.deleted.isEmpty());
        // An entry that has just stayed files needs no folder, since they never left their place.
        // One with a moved a.ts but no backup folder is dropped, as the notice could not tell
        // where a.ts went.
        if (!aside.isEmpty() && inFolder)
            record.setAside.append(std::move(aside));
    }
    record.leftOut = leftOutFrom(object, "leftOut"_L1);
    record.leftAsIs = pathsIn(object, "leftAsIs"_L1);
    record.keptInSnapshots = keptFrom(object);
    // Read with the same helper as the shown list, so that both hold equal entries for the same
    // file and a dismissal still matches after a restart.
    record.dismissedLeftOut = leftOutFrom(object, "dismissedLeftOut"_L1);
    record.dismissedLeftAsIs = pathsIn(object, "dismissedLeftAsIs"_L1);
    record.dismissedKeptInSnapshots = pathsIn(object, "dismissedKeptInSnapshots"_L1);
    return record;
}

FilesNoticeRecord FilesNoticeRecord::read(const QString &recordPath)
{
    // The limit is passed along with the path, so that an oversized file is not taken into memory;
    // without bytes the record is empty.
    const auto bytes = QelRecordFile::read(recordPath, kMaxRecordBytes);
    return bytes ? fromJson(*bytes) : FilesNoticeRecord();
}

bool FilesNoticeRecord::write(const QString &recordPath) const
{
    // The result tells FilesNotice whether to try again: false makes it mark the record as behind.
    if (!isEmpty())
        return QelRecordFile::write(recordPath, toJson()).hasValue();
    // With nothing said and nothing dismissed there is no content to catch up on, so this counts
    // as written.
    QelRecordFile::remove(recordPath);
    return true;
}

} // namespace qel
