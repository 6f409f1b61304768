#include "workspace/runners/LocalNextRunner.h"

#include "common/AppPaths.h"
#include "common/ListeningPorts.h"
#include "common/PrivateFolder.h"
#include "workspace/run/OutsideCause.h"
#include "workspace/runners/LocalNextRunnerInternal.h"

#include "run/RunTestSupport.h"
#include "runners/RunnerFixture.h"
#include "support/NamedPipes.h"
#include "support/SmallFileSystem.h"
#include "support/TestCases.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kDevPackage = R"({"name": "app", "scripts": {"dev": "next dev", "build": "next build"}})";
// kDevPackage's server, run as the script has it.
const QString kDevCall = u"npm run dev"_s;
const QString kLiveLine = u"[qel] Web dev server live — HMR on save · use Refresh / Open Preview in toolbar"_s;

class StartDevTest : public RunnerFixture
{
protected:
    StartDevTest()
    {
        setEnv("QEL_FAKE_NPM_SERVER_PID", scratchPath(u"server-pid"_s));
        setEnv("QEL_FAKE_NPM_POKE", scratchPath(u"poke"_s));
        // The address the fake server announces (it serves it when the port is free).
        setEnv("QEL_FAKE_NPM_PORT", u"3123"_s);
    }

    LocalNextRunner::Result startDev(LocalNextRunner::Limits limits = shortNodeLimits())
    {
        return awaitTask(LocalNextRunner::startDev(projectPath(), collect(), limits));
    }
    // The project with its dependencies installed and a dev script.
    void writeReadyProject(const QByteArray &package = kDevPackage)
    {
        writeProjectFile(u"package.json"_s, package);
        QDir().mkpath(projectPath(u"node_modules"_s));
    }
    // A ready project with that package.json, its dev server played by the fake npm's scenario.
    LocalNextRunner::Result startDevPlaying(const QByteArray &package, const QString &scenario)
    {
        writeReadyProject(package);
        setEnv("QEL_FAKE_NPM_DEV", scenario);
        return startDev();
    }
    qint64 serverPid() const { return pidInFile(scratchPath(u"server-pid"_s)); }
    QStringList devCalls() const
    {
        QStringList calls = toolCalls();
        calls.removeAll(u"npm install --no-fund --no-audit"_s);
        return calls;
    }
};

TEST_F(StartDevTest, ReadyServerIsHandedToTheLiveRunAndKeepsBeingRead)
{
    writeReadyProject();

    const LocalNextRunner::Result result = startDev();

    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.logs.last(), kLiveLine);
    EXPECT_EQ(toolCalls(), QStringList{kDevCall});
    EXPECT_TRUE(
        result.logs.contains(u"[qel] $ "_s + kDevCall + u"  (cwd: "_s + QFileInfo(projectPath()).fileName() + u"/)"_s));
    const LiveRunSession &live = LiveRunSession::shared();
    EXPECT_EQ(live.kind(), LiveRunSession::Kind::Web);
    EXPECT_EQ(live.previewURL(), u"http://localhost:3123"_s);

    QFile(scratchPath(u"poke"_s)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(waitUntil([this] { return saw(u"compiled /later"_s); }));
}

// A production build would overwrite the output the server serves from: beside it, a build checks
// the app's types and installs, builds and rewrites nothing.
TEST_F(StartDevTest, ABuildBesideTheLiveServerOnlyChecksItsTypes)
{
    writeReadyProject();
    writeProjectFile(u"tsconfig.json"_s, "{}");
    ASSERT_TRUE(startDev().ok);
    ASSERT_TRUE(LiveRunSession::shared().servesFolder(projectPath()));
    const QStringList callsBefore = toolCalls();

    const LocalNextRunner::Result checked =
        awaitTask(LocalNextRunner::build(projectPath(), collect(), shortNodeLimits()));

    EXPECT_TRUE(checked.ok) << checked.logs.join(u'\n').toStdString();
    EXPECT_TRUE(checked.typesOnly);
    EXPECT_EQ(
        toolCalls().mid(callsBefore.size()),
        (QStringList{u"npm exec --no --offline -- tsc --noEmit --pretty false"_s, u"tsc --noEmit --pretty false"_s}));
    EXPECT_TRUE(QFile::exists(projectPath(u".next/dev-server"_s)));
    EXPECT_TRUE(isProcessAlive(serverPid()));

    // Without a tsconfig.json there is nothing to check in place of the build.
    QFile::remove(projectPath(u"tsconfig.json"_s));
    const LocalNextRunner::Result unchecked =
        awaitTask(LocalNextRunner::build(projectPath(), collect(), shortNodeLimits()));
    EXPECT_FALSE(unchecked.ok);
    EXPECT_EQ(unchecked.errors, QStringList{OutsideCause::kLiveServerNothingToCheck});
    EXPECT_EQ(readProjectFile(u"package.json"_s), kDevPackage);
}

TEST_F(StartDevTest, ClearsEarlierServersByTheirThreePatterns)
{
    writeReadyProject();

    startDev();

    EXPECT_EQ(m_killer.sweeps(), (QList<QStringList>{{u"next dev"_s}, {u"vite"_s}, {u"npm run dev"_s}}));
}

