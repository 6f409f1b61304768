// Checks that tell the truth and never harm what they check, driven through the workspace's public
// actions: a live preview survives a chat build, a missing tool is said and not "repaired", Fix
// checks types, and the repair aims at the error the real tools print.
#include "WorkspaceRoadsFixture.h"

#include "workspace/orchestration/IssueLocation.h"
#include "workspace/repair/EditorIssue.h"
#include "workspace/run/OutsideCause.h"

#include "support/TestCases.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>

using namespace qel;
using namespace qel::test;

namespace {

const standin::StoredFile kTsconfig{u"tsconfig.json"_s, u"{\"compilerOptions\": {\"strict\": true}}\n"_s};

// What a real tool printed, captured once (tests/fakes/output).
QString toolOutput(const QString &name)
{
    return QFileInfo(fakeToolsFolder() + u"/../output/"_s + name).absoluteFilePath();
}

// Every file of the working copy but the program's own records and what an install puts in
// node_modules, byte for byte.
QMap<QString, QByteArray> filesOnDisk(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (path.startsWith(u".qel/"_s) || path.startsWith(u"node_modules/"_s))
            continue;
        QFile file(it.filePath());
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, file.readAll());
    }
    return files;
}

class ChecksRoadTest : public WorkspaceRoadsTest
{
protected:
    void SetUp() override
    {
        WorkspaceRoadsTest::SetUp();
        setEnv("QEL_FAKE_TOOL_LOG", toolLog().toUtf8());
        setEnv("QEL_FAKE_NPM_SERVER_PID", serverPidFile().toUtf8());
        // The fake server's address answers every request at once, so the health checks after a
        // run need not wait for it.
        ASSERT_TRUE(m_preview.listen(QHostAddress::LocalHost));
        QObject::connect(&m_preview, &QTcpServer::newConnection, &m_preview, [this] {
            QTcpSocket *socket = m_preview.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
        setEnv("QEL_FAKE_NPM_PORT", QByteArray::number(m_preview.serverPort()));
    }

    QTcpServer m_preview;

    QString toolLog() const { return m_scratch.filePath(u"tool-calls"_s); }
    QString serverPidFile() const { return m_scratch.filePath(u"server-pid"_s); }
    QString root() const { return workspace->files().localRoot(); }

    // Opens the Next.js project in the development mode and runs it: its server is live.
    void runDevServer(bool withTypes = true)
    {
        setCloudFiles(withTypes ? kNextProject + QList<standin::StoredFile>{kTsconfig} : kNextProject);
        open(std::nullopt, u"run"_s);
        if (HasFatalFailure())
            return;
        awaitTask(orchestrator().runBuild(), 60s);
        ASSERT_TRUE(LiveRunSession::shared().servesFolder(root()));
        ASSERT_TRUE(isProcessAlive(pidInFile(serverPidFile())));
        ASSERT_TRUE(QFile::exists(root() + u"/.next/dev-server"_s));
        QFile::remove(toolLog());
    }

    // The server still runs, attached, with its output as it wrote it, and no build or install
    // touched its folder.
    void expectServerUntouched()
    {
        EXPECT_TRUE(LiveRunSession::shared().servesFolder(root()));
        EXPECT_TRUE(isProcessAlive(pidInFile(serverPidFile())));
        EXPECT_TRUE(QFile::exists(root() + u"/.next/dev-server"_s));
        EXPECT_FALSE(QFile::exists(root() + u"/.next/BUILD_ID"_s));
        const QStringList calls = fileLines(toolLog());
        EXPECT_FALSE(calls.contains(u"npm run build"_s)) << calls.join(u'\n').toStdString();
        EXPECT_TRUE(calls.filter(u"npm install"_s).isEmpty()) << calls.join(u'\n').toStdString();
        EXPECT_FALSE(calls.filter(u"tsc "_s).isEmpty()) << "no type check ran";
    }

    bool chatContains(const QString &text) const
    {
        for (const ChatLine &line : chat().lines()) {
            if (line.text.contains(text))
                return true;
        }
        return false;
    }

    // Whether an issue of the open file, as a refresh pins the build's lines to it, quotes the text.
    bool issuesQuote(const QString &text)
    {
        orchestrator().refreshIssues(true);
        const QList<EditorIssue> &issues = state().editorIssues();
        return std::any_of(issues.begin(), issues.end(),
                           [&text](const EditorIssue &issue) { return issue.message.contains(text); });
    }

    // Every list of editor issues and every Issues list the road passes through, also those that
    // last only until the next change; a row's place is checked against the files of its moment.
    struct SeenIssues {
        QList<QList<EditorIssue>> editorLists;
        QList<QList<IssuesPanelModel::Row>> rowLists;
        QStringList rowsAtNoFile;
    };
    std::shared_ptr<SeenIssues> recordIssues()
    {
        auto seen = std::make_shared<SeenIssues>();
        const auto record = [this, seen] {
            seen->editorLists.append(state().editorIssues());
            const QList<IssuesPanelModel::Row> rows = issuesPanel().rows;
            seen->rowLists.append(rows);
            for (const IssuesPanelModel::Row &row : rows) {
                if (!row.path.isEmpty() && row.path != EditorIssue::wholeProject
                    && IssueLocation::fileIndex(row.path, workspace->files().files()) < 0)
                    seen->rowsAtNoFile.append(row.location + u" — "_s + row.message);
            }
        };
        QObject::connect(&state(), &WorkspaceState::editorIssuesChanged, &orchestrator(), record);
        QObject::connect(&session(), &BuildSessionFields::changed, &orchestrator(), record);
        return seen;
    }

    QString firstFixRequest()
    {
        const QStringList prompts = compilePrompts();
        return prompts.isEmpty() ? QString() : prompts.first();
    }
};

TEST_F(ChecksRoadTest, AChatBuildLeavesTheLiveDevServerAloneAndChecksTypes)
{
    runDevServer();
    if (HasFatalFailure())
        return;

    say(u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled(); }, 60s));
    expectServerUntouched();
    EXPECT_EQ(session().status(), u"success"_s);
    EXPECT_TRUE(chatContains(u"The dev server is live, so no production build ran"_s));
    EXPECT_FALSE(chatContains(u"Next.js build succeeded"_s));
}

