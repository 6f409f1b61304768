#pragma once

#include <QJsonObject>
#include <QString>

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

    friend bool operator==(const ProjectSnapshotMeta &, const ProjectSnapshotMeta &) = default;
};

} // namespace qel
