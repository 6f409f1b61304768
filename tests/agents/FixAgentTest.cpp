/*
 * Runs FixAgent on a project folder on disk, with a FilesStore and a chat that records what it is
 * told instead of asking an AI. A test lays out files, hands over one issue together with local
 * repairs of fixed outcome, and compares the result, the narration, the count of onFilesChanged
 * calls or the paths in the store. The first table covers which repair an issue gets. After it
 * come imports from subfolders, the request sent to the AI, the text that describes an issue, and
 * the pass that repairs without being given an issue.
 */
#include "AgentTestSupport.h"

#include "agents/FixAgent.h"
#include "agents/RepairChat.h"
#include "files/FilesStoreEditingTest.h"
#include "workspace/repair/DartSourceHeal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// The opening of an Xcode project file. Written to lib/main.dart, it is the damage that DartHeal
// recognises and replaces with Dart source.
const QByteArray kDump = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n}\n";
// The recording chat writes this line when it is asked for a repair, so finding it among the lines
// means the issue reached the AI.
const QString kAiHeader = u"<ai>"_s;

// The chat as the repairs see it, recording what they narrate and ask.
class RecordingChat final : public RepairChat
{
public:
    // Activities and lines go into separate lists because a repair uses both: it announces itself
    // as an activity and reports its outcome as a line.
    void pushActivity(const QString &text) override { activities.append(text); }
    void appendActivityLine(const QString &text) override { lines.append(text); }
    // Keeps the request for the tests to inspect and leaves the store alone, so a file that
    // changes in a test was changed by a local repair.
    QCoro::Task<bool> fixSingleIssue(RepairPrompts::SingleIssue fix, FilesStore &, ChatCallbacks callbacks) override
    {
        requests.append(fix);
        hadFileCallback = bool(callbacks.onFileUpdated);
        lines.append(kAiHeader);
        co_return aiChangesFiles;
    }

    QStringList activities;
    QStringList lines;
    QList<RepairPrompts::SingleIssue> requests;
    // The answer given for the AI; fix returns it as its own result.
    bool aiChangesFiles = true;
    bool hadFileCallback = false;
};

// The parameters are taken by value so that the coroutine's frame owns them. A reference could
// outlive the temporary it was bound to.
QCoro::Task<LocalXcodeRunner::ModuleHealResult> fakeModuleRepair(QString root, LineHandler onLog, bool ok,
                                                                 QString writes)
{
    // Of these three lines the cases expect the first and the third among the activities: the
    // program's own "[qel]" line and the error get through, the pod chatter does not.
    onLog(u"[qel] Removing stub Podfile"_s);
    onLog(u"pod chatter that is dropped"_s);
    onLog(u"xcodebuild: error: Unable to find a target named 'RunnerTests'"_s);
    // The path is relative to the project root that was handed in. Empty means the repair leaves
    // no file behind.
    if (!writes.isEmpty())
        putFile(root, writes, "<plist/>");
    // createdPaths stays empty even when a file was written, so that file reaches the store only
    // if fix looks at the disk itself.
    co_return LocalXcodeRunner::ModuleHealResult{.ok = ok, .createdPaths = {}};
}

// The callback has to return an awaitable task, which a plain increment cannot. The counter is
// held by pointer and must outlive the task.
QCoro::Task<> countCall(int *calls)
{
    ++*calls;
    co_return;
}

// The folder states that prepare can lay out. NodeInWeb has its package.json only under web/, so a
// search that stops at the root finds none.
enum class Disk { Nothing, FlutterIntact, FlutterWithDump, NodeAtRoot, NodeInWeb };

