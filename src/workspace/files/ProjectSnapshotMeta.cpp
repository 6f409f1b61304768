#include "workspace/files/ProjectSnapshotMeta.h"

#include "common/JsonRead.h"
#include "common/Text.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace qel {

namespace {

// "2026-03-01T10:20:30" of "2026-03-01T10:20:30.123Z".
constexpr qsizetype kTimeCharacters = 19;

} // namespace

std::optional<ProjectSnapshotMeta> ProjectSnapshotMeta::fromJson(const QJsonObject &object,
                                                                 const ProjectSnapshotMeta &defaults)
{
    auto id = JsonRead::text(object, "id"_L1);
    if (!id)
        return std::nullopt;
    return ProjectSnapshotMeta{std::move(*id), JsonRead::string(object, "label"_L1, defaults.label),
                               JsonRead::string(object, "createdAt"_L1, defaults.createdAt),
                               JsonRead::integer(object, "fileCount"_L1).value_or(defaults.fileCount)};
}

QDateTime ProjectSnapshotMeta::timeOf(const QString &createdAt)
{
    const bool hasTimeOfDay = createdAt.size() >= kTimeCharacters && createdAt.at(10) == u'T';
    QDateTime time = hasTimeOfDay ? QDateTime::fromString(createdAt, Qt::ISODateWithMs) : QDateTime();
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), QTimeZone::utc());
    return time;
}

QString ProjectSnapshotMeta::shownTime(const QString &createdAt, const QTimeZone &zone)
{
    const QDateTime time = timeOf(createdAt);
    if (!time.isValid())
        return Text::leftGraphemes(createdAt, kTimeCharacters);
    return time.toTimeZone(zone).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace qel