TEST_F(ChecksRoadTest, NoTypesToCheckBesideTheLiveServerIsSaidAndPinnedToNoFile)
{
    runDevServer(false);
    if (HasFatalFailure())
        return;

    say(u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled(); }, 60s));
    EXPECT_TRUE(chatContains(OutsideCause::kLiveServerNothingToCheck));
    EXPECT_FALSE(issuesQuote(OutsideCause::kLiveServerNothingToCheck));
    EXPECT_TRUE(compilePrompts().isEmpty()) << compilePrompts().join(u"\n---\n"_s).toStdString();
}

// A later chat reply that writes a file is a repair pass of the session: its rows quote the error
// lines left, and none of them is placed at the file that one only mentions.
TEST_F(ChecksRoadTest, NoTypesToCheckIsNoIssueAtTheMissingTsconfig)
{
    runDevServer(false);
    if (HasFatalFailure())
        return;
    const std::shared_ptr<SeenIssues> seen = recordIssues();

    say(u"build web"_s);
    EXPECT_TRUE(waitUntil([this] { return settled(); }, 60s));
    standIn().enqueue(
        kCompile, standin::ScriptedReply::events(
                      {event(R"({"type":"file","file":{"path":"app/page.tsx","content":"export default 1;\n"}})")}));
    say(u"add a footer"_s);
    EXPECT_TRUE(waitUntil([this] { return settled() && chat().lastChangedPaths().contains(u"app/page.tsx"_s); }, 60s));
    waitForPollTurns(2);

    EXPECT_TRUE(chatContains(OutsideCause::kLiveServerNothingToCheck));
    EXPECT_FALSE(seen->rowLists.isEmpty());
    EXPECT_TRUE(seen->rowsAtNoFile.isEmpty()) << seen->rowsAtNoFile.join(u'\n').toStdString();
    for (const QList<IssuesPanelModel::Row> &rows : std::as_const(seen->rowLists)) {
        for (const IssuesPanelModel::Row &row : rows)
            EXPECT_FALSE(row.location.contains(u"tsconfig.json"_s)) << row.message.toStdString();
    }
}

