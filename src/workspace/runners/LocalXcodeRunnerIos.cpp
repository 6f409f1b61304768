#include "workspace/runners/LocalXcodeRunner.h"

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {

namespace {

// A build this computer cannot run fails plainly instead of starting.
Result unavailable(const QString &message, const LineHandler &onLog)
{
    sendLine(onLog, u"[qel] "_s + message);
    return Result{.ok = false,
                  .exitCode = RunnerExit::NotLaunched,
                  .logs = {u"[qel] "_s + message},
                  .errors = {message},
                  .createdPaths = {}};
}

} // namespace

// iOS builds need Xcode; until they are built here the run fails plainly.
QCoro::Task<Result> buildFlutterIos(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                    std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                    LineHandler onLog)
{
    Q_UNUSED(projectRoot)
    Q_UNUSED(deviceId)
    Q_UNUSED(mode)
    Q_UNUSED(deviceIsSimulator)
    Q_UNUSED(deviceName)
    co_return unavailable(u"iOS builds need a Mac with Xcode — not available on this computer"_s, onLog);
}

// Native builds need Xcode or a Swift toolchain for Apple platforms; until they are built here the
// run fails plainly.
QCoro::Task<Result> buildNativeSwift(QString projectRoot, LineHandler onLog)
{
    Q_UNUSED(projectRoot)
    co_return unavailable(u"Native Xcode builds need a Mac with Xcode — not available on this computer"_s, onLog);
}

} // namespace qel::LocalXcodeRunner
