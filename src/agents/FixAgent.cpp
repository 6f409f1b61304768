/*
 * Repairs one classified issue, trying local heals before asking the chat for a fix. fix() chooses
 * the heals by category, message and framework; those that change project files on disk then
 * import the result into the FilesStore, await onFilesChanged and narrate the outcome. The store
 * is held through a QPointer and tested again before it is used after a suspension, since it can
 * be deleted meanwhile. The RepairChat is a plain reference and must outlive the whole run.
 * applyAllLocalFlutterHeals() runs the Flutter disk repairs in one pass, without an issue to start
 * from.
 */
#include "agents/FixAgent.h"

#include "agents/RepairChat.h"
#include "common/Text.h"
#include "workspace/files/FilesStore.h"
#include "workspace/repair/DartSourceHeal.h"
#include "workspace/repair/FlutterPackageHeal.h"
#include "workspace/run/BuildLogClassifier.h"
#include "workspace/runners/LocalNextRunner.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace qel::FixAgent {

namespace {

constexpr int kIosImportLimit = 120;
constexpr int kWebImportLimit = 40;
constexpr qsizetype kModuleLineLength = 240;

// Fits the runner's script repair to the single-argument form npmHeal() calls. An empty result is
// read there as scripts that needed no change.
std::optional<QString> forcedScriptRepair(const QString &nodeRoot)
{
    return LocalNextRunner::healPackageScriptsIfNeeded(nodeRoot, {}, true);
}

// Accepts an empty callback, so the heals need no test of their own. The callback is taken by
// reference and must live until this task finishes; the callers keep it in their own coroutine
// frames.
QCoro::Task<> filesChanged(const std::function<QCoro::Task<>()> &onFilesChanged)
{
    if (onFilesChanged) {
        // Named before the co_await (CONTRIBUTING.md).
        QCoro::Task<> call = onFilesChanged();
        co_await std::move(call);
    }
}

// The pointer and the callback are taken by value so that they live in the coroutine frame across
// suspensions. A chat reference gets no such protection.
QCoro::Task<bool> syncHeal(RepairChat &chat, QPointer<FilesStore> files, std::function<QCoro::Task<>()> onFilesChanged)
{
    chat.pushActivity(u"SyncHeal: removing folder markers (e.g. bare `ios` file) so ios/ is a real directory…"_s);
    QCoro::Task<int> heal = files->healDirectoryMarkers();
    const int removed = co_await std::move(heal);
    QCoro::Task<> changed = filesChanged(onFilesChanged);
    co_await std::move(changed);
    chat.appendActivityLine(removed > 0
                                ? u"🔧 SyncHeal removed %1 folder marker(s) — `ios` is a directory again"_s.arg(removed)
                                : u"🔧 SyncHeal rematerialized project (folder/file conflict cleared)"_s);
    // True even when no marker was removed, so fix() reports the issue as handled and the next
    // validation decides.
    co_return true;
}

// Lets through lines that start with "[qel]", in exactly that case, and lines with the
// missing-target message in any case. The rest of the tool's output stays out of the chat.
void passModuleLine(RepairChat &chat, const QString &line)
{
    if (line.startsWith("[qel]"_L1) || line.toLower().contains("unable to find a target"_L1))
        chat.pushActivity(Text::leftGraphemes(line, kModuleLineLength));
}

QCoro::Task<bool> moduleHeal(RepairChat &chat, QPointer<FilesStore> files, LocalRepairs repairs,
                             std::function<QCoro::Task<>()> onFilesChanged)
{
    chat.pushActivity(u"ModuleHeal: Flutter 3.41 engine ≠ CocoaPods — remove stub Pods / recreate clean ios/…"_s);
    const std::optional<QString> root = files->mirror().workingCopy().flutterProjectRoot();
    if (!root) {
        chat.appendActivityLine(u"🔧 ModuleHeal FAILED — no Flutter project root on disk"_s);
        co_return false;
    }
    // The callback keeps a bare pointer to the chat, so the chat has to live for as long as the
    // repair reports lines.
    RepairChat *narration = &chat;
    QCoro::Task<LocalXcodeRunner::ModuleHealResult> repair =
        repairs.iosModule(*root, [narration](const QString &line) { passModuleLine(*narration, line); });
    // The result is held back until after the import: a failed repair may still have altered ios/
    // on disk, and the store has to follow the disk either way.
    const bool ok = (co_await std::move(repair)).ok;
    if (!files)
        co_return false;
    // The "ios" folder of the Flutter project, wherever in the working copy it lies.
    QCoro::Task<int> import = files->importLocalFolder(u"ios"_s, *root, kIosImportLimit);
    co_await std::move(import);
    QCoro::Task<> changed = filesChanged(onFilesChanged);
    co_await std::move(changed);
    chat.appendActivityLine(
        ok ? u"🔧 ModuleHeal VERIFIED — clean ios/ (xcode_backend engine). ValidateAgent will rebuild."_s
           : u"🔧 ModuleHeal FAILED — ios/ still not buildable after recreate. Not claiming success."_s);
    co_return ok;
}

// Disk repairs run behind the working copy's earlier writes and off the main thread: a large
// project's walk would otherwise hold up the window.
template <typename Repair, typename... Args>
QFuture<HealOutcome> onDiskQueue(const FilesStore &files, Repair repair, Args... args)
{
    // The repair and its arguments are copied into the closure because it runs later on another
    // thread, when the caller's locals may be gone. The working copy it is handed goes unused, as
    // the root is already among the arguments.
    return files.mirror().onDisk(
        [repair = std::move(repair), args...](const WorkingCopy &) { return std::invoke(repair, args...); });
}

// Runs the Dart source repair first and the package layout repair on its result, merging both
// outcomes into one. An empty packageLayout skips the second step.
HealOutcome bothFlutterRepairs(const QString &root, const std::function<HealOutcome(const QString &)> &packageLayout)
{
    HealOutcome all = DartSourceHeal::apply(root);
    if (packageLayout) {
        const HealOutcome layout = packageLayout(root);
        all.notes += layout.notes;
        all.paths += layout.paths;
        all.kept += layout.kept;
    }
    // Derived from the merged notes, so a repair that leaves no note counts as no change. The
    // callers test the notes in the same way.
    all.changed = !all.notes.isEmpty();
    return all;
}

// Brings the repaired files back and narrates the repair; the paths are relative to the Flutter
// root, whose place in the working copy the import maps them through.
QCoro::Task<> importHealed(RepairChat &chat, QPointer<FilesStore> files, QString root, HealOutcome outcome,
                           std::function<QCoro::Task<>()> onFilesChanged, QString lineStart, QString lineEnd)
{
    if (!files)
        co_return;
    // The import comes before the callback, so that whoever reacts to the change finds the
    // repaired text in the store.
    QCoro::Task<int> import = files->importLocalPaths(outcome.paths, root);
    co_await std::move(import);
    QCoro::Task<> changed = filesChanged(onFilesChanged);
    co_await std::move(changed);
    // Two kept files a and b add " — the earlier text is kept in a, b" to the chat line; with
    // none, nothing is added.
    const QString kept =
        outcome.kept.isEmpty() ? QString() : u" — the earlier text is kept in "_s + outcome.kept.join(u", "_s);
    chat.appendActivityLine(lineStart + outcome.notes.join(u"; "_s) + kept + lineEnd);
}

// Runs one disk repair over the whole Flutter root, not just the file the issue cites. False means
// that there was no root, nothing to repair or no store left, and fix() may go on to the next
// means.
QCoro::Task<bool> flutterHeal(RepairChat &chat, QPointer<FilesStore> files,
                              std::function<HealOutcome(const QString &)> repair, QString activity, QString lineStart,
                              std::function<QCoro::Task<>()> onFilesChanged)
{
    const std::optional<QString> root = files->mirror().workingCopy().flutterProjectRoot();
    if (!root)
        co_return false;
    QFuture<HealOutcome> work = onDiskQueue(*files, std::move(repair), *root);
    HealOutcome outcome = co_await work;
    if (!files || outcome.notes.isEmpty())
        co_return false;
    // Announced only after the disk work, unlike in the other heals, so that a repair which found
    // nothing leaves no trace in the chat.
    chat.pushActivity(activity);
    QCoro::Task<> import = importHealed(chat, files, *root, std::move(outcome), std::move(onFilesChanged),
                                        std::move(lineStart), u". ValidateAgent will re-analyze."_s);
    co_await std::move(import);
    co_return true;
}

// Picks the NextBuild issues whose text points at npm or package.json. Others, such as "Failed to
// compile", go to the chat repair, because adding script entries would not cure them.
bool selectsNpmHeal(const FrameworkIssue &issue)
{
    if (issue.category != IssueCategory::NextBuild)
        return false;
    const QString message = issue.message.toLower();
    return message.contains("missing script"_L1) || message.contains("npm error"_L1)
           || message.contains("package.json"_L1);
}

// Whether the heal changed the project; none when its scripts were right already, which lets the
// next repair try.
QCoro::Task<std::optional<bool>> npmHeal(RepairChat &chat, QPointer<FilesStore> files, LocalRepairs repairs,
                                         std::function<QCoro::Task<>()> onFilesChanged)
{
    chat.pushActivity(u"NpmHeal: ensuring package.json has scripts.dev / scripts.build…"_s);
    // A copy of the working copy's data, so the folder lookup after the await does not go through
    // the store.
    const WorkingCopy copy = files->mirror().workingCopy();
    const std::optional<QString> nodeRoot = copy.nodeProjectRoot();
    // False rather than none: without a package.json fix() ends here and does not go on to the
    // chat.
    if (!nodeRoot) {
        chat.appendActivityLine(u"🔧 NpmHeal FAILED — no package.json on disk"_s);
        co_return false;
    }
    // The function and the path are copied into the pool task, which keeps the main thread free
    // while package.json is examined.
    QFuture<std::optional<QString>> work = QtConcurrent::run(repairs.packageScripts, *nodeRoot);
    const std::optional<QString> summary = co_await work;
    if (!files)
        co_return false;
    if (!summary)
        co_return std::nullopt;

    // Imported under the Node root's own place in the working copy ("web", "apps/web", ...).
    if (QFileInfo(*nodeRoot).fileName() == "web"_L1) {
        // A Node root in apps/web below the working copy is imported as folder "apps/web" against
        // the copy's root, so the files keep their full project paths.
        const QString folder = copy.relativeFolder(*nodeRoot).value_or(u"web"_s);
        QCoro::Task<int> import = files->importLocalFolder(folder, copy.rootPath(), kWebImportLimit);
        co_await std::move(import);
    } else {
        // For a Node root with another name, only package.json is brought back, not the whole
        // folder.
        QCoro::Task<int> import = files->importLocalPaths({u"package.json"_s}, *nodeRoot);
        co_await std::move(import);
    }
    QCoro::Task<> changed = filesChanged(onFilesChanged);
    co_await std::move(changed);
    chat.appendActivityLine(u"🔧 NpmHeal OK — "_s + *summary + u". ValidateAgent will re-run Next."_s);
    co_return true;
}

QCoro::Task<bool> aiRepair(RepairChat &chat, FilesStore &files, FrameworkIssue issue, int index, int total,
                           QList<FrameworkIssue> remaining, QStringList logs, ChatCallbacks callbacks)
{
    RepairPrompts::SingleIssue request{.framework = compileFramework(issue.framework),
                                       .issue = issueBlock(issue),
                                       .headline = issue.display(),
                                       .index = index,
                                       .total = total,
                                       .remaining = {},
                                       .logs = std::move(logs)};
    // The other open issues go along as headlines only; the full block and hint are given for the
    // issue to fix.
    for (const FrameworkIssue &open : remaining)
        request.remaining.append(open.display());
    // Emptied so that the chat request cannot set off a build action through it. The other
    // callbacks are passed on as they came.
    callbacks.onBuildAction = {};
    QCoro::Task<bool> repair = chat.fixSingleIssue(std::move(request), files, std::move(callbacks));
    co_return co_await std::move(repair);
}

} // namespace

