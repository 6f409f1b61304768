/*
 * Drives a bounded repair of a failing project: output lines are classified into issues, one issue
 * per cycle goes to the caller's fix step, and the caller's validation step supplies the output
 * for the next classification. One run record carries the counters, the open issues, the latest
 * logs and the latest verdict from cycle to cycle, and the outcomes are built from it. Inside the
 * loop the order is fixed: stop check, choice, fix, stop check, validation, comparison with the
 * issues the cycle began with. An empty issue list does not count as clean by itself; it makes the
 * next cycle run a full validation first. Runs that end early return their own outcome, and the
 * rest fall through to a closing report.
 */
#include "agents/FixVerifyLoop.h"

#include "agents/AgentCancelGate.h"
#include "agents/ClassifyAgent.h"
#include "agents/RootCauseEngine.h"
#include "common/Text.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/run/OutsideCause.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace qel::FixVerifyLoop {

namespace {

using Cause = RootCauseEngine::Cause;

// Only the first eight lines take part in a fingerprint, so two longer lists that differ from the
// ninth line on compare as the same failure.
constexpr qsizetype kFingerprintLines = 8;
constexpr qsizetype kFingerprintCharacters = 160;
constexpr qsizetype kCycleMessageCharacters = 220;
constexpr qsizetype kNextMessageCharacters = 160;
// Caps the printed list only. With 15 open issues a summary still says 15 in its heading and then
// lists the first 12.
constexpr qsizetype kListedIssues = 12;

const QString kStoppedLine = u"Stopped by user — cancelling all agents."_s;
const QString kFullVerifyFailed = u"Full verify failed after analyze was clean"_s;
// A failed validation that names no error of its own.
const QString kValidationFailed = u"Last validation failed — see logs"_s;
// A failed run that printed nothing at all.
const QString kRunFailed = u"Build failed — see Output logs"_s;

QStringList displayLines(const QList<FrameworkIssue> &issues)
{
    QStringList lines;
    lines.reserve(issues.size());
    for (const FrameworkIssue &issue : issues)
        lines.append(issue.display());
    return lines;
}

// Bare messages rather than display lines, because the closing report feeds them to the classifier
// again as if they were error lines.
QStringList messages(const QList<FrameworkIssue> &issues)
{
    QStringList lines;
    lines.reserve(issues.size());
    for (const FrameworkIssue &issue : issues)
        lines.append(issue.message);
    return lines;
}

// "1. [<label>] <message>", one line each, for the first 12 issues.
QString numberedList(const QList<FrameworkIssue> &issues)
{
    QStringList lines;
    // The number is filled in before the label and message are joined on. Filling it in afterwards
    // would let a "%1" inside a compiler message be taken for the placeholder.
    for (qsizetype i = 0; i < std::min(issues.size(), kListedIssues); ++i)
        lines.append(u"%1. ["_s.arg(i + 1) + label(issues.at(i).category) + u"] "_s + issues.at(i).message);
    return lines.join(u'\n');
}

// Tells the progress line why this issue was chosen. A first cause with three cascading issues
// ends in "should also clear 3 cascading issue(s)"; with no cause found the text falls back to
// "single issue".
QString causeText(const QList<Cause> &causes)
{
    if (causes.isEmpty())
        return u"single issue"_s;
    const Cause &first = causes.first();
    QString text = u"root cause · "_s + RootCauseEngine::label(first.kind);
    if (!first.cascade.isEmpty())
        text += u" · should also clear %1 cascading issue(s)"_s.arg(first.cascade.size());
    return text;
}

// The issues must not be empty when there are no causes, as the first one is then taken unchecked.
// The result is a reference that can point into the list passed in, so that list has to outlive
// it.
const FrameworkIssue &leadIssue(const QList<Cause> &causes, const QList<FrameworkIssue> &issues)
{
    return causes.isEmpty() ? issues.first() : causes.first().representative();
}

// Used when a cycle began with no open issue and its full validation came back clean, as opposed
// to a clean check straight after a fix.
QString confirmationSummary(const QString &kind, int fixes, int cycles)
{
    return u"✓ %1 clean after %2 fix(es) and %3 agent cycle(s).\n\n"_s.arg(kind).arg(fixes).arg(cycles)
           + u"## What I fixed\n- ClassifyAgent → FixAgent → ValidateAgent until zero blocking issues\n\n"_s
           + u"## Why\n- Each issue was fixed alone and re-validated with the correct local toolchain"_s;
}

QString verificationSummary(const QString &kind, int fixes, int cycles)
{
    return u"✓ %1 project clean with no blocking issues.\n\n"_s.arg(kind)
           + u"## What I fixed\n- Completed %1 targeted fix(es) across %2 classify→fix→validate cycle(s)\n\n"_s
                 .arg(fixes)
                 .arg(cycles)
           + u"## Why\n- ValidateAgent used fast analyze mid-loop, then one final full verify for "_s + kind;
}

// What to look at when the same failure stays, in the words of the project's own stack.
QString stuckAdvice(FrameworkKind kind)
{
    // There is no default branch, so the compiler can warn when a kind is added. A new kind needs
    // its own case, because running past the switch is undefined behaviour.
    switch (kind) {
    case FrameworkKind::Flutter:
    case FrameworkKind::Swift:
        return u"root cause was not cleared on disk (e.g. Pods/Flutter still missing). Install CocoaPods / Xcode tools "
               "if needed, then rebuild."_s;
    case FrameworkKind::NextJs:
        return u"the command that failed still fails the same way. Check the file and line the error names, and the "
               "scripts and packages in package.json, then run again."_s;
    case FrameworkKind::Android:
        return u"root cause was not cleared on disk. Check the Android SDK and the Gradle setup, then rebuild."_s;
    }
    Q_UNREACHABLE();
    return {};
}

// What the fixes did: only those that changed a file count.
QString fixesMade(int fixes)
{
    // Zero is reached when the very first fix changed nothing, since the run then ends before the
    // counter moves.
    return fixes == 0 ? u"No fix changed a file"_s : u"%1 fix(es) changed the project's files"_s.arg(fixes);
}

// The limit is handed in rather than worked out again, so the count in the text is the one the
// loop applied: 2 for a single issue, 3 for several.
QString stuckSummary(FrameworkKind kind, int cycles, int fixes, int limit, const QList<FrameworkIssue> &fresh)
{
    return u"Repair stopped after %1 cycles — %2 %3 issue(s) remain.\n\nRemaining:\n"_s.arg(cycles)
               .arg(fresh.size())
               .arg(label(kind))
           + numberedList(fresh) + u"\n\n## What I fixed\n- "_s + fixesMade(fixes)
           + u"; ValidateAgent still failing on the same fingerprint\n\n## Why\n- Same issue %1× after local heal — "_s
                 .arg(limit)
           + stuckAdvice(kind);
}

// The budget is named only when the cycles spent it; a loop that ran out of issues to choose says
// how many cycles it ran.
QString remainingSummary(int maxCycles, int cycles, const QList<FrameworkIssue> &open)
{
    // A cycle is counted as soon as it starts, so leaving the loop early during the last allowed
    // cycle also reads as a spent budget.
    const QString head = cycles >= maxCycles ? u"Repair budget reached (%1 cycles)."_s.arg(maxCycles)
                                             : u"Repair stopped after %1 cycle(s)."_s.arg(cycles);
    return head + u" %1 issue(s) remain:\n\n"_s.arg(open.size()) + numberedList(open);
}

QString unchangedSummary(int cycles, int fixes, const FrameworkIssue &chosen, const QList<FrameworkIssue> &open)
{
    return u"Repair stopped after %1 cycle(s): the fix for ["_s.arg(cycles) + label(chosen.category)
           + u"] changed no file, so nothing was checked again. %1 issue(s) remain:\n\n"_s.arg(open.size())
           + numberedList(open) + u"\n\n## What I fixed\n- "_s + fixesMade(fixes);
}

// One run's counters and lists.
struct Run {
    int cycles = 0;
    int fixes = 0;
    int repeats = 0;
    QStringList logs;
    QList<FrameworkIssue> working;
    // The verdict of the latest validation, once one ran.
    std::optional<FrameworkValidator::Result> lastValidation;
    // What the latest validation said lies outside the code (a missing tool): no fix can help.
    std::optional<OutsideCause::Finding> outside;

