// Roads a repair must tell the truth on, driven through the workspace's public actions with the
// fake toolchains: the files on disk pick the stack whatever the project's label says, generated
// output is never an issue, a fault of this computer is said and never repaired, and an issue row
// keeps its error's message.
#include "WorkspaceRoadsFixture.h"

#include "projects/ProjectsStore.h"
#include "workspace/editor/TerminalStore.h"
#include "workspace/orchestration/BuildOutput.h"

#include "support/TestCases.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <functional>

using namespace qel;
using namespace qel::test;

namespace {

const QString kNextPackage =
    u"{\n  \"name\": \"shop\",\n  \"scripts\": {\n    \"dev\": \"next dev\",\n    \"build\": \"next build\"\n  },\n"
    "  \"dependencies\": {\n    \"next\": \"14.2.5\"\n  }\n}\n"_s;
const QString kPage = u"export default function Home() {\n  return <main>shop</main>;\n}\n"_s;
const standin::StoredFile kTsconfig{u"tsconfig.json"_s, u"{\"compilerOptions\": {\"strict\": true}}\n"_s};

QList<standin::StoredFile> nextApp(const QString &package = kNextPackage)
{
    return {{u"package.json"_s, package}, {u"app/page.tsx"_s, kPage}};
}

using Environment = QList<std::pair<QByteArray, QByteArray>>;

enum class Act {
    Run,        // the toolbar's Run
    FixThenRun, // the toolbar's Fix, then Run
    ChatBuild   // "build web" said in the chat
};

struct RoadCase {
    std::string name;
    QList<standin::StoredFile> project; // the service's copy
    Environment tools;                  // the fake tools' scenarios
    QString mode;                       // "run": the dev server; "analyze": a production build
    Act act = Act::Run;
    // What the working copy holds besides the project when the user acts, by path.
    QList<std::pair<QString, QByteArray>> onDisk = {};
    // What the road shows.
    std::optional<int> fixRequests = {}; // none: some
    QStringList said = {};               // the chat says each, once
    QStringList neverSaid = {};
    bool serverRuns = false;
    QString rowAt = {};     // a row of the Issues list at this place ("path:line", "" for none)…
    QString rowQuotes = {}; // …quoting this
    // A failure that is one issue: Output lists one error line, which the chat says with the
    // working copy's folder.
    bool oneIssueAtTheFolder = false;

    friend void PrintTo(const RoadCase &c, std::ostream *out) { *out << c.name; }
};

class RepairRoadsTest : public WorkspaceRoadsTest
{
protected:
    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        setEnv("QEL_FAKE_TOOL_LOG", toolLog().toUtf8());
        setEnv("QEL_FAKE_NPM_SERVER_PID", serverPidFile().toUtf8());
    }

    QString toolLog() const { return m_scratch.filePath(u"tool-calls"_s); }
    // The calls of the Flutter tool beyond its device listing.
    QStringList flutterRuns() const
    {
        QStringList runs = fileLines(toolLog()).filter(u"flutter"_s);
        runs.removeIf([](const QString &call) { return call.contains(u"devices"_s); });
        return runs;
    }
    QString serverPidFile() const { return m_scratch.filePath(u"server-pid"_s); }
    QString localRoot() const { return workspace->files().localRoot(); }

    // Each chat line, as the transcript shows it.
    QStringList said() const
    {
        QStringList texts;
        for (const ChatLine &line : chat().lines())
            texts.append(line.text);
        return texts;
    }
    qsizetype timesSaid(const QString &words) const { return said().filter(words).size(); }

    void runToTheEnd(QCoro::Task<> action)
    {
        awaitTask(std::move(action), 120s);
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 120s));
    }

    // The rows of the Issues list after a fresh scan, as "place — message".
    QStringList rowsShown()
    {
        orchestrator().refreshIssues(false);
        EXPECT_TRUE(waitUntil([this] { return !state().issuesScanning(); }));
        QStringList rows;
        for (const IssuesPanelModel::Row &row : issuesPanel().rows)
            rows.append(row.location + u" — "_s + row.message);
        return rows;
    }
};

class RepairRoadTest : public RepairRoadsTest, public ::testing::WithParamInterface<RoadCase>
{
};

