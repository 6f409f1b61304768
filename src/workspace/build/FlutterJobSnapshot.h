#pragma once

#include <QString>
#include <QStringList>

namespace qel {

class DevicesStore;

// One look at the device store's local run as the build session takes it in: the job, and where
// its log stands, so that the session can tell the new lines from those it already has although
// the log is cut and replaced under it.
struct FlutterJobSnapshot {
    // The feed that ran, as the issues and the timeline name it: "next" for a web run, else "flutter".
    QString source = QStringLiteral("flutter");
    QString jobId = {};
    QString status = {};
    QStringList logs = {}; // the whole current log, oldest first
    QStringList errors = {};
    int attempt = 0;
    int maxAttempts = 0;
    quint64 logAppendCount = 0;              // lines ever appended to the log
    quint64 logReplacement = 0;              // how often the log was replaced
    quint64 logAppendCountAtReplacement = 0; // logAppendCount when it was last replaced
    QStringList replacedLogs = {};           // the log as it stood when it was last replaced
    QString replacedLogsJob = {};            // the job whose lines those were; empty: not one job's

    static FlutterJobSnapshot of(const DevicesStore &devices);
    static QString sourceFor(const QString &frameworkLabel);
    // Whether there is a job to take in: an id, a log or a status.
    bool hasJob() const { return !jobId.isEmpty() || !logs.isEmpty() || !status.isEmpty(); }
};

} // namespace qel
