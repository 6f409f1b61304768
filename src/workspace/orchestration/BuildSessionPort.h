#pragma once

#include "workspace/build/BuildSessionStore.h"
#include "workspace/build/FlutterJobSnapshot.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

namespace qel {

// What the run actions and the poll loop use of the build session the panels show.
class BuildSessionPort
{
public:
    virtual ~BuildSessionPort() = default;

    virtual QString status() const = 0;
    virtual QStringList logs() const = 0;
    // How many lines were ever added to the log; a reset or a trim never lowers it.
    virtual quint64 logAppendCount() const = 0;
    virtual QStringList errors() const = 0;
    virtual bool isBuilding() const = 0;
    virtual bool isFixing() const = 0;

    virtual void setStatus(const QString &status) = 0;
    virtual void setErrors(const QStringList &errors) = 0;
    virtual void setBuilding(bool building) = 0;
    virtual void setFixing(bool fixing) = 0;

    virtual void resetForRun(const QString &framework) = 0;
    // Trimmed, blank lines dropped, the log kept short.
    virtual void appendLog(const QString &line) = 0;
    // The line as it is, for a build whose whole output the session keeps (with a larger bound).
    virtual void appendRawLog(const QString &line) = 0;
    virtual void markSucceeded() = 0;
    virtual void markFailed(const QString &reason) = 0;
    // An entry of the session's timeline (trimmed, cut, bounded).
    virtual void appendTimeline(const QString &kind, const QString &source, const QString &text) = 0;

    // The device store's run merged in; safe to repeat with the same run.
    virtual void ingestFlutter(const FlutterJobSnapshot &job) = 0;
    // The device run's lines so far are in the session already: the next merge takes later ones.
    virtual void skipFlutterLines(const FlutterJobSnapshot &job) = 0;
    // A repair pass of the chat that changed files.
    virtual void ingestAiFix(const QString &phase, const QStringList &changedPaths, const QStringList &errors) = 0;
    // The service's web build job, for a web framework, while the filter takes it.
    virtual QCoro::Task<> pollNextIfNeeded(QString framework, BuildSessionStore::WebJobFilter takes) = 0;
};

} // namespace qel