// One type error is one issue at its file: never a second one at the file that happens to be open,
// in the editor's list (the strip's count) or in the Issues tab, all through the repair that follows.
TEST_F(ChecksRoadTest, ATypeErrorIsOneIssueAtItsFileWhicheverFileIsOpen)
{
    setEnv("QEL_FAKE_TSC", "type-error");
    runDevServer();
    if (HasFatalFailure())
        return;
    workspace->files().setSelectedPath(u"package.json"_s);
    orchestrator().syncEditorFromSelection();
    const std::shared_ptr<SeenIssues> seen = recordIssues();

    say(u"build web"_s);
    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));

    const auto quotesTheError = [](const QString &text) { return text.contains(kTypeError); };
    qsizetype listsWithTheError = 0;
    for (const QList<EditorIssue> &issues : std::as_const(seen->editorLists)) {
        QStringList places;
        for (const EditorIssue &issue : issues) {
            if (quotesTheError(issue.message))
                places.append(issue.path + u':' + QString::number(issue.line.value_or(0)));
        }
        EXPECT_LE(places.size(), 1) << places.join(u", "_s).toStdString();
        for (const QString &place : std::as_const(places))
            EXPECT_EQ(place, u"app/page.tsx:3"_s);
        listsWithTheError += places.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(listsWithTheError, 0) << "the error was listed";
    for (const QList<IssuesPanelModel::Row> &rows : std::as_const(seen->rowLists)) {
        const qsizetype quoting =
            std::count_if(rows.cbegin(), rows.cend(), [&](const auto &row) { return quotesTheError(row.message); });
        QStringList shown;
        for (const IssuesPanelModel::Row &row : rows)
            shown.append(row.source + u' ' + row.location + u' ' + row.message);
        EXPECT_LE(quoting, 1) << shown.join(u'\n').toStdString();
        for (const IssuesPanelModel::Row &row : rows) {
            if (quotesTheError(row.message)) {
                EXPECT_EQ(row.location, u"app/page.tsx:3"_s);
            }
        }
    }
    EXPECT_TRUE(seen->rowsAtNoFile.isEmpty()) << seen->rowsAtNoFile.join(u'\n').toStdString();
}

