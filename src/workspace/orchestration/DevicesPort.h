#pragma once

#include "workspace/build/FlutterJobSnapshot.h"
#include "workspace/orchestration/StackLabels.h"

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

    // A run of the workspace's own (a development server) takes over the job: its id, the labels
    // of its stack, an empty log and no errors; building and running from now on.
    virtual void beginJob(const QString &runId, const StackLabels &stack) = 0;
    // The end of such a run: not building, the status "success", "failed" or "cancelled".
    virtual void finishJob(const QString &status) = 0;
    virtual void setJobErrors(const QStringList &errors) = 0;
    // The stack the Build tab names.
    virtual void setStackLabels(const StackLabels &stack) = 0;
    // One line into the run log, with the log's bound.
    virtual void appendLog(const QString &line) = 0;

    // The poll loop's turn: a device scan when the last one is old.
    virtual QCoro::Task<> maintain() = 0;
    // The six-step Run pipeline over the project's files, as the job runId; the outcome is in
    // the job fields.
    virtual QCoro::Task<> runPipeline(QString runId) = 0;
    // Stop: the run's processes and the live run end, the project's leftover toolchain processes
    // in projectFolder too, the job reads "cancelled"; the service hears of it when tellService.
    virtual QCoro::Task<> cancelActiveBuild(QString projectFolder, bool tellService) = 0;
};

} // namespace qel
