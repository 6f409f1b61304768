#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The repair request that hands a failed local run to the agents: the run's technical context
// as JSON inside a fixed request text.
namespace qel::BuildErrorsReport {

// What the context is taken from, at the moment of the request.
struct FailedRun {
    QString projectId;
    QString framework;
    QString runtime;
    QString packageManager;
    QString command;
    QStringList logs;
    QStringList errors;
    QString status; // the run's status word, sent as "exitCode"
    QString buildId;
    QString phase;
    QStringList affectedFiles; // the editor issues' paths, in order, repeats kept
};

inline constexpr qsizetype logTail = 80;
inline constexpr qsizetype outputLimit = 8000;
inline constexpr qsizetype stackTraceLimit = 4000;

// The twelve keys: the last 80 log lines as "stdout" and the error lines as "stderr", each cut to
// 8000 characters, and the errors again cut to 4000 as "stackTrace".
QJsonObject debugContext(const FailedRun &run);
// Pretty-printed, one key per line, keys in ascending order.
QString contextText(const QJsonObject &context);
// The request around the context text, with no line break after its last line.
QString requestText(const QString &contextText);

} // namespace qel::BuildErrorsReport