    // The outcomes built in this struct leave the checked flag at its default of false, so none of
    // them can pass for a verified project.
    Outcome cancelled() const
    {
        return {false, cycles, fixes, displayLines(working), u"Cancelled — all agents stopped by user."_s};
    }
    Outcome outsideTheCode() const
    {
        // Requires the outside cause to be set, as it is dereferenced without a test; the loop
        // calls this only after testing it. The cause's line stands in for the open issues in the
        // remaining list.
        return {false, cycles, fixes, {outside->line}, OutsideCause::explanation(*outside)};
    }
    // The fix for that issue changed no file.
    Outcome unchanged(const FrameworkIssue &chosen) const
    {
        return {false, cycles, fixes, displayLines(working), unchangedSummary(cycles, fixes, chosen, working)};
    }
};

// A failed run whose output classifies to nothing: one issue quoting its last error lines (its
// last log lines when it has none).
FrameworkIssue unclassifiedFailure(FrameworkKind kind, const QStringList &errors, const QStringList &logs)
{
    const QStringList quoted = BuildLogClassifier::lastFailureLines(errors, logs);
    return FrameworkIssue::make(IssueCategory::Unknown, kind, quoted.isEmpty() ? kRunFailed : quoted.join(u'\n'));
}

QList<FrameworkIssue> classifyValidation(FrameworkKind kind, const FrameworkValidator::Result &result,
                                         const QString &projectRoot)
{
    // Editor issues are left empty here. They count only in the first classification, so later
    // cycles are judged by what the validation itself reported.
    return ClassifyAgent::classify(kind, result.errors, result.logs, {}, projectRoot);
}

// Once no cycle can choose an issue any more: judged by classification, except that a last
// validation that failed is never reported clean because its output classified to nothing.
Outcome finalReport(FrameworkKind kind, int maxCycles, const Run &run, const QString &projectRoot)
{
    QList<FrameworkIssue> open = ClassifyAgent::classify(kind, messages(run.working), run.logs, {}, projectRoot);
    // Catches a validation that failed with output the classifier does not know. Its first error
    // becomes the open issue, and value(0) gives an empty string when there are no errors, which
    // selects the fixed text instead.
    if (open.isEmpty() && run.lastValidation && !run.lastValidation->ok) {
        const QString error = run.lastValidation->errors.value(0).trimmed();
        open.append(FrameworkIssue::make(IssueCategory::Unknown, kind, error.isEmpty() ? kValidationFailed : error));
    }
    // Clean by classification and checked by a validation are separate answers: the last field is
    // true only if a validation ran and its latest verdict was ok.
    if (open.isEmpty())
        return {true,
                run.cycles,
                run.fixes,
                {},
                u"✓ "_s + label(kind) + u" clean."_s,
                run.lastValidation && run.lastValidation->ok};
    return {false, run.cycles, run.fixes, displayLines(open), remainingSummary(maxCycles, run.cycles, open)};
}

// The loop's validations all go through here so that logs, verdict and outside cause change
// together. The cause is overwritten each time, so one from an earlier check cannot end a later
// run of the loop. It is looked for in the errors only, and only after a failure.
QCoro::Task<FrameworkValidator::Result> validate(const Agents &agents, std::optional<IssueCategory> category, Run &run)
{
    FrameworkValidator::Result result = co_await agents.validate(category);
    run.logs = result.logs;
    run.lastValidation = result;
    run.outside = result.ok ? std::nullopt : OutsideCause::find(result.errors);
    co_return result;
}

} // namespace

