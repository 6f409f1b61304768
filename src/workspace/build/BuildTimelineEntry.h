#pragma once

#include <QDateTime>
#include <QString>

namespace qel {

// One event of the build session's timeline. kind: "status", "log", "error" or "fix"; source: "qel"
// for the session itself, else the feed ("flutter", "next", "ai", ...).
struct BuildTimelineEntry {
    QString id;
    QDateTime at;
    QString kind;
    QString source;
    QString text;

    friend bool operator==(const BuildTimelineEntry &, const BuildTimelineEntry &) = default;
};

} // namespace qel