// Only what this program started in the project is an earlier server of it: not a server started
// by hand there, not one of another project, not a command that merely begins like one.
TEST_F(StartDevTest, SweepEndsOnlyALeftoverServerThisProgramStartedInTheProject)
{
    const QString project = AppPaths::projectsRoot() + u"/shop"_s;
    const QString other = AppPaths::projectsRoot() + u"/leftover"_s;
    QTemporaryDir outside;
    for (const QString &folder : {project, other})
        QDir().mkpath(folder);
    QFile package(project + u"/package.json"_s);
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write(kDevPackage);
    package.close();
    FakeRun mine = startTool(Starter::ThisProgram, project, u"next"_s, {u"dev"_s});
    FakeRun byHand = startTool(Starter::ByHand, project, u"next"_s, {u"dev"_s});
    FakeRun tests = startTool(Starter::ThisProgram, project, u"vitest"_s, {u"--watch"_s});
    FakeRun anotherProjects = startTool(Starter::ThisProgram, other, u"next"_s, {u"dev"_s});
    FakeRun theirs = startTool(Starter::ThisProgram, outside.path(), u"next"_s, {u"dev"_s});

    ASSERT_TRUE(awaitTask(LocalNextRunner::startDev(project, collect(), shortNodeLimits())).ok);

    EXPECT_TRUE(waitUntil([&] { return mine.process->hasFinished(); }));
    for (const FakeRun *spared : {&byHand, &tests, &anotherProjects, &theirs})
        EXPECT_TRUE(spared->process->isRunning());
    EXPECT_EQ(m_killer.sweptFolders(), QStringList(3, project));
}

TEST_F(StartDevTest, StopAfterTheHandOverEndsNpmAndTheServerItStarted)
{
    writeReadyProject();
    ASSERT_TRUE(startDev().ok);
    const qint64 server = serverPid();
    ASSERT_GT(server, 0);

    BuildProcessKillSwitch::shared().requestCancel();

    EXPECT_TRUE(waitForExit(server));
    EXPECT_TRUE(waitUntil([] { return !LiveRunSession::shared().isLive(); }));
}

// No address is guessed: a server that never gave one in its banner has no page to check.
TEST_F(StartDevTest, AServerThatGivesNoAddressFailsAndSaysSo)
{
    writeReadyProject();
    setEnv("QEL_FAKE_NPM_DEV", u"silent"_s);
    LocalNextRunner::Limits limits = shortNodeLimits();
    limits.devReadiness = 300ms;

    const LocalNextRunner::Result result = startDev(limits);

    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.first().contains(OutsideCause::kNoServerAddress)) << result.errors.first().toStdString();
    EXPECT_TRUE(result.logs.last().contains(OutsideCause::kNoServerAddress));
    EXPECT_EQ(LiveRunSession::shared().kind(), LiveRunSession::Kind::None);
    EXPECT_EQ(LiveRunSession::shared().previewURL(), std::nullopt);
}

struct OtherServerCase {
    const char *name;
    const char *variable; // where the fake's output names the other server
    QString line;         // %1: the other server's port
};

class AnotherServersAddressTest : public StartDevTest, public ::testing::WithParamInterface<OtherServerCase>
{
};

// A dev script that starts something else first (a backend, another tool) prints that server's
// address too, before the app's banner or inside it: the address handed over is the one of the
// server the script started, which its own processes listen on, and the other is never asked.
TEST_P(AnotherServersAddressTest, TheAddressHandedOverIsTheServersOwn)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&asked] { ++asked; });
    writeReadyProject();
    // Any free port: the fake server must listen on the port it announces.
    setEnv("QEL_FAKE_NPM_PORT", QString());
    setEnv(GetParam().variable, GetParam().line.arg(other.serverPort()));

    const LocalNextRunner::Result result = startDev();

    ASSERT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    const std::optional<QString> preview = LiveRunSession::shared().previewURL();
    ASSERT_TRUE(preview.has_value());
    const int port = QUrl(*preview).port();
    EXPECT_GT(port, 0) << preview->toStdString();
    EXPECT_NE(port, other.serverPort()) << preview->toStdString();
    const QString announced = u"- Local:        http://localhost:%1"_s.arg(port);
    EXPECT_TRUE(std::any_of(result.logs.cbegin(), result.logs.cend(), [&announced](const QString &line) {
        return line.trimmed() == announced;
    })) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(asked, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, AnotherServersAddressTest,
                         ::testing::Values(OtherServerCase{"vite_banner_before_next", "QEL_FAKE_NPM_PREFACE",
                                                           u"  ➜  Local:   http://localhost:%1/"_s},
                                           OtherServerCase{"next_form_line_after_its_own", "QEL_FAKE_NPM_BANNER_TAIL",
                                                           u"   - Local:        http://localhost:%1"_s}),
                         CaseName());

// A line before the banner that names another local server, or says "ready", is no part of it:
// the address and the readiness are the banner's.
TEST_F(StartDevTest, ALineBeforeTheBannerNamingAnotherServerLeavesTheAddressTheBannersOwn)
{
    writeReadyProject();
    setEnv("QEL_FAKE_NPM_PREFACE", u"database ready — loading todos from http://localhost:8787/api/todos"_s);

    const LocalNextRunner::Result result = startDev();

    ASSERT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(LiveRunSession::shared().previewURL(), u"http://localhost:3123"_s);
    EXPECT_EQ(result.logs.last(), kLiveLine);
    EXPECT_TRUE(result.logs.contains(u"✓ Ready in 1.2s"_s)) << "handed over before the banner said it was ready";
}

struct FailedStartCase {
    const char *name;
    QString scenario;
    QByteArray package;
    QString expectedError; // among the errors (npm's exit and its failure line may come in either order)
    bool packageRewritten;
};