// The repairs fix() uses unless a caller supplies its own. iosModule and packageScripts are called
// without a test and must be set; packageLayout and packageLayoutWorthTrying may be empty, which
// skips them.
LocalRepairs runnerRepairs()
{
    return LocalRepairs{
        .iosModule = &LocalXcodeRunner::ensureIosFlutterModule,
        .packageScripts = &forcedScriptRepair,
        .packageLayout = &FlutterPackageHeal::apply,
        .packageLayoutWorthTrying = [](const QString &message) { return FlutterPackageHeal::shouldTry(message); }};
}

// Advice appended to the issue text for the chat. Each hint starts with a line break because
// issueBlock() adds it directly after the file line, which has none at its end.
QString repairHint(IssueCategory category)
{
    switch (category) {
    case IssueCategory::Dart:
        return u"\nHINT: Fix Dart analyzer issues in the cited file (unused_import, uri_does_not_exist, "
               u"undefined_class). "
               "Keep pubspec versions compatible. Prefer .withValues() over withOpacity. Wire missing screen imports "
               "for navigation."_s;
    case IssueCategory::Xcode:
        return u"\nHINT: Malformed Runner.xcodeproj — recreate ios via flutter create --platforms=ios rather than "
               "inventing UUIDs."_s;
    case IssueCategory::Xcconfig:
        return u"\nHINT: Fix doubled Flutter/Flutter/*.xcconfig paths in pbxproj; xcconfig comments must use // not #; "
               "put #include first."_s;
    case IssueCategory::NextTsc:
        return u"\nHINT: Fix TypeScript types / imports only. Do not rewrite the whole app. Prefer correcting import "
               "paths to existing modules; add missing exports when needed."_s;
    case IssueCategory::NextBuild:
        return u"\nHINT: If Missing script \"dev\"/\"build\", add scripts to package.json (next dev / next build). App "
               "may live under web/. Module not found → fix import path or install dep. Do not invent a new app "
               "structure."_s;
    // Simulator and device need opposite values of the same setting, so the hint has to name both
    // cases.
    case IssueCategory::Signing:
        return u"\nHINT: For iOS Simulator use CODE_SIGNING_ALLOWED=NO. For physical iPhone set "
               "CODE_SIGN_STYLE=Automatic, CODE_SIGNING_ALLOWED=YES, DEVELOPMENT_TEAM from the Mac's Apple "
               "certificates (never invent a fake team). Remove leftover CODE_SIGNING_ALLOWED=NO from "
               "ios/Flutter/*.xcconfig — that causes \"executable is not codesigned\"."_s;
    case IssueCategory::Imports:
        return u"\nHINT — IMPORTS: Resolve the exact specifier to an existing file (fix relative/@ path) or add the "
               "missing module/export. Do not invent a parallel folder tree. Update barrel index files if used. Keep "
               "product requirements intact."_s;
    case IssueCategory::Navigation:
        return u"\nHINT — NAVIGATION / PAGE LINKS: Inventory existing routes (app/**/page.tsx, pages/*, Flutter "
               "screens). Point Link/href/router.push/Navigator to a real screen; if the page is truly missing, create "
               "it matching the app design and wire nav both ways. Prefer fixing typos to an existing route over "
               "redesigning the product."_s;
    // Categories without special advice get an empty hint. A newly added category also lands here
    // without a compiler warning.
    default:
        return {};
    }
}

