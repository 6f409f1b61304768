/*
 * Turns a snapshot of the job, its steps and the busy flags into the texts, enabled flags and off
 * reasons that the panel shows as they are. Everything is settled in one pass of make, which keeps
 * no state between calls. Step states are carried through untouched; stepIcon and stepTone
 * translate them later, when a row is drawn.
 */
#include "workspace/panels/BuildPanelModel.h"

#include "workspace/chat/ChatStore.h"

using namespace Qt::StringLiterals;

namespace qel {

const QString BuildPanelModel::kHint =
    u"Click Start (or Run) — phases update live: analyze → install → build → result."_s;

// Each enabled flag and its off reason are worked out separately from the same conditions, so a
// new condition has to go into both. Otherwise a button is off without a reason, or carries a
// reason while it is on.
BuildPanelModel BuildPanelModel::make(const Input &input)
{
    BuildPanelModel model;
    // At most the first eight characters of the id show: "0123456789ab" gives "BUILD #01234567".
    model.title = input.jobId.isEmpty() ? u"BUILD"_s : u"BUILD #"_s + input.jobId.left(8);
    model.status = u"Status: "_s + (input.buildPhase.isEmpty() ? input.jobStatus : input.buildPhase);

    model.facts = {{u"Framework"_s, input.frameworkLabel},
                   {u"Runtime"_s, input.runtimeLabel},
                   {u"Package manager"_s, input.packageManagerLabel}};
    if (!input.currentCommand.isEmpty())
        model.facts.append({u"Current command"_s, input.currentCommand});
    model.facts.append({u"Elapsed"_s, input.elapsed.isEmpty() ? u"—"_s : input.elapsed});
    // The row appears only where a limit is set, and the count starts at one: attempt 0 of 3 reads
    // "1/3".
    if (input.maxAttempts > 0)
        model.facts.append(
            {u"Attempt"_s, QString::number(qMax(input.attempt, 1)) + u'/' + QString::number(input.maxAttempts)});

    model.steps = input.steps;
    model.busy = input.pipelineBusy;
    // A run that is only pending turns the buttons off but leaves this title at "Start".
    model.startTitle = input.pipelineBusy ? u"Working…"_s : u"Start"_s;
    // A press that has not returned yet counts as busy, so one press starts one run.
    const bool canRun = !input.pipelineBusy && !input.runPending;
    model.startEnabled = canRun;
    model.retryEnabled = canRun;
    model.sendErrorsEnabled =
        (input.hasJobErrors || input.hasJobLogs) && !input.chatBusy && input.readOnlyReason.isEmpty();
    model.fixEnabled = input.repairOffReason.isEmpty() && !input.chatBusy && !input.fixRunning;
    if (!canRun)
        model.runOffReason = u"A run is under way"_s;
    // Sending the errors asks the agents for code.
    if (!input.readOnlyReason.isEmpty())
        model.sendErrorsOffReason = input.readOnlyReason;
    else if (input.chatBusy)
        model.sendErrorsOffReason = ChatStore::busyReason();
    else if (!input.hasJobErrors && !input.hasJobLogs)
        model.sendErrorsOffReason = u"No output from a local run yet — press Start first"_s;
    if (!input.repairOffReason.isEmpty())
        model.fixOffReason = input.repairOffReason;
    else if (input.chatBusy)
        model.fixOffReason = ChatStore::busyReason();
    else if (input.fixRunning)
        model.fixOffReason = u"A repair is running already"_s;
    return model;
}

QString BuildPanelModel::stepIcon(BuildStepState state)
{
    switch (state) {
    case BuildStepState::Pending:
        return u"circle"_s;
    case BuildStepState::Running:
        return u"arrow.triangle.2.circlepath"_s;
    case BuildStepState::Success:
        return u"checkmark.circle.fill"_s;
    case BuildStepState::Failed:
        return u"xmark.circle.fill"_s;
    case BuildStepState::Skipped:
        return u"minus.circle"_s;
    }
    // A value outside the enumerators ends here and looks like a pending step.
    return u"circle"_s;
}

PanelTone BuildPanelModel::stepTone(BuildStepState state)
{
    switch (state) {
    case BuildStepState::Pending:
        return PanelTone::Faint;
    case BuildStepState::Running:
        return PanelTone::Accent;
    case BuildStepState::Success:
        return PanelTone::Success;
    case BuildStepState::Failed:
        return PanelTone::Danger;
    case BuildStepState::Skipped:
        return PanelTone::Muted;
    }
    return PanelTone::Faint;
}

} // namespace qel