class FailedStart : public StartDevTest, public ::testing::WithParamInterface<FailedStartCase>
{
};

TEST_P(FailedStart, IsNotHandedOverAndSaysWhy)
{
    const FailedStartCase &c = GetParam();

    const LocalNextRunner::Result result = startDevPlaying(c.package, c.scenario);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.errors.contains(c.expectedError)) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(LiveRunSession::shared().kind(), LiveRunSession::Kind::None);
    EXPECT_EQ(readProjectFile(u"package.json"_s) != c.package, c.packageRewritten);
}

const QByteArray kNextWithDev =
    R"({"dependencies": {"next": "14"}, "scripts": {"dev": "next dev", "build": "next build"}})";
// A Next.js app whose dev script does not start Next.js's server.
const QByteArray kNextWithWrongDev =
    R"({"dependencies": {"next": "14"}, "scripts": {"dev": "next-dev", "build": "next build"}})";
const QByteArray kUnknownWithDev = R"({"scripts": {"dev": "serve", "build": "make"}})";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedStart,
    ::testing::Values(
        FailedStartCase{"FailurePhraseAndNothingToRepair", u"enoent"_s, kUnknownWithDev,
                        u"npm run failed (missing script or start error)"_s, false},
        FailedStartCase{"FailurePhraseAndTheScriptsRepaired", u"enoent"_s, kNextWithWrongDev,
                        u"Missing npm script \"dev\" — Qel healed package.json; tap Run again"_s, true},
        FailedStartCase{"FailurePhraseWithScriptsThatAreRightLeavesThem", u"enoent"_s, kNextWithDev,
                        u"npm run failed (missing script or start error)"_s, false},
        FailedStartCase{"ExitedWithAnError", u"exit"_s, kUnknownWithDev, u"Error: the server broke"_s, false},
        FailedStartCase{"ExitedSilently", u"exit-quiet"_s, kUnknownWithDev, u"Dev server exited before ready"_s, false},
        FailedStartCase{
            "ExitedWithWordsNoErrorTestKnows", u"unknown-words"_s, kUnknownWithDev,
            u"Dev server exited before ready — its last lines:\nzork blarg fizzled\nthe frobnicator wobbled"_s, false},
        FailedStartCase{"MissingScriptIsRepaired", u"missing-script"_s, kNextWithWrongDev,
                        u"npm ERR! Missing script: \"dev\""_s, true},
        FailedStartCase{"MissingScriptWithScriptsThatAreRightLeavesThem", u"missing-script"_s, kNextWithDev,
                        u"npm ERR! Missing script: \"dev\""_s, false}),
    CaseName());

struct NotInstalledCase {
    const char *name;
    QByteArray package;
    QString scenario;
    QStringList expectedCalls;
    QString expectedError;
};

class ToolNotInstalled : public StartDevTest, public ::testing::WithParamInterface<NotInstalledCase>
{
};

// npm may only run what the project installed; a tool it lacks is named, never fetched. The
// project's packages are installed once (before the start when it declares some node_modules
// lacks, else when the start finds its tool missing) and a tool still missing then fails the start.
TEST_P(ToolNotInstalled, FailsNamingTheToolToInstall)
{
    const NotInstalledCase &c = GetParam();

    const LocalNextRunner::Result result = startDevPlaying(c.package, c.scenario);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, QStringList{c.expectedError});
    EXPECT_TRUE(result.logs.contains(u"[qel] "_s + c.expectedError));
    EXPECT_EQ(devCalls(), c.expectedCalls);
    EXPECT_EQ(toolCalls().count(u"npm install --no-fund --no-audit"_s), 1);
    EXPECT_EQ(LiveRunSession::shared().kind(), LiveRunSession::Kind::None);
}

const QString kNextNotInstalled =
    u"next is not installed — npm install ran, and neither the project's packages nor this computer provide it"_s;
const QString kViteNotInstalled =
    u"vite is not installed — npm install ran, and neither the project's packages nor this computer provide it"_s;

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolNotInstalled,
    ::testing::Values(NotInstalledCase{"NextScript",
                                       R"({"dependencies": {"next": "14"}, "scripts": {"build": "x"}})",
                                       u"not-found"_s,
                                       {kDevCall},
                                       kNextNotInstalled},
                      NotInstalledCase{"ViteScript",
                                       R"({"devDependencies": {"vite": "5"}, "scripts": {"build": "x"}})",
                                       u"not-found"_s,
                                       {u"npm run dev"_s},
                                       kViteNotInstalled},
                      // A package.json that is no JSON gets no scripts, so npm runs the named tool itself,
                      // on the loopback address by the tool's own flag.
                      NotInstalledCase{"NextThroughNpmExecAsNpm9WordsIt",
                                       R"({"dependencies": {"next": "14"},)",
                                       u"not-installed-npm9"_s,
                                       {u"npm exec --no -- next dev --hostname 127.0.0.1"_s,
                                        u"npm exec --no -- next dev --hostname 127.0.0.1"_s},
                                       kNextNotInstalled},
                      NotInstalledCase{
                          "ViteThroughNpmExec",
                          R"({"devDependencies": {"vite": "5"},)",
                          u"not-installed"_s,
                          {u"npm exec --no -- vite --host 127.0.0.1"_s, u"npm exec --no -- vite --host 127.0.0.1"_s},
                          kViteNotInstalled},
                      NotInstalledCase{"UnknownFrameworkGetsTheProjectsNext",
                                       R"({"name": "app"})",
                                       u"not-installed"_s,
                                       {kDevCall, kDevCall},
                                       kNextNotInstalled}),
    CaseName());