// One issue on one disk state, and what must come of it. The expected fields default to nothing
// said, nothing changed and a false result, so a case lists only what differs, and narration it
// does not mention makes it fail.
struct SelectionCase {
    const char *name;
    FrameworkKind framework;
    IssueCategory category;
    QString message;
    Disk disk;
    bool moduleOk = true;
    // Empty means the script repair found nothing to change; fix then passes the issue on to the
    // AI.
    std::optional<QString> scriptSummary = std::nullopt;
    bool layoutRepairs = false;
    // Expected:
    QStringList activities = {};
    QStringList lines = {};
    bool result = false;
    // Counts calls of onFilesChanged, not files. It can be 1 beside a false result: a module
    // repair that ran but left ios/ unbuildable still reports a change.
    int filesChanged = 0;
};

void PrintTo(const SelectionCase &c, std::ostream *out)
{
    *out << c.name;
}

// The expected texts are written out here instead of being taken from FixAgent, so a change of
// wording shows up as a failure.
const QString kSyncActivity =
    u"SyncHeal: removing folder markers (e.g. bare `ios` file) so ios/ is a real directory…"_s;
const QString kModuleActivity =
    u"ModuleHeal: Flutter 3.41 engine ≠ CocoaPods — remove stub Pods / recreate clean ios/…"_s;
const QString kDartActivity = u"DartHeal: restoring Dart overwritten by Xcode project.pbxproj…"_s;
const QString kPackageActivity = u"PackageHeal: fixing Flutter package layout (not one import at a time)…"_s;
const QString kNpmActivity = u"NpmHeal: ensuring package.json has scripts.dev / scripts.build…"_s;
// The note the replaced layout repair returns. The PackageHeal and LocalHeal lines are built
// around it.
const QString kLayoutNote = u"Rewrote test/widget_test.dart for package demo"_s;
const QString kPackageLine = u"🔧 PackageHeal — "_s + kLayoutNote + u". ValidateAgent will re-analyze."_s;
// The backup folder's name differs from run to run, so the chat's lines go through
// withBackupTimesHidden before they are compared with this.
const QString kDartLine = u"🔧 DartHeal — Restored lib/main.dart — it contained Xcode project.pbxproj, not Dart — "
                          "the earlier text is kept in .qel/backup/<time>/lib/main.dart. ValidateAgent will "
                          "re-analyze."_s;

// Adds the recording chat and the counters to the project folder and store that FilesStoreEditing
// provides. GoogleTest makes a new fixture for every test, so the counts start at zero.
class FixAgentTest : public FilesStoreEditing
{
protected:
    // Fills the disk only. A test that also needs the files in the store calls hold itself, with
    // the same contents.
    void prepare(Disk disk)
    {
        switch (disk) {
        case Disk::Nothing:
            break;
        case Disk::FlutterIntact:
            putFile(root, u"pubspec.yaml"_s, "name: demo\n");
            putFile(root, u"lib/main.dart"_s, "void main() {}\n");
            break;
        case Disk::FlutterWithDump:
            putFile(root, u"pubspec.yaml"_s, "name: demo\n");
            putFile(root, u"lib/main.dart"_s, kDump);
            break;
        case Disk::NodeAtRoot:
            putFile(root, u"package.json"_s, "{}");
            break;
        case Disk::NodeInWeb:
            putFile(root, u"web/package.json"_s, "{}");
            break;
        }
    }

