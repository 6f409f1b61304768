#include "workspace/files/UnsettledUploadsRecord.h"

#include "common/FileIO.h"
#include "common/JsonRead.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel::UnsettledUploadsRecord {

namespace {

// A few projects' entries; anything larger is not this record.
constexpr qint64 kMaxRecordBytes = 64 * 1024;
// Further ahead than any clock is set back.
constexpr std::chrono::milliseconds kFarAhead = std::chrono::days(366);

} // namespace

QString defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : folder + u"/qel-unsettled-uploads.json"_s;
}

QHash<QString, std::chrono::milliseconds> read(const QString &path, std::chrono::milliseconds bound)
{
    QHash<QString, std::chrono::milliseconds> unsettled;
    if (path.isEmpty())
        return unsettled;
    const auto bytes = FileIO::readRegularFile(path, kMaxRecordBytes);
    if (!bytes)
        return unsettled;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject projects = JsonRead::document(*bytes).object();
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        // A time no run of this program wrote (not a whole number of milliseconds a 64-bit
        // integer holds, or past any clock set back) is no wait at all.
        const std::optional<qint64> until = JsonRead::integer(it.value());
        if (it.key().isEmpty() || !until || *until - now > kFarAhead.count())
            continue;
        if (const qint64 left = std::min<qint64>(*until - now, bound.count()); left > 0)
            unsettled.insert(it.key(), std::chrono::milliseconds(left));
    }
    return unsettled;
}

Expected<Done, QString> write(const QString &path, const QHash<QString, std::chrono::milliseconds> &unsettled)
{
    if (path.isEmpty())
        return Unexpected(u"No runtime folder to keep the unsettled uploads in"_s);
    if (unsettled.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            return Unexpected(u"Cannot remove %1"_s.arg(path));
        return Done{};
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QJsonObject projects;
    for (auto it = unsettled.cbegin(); it != unsettled.cend(); ++it)
        projects.insert(it.key(), double(now + it.value().count()));
    return FileIO::writeAtomically(path, QJsonDocument(projects).toJson(QJsonDocument::Compact),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace qel::UnsettledUploadsRecord
