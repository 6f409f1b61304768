#pragma once

#include "common/LineHandler.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <optional>

// Analyzes, builds or runs a Flutter project on this computer with the Flutter tool installed
// here. Never throws: every outcome is a result.
namespace qel::LocalFlutterRunner {

struct Limits {
    std::chrono::milliseconds pubGet{std::chrono::seconds(300)};
    std::chrono::milliseconds build{std::chrono::seconds(600)}; // analyze, apk and other modes
    std::chrono::milliseconds run{std::chrono::seconds(900)};   // mode "run"
    std::chrono::milliseconds lockWait{std::chrono::seconds(180)};
};

// Mode (any letter case) "analyze", "apk" or "run" (other values run like "run" under the build
// limit); "ios" and "ipa" go to the iOS build. Otherwise: earlier runs on the device are ended,
// the device lock is taken (-3 without it), `flutter pub get` runs, then the mode's step. A
// `flutter run` that reports the app running is left running, still read, and the call returns
// 0 while the lock is released. A Stop of the build session ends the run with -2 and starts no
// further step. Every line reaches onLog trimmed, never blank, also after the call returned.
QCoro::Task<Result> run(QString projectRoot, std::optional<QString> deviceId, QString mode, LineHandler onLog,
                        Limits limits = {});

} // namespace qel::LocalFlutterRunner
