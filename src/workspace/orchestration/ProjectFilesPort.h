#pragma once

#include "workspace/repair/FrameworkKind.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace qel {

class ServiceFilesQueue;
class UploadHold;

// What the run actions use of the project's files, working copy and snapshots.
class ProjectFilesPort
{
public:
    virtual ~ProjectFilesPort() = default;

    // Writes memory into the working copy (or reads it back) before a local build.
    virtual QCoro::Task<> ensureLocalReady() = 0;
    virtual QString localRoot() const = 0;
    // The working copy's folder as texts show it.
    virtual QString localPathLabel() const = 0;
    virtual int fileCount() const = 0;
    // The folder of the working copy's Node app, when it has one.
    virtual std::optional<QString> nodeProjectRoot() const = 0;
    // Every tree of the working copy, in their fixed order; and the one to act on.
    virtual QList<FrameworkKind> detectAll(const QString &projectFramework) const = 0;
    // A hint that names a kind (the source of a failed build, a repair's stack) decides first.
    virtual FrameworkKind detect(const QString &projectFramework, const std::optional<QString> &preferSource) const = 0;
    // Memory to the working copy, then the whole list to the service; true when both went through.
    virtual QCoro::Task<bool> backupToCloud() = 0;
    // While the hold lives, saves and autosaves wait, and go out together when it ends; none when
    // the files have no uploads to hold.
    virtual std::unique_ptr<UploadHold> holdUploads() = 0;
    // The turns of the requests for the project's files at the service, which a request that
    // changes them there takes too; none when the files send no such requests.
    virtual std::shared_ptr<ServiceFilesQueue> serviceQueue() const = 0;
    // The number of the latest edit of the files.
    virtual quint64 editMark() const = 0;
    // The service's copy replaces memory and the working copy, but for the paths edited after the
    // mark; local files it lacks are pruned.
    virtual QCoro::Task<> pullFromCloud(quint64 keepEditsAfter) = 0;
    // A server-side snapshot of the files as they are now; its outcome is not used.
    virtual QCoro::Task<> createSnapshot(QString label) = 0;
    // Rereads the working copy into memory; the cloud backup only with pushBackup.
    virtual QCoro::Task<> reloadFromLocal(bool pushBackup) = 0;
    // Why nothing may go to the service for the project, nor come from it into the files (the
    // service no longer has it); empty while it may.
    virtual QString readOnlyReason() const = 0;
};

} // namespace qel
