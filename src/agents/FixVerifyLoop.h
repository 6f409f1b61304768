#pragma once

#include "workspace/repair/EditorIssue.h"
#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/FrameworkKind.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/repair/IssueCategory.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qel {

class AgentCancelGate;

// The bounded repair engine: classifies a failed build into issues, then fixes one issue per cycle
// and validates again, until the project is clean, the budget is spent, the same failure keeps
// coming back or the user stops the agents. It edits, builds and sends nothing itself: fixing and
// validating are the caller's steps. Main thread.
namespace FixVerifyLoop {

struct Outcome {
    bool ok = false;
    int cycles = 0;
    int fixedCount = 0;    // fix steps that changed the project
    QStringList remaining; // display lines of the issues still open; empty when clean
    QString summary;       // Markdown for the chat
    // A check ran on the files as they are now and passed. A clean outcome without one (nothing to
    // go on) says nothing of the project: it opens no deploy.
    bool checked = false;

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// Fixes one issue: (index, total, issue, open issues, current logs); true when it changed the
// project. Must not be a capturing coroutine lambda: wrap a plain coroutine function.
using FixIssue = std::function<QCoro::Task<bool>(int index, int total, FrameworkIssue issue,
                                                 QList<FrameworkIssue> issues, QStringList logs)>;
// Validates the project after a fix of that category, or in full for none.
using Validate = std::function<QCoro::Task<FrameworkValidator::Result>(std::optional<IssueCategory> category)>;
using Progress = std::function<void(const QString &line)>;

// The caller's steps, called one at a time, each awaited before the loop goes on, and the folder
// the project's builds run in (the working copy's), against which their output's paths are read.
struct Agents {
    FixIssue fixIssue;
    Validate validate;
    Progress onProgress;
    QString projectRoot = {};
};

// What the initial lines are of: a failed run's output names at least one issue, its last error
// lines when nothing in it classifies.
enum class Evidence { AnyRun, FailedRun };

// Never fails; every end is one of the outcomes. The stop switch (which must outlive the run) is
// read at the start of each cycle and before every validation: after a Stop no validation starts.
// A validation that fails for a cause outside the code (OutsideCause: a missing tool) ends the run
// at once, not ok, with that cause as its summary; so does a fix that changed no file, as checking
// the same files again would only repeat the failure.
QCoro::Task<Outcome> runWithAgents(int maxCycles, FrameworkKind kind, QStringList initialErrors,
                                   QStringList initialLogs, QList<EditorIssue> editorIssues, Agents agents,
                                   const AgentCancelGate &stopSwitch, Evidence evidence = Evidence::AnyRun);
// The same against the app-wide stop switch.
QCoro::Task<Outcome> runWithAgents(int maxCycles, FrameworkKind kind, QStringList initialErrors,
                                   QStringList initialLogs, QList<EditorIssue> editorIssues, Agents agents);

// The first 8 lines, each lower-cased, trimmed and cut to 160 characters, joined with "|".
QString fingerprint(const QStringList &lines);
// The fingerprint of the issues' display lines, in list order.
QString fingerprintIssues(const QList<FrameworkIssue> &issues);

} // namespace FixVerifyLoop

} // namespace qel