TEST_P(RepairRoadTest, EndsAsTheFilesAndTheMachineSay)
{
    const RoadCase &c = GetParam();
    for (const auto &[name, value] : c.tools)
        setEnv(name, value);
    setCloudFiles(c.project);
    open(std::nullopt, c.mode);
    if (HasFatalFailure())
        return;
    for (const auto &[path, content] : c.onDisk)
        putFile(localRoot(), path, content);
    const QByteArray package = fileContent(localRoot(), u"package.json"_s);

    switch (c.act) {
    case Act::FixThenRun:
        runToTheEnd(orchestrator().fixFromLogs());
        if (HasFatalFailure())
            return;
        [[fallthrough]];
    case Act::Run:
        runToTheEnd(orchestrator().runBuild());
        break;
    case Act::ChatBuild:
        say(u"build web"_s);
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 120s));
        break;
    }
    if (HasFatalFailure())
        return;

    const QString transcript = said().join(u"\n---\n"_s);
    const QStringList prompts = compilePrompts();
    if (c.fixRequests)
        EXPECT_EQ(prompts.size(), *c.fixRequests) << prompts.join(u"\n---\n"_s).toStdString();
    else
        EXPECT_FALSE(prompts.isEmpty());
    for (const standin::RecordedRequest &request : requestsOf(kCompile))
        EXPECT_EQ(request.json.value("framework"_L1).toString(), u"nextjs"_s) << "a repair in another stack's words";
    for (const QString &words : c.said)
        EXPECT_EQ(timesSaid(words), 1) << words.toStdString() << "\n" << transcript.toStdString();
    for (const QString &words : c.neverSaid)
        EXPECT_EQ(timesSaid(words), 0) << words.toStdString() << "\n" << transcript.toStdString();
    EXPECT_EQ(LiveRunSession::shared().servesFolder(localRoot()), c.serverRuns) << transcript.toStdString();

    // A Next.js app stays one: no other stack's manifest, no Flutter tool, and its package.json
    // changes only by a repair the service was asked for.
    EXPECT_FALSE(QFile::exists(localRoot() + u"/pubspec.yaml"_s));
    EXPECT_TRUE(flutterRuns().isEmpty()) << flutterRuns().join(u'\n').toStdString();
    if (prompts.isEmpty()) {
        EXPECT_EQ(fileContent(localRoot(), u"package.json"_s), package);
    }

    const QStringList rows = rowsShown();
    if (c.fixRequests == 0) {
        EXPECT_TRUE(state().editorIssues().isEmpty()) << state().editorIssues().first().message.toStdString();
    }
    for (const QString &row : rows)
        EXPECT_FALSE(row.startsWith(u".next/"_s)) << row.toStdString();
    if (!c.rowQuotes.isEmpty()) {
        EXPECT_FALSE(rows.filter(c.rowAt + u" — "_s).filter(c.rowQuotes).isEmpty()) << rows.join(u'\n').toStdString();
    }
    const QStringList outputErrors = BuildOutput::choose(workspace->buildSession(), workspace->devices()).errorLines;
    for (const QString &line : rows + outputErrors)
        EXPECT_FALSE(line.contains(u"A complete log of this run"_s)) << line.toStdString();
    if (c.oneIssueAtTheFolder) {
        EXPECT_EQ(outputErrors.size(), 1) << outputErrors.join(u'\n').toStdString();
        EXPECT_TRUE(transcript.contains(localRoot())) << transcript.toStdString();
    }
    // Output's errors are the list's: a run that ended well lists none and shows none.
    if (session().status() == u"success"_s) {
        EXPECT_TRUE(rows.isEmpty()) << rows.join(u'\n').toStdString();
        EXPECT_TRUE(BuildOutput::choose(workspace->buildSession(), workspace->devices()).errorLines.isEmpty());
    }
}

const QString kRegistry = u"The package registry could not be reached from this computer"_s;
const QString kPermission = u"npm may not write a folder it needs"_s;
const QString kDisk = u"The disk is full or read-only."_s;

// npm's words for a fault of this computer, as its install ends with them, and the chat's cause.
RoadCase machineFault(const char *code, const QString &cause)
{
    const bool written = cause == kPermission || cause == kDisk;
    return RoadCase{.name = std::string("npm_") + code,
                    .project = nextApp(),
                    .tools = {{"QEL_FAKE_NPM_INSTALL", QByteArray("code:") + code}},
                    .mode = u"run"_s,
                    .fixRequests = 0,
                    .said = {cause},
                    .neverSaid = {u"Repairing"_s, u"Repair budget reached"_s, u"What I fixed"_s},
                    .oneIssueAtTheFolder = written};
}

// What a real npm printed for a fault of this computer (tests/fakes/output), on a road.
RoadCase capturedFault(std::string name, const QByteArray &install, const QString &cause, Act act = Act::Run,
                       const QString &mode = u"run"_s)
{
    return RoadCase{.name = std::move(name),
                    .project = nextApp(),
                    .tools = {{"QEL_FAKE_NPM_INSTALL", "replay:" + install}},
                    .mode = mode,
                    .act = act,
                    .fixRequests = 0,
                    .said = {cause, u"then run again"_s},
                    .neverSaid = {u"Repairing"_s, u"Repair budget reached"_s, u"What I fixed"_s,
                                  u"name the package that provides it"_s},
                    .oneIssueAtTheFolder = true};
}

