#pragma once

#include "workspace/build/FlutterJobSnapshot.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

namespace qel {

// What the run actions and the poll loop use of the device store: its job fields, the local Run
// pipeline and its Stop.
class DevicesPort
{
public:
    virtual ~DevicesPort() = default;

    virtual QString mode() const = 0;
    virtual bool building() const = 0;
    virtual QString jobId() const = 0;
    virtual QString jobStatus() const = 0;
    virtual QStringList jobLogs() const = 0;
    virtual QStringList jobErrors() const = 0;
    virtual int jobAttempt() const = 0;
    virtual int jobMaxAttempts() const = 0;
    // The job and where its log stands, as the build session takes it in.
    virtual FlutterJobSnapshot jobSnapshot() const = 0;

    // A run of the workspace's own (a development server) takes over the job: its id, an empty
    // log and no errors.
    virtual void beginJob(const QString &runId) = 0;
    virtual void setJobId(const QString &runId) = 0;
    virtual void setBuilding(bool building) = 0;
    virtual void setJobStatus(const QString &status) = 0;
    virtual void setJobErrors(const QStringList &errors) = 0;
    virtual void setFrameworkLabel(const QString &label) = 0;
    virtual void setToolLabels(const QString &framework, const QString &packageManager, const QString &runtime) = 0;
    // One line into the run log, with the log's bound.
    virtual void appendLog(const QString &line) = 0;

    // The poll loop's turn: a device scan when the last one is old.
    virtual QCoro::Task<> maintain() = 0;
    // The six-step Run pipeline over the project's files, as the job runId; the outcome is in
    // the job fields.
    virtual QCoro::Task<> runPipeline(QString runId) = 0;
    // Stop: the run's processes and the live run end, the job reads "cancelled".
    virtual QCoro::Task<> cancelActiveBuild() = 0;
};

} // namespace qel