    // Builds the replaceable repairs with outcomes the test chooses. Restoring Dart source is not
    // among them, so the DartHeal cases really rewrite the files that prepare laid out.
    FixAgent::LocalRepairs repairs(bool moduleOk = true, std::optional<QString> scriptSummary = std::nullopt,
                                   bool layoutRepairs = false, QString moduleWrites = {})
    {
        FixAgent::LocalRepairs local;
        // Captures copies, because the repair is called after this method has returned and its
        // parameters are gone.
        local.iosModule = [moduleOk, moduleWrites](QString projectRoot, LineHandler onLog) {
            return fakeModuleRepair(std::move(projectRoot), std::move(onLog), moduleOk, moduleWrites);
        };
        // Also records which folder was picked as the Node root, which the narration does not
        // show.
        local.packageScripts = [this, scriptSummary](const QString &nodeRoot) {
            scriptRoots.append(nodeRoot);
            return scriptSummary;
        };
        if (layoutRepairs) {
            // Writes the file and names it relative to the project root. For a project in mobile/
            // the import has to put that folder in front.
            local.packageLayout = [](const QString &projectRoot) {
                putFile(projectRoot, u"test/widget_test.dart"_s, "// healed\n");
                return HealOutcome{true, {kLayoutNote}, {u"test/widget_test.dart"_s}};
            };
        } else {
            // A default outcome reports no repair, so a local pass over an intact project stays
            // silent.
            local.packageLayout = [](const QString &) { return HealOutcome{}; };
        }
        // Lets an issue outside the Dart and pubspec categories reach the layout repair on the
        // strength of its message.
        local.packageLayoutWorthTrying = [](const QString &message) { return message.contains("widget_test"_L1); };
        return local;
    }

    ChatCallbacks callbacks()
    {
        ChatCallbacks result;
        result.onFilesChanged = [this] { return countCall(&filesChangedCalls); };
        return result;
    }

    bool runFix(const FrameworkIssue &issue, FixAgent::LocalRepairs local, QList<FrameworkIssue> remaining = {})
    {
        // Read before the call, because the order in which arguments are evaluated is not fixed:
        // size() beside the std::move could see a list that was already emptied.
        const int total = int(remaining.size());
        return awaitTask(FixAgent::fix(issue, 0, total, std::move(remaining), chat, store, {u"log line"_s}, callbacks(),
                                       std::move(local)));
    }

    RecordingChat chat;
    int filesChangedCalls = 0;
    QStringList scriptRoots;
};

// The fixture is already a ::testing::Test, so the parameter comes in through the interface alone;
// TestWithParam would add a second Test base.
class FixSelection : public FixAgentTest, public ::testing::WithParamInterface<SelectionCase>
{
};

} // namespace

// Cases that fit several steps pin their order. A message with both a folder clash and a missing
// module runs SyncHeal and nothing else, and a Dart issue on a dumped main.dart runs DartHeal
// although the layout repair would have had work too.
TEST_P(FixSelection, RunsTheFirstStepThatApplies)
{
    const SelectionCase &c = GetParam();
    prepare(c.disk);
    // No path or line is given: the step follows from category, framework, message and what lies
    // on disk.
    const FrameworkIssue issue = FrameworkIssue::make(c.category, c.framework, c.message);

    EXPECT_EQ(runFix(issue, repairs(c.moduleOk, c.scriptSummary, c.layoutRepairs)), c.result);
    EXPECT_EQ(chat.activities, c.activities);
    EXPECT_EQ(withBackupTimesHidden(chat.lines), c.lines);
    EXPECT_EQ(filesChangedCalls, c.filesChanged);
}

