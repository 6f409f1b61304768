#include "workspace/runners/LocalXcodeRunner.h"

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {

// iOS builds need Xcode; until they are built here the run fails plainly instead of starting.
QCoro::Task<Result> buildFlutterIos(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                    std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                    LineHandler onLog)
{
    Q_UNUSED(projectRoot)
    Q_UNUSED(deviceId)
    Q_UNUSED(mode)
    Q_UNUSED(deviceIsSimulator)
    Q_UNUSED(deviceName)
    const QString message = u"iOS builds need a Mac with Xcode — not available on this computer"_s;
    sendLine(onLog, u"[qel] "_s + message);
    co_return Result{.ok = false,
                     .exitCode = RunnerExit::NotLaunched,
                     .logs = {u"[qel] "_s + message},
                     .errors = {message},
                     .createdPaths = {}};
}

// Native builds need Xcode or a Swift toolchain for Apple platforms; until they are built here the
// run fails plainly instead of starting.
QCoro::Task<Result> buildNativeSwift(QString projectRoot, LineHandler onLog)
{
    Q_UNUSED(projectRoot)
    const QString message = u"Native Xcode builds need a Mac with Xcode — not available on this computer"_s;
    sendLine(onLog, u"[qel] "_s + message);
    co_return Result{.ok = false,
                     .exitCode = RunnerExit::NotLaunched,
                     .logs = {u"[qel] "_s + message},
                     .errors = {message},
                     .createdPaths = {}};
}

} // namespace qel::LocalXcodeRunner