TEST_F(StartDevTest, StopWhileWaitingIsCancelled)
{
    writeReadyProject();
    setEnv("QEL_FAKE_NPM_DEV", u"silent"_s);
    stopWhenSeen(u"[qel] $ "_s + kDevCall + u"  (cwd: "_s + QFileInfo(projectPath()).fileName() + u"/)"_s);

    const LocalNextRunner::Result result = startDev();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, QStringList{u"Cancelled"_s});
    EXPECT_EQ(LiveRunSession::shared().kind(), LiveRunSession::Kind::None);
}

TEST_F(StartDevTest, StopInThePauseBeforeTheHandOverAttachesNothing)
{
    writeReadyProject();
    stopWhenSeen(u"✓ Ready in 1.2s"_s);
    LocalNextRunner::Limits limits = shortNodeLimits();
    limits.beforeHandOver = 10s;

    const LocalNextRunner::Result result = startDev(limits);

    EXPECT_EQ(result.errors, QStringList{u"Cancelled"_s});
    EXPECT_EQ(LiveRunSession::shared().kind(), LiveRunSession::Kind::None);
    const qint64 server = serverPid();
    EXPECT_TRUE(waitForExit(server));
}

TEST_F(StartDevTest, StopDuringTheInstallStartsNoServer)
{
    writeProjectFile(u"package.json"_s, kDevPackage);
    setEnv("QEL_FAKE_NPM_INSTALL", u"hang"_s);
    stopWhenSeen(u"installing..."_s);

    const LocalNextRunner::Result result = startDev();

    EXPECT_EQ(result.errors, QStringList{u"Cancelled"_s});
    EXPECT_EQ(toolCalls(), QStringList{u"npm install --no-fund --no-audit"_s});
    EXPECT_FALSE(m_killer.sweeps().contains(QStringList{u"vite"_s})) << "no sweep of earlier servers";
}

TEST_F(StartDevTest, InstallsOnlyWithoutNodeModules)
{
    writeProjectFile(u"package.json"_s, kDevPackage);
    writeProjectFile(u"node_modules"_s, "a file counts too");
    startDev();
    EXPECT_FALSE(toolCalls().contains(u"npm install --no-fund --no-audit"_s));

    LiveRunSession::shared().detach(true);
    QFile::remove(projectPath(u"node_modules"_s));
    startDev();
    EXPECT_TRUE(toolCalls().contains(u"npm install --no-fund --no-audit"_s));
}

// A Stop during an earlier install left node_modules without the script's tool: the start installs
// and the server comes up, rather than every Run failing until the user installs by hand.
TEST_F(StartDevTest, AToolMissingFromAnInstallThatWasStoppedIsInstalledAndTheServerStarts)
{
    const LocalNextRunner::Result result = startDevPlaying(kDevPackage, u"not-found-until-installed"_s);

    EXPECT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(toolCalls(), (QStringList{kDevCall, u"npm install --no-fund --no-audit"_s, kDevCall}));
    EXPECT_EQ(LiveRunSession::shared().kind(), LiveRunSession::Kind::Web);
}

TEST_F(StartDevTest, FailedInstallEndsTheStart)
{
    writeProjectFile(u"package.json"_s, kDevPackage);
    setEnv("QEL_FAKE_NPM_INSTALL", u"quiet-fail"_s);

    const LocalNextRunner::Result result = startDev();

    EXPECT_EQ(result.errors, QStringList{u"npm install failed"_s});
    EXPECT_EQ(devCalls(), QStringList{});
}

TEST_F(StartDevTest, AppRootInASubfolderIsNamed)
{
    writeProjectFile(u"apps/web/package.json"_s, kDevPackage);
    QDir().mkpath(projectPath(u"apps/web/node_modules"_s));

    const LocalNextRunner::Result result = startDev();

    EXPECT_TRUE(result.logs.contains(u"[qel] Using Node app root: "_s + projectPath(u"apps/web"_s)));
    EXPECT_TRUE(result.logs.contains(u"[qel] $ "_s + kDevCall + u"  (cwd: web/)"_s));
}

TEST_F(StartDevTest, WithoutPackageOrNpmNothingStarts)
{
    const LocalNextRunner::Result noPackage = startDev();
    EXPECT_EQ(noPackage.errors,
              QStringList{u"No package.json found (looked in project root, web/, apps/web/). Cannot start Next.js."_s});

    writeReadyProject();
    withoutTools();
    const LocalNextRunner::Result noNpm = startDev();
    EXPECT_EQ(noNpm.errors, QStringList{u"npm not found — install Node.js"_s});
    EXPECT_TRUE(toolCalls().isEmpty());
}

struct DevArgsCase {
    const char *name;
    QByteArray package;
    QStringList expectedArgs;
    bool saysProjectsNext;
};

class DevArgs : public RunnerFixture, public ::testing::WithParamInterface<DevArgsCase>
{
};

TEST_P(DevArgs, FollowTheDevScriptElseTheFramework)
{
    writeProjectFile(u"package.json"_s, GetParam().package);
    QStringList said;
    const QStringList args =
        LocalNextRunner::Internal::resolveDevArgs(projectPath(), [&said](const QString &line) { said.append(line); });
    EXPECT_EQ(args, GetParam().expectedArgs);
    EXPECT_EQ(said.contains(u"[qel] No scripts.dev — using the project's next dev"_s), GetParam().saysProjectsNext);
}

