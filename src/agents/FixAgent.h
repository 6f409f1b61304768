#pragma once

#include "common/LineHandler.h"
#include "workspace/chat/ChatCallbacks.h"
#include "workspace/repair/FrameworkIssue.h"
#include "workspace/repair/HealOutcome.h"
#include "workspace/runners/LocalXcodeRunner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qel {

class FilesStore;
class RepairChat;

// The repair specialist of the fix-and-verify loop: one issue is repaired by a local repair of a
// breakage the program knows (SyncHeal, ModuleHeal, DartHeal, PackageHeal, NpmHeal), else by one
// focused AI request. Each local repair narrates itself in the chat. Main thread.
namespace FixAgent {

// The repairs that live elsewhere, replaceable for tests.
struct LocalRepairs {
    // The iOS module repair of a Flutter project root.
    std::function<QCoro::Task<LocalXcodeRunner::ModuleHealResult>(QString projectRoot, LineHandler onLog)> iosModule;
    // The forced package-script repair of a Node root: the change summary, none when nothing was
    // written. Runs off the main thread.
    std::function<std::optional<QString>(const QString &nodeRoot)> packageScripts;
    // The Flutter package-layout repair (widget test, analyzer excludes) and whether an issue
    // message names what it repairs. Without them there is no package-layout repair.
    std::function<HealOutcome(const QString &projectRoot)> packageLayout;
    std::function<bool(const QString &issueMessage)> packageLayoutWorthTrying;
};

// The runners' repairs and the package-layout repair.
LocalRepairs runnerRepairs();

// The issue as the one-issue AI request carries it: labels, message, "File:" line, category hint.
QString issueBlock(const FrameworkIssue &issue);
// The category's repair hint (a line feed, then the text); empty for a category without one.
QString repairHint(IssueCategory category);

// Repairs one issue. True when a local repair was carried out or the AI request changed files.
// The chat must outlive the task; callbacks.onFilesChanged runs once after a local repair's
// import, and both callbacks go to the AI request unchanged.
QCoro::Task<bool> fix(FrameworkIssue issue, int index, int total, QList<FrameworkIssue> remaining, RepairChat &chat,
                      FilesStore &files, QStringList logs, ChatCallbacks callbacks, LocalRepairs repairs);

// Before any request to the service: the Dart source and package-layout repairs of the working
// copy's Flutter project, their files imported back and the pass narrated. True when either
// repair made a note. The chat must outlive the task.
QCoro::Task<bool> applyAllLocalFlutterHeals(FilesStore &files, RepairChat &chat,
                                            std::function<QCoro::Task<>()> onFilesChanged, LocalRepairs repairs);

} // namespace FixAgent

} // namespace qel