// The repair's checks are type checks too while the server is live: none of them builds.
TEST_F(ChecksRoadTest, AChatBuildWithATypeErrorBesideTheLiveServerRepairsItWithoutBuilding)
{
    setEnv("QEL_FAKE_TSC", "type-error");
    runDevServer();
    if (HasFatalFailure())
        return;

    say(u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    const QString fix = firstFixRequest();
    EXPECT_TRUE(fix.contains(kTypeError)) << fix.toStdString();
    EXPECT_TRUE(fix.contains(u"File: app/page.tsx:3"_s)) << fix.toStdString();
    expectServerUntouched();
}

TEST_F(ChecksRoadTest, FixBesideALiveDevServerChecksTypesAndNamesTheError)
{
    setEnv("QEL_FAKE_TSC", "type-error");
    setEnv("QEL_FAKE_TSC_BUILDINFO", "1");
    runDevServer();
    if (HasFatalFailure())
        return;

    awaitTask(orchestrator().fixFromLogs(), 60s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    EXPECT_FALSE(chatContains(u"Clean — nothing to fix."_s));
    const QString fix = firstFixRequest();
    EXPECT_TRUE(fix.contains(kTypeError)) << fix.toStdString();
    EXPECT_TRUE(fix.contains(u"File: app/page.tsx:3"_s)) << fix.toStdString();
    expectServerUntouched();
    // The compiler's leftover stays on disk and out of the project's files.
    EXPECT_TRUE(QFile::exists(root() + u"/tsconfig.tsbuildinfo"_s));
    for (const standin::StoredFile &file : cloudFiles())
        EXPECT_FALSE(file.path.endsWith(u".tsbuildinfo"_s)) << file.path.toStdString();
    for (const WorkspaceFileItem &file : workspace->files().files())
        EXPECT_FALSE(file.path().endsWith(u".tsbuildinfo"_s)) << file.path().toStdString();
}

TEST_F(ChecksRoadTest, FixSaysCleanOnlyAfterTheTypeCheckFoundNothing)
{
    runDevServer();
    if (HasFatalFailure())
        return;

    awaitTask(orchestrator().fixFromLogs(), 60s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    EXPECT_TRUE(chatSays(u"Clean — nothing to fix."_s));
    EXPECT_TRUE(compilePrompts().isEmpty());
    expectServerUntouched();
}

// A tool that is missing: the user's action, on the project it starts from.
struct MissingTool {
    std::string name;
    QList<standin::StoredFile> project;
    QString mode;
    QString toolLeft; // the only tool found; empty for none
    std::function<QCoro::Task<>(WorkspaceRoadsTest &)> act;
    QString message; // the tool's own words
    QString howToGet;

    friend void PrintTo(const MissingTool &c, std::ostream *out) { *out << c.name; }
};

class MissingToolTest : public ChecksRoadTest, public ::testing::WithParamInterface<MissingTool>
{
};

QCoro::Task<> sayInChat(WorkspaceRoadsTest &t, QString prompt)
{
    t.chat().setDraft(prompt);
    co_await t.orchestrator().sendChat();
}

QCoro::Task<> pressRun(WorkspaceRoadsTest &t)
{
    co_await t.orchestrator().runBuild();
}

QCoro::Task<> repairInCloud(WorkspaceRoadsTest &t)
{
    co_await t.orchestrator().runUniversalRepairFromChat(u"flutter"_s);
}

// "Fix issues" under the chat, on a project nothing was run for.
QCoro::Task<> fixIssues(WorkspaceRoadsTest &t)
{
    co_await t.orchestrator().fixFromLogs();
}

TEST_P(MissingToolTest, EndsFailedWithTheToolsWordsAndChangesNothing)
{
    const MissingTool &c = GetParam();
    setCloudFiles(c.project);
    static QTemporaryDir tools;
    for (const QString &name : {u"npm"_s, u"flutter"_s, u"tsc"_s})
        QFile::remove(tools.filePath(name));
    if (!c.toolLeft.isEmpty())
        QFile::link(fakeTool(c.toolLeft), tools.filePath(c.toolLeft));
    // No other tool and no login shell to find one with.
    ToolPaths::Testing::setFakeFolder(tools.path());
    open(std::nullopt, c.mode);
    if (HasFatalFailure())
        return;
    const QMap<QString, QByteArray> before = filesOnDisk(root());
    ASSERT_FALSE(before.isEmpty());

    awaitTask(c.act(*this), 60s);

    EXPECT_TRUE(waitUntil([this] { return settled(); }, 60s));
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_TRUE(session().errors().contains(c.message)) << session().errors().join(u'\n').toStdString();
    EXPECT_TRUE(chatContains(c.howToGet));
    EXPECT_FALSE(chatSays(u"Repairing"_s));
    EXPECT_TRUE(compilePrompts().isEmpty()) << compilePrompts().join(u"\n---\n").toStdString();
    EXPECT_EQ(filesOnDisk(root()), before);
    EXPECT_FALSE(anyRowFixing());
    EXPECT_TRUE(toolbar().showRun);
    EXPECT_FALSE(issuesQuote(c.message)) << "a missing tool is no issue of the open file";
    // A check that ran nothing opens no deploy, by any road.
    EXPECT_FALSE(chatContains(u"Clean — nothing to fix."_s));
    EXPECT_FALSE(toolbar().deployEnabled);
    awaitTask(orchestrator().requestHostingOnly());
    awaitTask(orchestrator().deployRequestHosting());
    EXPECT_EQ(standIn().count(kProvision), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MissingToolTest,
    ::testing::Values(MissingTool{"flutter_chat_build", kFlutterProject, u"analyze"_s, u"npm"_s,
                                  [](WorkspaceRoadsTest &t) { return sayInChat(t, u"run the app"_s); },
                                  u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s,
                                  u"docs.flutter.dev"_s},
                      MissingTool{"flutter_run", kFlutterProject, u"analyze"_s, u"npm"_s, pressRun,
                                  u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s,
                                  u"docs.flutter.dev"_s},
                      MissingTool{"flutter_cloud_repair", kFlutterProject, u"analyze"_s, u"npm"_s, repairInCloud,
                                  u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s,
                                  u"docs.flutter.dev"_s},
                      MissingTool{"flutter_fix_issues_never_built", kFlutterProject, u"analyze"_s, u"npm"_s, fixIssues,
                                  u"Flutter SDK not found on this computer. Install Flutter, then retry Run."_s,
                                  u"docs.flutter.dev"_s},
                      MissingTool{"flutter_run_on_a_device", kFlutterProject, u"run"_s, QString(), pressRun,
                                  u"Flutter not found. Install Flutter and ensure it is on PATH."_s,
                                  u"docs.flutter.dev"_s},
                      MissingTool{"npm_chat_build", kNextProject, u"analyze"_s, u"flutter"_s,
                                  [](WorkspaceRoadsTest &t) { return sayInChat(t, u"build web"_s); },
                                  u"npm not found — install Node.js from https://nodejs.org"_s,
                                  u"To get it: install Node.js"_s},
                      MissingTool{"npm_run_dev_server", kNextProject, u"run"_s, QString(), pressRun,
                                  u"npm not found — install Node.js"_s, u"To get it: install Node.js"_s}),
    CaseName());

// A registry this computer cannot reach is no fault of the code: said as it is, and no repair asks
// the agents to change files for it.
TEST_F(ChecksRoadTest, AnInstallThatCannotReachTheRegistryIsSaidAndNothingIsRepaired)
{
    setEnv("QEL_FAKE_NPM_INSTALL", "offline");
    setCloudFiles(kNextProject);
    open(std::nullopt, u"run"_s);
    if (HasFatalFailure())
        return;
    const QMap<QString, QByteArray> before = filesOnDisk(root());

    awaitTask(pressRun(*this), 60s);

    EXPECT_TRUE(waitUntil([this] { return settled(); }, 60s));
    EXPECT_EQ(session().status(), u"failed"_s);
    EXPECT_TRUE(chatContains(u"The package registry could not be reached from this computer"_s));
    EXPECT_FALSE(chatSays(u"Repairing"_s));
    EXPECT_TRUE(compilePrompts().isEmpty()) << compilePrompts().join(u"\n---\n"_s).toStdString();
    EXPECT_EQ(filesOnDisk(root()), before);
    EXPECT_FALSE(anyRowFixing());
    EXPECT_TRUE(toolbar().showRun);
}

// What the real tools print, replayed: the first fix request names the error itself, with the file
// and line the output gives, never the tools' words around it.
struct RealOutput {
    std::string name;
    QString file; // in tests/fakes/output
    QString error;
    QString location;

    friend void PrintTo(const RealOutput &c, std::ostream *out) { *out << c.name; }
};

class RealOutputTest : public ChecksRoadTest, public ::testing::WithParamInterface<RealOutput>
{
};

TEST_P(RealOutputTest, TheFirstFixRequestNamesTheSpecificErrorAndWhereItIs)
{
    const RealOutput &c = GetParam();
    const bool flutter = c.file.startsWith(u"flutter"_s);
    if (flutter) {
        setCloudFiles(kFlutterProject);
        flutterCalls({u"replay:1:"_s + toolOutput(c.file)});
        open(std::nullopt, c.file.contains(u"apk"_s) ? u"apk"_s : u"analyze"_s);
    } else {
        setCloudFiles(kNextProject + QList<standin::StoredFile>{kTsconfig});
        setEnv("QEL_FAKE_NPM_BUILD", (u"replay:"_s + toolOutput(c.file)).toUtf8());
        open();
    }
    if (HasFatalFailure())
        return;

    say(flutter ? u"run the app"_s : u"build web"_s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    EXPECT_TRUE(firstCycleTarget().contains(c.error)) << firstCycleTarget().toStdString();
    const QString fix = firstFixRequest();
    EXPECT_TRUE(fix.contains(c.error)) << fix.toStdString();
    EXPECT_TRUE(fix.contains(u"File: "_s + c.location)) << fix.toStdString();
}

const QString kNextTypeError = u"Type error: Type 'string' is not assignable to type 'number'."_s;

INSTANTIATE_TEST_SUITE_P(
    Captured, RealOutputTest,
    ::testing::Values(RealOutput{"next_type_error", u"next14-type-error.txt"_s, kNextTypeError, u"app/page.tsx:2"_s},
                      RealOutput{"next_type_error_on_a_terminal", u"next14-type-error-terminal.txt"_s, kNextTypeError,
                                 u"app/page.tsx:2"_s},
                      RealOutput{"next_type_error_npm9_closing_lines", u"next14-type-error-npm9-workspace.txt"_s,
                                 kNextTypeError, u"app/page.tsx:2"_s},
                      RealOutput{"next_type_error_npm11_closing_lines", u"next14-type-error-npm11-workspace.txt"_s,
                                 kNextTypeError, u"app/page.tsx:2"_s},
                      RealOutput{"next_module_not_found", u"next14-module-not-found.txt"_s,
                                 u"Module not found: Can't resolve '../components/Widget'"_s, u"app/page.tsx"_s},
                      RealOutput{"flutter_analyze", u"flutter-analyze-error.txt"_s, u"Undefined name 'counterr'"_s,
                                 u"lib/main.dart:30"_s},
                      RealOutput{"flutter_build_apk", u"flutter-build-apk-compile-error.txt"_s,
                                 u"lib/main.dart:5:24: Error: Expected ';' after this."_s, u"lib/main.dart:5"_s}),
    CaseName());

// A failed run whose output names no known error still gives the user one issue to read.
TEST_F(ChecksRoadTest, AnUnclassifiableFailureLeavesExactlyOneIssueQuotingItsLastLines)
{
    // A project the editor finds nothing in: the repair's files, which name no file of the
    // failure, are left unwritten.
    setCloudFiles({{u"pubspec.yaml"_s, u"name: app\nenvironment:\n  sdk: '>=3.0.0 <4.0.0'\n"_s},
                   {u"lib/main.dart"_s, u"void main() {}\n"_s}});
    flutterCalls(QStringList(40, u"quiet-fail:1"_s));
    open();
    if (HasFatalFailure())
        return;

    awaitTask(orchestrator().runBuild(), 60s);

    EXPECT_TRUE(waitUntil([this] { return settled() && state().repairSettled(); }, 60s));
    EXPECT_EQ(session().status(), u"failed"_s);
    const QList<BuildIssueItem> issues = session().issues();
    ASSERT_EQ(issues.size(), 1) << issues.value(1).message.toStdString();
    EXPECT_TRUE(issues.first().message.contains(u"something went sideways"_s)) << issues.first().message.toStdString();
    EXPECT_EQ(issues.first().severity, u"error"_s);
    // The repair's fix changed no file: the repair ends at once and names the one issue it leaves,
    // quoting the failure's last lines.
    const QString summary = chat().lines().constLast().text;
    EXPECT_TRUE(summary.contains(u"changed no file"_s)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(u"1 issue(s) remain:\n\n1. [General] something went sideways"_s))
        << summary.toStdString();
}

} // namespace