// Two kinds of failure have to be kept apart. A repair that lacks its project, such as NpmHeal
// without a package.json, reports FAILED and returns false without asking the AI. A repair that
// finds nothing to change leaves only its announcement, reports no changed files and lets the AI
// try. The framework counts as well: a Dart issue of a web project goes straight to the AI even
// with a dump in lib/main.dart.
INSTANTIATE_TEST_SUITE_P(
    Steps, FixSelection,
    ::testing::Values(
        SelectionCase{.name = "SyncIssueOfAWebProjectStillRunsSyncHeal",
                      .framework = FrameworkKind::NextJs,
                      .category = IssueCategory::Sync,
                      .message = u"disk"_s,
                      .disk = Disk::Nothing,
                      .activities = {kSyncActivity},
                      .lines = {u"🔧 SyncHeal rematerialized project (folder/file conflict cleared)"_s},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "AFolderClashThatIsAlsoAMissingModuleRunsSyncHealOnly",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::Unknown,
                      .message = u"The file \"ios\" couldn't be saved; no such module 'Flutter'"_s,
                      .disk = Disk::FlutterIntact,
                      .activities = {kSyncActivity},
                      .lines = {u"🔧 SyncHeal rematerialized project (folder/file conflict cleared)"_s},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "ModuleIssueWithoutAFlutterProjectFails",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::FlutterModule,
                      .message = u"module"_s,
                      .disk = Disk::Nothing,
                      .activities = {kModuleActivity},
                      .lines = {u"🔧 ModuleHeal FAILED — no Flutter project root on disk"_s},
                      .result = false,
                      .filesChanged = 0},
        SelectionCase{.name = "ModuleRepairVerified",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::Unknown,
                      .message = u"error: no such module 'Flutter'"_s,
                      .disk = Disk::FlutterIntact,
                      .activities = {kModuleActivity, u"[qel] Removing stub Podfile"_s,
                                     u"xcodebuild: error: Unable to find a target named 'RunnerTests'"_s},
                      .lines = {u"🔧 ModuleHeal VERIFIED — clean ios/ (xcode_backend engine). ValidateAgent will "
                                "rebuild."_s},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "ModuleRepairNotBuildableIsNoSuccess",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::FlutterModule,
                      .message = u"module"_s,
                      .disk = Disk::FlutterIntact,
                      .moduleOk = false,
                      .activities = {kModuleActivity, u"[qel] Removing stub Podfile"_s,
                                     u"xcodebuild: error: Unable to find a target named 'RunnerTests'"_s},
                      .lines = {u"🔧 ModuleHeal FAILED — ios/ still not buildable after recreate. Not claiming "
                                "success."_s},
                      .result = false,
                      .filesChanged = 1},
        SelectionCase{.name = "DartIssueRestoresADump",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::Dart,
                      .message = u"lib/main.dart: Expected an identifier"_s,
                      .disk = Disk::FlutterWithDump,
                      .layoutRepairs = true,
                      .activities = {kDartActivity},
                      .lines = {kDartLine},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "DartIssueWithIntactSourcesFallsToPackageHeal",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::Dart,
                      .message = u"Target of URI doesn't exist"_s,
                      .disk = Disk::FlutterIntact,
                      .layoutRepairs = true,
                      .activities = {kPackageActivity},
                      .lines = {kPackageLine},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "PubspecIssueSkipsDartHeal",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::Pubspec,
                      .message = u"version solving failed"_s,
                      .disk = Disk::FlutterWithDump,
                      .layoutRepairs = true,
                      .activities = {kPackageActivity},
                      .lines = {kPackageLine},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "UnknownIssueNamingTheWidgetTestTriesPackageHeal",
                      .framework = FrameworkKind::Flutter,
                      .category = IssueCategory::Unknown,
                      .message = u"test/widget_test.dart: undefined MyApp"_s,
                      .disk = Disk::FlutterIntact,
                      .layoutRepairs = true,
                      .activities = {kPackageActivity},
                      .lines = {kPackageLine},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "DartIssueOfAWebProjectGoesToTheAi",
                      .framework = FrameworkKind::NextJs,
                      .category = IssueCategory::Dart,
                      .message = u"odd"_s,
                      .disk = Disk::FlutterWithDump,
                      .layoutRepairs = true,
                      .lines = {kAiHeader},
                      .result = true,
                      .filesChanged = 0},
        SelectionCase{.name = "MissingScriptInAnyCaseRunsNpmHeal",
                      .framework = FrameworkKind::NextJs,
                      .category = IssueCategory::NextBuild,
                      .message = u"npm ERR! Missing Script: \"dev\""_s,
                      .disk = Disk::NodeAtRoot,
                      .scriptSummary = u"dev=next dev, build=next build"_s,
                      .activities = {kNpmActivity},
                      .lines = {u"🔧 NpmHeal OK — dev=next dev, build=next build. ValidateAgent will re-run Next."_s},
                      .result = true,
                      .filesChanged = 1},
        SelectionCase{.name = "NpmHealThatChangesNothingLetsTheAiTry",
                      .framework = FrameworkKind::NextJs,
                      .category = IssueCategory::NextBuild,
                      .message = u"bad package.json"_s,
                      .disk = Disk::NodeInWeb,
                      .activities = {kNpmActivity},
                      .lines = {kAiHeader},
                      .result = true,
                      .filesChanged = 0},
        SelectionCase{.name = "NpmHealWithoutPackageJsonFails",
                      .framework = FrameworkKind::NextJs,
                      .category = IssueCategory::NextBuild,
                      .message = u"npm error code 1"_s,
                      .disk = Disk::Nothing,
                      .activities = {kNpmActivity},
                      .lines = {u"🔧 NpmHeal FAILED — no package.json on disk"_s},
                      .result = false,
                      .filesChanged = 0},
        SelectionCase{.name = "NextBuildIssueWithoutTheirWordsGoesToTheAi",
                      .framework = FrameworkKind::NextJs,
                      .category = IssueCategory::NextBuild,
                      .message = u"Module not found: ./x"_s,
                      .disk = Disk::NodeAtRoot,
                      .lines = {kAiHeader},
                      .result = true,
                      .filesChanged = 0}),
    CaseName());

