#pragma once

#include "common/LineHandler.h"
#include "workspace/runners/RunnerResults.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

// The Xcode side of the local runners.
namespace qel::LocalXcodeRunner {

// Builds a Flutter project's iOS app for the mode ("ios" or "ipa", any letter case) and device,
// reporting progress through onLog. Never throws.
QCoro::Task<Result> buildFlutterIos(QString projectRoot, std::optional<QString> deviceId, QString mode,
                                    std::optional<bool> deviceIsSimulator, std::optional<QString> deviceName,
                                    LineHandler onLog);

} // namespace qel::LocalXcodeRunner
