/*
 * Derives the toolbar's whole state from one Input, in a single pass with nothing remembered
 * between calls. For deploy and Fix the reason is worked out first and the button is enabled
 * exactly when that reason is empty, so flag and text cannot disagree. Run and Save set the two
 * separately, so their conditions must be changed together.
 */
#include "workspace/orchestration/ToolbarRules.h"

#include "workspace/orchestration/RepairRules.h"

using namespace Qt::StringLiterals;

namespace qel {
namespace {

// Fix works from a local run's output: with none, what the last build (if any) left says why.
QString nothingToFix(const QString &sessionStatus)
{
    if (sessionStatus.isEmpty())
        return u"Nothing to fix yet — run a build first"_s;
    if (sessionStatus == "success"_L1)
        return u"Nothing to fix — the last build passed"_s;
    if (sessionStatus == "failed"_L1)
        return u"The last build's errors are in the Issues tab — Fix all with AI repairs them"_s;
    return u"Nothing to fix from the last build"_s;
}

// Empty when Fix can be pressed.
QString whyFixIsOff(const ToolbarRules::Input &input)
{
    // The first obstacle found is the one shown: what blocks repairs in general, then a running
    // build, then a running repair, and last the lack of output. Either logs or errors are enough
    // to get past the last check.
    const QString repairOff = RepairRules::offReason(
        {.readOnlyReason = input.readOnlyReason, .chatBusy = input.chatBusy, .chatBuilding = input.chatBuilding});
    if (!repairOff.isEmpty())
        return repairOff;
    if (input.building)
        return u"A build is running — Fix waits until it ends"_s;
    if (input.fixRunning)
        return u"A repair is running already"_s;
    if (!input.hasJobLogs && !input.hasJobErrors)
        return nothingToFix(input.sessionStatus);
    return {};
}

} // namespace

ToolbarRules ToolbarRules::make(const Input &input)
{
    ToolbarRules rules;
    // A live app or development server runs too: Stop all is what ends it.
    const bool running = input.pipelineBusy || input.liveKind != LiveRunSession::Kind::None;
    rules.showStop = running;
    rules.showRun = !running;
    rules.runLabel = runLabelFor(input.mode);
    // Only the mode "run" needs a device, and only for a single framework that is not web. With no
    // device selected, "apk" therefore stays enabled.
    const bool needsDevice =
        input.mode == "run"_L1 && input.selectedId.isEmpty() && !input.isWebFramework && !input.hasMultiFramework;
    // A press that has not returned yet keeps Run disabled, so one press starts one run.
    rules.runEnabled = !needsDevice && !input.runPending;
    // A missing device is named before a pending start when both hold.
    if (needsDevice)
        rules.runOffReason = u"No device selected — choose one in the device menu, or pick Analyze or APK, which need "
                             u"none"_s;
    else if (input.runPending)
        rules.runOffReason = u"Starting the run…"_s;
    rules.deployOffReason =
        DeployOffer::whyOff(input.readOnlyReason, input.lastLocalBuildOk, input.sessionStatus, input.deployFiles,
                            DeployOffer::checkAgainFor(input.pipelineBusy, input.liveKind));
    rules.deployEnabled = rules.deployOffReason.isEmpty();
    rules.showFlutterGroup = input.liveKind == LiveRunSession::Kind::Flutter;
    rules.showWebGroup = input.liveKind == LiveRunSession::Kind::Web;
    rules.fixOffReason = whyFixIsOff(input);
    rules.fixEnabled = rules.fixOffReason.isEmpty();
    rules.saveEnabled = !input.selectedPath.isEmpty() && input.dirty;
    if (input.selectedPath.isEmpty())
        rules.saveOffReason = u"No file is open"_s;
    else if (!input.dirty)
        rules.saveOffReason = u"No unsaved changes"_s;
    return rules;
}

QString ToolbarRules::runLabelFor(const QString &mode)
{
    if (mode == "run"_L1)
        return u"Run"_s;
    // Splitting keeps empty parts, so repeated spaces survive the join, and the check skips those
    // parts. "release APK" becomes "Release Apk".
    QStringList words = mode.split(u' ');
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

bool ToolbarRules::isWebFramework(const QList<FrameworkKind> &detected, const std::function<FrameworkKind()> &detectOne)
{
    // Next.js without Flutter settles it without calling detectOne. When both are present, or
    // Next.js is absent, detectOne decides, so it must hold a callable.
    if (detected.contains(FrameworkKind::NextJs) && !detected.contains(FrameworkKind::Flutter))
        return true;
    return detectOne() == FrameworkKind::NextJs;
}

} // namespace qel