// The forced repair of a project that names no framework runs only a next the project installed.
TEST_F(FixAgentTest, TheForcedScriptRepairWritesScriptsThatFetchNothing)
{
    prepare(Disk::NodeAtRoot);

    // Here the repair the program itself uses runs, on a package.json that holds only "{}". A
    // summary that is set, whatever its text, counts as true.
    EXPECT_TRUE(FixAgent::runnerRepairs().packageScripts(root));

    QFile package(QDir(root).filePath(u"package.json"_s));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QJsonObject scripts = QJsonDocument::fromJson(package.readAll()).object().value(u"scripts"_s).toObject();
    // "--no" declines npm's offer to download a missing package, and the "--" after it ends npm's
    // own options, so "next dev" is passed on as the command.
    EXPECT_EQ(scripts.value(u"dev"_s).toString(), u"npm exec --no -- next dev"_s);
    EXPECT_EQ(scripts.value(u"build"_s).toString(), u"npm exec --no -- next build"_s);
}

TEST_F(FixAgentTest, ARestoredDumpIsImportedIntoTheStore)
{
    prepare(Disk::FlutterWithDump);
    // The store starts with the damaged text as well. A repair that healed only the disk would
    // leave the dump here, and the check of the content would fail.
    hold({{u"lib/main.dart"_s, QString::fromUtf8(kDump)}, {u"pubspec.yaml"_s, u"name: demo\n"_s}});

    // Imports is a category of its own, yet it gets the same Dart restore as a Dart issue.
    EXPECT_TRUE(runFix(FrameworkIssue::make(IssueCategory::Imports, FrameworkKind::Flutter, u"x"_s), repairs()));
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"lib/main.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_TRUE(store.files().front().content().startsWith(u"import 'package:flutter/material.dart';"_s));
}

