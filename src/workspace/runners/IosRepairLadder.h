#pragma once

#include "workspace/runners/IosBuildTarget.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace qel::LocalXcodeRunner {

// The one-shot repairs between two attempts of an iOS build or launch, in ladder order.
enum class IosRung {
    ModuleHeal,    // the Flutter module is missing: take off the stub pods, else regenerate ios/
    XcconfigHeal,  // the Flutter configuration files are missing or their path is doubled (build only)
    RegenerateIos, // the Xcode project is malformed: `flutter create` a fresh ios/
    DeviceSigning, // a physical device failed on signing
};

enum class IosLadder { Build, Launch };

// The rung that fires after an attempt, or none. `code` is the attempt's exit status (a launch
// passes 0 when it was confirmed or stalled on Automation, 1 when it failed); `output` is what the
// run has seen so far; `used` the rungs that already fired. Each rung is tested once, in order:
// none before the last one used fires again. After a Stop (-2) nothing fires.
std::optional<IosRung> nextIosRung(IosLadder ladder, qint32 code, const QStringList &output,
                                   const IosBuildTarget &target, const QList<IosRung> &used);

// Whether a failed build could not open one of Flutter's configuration files (a doubled
// "Flutter/Flutter/" path, typically).
bool looksLikeMissingXcconfig(const QStringList &lines);

} // namespace qel::LocalXcodeRunner