const QByteArray kFullDiskWarnings = "0:npm11-install-enospc-warnings.txt";

INSTANTIATE_TEST_SUITE_P(
    Roads, RepairRoadTest,
    ::testing::Values(
        machineFault("ENOTCACHED", u"npm may only use its cache on this computer"_s),
        machineFault("EACCES", kPermission), machineFault("EPERM", kPermission), machineFault("ENOSPC", kDisk),
        machineFault("EROFS", kDisk), machineFault("E503", kRegistry), machineFault("ECONNRESET", kRegistry),
        // A full disk that npm only warns of, exiting 0: the install failed, on every road that installs.
        capturedFault("full_disk_warnings_on_run", kFullDiskWarnings, kDisk),
        capturedFault("full_disk_warnings_on_a_chat_build", kFullDiskWarnings, kDisk, Act::ChatBuild, u"analyze"_s),
        capturedFault("full_disk_with_its_lock_file", "228:npm11-install-enospc.txt", kDisk),
        capturedFault("permission_with_npms_stack_trace", "243:npm11-install-eacces.txt", kPermission),
        capturedFault("not_permitted", "255:npm11-install-eperm.txt", kPermission),
        // A node_modules npm may not write: the dev script finds no next, and the install it takes
        // to bring it says why; that, not the "not found", is what the chat says.
        RoadCase{.name = "permission_behind_a_tool_not_found",
                 .project = nextApp(),
                 .tools = {{"QEL_FAKE_NPM_DEV", "not-found"},
                           {"QEL_FAKE_NPM_INSTALL", "replay:243:npm11-install-eacces.txt"}},
                 .mode = u"run"_s,
                 .onDisk = {{u"node_modules/.package-lock.json"_s, "{}\n"}},
                 .fixRequests = 0,
                 .said = {kPermission},
                 .neverSaid = {u"name the package that provides it"_s, u"Repairing"_s, u"What I fixed"_s},
                 .oneIssueAtTheFolder = true},
        // The dev script runs a command nothing provides: said, with advice that asks for no
        // install the app has just run, also after a Fix paused the automatic repairs.
        RoadCase{.name = "dev_script_runs_a_missing_command",
                 .project = nextApp(QString(kNextPackage).replace(u"\"next dev\""_s, u"\"zork\""_s)),
                 .tools = {{"QEL_FAKE_NPM_DEV", "not-found"}},
                 .mode = u"run"_s,
                 .act = Act::FixThenRun,
                 .fixRequests = 0,
                 .said = {u"A command the project runs is neither on this computer nor among the packages"_s},
                 .neverSaid = {u"run npm install"_s, u"Repair budget reached"_s, u"What I fixed"_s, u"Use Fix"_s}},
        // A page deleted after a build: the type check's errors lie only in the build's generated
        // types, which are no issue, and the server starts.
        RoadCase{.name = "deleted_page_with_stale_generated_types",
                 .project = {{u"package.json"_s, kNextPackage}, kTsconfig},
                 .tools = {{"QEL_FAKE_TSC", "stale-types"}},
                 .mode = u"run"_s,
                 .act = Act::FixThenRun,
                 .onDisk = {{u".next/types/app/page.ts"_s, "import * as entry from '../../../app/page.js'\n"}},
                 .fixRequests = 0,
                 .said = {u"Clean — nothing to fix."_s},
                 .neverSaid = {u"Build paused"_s, u"🔧 Issue"_s},
                 .serverRuns = true},
        // An error thrown while the page renders, as Next.js 14 prints it: the row keeps its message.
        RoadCase{.name = "render_error_keeps_its_message",
                 .project = nextApp(),
                 .tools = {{"QEL_FAKE_NPM_PAGE", "throws-14"}},
                 .mode = u"run"_s,
                 .said = {u"but the page fails when it is asked for:\n\napp/page.tsx:2: Error: boom"_s},
                 .serverRuns = true,
                 .rowAt = u"app/page.tsx:2"_s,
                 .rowQuotes = u"boom"_s},
        // Another build in the same folder took the build's output away under it: said, never repaired.
        RoadCase{.name = "chat_build_whose_output_another_build_took",
                 .project = nextApp(),
                 .tools = {{"QEL_FAKE_NPM_BUILD", "collided"}},
                 .mode = u"analyze"_s,
                 .act = Act::ChatBuild,
                 .fixRequests = 0,
                 .said = {u"Another build, or another program, changed this project's build output"_s},
                 .neverSaid = {u"Repairing"_s, u"What I fixed"_s, u"project clean"_s}},
        // A chat's build that fails with words no classifier knows: its row quotes the build's last lines.
        RoadCase{.name = "chat_build_failing_in_unknown_words",
                 .project = nextApp(),
                 .tools = {{"QEL_FAKE_NPM_BUILD", "quiet-fail"}},
                 .mode = u"analyze"_s,
                 .act = Act::ChatBuild,
                 .rowQuotes = u"npm run build failed — its last lines:\n> build\nthe build stopped"_s}),
    CaseName());