TEST_F(FixAgentTest, AFlutterTreeInASubfolderIsImportedUnderItsWorkingCopyPaths)
{
    // The project root is mobile/, while the store counts its paths from the working copy's root.
    putFile(root, u"mobile/pubspec.yaml"_s, "name: demo\n");
    putFile(root, u"mobile/lib/main.dart"_s, kDump);
    hold({{u"mobile/lib/main.dart"_s, QString::fromUtf8(kDump)}, {u"mobile/pubspec.yaml"_s, u"name: demo\n"_s}});

    // The restored file must replace the entry it came from. Imported by its path inside the
    // project, it would appear as an additional lib/main.dart.
    EXPECT_TRUE(runFix(FrameworkIssue::make(IssueCategory::Dart, FrameworkKind::Flutter, u"x"_s), repairs()));
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"mobile/lib/main.dart"_s, u"mobile/pubspec.yaml"_s}));

    // A pubspec issue skips the Dart restore, so this run exercises the import after the layout
    // repair.
    EXPECT_TRUE(runFix(FrameworkIssue::make(IssueCategory::Pubspec, FrameworkKind::Flutter, u"x"_s),
                       repairs(true, std::nullopt, true)));
    EXPECT_EQ(pathsOf(store.files()),
              (QStringList{u"mobile/lib/main.dart"_s, u"mobile/pubspec.yaml"_s, u"mobile/test/widget_test.dart"_s}));

    // The module repair writes below the root it is given, so this file lies at
    // mobile/ios/Runner/Info.plist on disk.
    EXPECT_TRUE(runFix(FrameworkIssue::make(IssueCategory::FlutterModule, FrameworkKind::Flutter, u"x"_s),
                       repairs(true, std::nullopt, false, u"ios/Runner/Info.plist"_s)));
    EXPECT_TRUE(pathsOf(store.files()).contains(u"mobile/ios/Runner/Info.plist"_s));
    // The store has been through all three repairs by now, so one path without the folder from any
    // of them is caught here.
    for (const QString &path : pathsOf(store.files()))
        EXPECT_TRUE(path.startsWith(u"mobile/"_s)) << path.toStdString();
}

TEST_F(FixAgentTest, ANodeAppInAppsWebIsImportedUnderItsWorkingCopyPaths)
{
    putFile(root, u"apps/web/package.json"_s, "{\"scripts\":{}}");
    putFile(root, u"apps/web/tsconfig.json"_s, "{}");

    EXPECT_TRUE(runFix(FrameworkIssue::make(IssueCategory::NextBuild, FrameworkKind::NextJs, u"missing script"_s),
                       repairs(true, u"dev=next dev"_s)));
    // The script repair gets the folder that holds the package.json, not the working copy's root.
    EXPECT_EQ(scriptRoots, QStringList{root + u"/apps/web"_s});
    // Both paths must carry apps/web/. A bare package.json would be a different file, at the
    // working copy's root.
    EXPECT_EQ(pathsOf(store.files()), (QStringList{u"apps/web/package.json"_s, u"apps/web/tsconfig.json"_s}));
}

TEST_F(FixAgentTest, ANodeAppAtTheRootImportsOnlyItsPackageJson)
{
    putFile(root, u"package.json"_s, "{}");
    putFile(root, u"tsconfig.json"_s, "{}");
    // What the import placed, before its save's backup reads the rest of the disk back.
    QStringList imported;
    // Declared after the list, so it is destroyed first and takes the connection with it; the
    // store outlives both and must not call the lambda once the list is gone.
    const QObject watching;
    // Only the first signal that finds files counts. Once the list is filled, later signals, which
    // can include tsconfig.json, leave it as it is.
    QObject::connect(&store, &FilesStore::filesChanged, &watching, [&] {
        if (imported.isEmpty())
            imported = pathsOf(store.files());
    });

    EXPECT_TRUE(runFix(FrameworkIssue::make(IssueCategory::NextBuild, FrameworkKind::NextJs, u"missing script"_s),
                       repairs(true, u"dev=next dev"_s)));
    EXPECT_EQ(imported, QStringList{u"package.json"_s});
}

