#pragma once

#include "common/CancelToken.h"
#include "common/SignalWait.h"
#include "devices/DeviceRunners.h"

#include <QObject>

#include <memory>

namespace qel::test {

// Lets a scripted runner wait until the test releases it.
class RunnerGate final : public QObject
{
    Q_OBJECT

public:
    bool closed = false;
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

// What the scripted runners answer and what they were asked.
struct RunnerScript {
    struct Call {
        QString runner = {}; // "native", "ios" or "flutter"
        QString projectRoot = {};
        std::optional<QString> deviceId = {};
        QString mode = {};
        std::optional<bool> simulator = {};
        std::optional<QString> deviceName = {};
    };

    QList<ScannedDevice> devices;
    std::optional<QString> scanError;
    int listCalls = 0;
    // Each scan waits for the gate while it is closed.
    RunnerGate scanGate;

    LocalXcodeRunner::Result nativeResult{.ok = true, .exitCode = 0, .logs = {}, .errors = {}, .createdPaths = {}};
    LocalXcodeRunner::Result iosResult{.ok = true, .exitCode = 0, .logs = {}, .errors = {}, .createdPaths = {}};
    LocalFlutterRunner::Result flutterResult{.ok = true, .exitCode = 0, .logs = {}, .errors = {}};
    // Sent through the runner's line callback before it returns.
    QStringList lines;
    // A runner waits for the gate while it is closed, after sending its lines.
    RunnerGate runnerGate;
    QList<Call> calls;
    // The line callback of the latest runner call, for lines that come after it returned.
    LineHandler lastOnLog;
};

inline QCoro::Task<> passGate(RunnerGate &gate)
{
    if (gate.closed)
        co_await waitForSignal(&gate, &RunnerGate::opened, std::chrono::seconds(20));
}

inline QCoro::Task<DeviceScan> scriptedScan(std::shared_ptr<RunnerScript> script)
{
    ++script->listCalls;
    co_await passGate(script->scanGate);
    co_return DeviceScan{.devices = script->devices, .error = script->scanError};
}

template <typename Result>
QCoro::Task<Result> scriptedRun(std::shared_ptr<RunnerScript> script, RunnerScript::Call call, LineHandler onLog,
                                Result result)
{
    script->calls.append(std::move(call));
    script->lastOnLog = onLog;
    for (const QString &line : script->lines)
        onLog(line);
    co_await passGate(script->runnerGate);
    co_return result;
}

// Runners that answer from the script.
inline DeviceRunners scriptedRunners(const std::shared_ptr<RunnerScript> &script)
{
    return {
        .listDevices = [script] { return scriptedScan(script); },
        .buildNativeSwift =
            [script](QString root, LineHandler onLog) {
                return scriptedRun(script, {.runner = QStringLiteral("native"), .projectRoot = root}, std::move(onLog),
                                   script->nativeResult);
            },
        .buildFlutterIos =
            [script](QString root, std::optional<QString> deviceId, QString mode, std::optional<bool> simulator,
                     std::optional<QString> deviceName, LineHandler onLog) {
                return scriptedRun(script, {QStringLiteral("ios"), root, deviceId, mode, simulator, deviceName},
                                   std::move(onLog), script->iosResult);
            },
        .runFlutter =
            [script](QString root, std::optional<QString> deviceId, QString mode, LineHandler onLog) {
                return scriptedRun(script, {QStringLiteral("flutter"), root, deviceId, mode, {}, {}}, std::move(onLog),
                                   script->flutterResult);
            },
    };
}

inline ScannedDevice scanned(const QString &id, const QString &name, const QString &platform, const QString &category,
                             bool emulator = false)
{
    return {.id = id, .name = name, .category = category, .platform = platform, .emulator = emulator};
}

} // namespace qel::test