const QStringList kRunDev = {u"run"_s, u"dev"_s};
// Never "--yes": npm may not fetch a tool the project did not install.
const QStringList kNextDev = {u"exec"_s, u"--no"_s, u"--"_s, u"next"_s, u"dev"_s};
const QStringList kVite = {u"exec"_s, u"--no"_s, u"--"_s, u"vite"_s};

INSTANTIATE_TEST_SUITE_P(
    Packages, DevArgs,
    ::testing::Values(
        DevArgsCase{"DevScriptWins", R"({"dependencies": {"next": "14"}, "scripts": {"dev": "vite"}})", kRunDev, false},
        DevArgsCase{"NextWithoutDev", R"({"devDependencies": {"next": "14"}})", kNextDev, true},
        DevArgsCase{"EmptyDevIsNone", R"({"dependencies": {"next": "14"}, "scripts": {"dev": ""}})", kNextDev, true},
        DevArgsCase{"ViteOnly", R"({"dependencies": {"vite": "5"}})", kVite, false},
        DevArgsCase{"Neither", R"({"dependencies": {"express": "4"}})", kRunDev, false},
        DevArgsCase{"BrokenJsonNamingNext", R"({"dependencies": {"next": "14",)", kNextDev, true}),
    CaseName());

class PackageJsonRead : public RunnerFixture
{
};

// A pipe there is read as no file, never waited on: a read of it would block the window.
TEST_F(PackageJsonRead, APipeIsReadAsNoFile)
{
    NamedPipes pipes;
    ASSERT_TRUE(pipes.make(projectPath(u"package.json"_s)));

    const QStringList args =
        pipes.run([root = projectPath()] { return LocalNextRunner::Internal::resolveDevArgs(root, {}); });

    EXPECT_EQ(args, kRunDev);
}

struct NotAFileCase {
    const char *name;
    bool (*make)(NamedPipes &pipes, const QString &path);
    QString what;
    bool build; // the production build, else the dev server
};

bool pipeAt(NamedPipes &pipes, const QString &path)
{
    return pipes.make(path);
}

bool folderAt(NamedPipes &, const QString &path)
{
    return QDir().mkpath(path);
}

class PackageJsonNotAFile : public StartDevTest, public ::testing::WithParamInterface<NotAFileCase>
{
};

// A package.json that is no file npm can read (a pipe would hold npm up for good) is said at once,
// as what it is, and nothing runs: no install, no server, no build.
TEST_P(PackageJsonNotAFile, IsSaidAtOnceAndNothingRuns)
{
    const NotAFileCase &c = GetParam();
    QDir().mkpath(projectPath(u"node_modules"_s));
    NamedPipes pipes;
    const QString path = projectPath(u"package.json"_s);
    ASSERT_TRUE(c.make(pipes, path));

    const LocalNextRunner::Result result =
        c.build ? awaitTask(LocalNextRunner::build(projectPath(), collect(), shortNodeLimits())) : startDev();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, QStringList{OutsideCause::packageJsonNotAFile(path, c.what)});
    EXPECT_EQ(OutsideCause::of(result.errors.value(0)), OutsideCause::Kind::NotAFile);
    EXPECT_TRUE(toolCalls().isEmpty()) << toolCalls().join(u'\n').toStdString();
    EXPECT_TRUE(saw(u"[qel] "_s + result.errors.value(0)));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PackageJsonNotAFile,
    ::testing::Values(NotAFileCase{"a_pipe_before_the_dev_server", pipeAt, u"a named pipe"_s, false},
                      NotAFileCase{"a_folder_before_the_dev_server", folderAt, u"a folder"_s, false},
                      NotAFileCase{"a_pipe_before_a_build", pipeAt, u"a named pipe"_s, true}),
    CaseName());

struct HostCase {
    const char *name;
    QByteArray package;
    QString expectedCall;
    bool loopbackOnly; // else where the script's own host puts it, and said
};

// The ports a group listens on beyond this computer, and whether it listens on the port at all.
struct Listening {
    bool onPort = false;
    bool portOnLoopback = false;
    QStringList beyond;
};

Listening listeningOf(qint64 group, quint16 port)
{
    Listening seen;
    for (const ListeningPorts::Listener &listener : ListeningPorts::listenersOf(group)) {
        if (listener.port == port) {
            seen.onPort = true;
            seen.portOnLoopback = listener.address.isLoopback();
        }
        if (!listener.address.isLoopback())
            seen.beyond.append(listener.address.toString() + u':' + QString::number(listener.port));
    }
    return seen;
}

class ServedProject : public StartDevTest
{
protected:
    // The port the fake server serves, and the project's own tools, run by its script as npm runs
    // it: a `next` that is the fake server, a `json-server` that only prints.
    quint16 prepare()
    {
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            return 0;
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        setEnv("QEL_FAKE_NPM_PORT", QString::number(port));
        setEnv("QEL_FAKE_NPM_DEV", u"script"_s);
        const QString server = QDir(fakeToolsFolder()).filePath(u"qel-fake-next-dev"_s);
        writeTool(u"next"_s, "#!/usr/bin/env node\nrequire("
                                 + QJsonDocument(QJsonArray{server}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                                 + ");\n");
        writeTool(u"json-server"_s, "#!/bin/sh\necho \"json-server $*\"\n");
        return port;
    }

    // The listeners of the server's group once the start returned.
    Listening listening(quint16 port) const { return listeningOf(::getpgid(pid_t(serverPid())), port); }

private:
    void writeTool(const QString &name, const QByteArray &content)
    {
        writeProjectFile(u"node_modules/.bin/"_s + name, content);
        QFile tool(projectPath(u"node_modules/.bin/"_s + name));
        ASSERT_TRUE(tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner));
    }
};