TEST_F(FixAgentTest, TheAiRequestCarriesTheIssueBlockAndEveryOpenIssue)
{
    // No local repair applies to a Gradle issue, so it goes to the AI and the request can be
    // inspected.
    const FrameworkIssue issue =
        FrameworkIssue::make(IssueCategory::Gradle, FrameworkKind::Android, u"Gradle failed"_s, u"a.gradle"_s, 3);
    const FrameworkIssue other = FrameworkIssue::make(IssueCategory::Assets, FrameworkKind::Android, u"png"_s);
    chat.aiChangesFiles = false;

    EXPECT_FALSE(runFix(issue, repairs(), {issue, other}));
    ASSERT_EQ(chat.requests.size(), 1);
    const RepairPrompts::SingleIssue &sent = chat.requests.front();
    // The request files an Android project under "flutter"; only the issue's text keeps the
    // Android label.
    EXPECT_EQ(sent.framework, u"flutter"_s);
    // Gradle has no repair hint, so the text ends with the file and its line.
    EXPECT_EQ(sent.issue, u"[Android · Gradle / Android]\nGradle failed\nFile: a.gradle:3"_s);
    EXPECT_EQ(sent.index, 0);
    EXPECT_EQ(sent.total, 2);
    // The open issues include the one being fixed, which is why the total above is 2 and not 1.
    EXPECT_EQ(sent.remaining, (QStringList{issue.display(), other.display()}));
    EXPECT_EQ(sent.logs, QStringList{u"log line"_s});
}

TEST_F(FixAgentTest, AnEmptyListOfOpenIssuesIsHandedOnEmpty)
{
    runFix(FrameworkIssue::make(IssueCategory::Unknown, FrameworkKind::Swift, u"x"_s), repairs());
    ASSERT_EQ(chat.requests.size(), 1);
    // The issue being fixed is not added to an empty list. The result of the run is ignored, since
    // only the request matters here.
    EXPECT_TRUE(chat.requests.front().remaining.isEmpty());
    EXPECT_EQ(chat.requests.front().framework, u"swift"_s);
}

namespace {

struct BlockCase {
    const char *name;
    FrameworkIssue issue;
    QString expected;
};

void PrintTo(const BlockCase &c, std::ostream *out)
{
    *out << c.name;
}

// Needs neither folder nor chat, because the text depends on the issue alone.
class IssueBlock : public ::testing::TestWithParam<BlockCase>
{
};

} // namespace

TEST_P(IssueBlock, ShowsLabelsMessageFileAndHint)
{
    EXPECT_EQ(FixAgent::issueBlock(GetParam().issue), GetParam().expected);
}

// Where the expected text calls repairHint, the case proves only that the hint is appended; the
// two cases that spell it out pin its words and the blank line before "HINT:". A line number
// without a path shows nothing, as the 7 in the third case does.
INSTANTIATE_TEST_SUITE_P(
    Issues, IssueBlock,
    ::testing::Values(
        BlockCase{"DartWithPathAndLine",
                  FrameworkIssue::make(IssueCategory::Dart, FrameworkKind::Flutter, u"m"_s, u"lib/a.dart"_s, 7),
                  u"[Flutter · Dart compile]\nm\nFile: lib/a.dart:7"_s + FixAgent::repairHint(IssueCategory::Dart)},
        BlockCase{"PathWithoutLine",
                  FrameworkIssue::make(IssueCategory::NextTsc, FrameworkKind::NextJs, u"m"_s, u"a.ts"_s),
                  u"[Next.js · TypeScript]\nm\nFile: a.ts"_s + FixAgent::repairHint(IssueCategory::NextTsc)},
        BlockCase{"LineWithoutPathShowsNoFile",
                  FrameworkIssue::make(IssueCategory::Dart, FrameworkKind::Flutter, u"m"_s, std::nullopt, 7),
                  u"[Flutter · Dart compile]\nm\n\nHINT: Fix Dart analyzer issues in the cited file (unused_import, "
                  "uri_does_not_exist, undefined_class). Keep pubspec versions compatible. Prefer .withValues() over "
                  "withOpacity. Wire missing screen imports for navigation."_s},
        BlockCase{"CategoryWithoutHint",
                  FrameworkIssue::make(IssueCategory::Pubspec, FrameworkKind::Flutter, u"m"_s, u"pubspec.yaml"_s),
                  u"[Flutter · pubspec / deps]\nm\nFile: pubspec.yaml"_s},
        BlockCase{"NextBuildHintKeepsItsQuotes",
                  FrameworkIssue::make(IssueCategory::NextBuild, FrameworkKind::NextJs, u"m"_s),
                  u"[Next.js · Next.js build]\nm\n\nHINT: If Missing script \"dev\"/\"build\", add scripts to "
                  "package.json (next dev / next build). App may live under web/. Module not found → fix import path "
                  "or install dep. Do not invent a new app structure."_s}),
    CaseName());

