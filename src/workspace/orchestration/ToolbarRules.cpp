#include "workspace/orchestration/ToolbarRules.h"

using namespace Qt::StringLiterals;

namespace qel {

ToolbarRules ToolbarRules::make(const Input &input)
{
    ToolbarRules rules;
    // A live app or development server runs too: Stop all is what ends it.
    const bool running = input.pipelineBusy || input.liveKind != LiveRunSession::Kind::None;
    rules.showStop = running;
    rules.showRun = !running;
    rules.runLabel = runLabelFor(input.mode);
    const bool needsDevice =
        input.mode == "run"_L1 && input.selectedId.isEmpty() && !input.isWebFramework && !input.hasMultiFramework;
    // A press that has not returned yet keeps Run disabled, so one press starts one run.
    rules.runEnabled = !needsDevice && !input.runPending;
    rules.deployEnabled = input.lastLocalBuildOk || input.sessionStatus == "success"_L1;
    rules.showFlutterGroup = input.liveKind == LiveRunSession::Kind::Flutter;
    rules.showWebGroup = input.liveKind == LiveRunSession::Kind::Web;
    rules.fixEnabled =
        !input.chatBusy && !input.building && !input.fixRunning && (input.hasJobLogs || input.hasJobErrors);
    rules.saveEnabled = !input.selectedPath.isEmpty() && input.dirty;
    return rules;
}

QString ToolbarRules::runLabelFor(const QString &mode)
{
    if (mode == "run"_L1)
        return u"Run"_s;
    QStringList words = mode.split(u' ');
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

bool ToolbarRules::isWebFramework(const QList<FrameworkKind> &detected, const std::function<FrameworkKind()> &detectOne)
{
    if (detected.contains(FrameworkKind::NextJs) && !detected.contains(FrameworkKind::Flutter))
        return true;
    return detectOne() == FrameworkKind::NextJs;
}

} // namespace qel