class ServerHost : public ServedProject, public ::testing::WithParamInterface<HostCase>
{
};

// The unfinished app is served to this computer only, whatever its dev script sets, its own
// NODE_OPTIONS and host words of other commands included, and the script runs as it is written;
// a host the script gives its server is kept, and a server that other computers can reach is said
// with its address. The fake server listens as next does: on the host its command line gives it,
// else on every address.
TEST_P(ServerHost, ListensOnThisComputerOnlyUnlessTheScriptSetsItsHost)
{
    const HostCase &c = GetParam();
    const quint16 port = prepare();
    if (port == 0)
        GTEST_SKIP() << "the fake server needs node";
    writeReadyProject(c.package);

    const LocalNextRunner::Result result = startDev();

    ASSERT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(devCalls(), QStringList{c.expectedCall});
    const Listening seen = listening(port);
    ASSERT_TRUE(seen.onPort) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(seen.portOnLoopback, c.loopbackOnly);
    EXPECT_EQ(seen.beyond.isEmpty(), c.loopbackOnly) << seen.beyond.join(u", "_s).toStdString();
    const auto saysBeyond = [](const QString &line) {
        return line.startsWith(u"[qel] The dev server listens beyond this computer, on "_s);
    };
    EXPECT_EQ(std::any_of(result.logs.cbegin(), result.logs.cend(), saysBeyond), !c.loopbackOnly)
        << result.logs.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ServerHost,
    ::testing::Values(
        HostCase{"NextDev", kDevPackage, kDevCall, true},
        HostCase{"NextDevWithAPort", R"({"scripts": {"dev": "next dev -p 3123"}})", kDevCall, true},
        HostCase{"AChainedScript", R"({"scripts": {"dev": "json-server db.json && next dev"}})", kDevCall, true},
        HostCase{"AChainedEcho", R"({"scripts": {"dev": "echo starting; next dev"}})", kDevCall, true},
        HostCase{"AComment", R"({"scripts": {"dev": "next dev # the shop"}})", kDevCall, true},
        HostCase{"AHostInACommentOnly", R"({"scripts": {"dev": "next dev # or -H 0.0.0.0"}})", kDevCall, true},
        HostCase{"AnEnvironmentVariable", R"({"scripts": {"dev": "NODE_ENV=development next dev"}})", kDevCall, true},
        HostCase{"ItsOwnNodeOptionsToDebug", R"({"scripts": {"dev": "NODE_OPTIONS='--inspect' next dev"}})", kDevCall,
                 true},
        HostCase{"ItsOwnNodeOptionsForMemory",
                 R"({"scripts": {"dev": "NODE_OPTIONS=--max-old-space-size=4096 next dev"}})", kDevCall, true},
        HostCase{"AHostWordEchoedFirst", R"({"scripts": {"dev": "echo HOST=x && next dev"}})", kDevCall, true},
        HostCase{"AnotherToolsHostFirst", R"({"scripts": {"dev": "json-server --host 127.0.0.1 db.json && next dev"}})",
                 kDevCall, true},
        HostCase{"AnotherToolsHostBeside", R"({"scripts": {"dev": "json-server --host 127.0.0.1 db.json & next dev"}})",
                 kDevCall, true},
        // next reads no host from the environment: the guard keeps it on this computer.
        HostCase{"AnEnvironmentHost", R"({"scripts": {"dev": "HOSTNAME=0.0.0.0 next dev"}})", kDevCall, true},
        HostCase{"TheScriptsOwnHost", R"({"scripts": {"dev": "next dev -H 0.0.0.0"}})", kDevCall, false},
        HostCase{"TheScriptsOwnHostGluedToItsFlag", R"({"scripts": {"dev": "next dev -H0.0.0.0"}})", kDevCall, false},
        HostCase{"TheScriptsOwnHostname", R"({"scripts": {"dev": "next dev --hostname=::"}})", kDevCall, false},
        HostCase{"TheScriptsOwnHostAfterItsNodeOptions",
                 R"({"scripts": {"dev": "NODE_OPTIONS='--inspect' next dev -H 0.0.0.0"}})", kDevCall, false},
        // Node would end at once, reading it before the guard: next is given the loopback address.
        HostCase{"APackageJsonThatIsNoJson", R"({"dependencies": {"next": "14"},)",
                 u"npm exec --no -- next dev --hostname 127.0.0.1"_s, true}),
    CaseName());

QByteArray bytesAt(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ListeningCase {
    const char *name;
    QByteArray dev; // the dev script
    QString says;   // what the server prints once it listens ("PORT": its port)
};

class ListeningServer : public ServedProject, public ::testing::WithParamInterface<ListeningCase>
{
};

// A server whose process group listens is up whatever its banner: the start does not wait out its
// limit for words it does not know, and the port its debugger listens on is not the page's.
TEST_P(ListeningServer, IsUpOnceItListensWhateverItPrints)
{
    const ListeningCase &c = GetParam();
    const quint16 port = prepare();
    if (port == 0)
        GTEST_SKIP() << "the server needs node";
    writeReadyProject(R"({"name": "shop", "scripts": {"dev": ")" + c.dev + R"("}})");
    writeProjectFile(u"server.js"_s, R"(const port = Number(process.env.QEL_FAKE_NPM_PORT);
require('fs').writeFileSync(process.env.QEL_FAKE_NPM_SERVER_PID, `${process.pid}\n`);
const server = require('http').createServer((q, r) => r.end('ok'));
server.listen(port, () => console.log(process.env.SAYS.replace('PORT', port)));
)");
    setEnv("SAYS", c.says);
    LocalNextRunner::Limits limits = shortNodeLimits();
    limits.devReadiness = std::chrono::seconds(60);

    const LocalNextRunner::Result result = startDev(limits);

    ASSERT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(result.logs.constLast(), kLiveLine) << "the start waited out its limit";
    EXPECT_EQ(LiveRunSession::shared().previewURL(), u"http://localhost:%1"_s.arg(port));
    EXPECT_TRUE(listening(port).portOnLoopback);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ListeningServer,
    ::testing::Values(ListeningCase{"a_custom_servers_ready_line", "node server.js",
                                    u"> Ready on http://localhost:PORT"_s},
                      ListeningCase{"a_line_of_no_known_tool", "node server.js", u"Serving HTTP on port PORT"_s},
                      ListeningCase{"under_its_debugger", "NODE_OPTIONS='--inspect=0' node server.js", u"listening"_s}),
    CaseName());

struct UntrustedCase {
    const char *name;
    // Makes the guard's folder (or the file in it) untrusted; false when this computer cannot.
    bool (*spoil)(const QString &folder, const QString &elsewhere);
};

bool folderIsALink(const QString &folder, const QString &elsewhere)
{
    return QFile::link(elsewhere, folder);
}

// "Another user's": nobody's, where this test may give a folder away (as root).
bool folderOfAnotherUser(const QString &folder, const QString &)
{
    const passwd *nobody = ::getpwnam("nobody");
    return ::getuid() == 0 && nobody && QDir().mkpath(folder)
           && ::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

bool folderOthersWriteIn(const QString &folder, const QString &)
{
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
}

bool guardFileIsALink(const QString &folder, const QString &elsewhere)
{
    return QDir().mkpath(folder) && QFile::link(elsewhere + u"/planted.cjs"_s, folder + u"/loopback-only.cjs"_s);
}

bool nodeIsALink(const QString &folder, const QString &elsewhere)
{
    return QDir().mkpath(folder + u"/bin"_s) && QFile::link(elsewhere + u"/planted.cjs"_s, folder + u"/bin/node"_s);
}

class UntrustedGuardFolder : public ServedProject, public ::testing::WithParamInterface<UntrustedCase>
{
};

// The guard's folder, or a file in it, is not what the app made: nothing is written through a link
// and no server runs without the guard. The start goes on with the guard in a fresh private folder
// and says why, and the server listens on this computer only.
TEST_P(UntrustedGuardFolder, NeverRunsAServerWithoutTheGuard)
{
    const quint16 port = prepare();
    if (port == 0)
        GTEST_SKIP() << "the fake server needs node";
    writeReadyProject(R"({"scripts": {"dev": "NODE_OPTIONS='--inspect' next dev"}})");
    // A runtime folder of the test's own: other tests' servers keep theirs.
    const QString runtime = scratchPath(u"runtime"_s);
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    setEnv("XDG_RUNTIME_DIR", runtime);
    const QString folder = PrivateFolder::path(u"qel-desktop-dev-servers"_s);
    ASSERT_EQ(folder, runtime + u"/qel-desktop-dev-servers"_s);
    const QString elsewhere = scratchPath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QFile planted(elsewhere + u"/planted.cjs"_s);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("// planted\n");
    planted.close();
    if (!GetParam().spoil(folder, elsewhere))
        GTEST_SKIP() << "this computer cannot make that folder here (giving a folder away needs root)";

    const LocalNextRunner::Result result = startDev();

    ASSERT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    const Listening seen = listening(port);
    EXPECT_TRUE(seen.onPort && seen.portOnLoopback) << result.logs.join(u'\n').toStdString();
    EXPECT_TRUE(seen.beyond.isEmpty()) << seen.beyond.join(u", "_s).toStdString();
    EXPECT_EQ(bytesAt(elsewhere + u"/planted.cjs"_s), "// planted\n") << "written through a link";
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"planted.cjs"_s});
    const bool moved = std::any_of(result.logs.cbegin(), result.logs.cend(), [&folder](const QString &line) {
        return line.startsWith(u"[qel] The dev server's guard is not written to "_s + folder);
    });
    // A link at a file of the folder is replaced, not followed: the folder itself is the app's.
    EXPECT_EQ(moved, std::string(GetParam().name).starts_with("folder")) << result.logs.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Folders, UntrustedGuardFolder,
                         ::testing::Values(UntrustedCase{"folder_is_a_link", folderIsALink},
                                           UntrustedCase{"folder_of_another_user", folderOfAnotherUser},
                                           UntrustedCase{"folder_others_write_in", folderOthersWriteIn},
                                           UntrustedCase{"guard_file_is_a_link", guardFileIsALink},
                                           UntrustedCase{"its_node_is_a_link", nodeIsALink}),
                         CaseName());

const QByteArray kDeclares14_2_35 =
    R"({"name": "app", "scripts": {"dev": "next dev"}, "dependencies": {"next": "14.2.35"}})";
const QByteArray kLocks14_2_35 =
    R"({"lockfileVersion": 3, "packages": {"": {}, "node_modules/next": {"version": "14.2.35"}}})";
const QByteArray kHolds14_2_5 = R"({"lockfileVersion": 3, "packages": {"node_modules/next": {"version": "14.2.5"}}})";
const QString kInstall = u"npm install --no-fund --no-audit"_s;

// A starter copied in, a pull or a teammate's change declares another next than the last install
// put in node_modules: the start installs first, and the next start finds it in place.
TEST_F(StartDevTest, PackagesDeclaredOtherThanInstalledAreInstalledBeforeTheStart)
{
    writeProjectFile(u"package.json"_s, kDeclares14_2_35);
    writeProjectFile(u"package-lock.json"_s, kLocks14_2_35);
    writeProjectFile(u"node_modules/.package-lock.json"_s, kHolds14_2_5);

    const LocalNextRunner::Result result = startDev();

    ASSERT_TRUE(result.ok) << result.errors.join(u'\n').toStdString();
    EXPECT_EQ(toolCalls(), (QStringList{kInstall, kDevCall}));
    EXPECT_TRUE(result.logs.contains(
        u"[qel] Installing the project's packages — next 14.2.35 is declared, node_modules holds 14.2.5"_s))
        << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(readProjectFile(u"node_modules/.package-lock.json"_s), kLocks14_2_35);

    LiveRunSession::shared().detach(true);
    ASSERT_TRUE(startDev().ok);
    EXPECT_EQ(toolCalls(), (QStringList{kInstall, kDevCall, kDevCall})) << "installed once";
}

struct UnfinishedInstallCase {
    const char *name;
    QString scenario;
    bool stopped; // a Stop while it installs
};

class UnfinishedInstall : public StartDevTest, public ::testing::WithParamInterface<UnfinishedInstallCase>
{
};

// What an install that failed or was stopped left is not taken as installed: the next start
// installs again, whatever npm's record of an earlier install says.
TEST_P(UnfinishedInstall, TheNextStartInstallsAgain)
{
    writeProjectFile(u"package.json"_s, kDeclares14_2_35);
    writeProjectFile(u"package-lock.json"_s, kLocks14_2_35);
    writeProjectFile(u"node_modules/.package-lock.json"_s, kHolds14_2_5);
    setEnv("QEL_FAKE_NPM_INSTALL", GetParam().scenario);
    if (GetParam().stopped)
        stopWhenSeen(u"installing..."_s);

    const LocalNextRunner::Result first = startDev();
    ASSERT_FALSE(first.ok);
    ASSERT_EQ(toolCalls(), QStringList{kInstall});
    // npm's record may already name what the install never finished putting in place.
    writeProjectFile(u"node_modules/.package-lock.json"_s, kLocks14_2_35);

    setEnv("QEL_FAKE_NPM_INSTALL", u"ok"_s);
    const LocalNextRunner::Result second = startDev();

    EXPECT_TRUE(second.ok) << second.errors.join(u'\n').toStdString();
    EXPECT_EQ(toolCalls(), (QStringList{kInstall, kInstall, kDevCall}));
}

INSTANTIATE_TEST_SUITE_P(Installs, UnfinishedInstall,
                         ::testing::Values(UnfinishedInstallCase{"Failed", u"quiet-fail"_s, false},
                                           UnfinishedInstallCase{"Offline", u"code:ENOTCACHED"_s, false},
                                           UnfinishedInstallCase{"ExitedZeroOnAFullDisk",
                                                                 u"replay:0:npm11-install-enospc-warnings.txt"_s,
                                                                 false},
                                           UnfinishedInstallCase{"Stopped", u"hang"_s, true}),
                         CaseName());

struct FullDiskCase {
    const char *name;
    bool installed;
    const char *variable;
    QString scenario; // said without a word of the disk
};

class FullDisk : public StartDevTest, public ::testing::WithParamInterface<FullDiskCase>
{
};

// A step that fails on a full disk failed for it, also when its output does not say so (npm's
// words went to an earlier run, or it printed none): every start says so, and never names a fault
// of the code.
TEST_P(FullDisk, EveryStartSaysTheDiskIsFull)
{
    const FullDiskCase &c = GetParam();
    SmallFileSystem disk(projectPath(u"web"_s));
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    writeProjectFile(u"web/package.json"_s, kDevPackage);
    if (c.installed)
        QDir().mkpath(projectPath(u"web/node_modules"_s));
    setEnv(c.variable, c.scenario);
    ASSERT_TRUE(disk.fill());

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const LocalNextRunner::Result result = startDev();
        EXPECT_FALSE(result.ok);
        ASSERT_EQ(result.errors.size(), 1) << result.errors.join(u'\n').toStdString();
        EXPECT_TRUE(result.errors.first().startsWith(u"No space left on device"_s))
            << result.errors.first().toStdString();
        EXPECT_EQ(OutsideCause::of(result.errors.first()), OutsideCause::Kind::Disk);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FullDisk,
    ::testing::Values(FullDiskCase{"InstallFailsWithoutAWord", false, "QEL_FAKE_NPM_INSTALL", u"quiet-fail"_s},
                      FullDiskCase{"ServerExitsWithoutAWord", true, "QEL_FAKE_NPM_DEV", u"exit-quiet"_s}),
    CaseName());

} // namespace
