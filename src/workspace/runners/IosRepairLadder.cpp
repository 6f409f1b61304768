/*
 * Picks the next repair to try after a failed iOS build or launch by matching the output against
 * the failures each repair can mend. nextIosRung chooses the list of rungs for the ladder, and
 * firstThatHolds walks it from just past the last rung used. Nothing is stored here: the caller
 * keeps the used rungs and passes them in each time.
 */
#include "workspace/runners/IosRepairLadder.h"

#include "workspace/run/BuildLogClassifier.h"
#include "workspace/runners/RunnerResults.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qel::LocalXcodeRunner {
namespace {

constexpr std::array kBuildRungs{IosRung::ModuleHeal, IosRung::XcconfigHeal, IosRung::RegenerateIos,
                                 IosRung::DeviceSigning};
constexpr std::array kLaunchRungs{IosRung::ModuleHeal, IosRung::RegenerateIos, IosRung::DeviceSigning};

bool holds(IosRung rung, const QStringList &output, const IosBuildTarget &target)
{
    switch (rung) {
    case IosRung::ModuleHeal:
        return BuildLogClassifier::looksLikeMissingFlutterModule(output);
    case IosRung::XcconfigHeal:
        return looksLikeMissingXcconfig(output);
    case IosRung::RegenerateIos:
        return BuildLogClassifier::looksLikeMalformedXcodeProject(output);
    case IosRung::DeviceSigning:
        // Signing matters only on a physical device, so the same output fires nothing for a
        // simulator.
        return !target.isSimulator() && BuildLogClassifier::looksLikeSigningFailure(output);
    }
    Q_UNREACHABLE();
}

template <std::size_t N>
std::optional<IosRung> firstThatHolds(const std::array<IosRung, N> &rungs, const QStringList &output,
                                      const IosBuildTarget &target, const QList<IosRung> &used)
{
    // The start moves past the furthest used rung, whatever order `used` is in. On the build
    // ladder, with ModuleHeal and RegenerateIos used, the search starts at DeviceSigning, and
    // XcconfigHeal is passed over although it never fired. Once the last rung is used the range is
    // empty and the answer is none.
    auto from = rungs.begin();
    for (auto rung = rungs.begin(); rung != rungs.end(); ++rung) {
        if (used.contains(*rung))
            from = rung + 1;
    }
    const auto fires = std::find_if(from, rungs.end(), [&](IosRung rung) { return holds(rung, output, target); });
    return fires == rungs.end() ? std::nullopt : std::optional(*fires);
}

} // namespace

std::optional<IosRung> nextIosRung(IosLadder ladder, qint32 code, const QStringList &output,
                                   const IosBuildTarget &target, const QList<IosRung> &used)
{
    if (code == 0 || code == RunnerExit::Stopped)
        return std::nullopt;
    return ladder == IosLadder::Build ? firstThatHolds(kBuildRungs, output, target, used)
                                      : firstThatHolds(kLaunchRungs, output, target, used);
}

bool looksLikeMissingXcconfig(const QStringList &lines)
{
    // The lines are joined, so the two halves of the last test may stand on different lines.
    const QString text = lines.join(u'\n').toLower();
    return text.contains("unable to open base configuration reference"_L1)
           || text.contains("flutter/flutter/debug.xcconfig"_L1) || text.contains("flutter/flutter/release.xcconfig"_L1)
           || (text.contains("base configuration"_L1) && text.contains(".xcconfig"_L1));
}

} // namespace qel::LocalXcodeRunner
