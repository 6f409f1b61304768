#pragma once

#include "common/LineHandler.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <optional>

// The Xcode side of the local runners: the iOS builds of Flutter projects and the repairs of a
// project's generated "ios" folder. Never throws; every outcome is a result.
namespace qel::LocalXcodeRunner {

struct ModuleHealResult {
    bool ok = false;          // the "ios" folder passed the readiness test at the end
    QStringList createdPaths; // files written or added, relative to the project ("ios/..."), may repeat
};

// Builds a Flutter project's iOS app for the mode ("ios" or "ipa", any letter case) and device,
// reporting progress through onLog.
QCoro::Task<Result> buildFlutterIos(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                    std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                    LineHandler onLog);

// Repairs a Flutter project whose iOS build cannot find the Flutter module: first by taking a
// stub CocoaPods setup off the "ios" folder, else by regenerating the folder with
// `flutter create` (the old one kept under ".qel/backup/") and installing the plugin pods the
// project needs. Lines reach onLog trimmed, never blank. A Stop of the current build session
// ends it at its next step, with ok false and nothing more changed.
QCoro::Task<ModuleHealResult> ensureIosFlutterModule(QString projectRoot, LineHandler onLog);

// Builds a native Xcode workspace or project (for the simulator, unsigned) or a Swift package
// found in the folder or one of its direct subfolders.
QCoro::Task<Result> buildNativeSwift(QString projectRoot, LineHandler onLog);

} // namespace qel::LocalXcodeRunner
