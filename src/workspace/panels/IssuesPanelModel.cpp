/*
 * Turns a snapshot of the build session, run, editor and chat into the values the Issues tab
 * shows. make is the entry point: it picks and filters the issues, converts each to a display row,
 * adds the timeline lines and then settles the header's texts and buttons. The functions keep no
 * state, so equal inputs give equal models apart from what the classifier and the chat's busy text
 * return.
 */
#include "workspace/panels/IssuesPanelModel.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/run/BuildLogClassifier.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qel {

const QString IssuesPanelModel::kEmptyText =
    u"No issues yet. When a build fails, every error and how Qel repairs it appears here — Flutter, Next.js, and "
    u"other stacks."_s;

namespace {

// The match is exact and case-sensitive. hasFixEntry also uses this as its predicate.
bool isFix(const BuildTimelineEntry &entry)
{
    return entry.kind == "fix"_L1;
}

bool isNoise(const QString &text)
{
    return BuildLogClassifier::isDeviceStatusNoise(text);
}

// Session issues win outright: with even one of them, the run's error lines and the editor's
// issues are not looked at. Otherwise the run's errors come first and the editor's issues after
// them.
QList<BuildIssueItem> candidateIssues(const IssuesPanelModel::Input &input)
{
    if (!input.sessionIssues.isEmpty())
        return input.sessionIssues;
    QList<BuildIssueItem> rows;
    for (qsizetype p = 0; p < input.jobErrors.size(); ++p) {
        const QString &line = input.jobErrors.at(p);
        if (!BuildLogClassifier::isRealError(line) && !BuildLogClassifier::isSigningFailure(line))
            continue;
        rows.append({.id = u"err-"_s + QString::number(p),
                     .source = u"build"_s,
                     .severity = u"error"_s,
                     .message = line,
                     .fixing = input.sessionFixing});
    }
    for (const EditorIssue &issue : input.editorIssues) {
        if (isNoise(issue.message))
            continue;
        rows.append({.id = issue.id,
                     .source = u"editor"_s,
                     .severity = issue.severity,
                     .message = issue.message,
                     .path = issue.path,
                     .line = issue.line});
    }
    return rows;
}

} // namespace

QList<BuildIssueItem> IssuesPanelModel::composeIssues(const Input &input)
{
    QList<BuildIssueItem> rows = candidateIssues(input);
    // Runs on whichever source was chosen, because candidateIssues returns session issues
    // unfiltered.
    rows.removeIf([](const BuildIssueItem &issue) { return isNoise(issue.message); });
    return rows;
}

// The state is decided in the order fixed, fixing, neither, so an issue with both flags gets the
// success icon while the row still carries both flags.
IssuesPanelModel::Row IssuesPanelModel::row(const BuildIssueItem &issue)
{
    Row row{.id = issue.id,
            .source = issue.source.toUpper(),
            .fixing = issue.fixing,
            .fixed = issue.fixed,
            .message = issue.message};
    if (issue.fixed) {
        row.icon = u"checkmark.circle.fill"_s;
        row.iconTone = PanelTone::Success;
    } else if (issue.fixing) {
        row.icon = u"wrench.and.screwdriver.fill"_s;
        row.iconTone = PanelTone::Warning;
    } else {
        row.icon = u"exclamationmark.triangle.fill"_s;
        row.iconTone = PanelTone::Danger;
    }
    if (issue.path && !issue.path->isEmpty()) {
        row.path = *issue.path;
        row.line = issue.line;
        row.location = issue.line ? *issue.path + u':' + QString::number(*issue.line) : *issue.path;
    }
    return row;
}

bool IssuesPanelModel::hasFixEntry(const QList<BuildTimelineEntry> &timeline)
{
    return std::any_of(timeline.cbegin(), timeline.cend(), isFix);
}

QList<IssuesPanelModel::TimelineLine> IssuesPanelModel::timelineLines(const QList<BuildTimelineEntry> &timeline)
{
    if (!hasFixEntry(timeline))
        return {};
    QList<TimelineLine> lines;
    for (const BuildTimelineEntry &entry : timeline) {
        const bool error = entry.kind == "error"_L1;
        // An entry with source "build" and text "failed" reads "[build] failed".
        if ((error || isFix(entry)) && !isNoise(entry.text))
            lines.append({u'[' + entry.source + u"] "_s + entry.text, error});
    }
    // Cut after filtering, so skipped entries don't use up the limit. Of 45 lines, the first 5 go
    // and the newest 40 stay in order.
    if (lines.size() > kTimelineLines)
        lines = lines.mid(lines.size() - kTimelineLines);
    return lines;
}

// Combines the parts in one pass. showTimeline has to be set before showEmptyText, which depends
// on it.
IssuesPanelModel IssuesPanelModel::make(const Input &input)
{
    IssuesPanelModel model;
    const bool anyRealError = std::any_of(input.jobErrors.cbegin(), input.jobErrors.cend(),
                                          [](const QString &line) { return BuildLogClassifier::isRealError(line); });
    const bool nothingFound = input.sessionIssues.isEmpty() && input.editorIssues.isEmpty() && !anyRealError;
    if (!nothingFound) {
        for (const BuildIssueItem &issue : composeIssues(input))
            model.rows.append(row(issue));
    }
    model.timeline = timelineLines(input.timeline);
    model.showTimeline = hasFixEntry(input.timeline);
    // "No issues yet" would contradict a timeline of repairs and failures below it.
    model.showEmptyText = nothingFound && !model.showTimeline;
    model.repairing = input.sessionFixing || input.chatBusy;
    // The fallback is filled in even when no repair runs; the panel hides it then through
    // repairing.
    model.repairText = input.chatPhase.isEmpty() ? u"Fixing…"_s : input.chatPhase;
    model.scanSummary = input.scanSummary;
    model.scanEnabled = !input.scanning;
    if (input.scanning)
        model.scanOffReason = u"A scan is running"_s;
    // Any one of three conditions turns the button off. The chain below tests the same three and
    // the first match gives the reason, so a repairOffReason is shown even if the chat is busy
    // too.
    model.fixAllEnabled = input.repairOffReason.isEmpty() && !input.chatBusy && !input.fixRunning;
    if (!input.repairOffReason.isEmpty())
        model.fixAllOffReason = input.repairOffReason;
    else if (input.chatBusy)
        model.fixAllOffReason = ChatStore::busyReason();
    else if (input.fixRunning)
        model.fixAllOffReason = u"A repair is running already"_s;
    return model;
}

} // namespace qel
