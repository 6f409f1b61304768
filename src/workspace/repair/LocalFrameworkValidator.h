#pragma once

#include "workspace/repair/FrameworkValidator.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace qel {

class DevicesStore;
class FilesStore;

// The open project's validator: brings the working copy up to date with the file store, then
// checks it with this computer's toolchain through the runners (quick analyses, Next.js, native
// and Android builds) or the device store's local Run pipeline (the full Flutter build), and
// reduces what they return to a verdict with de-noised error lines. Starts no process of its own.
// Main thread; lives as long as the open project's stores.
class LocalFrameworkValidator final : public QObject, public FrameworkValidator
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalFrameworkValidator)

public:
    // Runs the device store's Run pipeline over the project's files. Must not be a capturing
    // coroutine lambda.
    using RunPipeline = std::function<QCoro::Task<>(DevicesStore &devices, FilesStore &files)>;

    // How long a Flutter tool left behind by an earlier run may take to end before a full build.
    static constexpr std::chrono::milliseconds staleLockWait{2000};

    LocalFrameworkValidator(FilesStore &files, DevicesStore &devices, QObject *parent = nullptr);

    // For tests: a pipeline in place of the device store's.
    void setRunPipeline(RunPipeline runPipeline) { m_runPipeline = std::move(runPipeline); }

    // Every line of its own begins with "[validate] ". A store that went away meanwhile fails the
    // validation without a line.
    QCoro::Task<Result> validate(FrameworkKind kind, ValidationMode mode, LineHandler onLog) override;

private:
    QCoro::Task<Result> validateFlutter(ValidationMode mode, LineHandler onLog);
    QCoro::Task<Result> flutterFullBuild(LineHandler onLog);
    QCoro::Task<Result> validateNext(ValidationMode mode, LineHandler onLog);
    QCoro::Task<Result> validateSwift(LineHandler onLog);
    QCoro::Task<Result> validateAndroid(ValidationMode mode, LineHandler onLog);

    QPointer<FilesStore> m_files;
    QPointer<DevicesStore> m_devices;
    RunPipeline m_runPipeline;
};

} // namespace qel