namespace {

struct LocalHealCase {
    const char *name;
    Disk disk;
    bool layoutRepairs;
    bool result;
    QStringList activities;
    QStringList lines;
};

void PrintTo(const LocalHealCase &c, std::ostream *out)
{
    *out << c.name;
}

class LocalHealPass : public FixAgentTest, public ::testing::WithParamInterface<LocalHealCase>
{
};

// Kept apart from the backup remark because a local pass joins all notes with "; " first and puts
// the remark after the last one.
const QString kRestoredMain = u"Restored lib/main.dart — it contained Xcode project.pbxproj, not Dart"_s;
// The dump a restore replaced lies in a backup folder, and the chat says where.
const QString kMainKept = u" — the earlier text is kept in .qel/backup/<time>/lib/main.dart"_s;

} // namespace

// This pass is given no issue. It goes by the disk, tries the Dart restore and then the layout
// repair, and says nothing if neither changed a file.
TEST_P(LocalHealPass, NarratesOnlyWhatWasRepaired)
{
    const LocalHealCase &c = GetParam();
    prepare(c.disk);
    const auto onFilesChanged = [this] { return countCall(&filesChangedCalls); };

    EXPECT_EQ(awaitTask(FixAgent::applyAllLocalFlutterHeals(store, chat, onFilesChanged,
                                                            repairs(true, std::nullopt, c.layoutRepairs))),
              c.result);
    EXPECT_EQ(chat.activities, c.activities);
    EXPECT_EQ(withBackupTimesHidden(chat.lines), c.lines);
    // One call covers the whole pass, also when both repairs did something.
    EXPECT_EQ(filesChangedCalls, c.result ? 1 : 0);
}

// The first case has a layout repair that would succeed and still expects silence: without a
// Flutter project on disk it is not reached. In the last case the activity counts 2 repairs and
// one line carries both notes, the Dart one first.
INSTANTIATE_TEST_SUITE_P(
    Passes, LocalHealPass,
    ::testing::Values(LocalHealCase{"NoFlutterProject", Disk::NodeAtRoot, true, false, {}, {}},
                      LocalHealCase{"NothingToRepair", Disk::FlutterIntact, false, false, {}, {}},
                      LocalHealCase{"OnlyThePackageRepair",
                                    Disk::FlutterIntact,
                                    true,
                                    true,
                                    {u"LocalHeal: applying 1 disk repair(s) before any cloud call…"_s},
                                    {u"🔧 LocalHeal — "_s + kLayoutNote}},
                      LocalHealCase{"BothRepairsDartFirst",
                                    Disk::FlutterWithDump,
                                    true,
                                    true,
                                    {u"LocalHeal: applying 2 disk repair(s) before any cloud call…"_s},
                                    {u"🔧 LocalHeal — "_s + kRestoredMain + u"; "_s + kLayoutNote + kMainKept}}),
    CaseName());

TEST_F(FixAgentTest, ASecondLocalPassSaysNothing)
{
    prepare(Disk::FlutterWithDump);
    const auto onFilesChanged = [this] { return countCall(&filesChangedCalls); };
    EXPECT_TRUE(awaitTask(FixAgent::applyAllLocalFlutterHeals(store, chat, onFilesChanged, repairs())));
    // The first pass left proper Dart on disk, so the second finds nothing to restore and must
    // answer false.
    EXPECT_FALSE(awaitTask(FixAgent::applyAllLocalFlutterHeals(store, chat, onFilesChanged, repairs())));
    // Taken after both passes, the counts are still those of the first.
    EXPECT_EQ(chat.lines.size(), 1);
    EXPECT_EQ(filesChangedCalls, 1);
}