// A Next.js app whose project is labelled Flutter: every build and repair is Next.js's, the chat
// says once that the files decide, and no repair writes a pubspec.yaml.
TEST_F(RepairRoadsTest, ANextJsAppLabelledFlutterIsBuiltAndRepairedAsNextJs)
{
    ASSERT_EQ(kRoadsProject.framework(), u"flutter"_s);
    setEnv("QEL_FAKE_NPM_BUILD", "fail");
    setCloudFiles(nextApp());
    open();
    if (HasFatalFailure())
        return;

    runToTheEnd(orchestrator().runBuild());
    if (HasFatalFailure())
        return;
    say(u"run the app"_s);
    ASSERT_TRUE(waitUntil([this] { return settled(); }, 120s));
    // The label's own build, handed over as a chat would after a generation that wrote no manifest.
    runToTheEnd(orchestrator().handleChatBuildAction(ChatBuildAction::flutterBuild()));
    if (HasFatalFailure())
        return;
    runToTheEnd(orchestrator().fixFromLogs());
    if (HasFatalFailure())
        return;

    const QString notice = u"This project is labelled Flutter, but its files are a Next.js app"_s;
    EXPECT_EQ(timesSaid(notice), 1) << said().join(u"\n---\n"_s).toStdString();
    const QStringList calls = fileLines(toolLog());
    EXPECT_GE(calls.count(u"npm run build"_s), 3) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(flutterRuns().isEmpty()) << flutterRuns().join(u'\n').toStdString();
    EXPECT_FALSE(said().join(u'\n').contains(u"No pubspec.yaml"_s));
    const QList<standin::RecordedRequest> fixes = requestsOf(kCompile);
    ASSERT_FALSE(fixes.isEmpty()) << "the failed build was never repaired";
    for (const standin::RecordedRequest &fix : fixes)
        EXPECT_EQ(fix.json.value("framework"_L1).toString(), u"nextjs"_s);
    EXPECT_FALSE(QFile::exists(localRoot() + u"/pubspec.yaml"_s));
    for (const standin::StoredFile &file : cloudFiles())
        EXPECT_NE(file.path, u"pubspec.yaml"_s);
}

// A new user's first project: the prompt asks for Next.js, the title names no stack. The stand-in
// picks Next.js from the prompt, and the build that follows the generation is Next.js's.
TEST_F(RepairRoadsTest, TheBakeryPromptWithATitleIsANextJsAppFromItsFirstBuild)
{
    ProjectsStore projects(APIClient::shared());
    const std::optional<CreatedProject> created =
        awaitTask(projects.createFromPrompt(u"A Next.js landing page for a bakery"_s, u"Bakery"_s, QString()));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->project.framework(), u"auto"_s) << "the title alone names no stack";
    const QString id = created->project.id();
    auto pending = std::make_shared<std::optional<QString>>(created->prompt);
    workspace = std::make_unique<Workspace>(created->project, APIClient::shared(), uploads,
                                            [pending] { return std::exchange(*pending, std::nullopt); });
    orchestrator().setPollIntervals(10ms, 10ms);
    devices().setMode(u"analyze"_s);
    workspace->open();
    ASSERT_TRUE(waitUntil([this] { return orchestrator().isPolling(); }, 30s));
    ASSERT_TRUE(waitUntil([this] { return fileLines(toolLog()).contains(u"npm run build"_s); }, 60s))
        << said().join(u"\n---\n"_s).toStdString();
    ASSERT_TRUE(waitUntil([this] { return settled() && session().status() == u"success"_s; }, 60s))
        << said().join(u"\n---\n"_s).toStdString();

    EXPECT_EQ(standIn().state().frameworkOf(demo, id), u"nextjs"_s);
    EXPECT_TRUE(QFile::exists(localRoot() + u"/package.json"_s));
    EXPECT_FALSE(QFile::exists(localRoot() + u"/pubspec.yaml"_s));
    EXPECT_TRUE(flutterRuns().isEmpty()) << flutterRuns().join(u'\n').toStdString();
    EXPECT_EQ(timesSaid(u"✓ Next.js build succeeded on this computer"_s), 1) << said().join(u"\n---\n"_s).toStdString();
    EXPECT_EQ(timesSaid(u"labelled"_s), 0) << "a project whose label names no stack disagrees with no file";
}

} // namespace
