#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace qel {

// One snapshot of a project's files as the service lists it. The creation time is the service's
// ISO 8601 text, held and compared as text.
struct ProjectSnapshotMeta {
    QString id;
    QString label;
    QString createdAt;
    qint64 fileCount = 0;

    // Absent without a text "id"; the other keys fall back to the defaults given (a "fileCount"
    // that is no whole number counts as missing).
    static std::optional<ProjectSnapshotMeta> fromJson(const QJsonObject &object, const ProjectSnapshotMeta &defaults);

    // The creation time as a time (a time that names no zone is in UTC); invalid for a text that
    // is no time of day.
    static QDateTime timeOf(const QString &createdAt);
    // The creation time to the second in the zone given (this computer's by default):
    // "2026-12-14 21:01:11". A time that names no zone is the service's, in UTC; a text that is no
    // time of day is shown as it is, cut to its first 19 characters.
    static QString shownTime(const QString &createdAt, const QTimeZone &zone = QTimeZone::systemTimeZone());

    friend bool operator==(const ProjectSnapshotMeta &, const ProjectSnapshotMeta &) = default;
};

} // namespace qel