// Lower-casing and trimming hide differences that do not make a new failure: "Error A" and " b "
// give "error a|b". Order counts, so the same lines in another order give another fingerprint, and
// an empty list gives an empty string.
QString fingerprint(const QStringList &lines)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min(lines.size(), kFingerprintLines); ++i)
        parts.append(Text::leftGraphemes(lines.at(i).toLower().trimmed(), kFingerprintCharacters));
    return parts.join(u'|');
}

QString fingerprintIssues(const QList<FrameworkIssue> &issues)
{
    return fingerprint(displayLines(issues));
}

QCoro::Task<Outcome> runWithAgents(int maxCycles, FrameworkKind kind, QStringList initialErrors,
                                   QStringList initialLogs, QList<EditorIssue> editorIssues, Agents agents)
{
    // Leaves the evidence at its default, so initial output that classifies to nothing ends as
    // clean here, without a validation.
    co_return co_await runWithAgents(maxCycles, kind, std::move(initialErrors), std::move(initialLogs),
                                     std::move(editorIssues), std::move(agents), AgentCancelGate::shared());
}

QCoro::Task<Outcome> runWithAgents(int maxCycles, FrameworkKind kind, QStringList initialErrors,
                                   QStringList initialLogs, QList<EditorIssue> editorIssues, Agents agents,
                                   const AgentCancelGate &stopSwitch, Evidence evidence)
{
    // Progress is the one optional step. The fix and validate functions are called without such a
    // test and must be set.
    const auto progress = [&agents](const QString &line) {
        if (agents.onProgress)
            agents.onProgress(line);
    };
    // A validation that failed for a cause outside the code ends the run: no fix can mend it.
    const auto endsOutsideTheCode = [&progress](const Run &run) {
        if (!run.outside)
            return false;
        progress(u"Stopped — "_s + run.outside->line + u" (no fault in the code, no fix asked for)."_s);
        return true;
    };
    // The Stop is announced once, where it is seen.
    const auto stopRequested = [&progress, &stopSwitch] {
        if (!stopSwitch.isCancelled())
            return false;
        progress(kStoppedLine);
        return true;
    };
    const QString kindLabel = label(kind);
    Run run;
    run.logs = initialLogs;

    QList<FrameworkIssue> classified =
        ClassifyAgent::classify(kind, initialErrors, initialLogs, editorIssues, agents.projectRoot);
    // A failed run is never "already clean" because its output names nothing the classifier knows.
    if (classified.isEmpty() && evidence == Evidence::FailedRun)
        classified.append(unclassifiedFailure(kind, initialErrors, initialLogs));
    // Returns before any validation, so the outcome is ok but not checked.
    if (classified.isEmpty()) {
        progress(u"ClassifyAgent: no blocking "_s + kindLabel + u" issues — already clean."_s);
        co_return Outcome{true, 0, 0, {}, u"Clean — nothing to fix."_s};
    }
    progress(u"Qel agents · %1: %2 typed issue(s). Classify → Root cause → Plan → Fix → Validate…"_s.arg(kindLabel).arg(
        classified.size()));
    if (const QList<Cause> causes = RootCauseEngine::analyze(classified); !causes.isEmpty())
        progress(RootCauseEngine::planText(causes, classified.size()));
    run.working = RootCauseEngine::repairOrder(classified);

    while (run.cycles < maxCycles) {
        if (stopRequested())
            co_return run.cancelled();
        // Counted before any work, so a cycle that only confirms also uses up budget. If cycle 1
        // fixes an issue but its check fails with unknown output, and cycle 2 confirms a clean
        // build, the summary reads 1 fix and 2 cycles.
        ++run.cycles;

        if (run.working.isEmpty()) {
            progress(u"ValidateAgent: confirming clean build…"_s);
            const FrameworkValidator::Result confirmation = co_await validate(agents, std::nullopt, run);
            if (endsOutsideTheCode(run))
                co_return run.outsideTheCode();
            QList<FrameworkIssue> found = classifyValidation(kind, confirmation, agents.projectRoot);
            // Both conditions are needed: a validation can report ok while its output still
            // classifies to issues, and those then go to the fix below in this same cycle.
            if (confirmation.ok && found.isEmpty())
                co_return Outcome{
                    true, run.cycles, run.fixes, {}, confirmationSummary(kindLabel, run.fixes, run.cycles), true};
            run.working = std::move(found);
        }

        // Still empty here means that the confirmation failed but named nothing to fix. The
        // closing report turns that failed verdict into an open issue.
        if (run.working.isEmpty())
            break;
        const QList<Cause> causes = RootCauseEngine::analyze(run.working);
        const FrameworkIssue chosen = leadIssue(causes, run.working);
        const qsizetype open = run.working.size();
        // Describes the list this cycle starts from; the issues found after the fix are compared
        // with it to tell a repeat from progress.
        const QString before = fingerprintIssues(run.working);
        progress(u"Cycle %1/%2 · FixAgent ["_s.arg(run.cycles).arg(maxCycles) + label(chosen.category) + u"] ("_s
                 + causeText(causes) + u", %1 open):\n• "_s.arg(open)
                 + Text::leftGraphemes(chosen.message, kCycleMessageCharacters));

        const bool changed = co_await agents.fixIssue(0, int(open), chosen, run.working, run.logs);
        // Counted ahead of the stop check, so a cancelled run still reports a fix that had already
        // changed files.
        if (changed)
            ++run.fixes;
        // A Stop during the fix: no validation starts after it.
        if (stopRequested())
            co_return run.cancelled();
        // The same files fail the same way: checking them again would only repeat the failure.
        if (!changed) {
            progress(u"FixAgent made no file changes — stopping: checking the same files again would only repeat "
                     "the failure."_s);
            co_return run.unchanged(chosen);
        }
        progress(u"FixAgent applied patch — ValidateAgent running…"_s);

        const FrameworkValidator::Result checked = co_await validate(agents, chosen.category, run);
        if (endsOutsideTheCode(run))
            co_return run.outsideTheCode();
        QList<FrameworkIssue> fresh = classifyValidation(kind, checked, agents.projectRoot);

        if (checked.ok && fresh.isEmpty()) {
            // A category that prefers the quick analysis has not been through the full check yet,
            // so its clean result is confirmed once in full. For other categories the check just
            // made is accepted as final.
            if (prefersQuickAnalyze(chosen.category)) {
                progress(u"ValidateAgent: analyze clean — final full verify (once)…"_s);
                if (stopRequested())
                    co_return run.cancelled();
                const FrameworkValidator::Result full = co_await validate(agents, std::nullopt, run);
                if (endsOutsideTheCode(run))
                    co_return run.outsideTheCode();
                QList<FrameworkIssue> found = classifyValidation(kind, full, agents.projectRoot);
                if (!full.ok || !found.isEmpty()) {
                    // Without a made-up issue the list would be empty, and the next cycle would
                    // repeat the full validation instead of asking for a fix.
                    if (found.isEmpty()) {
                        const QString error = full.errors.value(0);
                        found.append(FrameworkIssue::make(IssueCategory::Unknown, kind,
                                                          error.isEmpty() ? kFullVerifyFailed : error));
                    }
                    run.working = std::move(found);
                    // These issues come from a different check than the ones counted so far, so
                    // the count of repeats starts again.
                    run.repeats = 0;
                    continue;
                }
            }
            progress(u"✓ ValidateAgent passed — "_s + kindLabel + u" is clean."_s);
            co_return Outcome{true, run.cycles, run.fixes, {}, verificationSummary(kindLabel, run.fixes, run.cycles),
                              true};
        }

        // A single issue that stays the same gives 1/2 after the first cycle and 2/2 after the
        // next, where the run stops. The count covers consecutive repeats only, as any other
        // result below sets it back to zero.
        if (fingerprintIssues(fresh) == before) {
            ++run.repeats;
            const bool single = fresh.size() <= 1;
            const int limit = single ? 2 : 3;
            if (single) {
                progress(u"Same root cause after heal (%1/%2) — not rotating (would loop forever)…"_s.arg(run.repeats)
                             .arg(limit));
            } else {
                progress(u"Same failure fingerprint (%1/%2) — rotating to next issue…"_s.arg(run.repeats).arg(limit));
            }
            if (run.repeats >= limit) {
                progress(u"Stuck on the same root cause — stopping (no fake “fixed” claims)."_s);
                co_return Outcome{false, run.cycles, run.fixes, displayLines(fresh),
                                  stuckSummary(kind, run.cycles, run.fixes, limit, fresh)};
            }
            // With several issues the first one moves to the end, so A, B, C becomes B, C, A. A
            // single issue stays where it is.
            run.working = std::move(fresh);
            // The next choice looks at the others first.
            if (!single)
                run.working.append(run.working.takeFirst());
            continue;
        }

        run.repeats = 0;
        // The fresh list is passed on without being moved, because the report below still reads
        // it. If the check failed but nothing was classified, the working list becomes empty and
        // the next cycle begins with a full validation.
        run.working = RootCauseEngine::repairOrder(fresh);
        if (!fresh.isEmpty()) {
            const QList<Cause> freshCauses = RootCauseEngine::analyze(fresh);
            const FrameworkIssue &next = leadIssue(freshCauses, fresh);
            // New issues can outnumber the old ones, so the difference is held at zero: 5 open and
            // 3 left gives 2 cleared, while 2 open and 4 left gives 0 and not -2.
            const qsizetype cleared = std::max<qsizetype>(0, open - fresh.size());
            progress(u"ValidateAgent: %1 cleared, %2 left across %3 root cause(s). Next ["_s.arg(cleared)
                         .arg(fresh.size())
                         .arg(freshCauses.size())
                     + label(next.category) + u"]: "_s + Text::leftGraphemes(next.message, kNextMessageCharacters));
        }
    }

    // Reached when the cycles are used up or when a failed confirmation left nothing to choose.
    co_return finalReport(kind, maxCycles, run, agents.projectRoot);
}

} // namespace qel::FixVerifyLoop