QString issueBlock(const FrameworkIssue &issue)
{
    QString block =
        u"["_s + label(issue.framework) + u" · "_s + label(issue.category) + u"]\n"_s + issue.message + u'\n';
    if (issue.path) {
        block += u"File: "_s + *issue.path;
        if (issue.line)
            block += u':' + QString::number(*issue.line);
    }
    return block + repairHint(issue.category);
}

// Goes from the most specific repair to the most general and stops at the first that settles the
// issue. The parameters taken by value live in the coroutine frame; chat and files are references
// the caller must keep alive.
QCoro::Task<bool> fix(FrameworkIssue issue, int index, int total, QList<FrameworkIssue> remaining, RepairChat &chat,
                      FilesStore &files, QStringList logs, ChatCallbacks callbacks, LocalRepairs repairs)
{
    const QPointer<FilesStore> store(&files);
    // Refers into the issue held by this frame, so it must not be read after the issue is moved
    // into aiRepair() at the end.
    const QString &message = issue.message;
    const IssueCategory category = issue.category;
    // Each step's task is named before the co_await (CONTRIBUTING.md).

    if (category == IssueCategory::Sync || BuildLogClassifier::isDirectorySyncFailure(message)) {
        // The outcome is final, true or false: no other repair is tried for a folder conflict.
        QCoro::Task<bool> step = syncHeal(chat, store, callbacks.onFilesChanged);
        co_return co_await std::move(step);
    }
    // The message is tested besides the category, so an issue filed under another category still
    // gets the module repair.
    if (category == IssueCategory::FlutterModule || BuildLogClassifier::isMissingFlutterModule(message)) {
        // The repairs can be moved away here because this branch returns in any case.
        QCoro::Task<bool> step = moduleHeal(chat, store, std::move(repairs), callbacks.onFilesChanged);
        co_return co_await std::move(step);
    }

    const bool flutter = issue.framework == FrameworkKind::Flutter;
    if (flutter
        && (DartSourceHeal::shouldTry(message) || category == IssueCategory::Dart
            || category == IssueCategory::Imports)) {
        QCoro::Task<bool> step = flutterHeal(chat, store, &DartSourceHeal::apply,
                                             u"DartHeal: restoring Dart overwritten by Xcode project.pbxproj…"_s,
                                             u"🔧 DartHeal — "_s, callbacks.onFilesChanged);
        const bool healed = co_await std::move(step);
        // A heal that found nothing falls through to the next one. A vanished store ends the run
        // instead, as every later step needs it.
        if (healed || !store)
            co_return healed;
    }
    // The message is consulted only when the category does not decide. A Gradle issue of a Flutter
    // project, for example, gets the package repair only if packageLayoutWorthTrying accepts its
    // text.
    const bool packageIssue = category == IssueCategory::Imports || category == IssueCategory::Dart
                              || category == IssueCategory::Pubspec
                              || (repairs.packageLayoutWorthTrying && repairs.packageLayoutWorthTrying(message));
    if (flutter && repairs.packageLayout && packageIssue) {
        // packageLayout is copied, not moved, because npmHeal() may still need the repairs further
        // down.
        QCoro::Task<bool> step =
            flutterHeal(chat, store, repairs.packageLayout,
                        u"PackageHeal: fixing Flutter package layout (not one import at a time)…"_s,
                        u"🔧 PackageHeal — "_s, callbacks.onFilesChanged);
        const bool healed = co_await std::move(step);
        if (healed || !store)
            co_return healed;
    }
    if (selectsNpmHeal(issue)) {
        QCoro::Task<std::optional<bool>> step = npmHeal(chat, store, std::move(repairs), callbacks.onFilesChanged);
        const std::optional<bool> healed = co_await std::move(step);
        // Tests whether there is a value, not whether it is true: a false from npmHeal() ends the
        // run too. Only none, with the store still alive, leads on to the chat.
        if (healed || !store)
            co_return healed.value_or(false);
    }

    // The last resort. The plain files reference is still valid here, since each heal that was
    // awaited on the way was followed by a test of the store.
    QCoro::Task<bool> step = aiRepair(chat, files, std::move(issue), index, total, std::move(remaining),
                                      std::move(logs), std::move(callbacks));
    co_return co_await std::move(step);
}

QCoro::Task<bool> applyAllLocalFlutterHeals(FilesStore &files, RepairChat &chat,
                                            std::function<QCoro::Task<>()> onFilesChanged, LocalRepairs repairs)
{
    const std::optional<QString> root = files.mirror().workingCopy().flutterProjectRoot();
    if (!root)
        co_return false;
    const QPointer<FilesStore> store(&files);
    // Both repairs run as one job on the disk queue, so no other queued disk work comes between
    // them.
    QFuture<HealOutcome> work = onDiskQueue(files, &bothFlutterRepairs, *root, std::move(repairs.packageLayout));
    HealOutcome all = co_await work;
    // Without notes nothing was repaired, so there is no import, callback or chat line, and the
    // caller gets false.
    if (!store || all.notes.isEmpty())
        co_return false;
    // The count is read before the outcome is moved into the import below.
    chat.pushActivity(u"LocalHeal: applying %1 disk repair(s) before any cloud call…"_s.arg(all.notes.size()));
    QCoro::Task<> import =
        importHealed(chat, store, *root, std::move(all), std::move(onFilesChanged), u"🔧 LocalHeal — "_s, QString());
    co_await std::move(import);
    co_return true;
}

} // namespace qel::FixAgent
