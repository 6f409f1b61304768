/*
 * Runs builds, dev starts and type checks of LocalNextRunner with the npm and node installed on
 * this machine. SetUp writes a tiny app whose scripts print lines in the style of a framework's
 * compiler and server, and each test changes the files it needs before it starts a task. Results
 * are judged by the parsed errors, by the process the server leaves its id for, and by the shared
 * live session. Without node or npm the tests are skipped.
 */
#include "workspace/runners/LocalNextRunner.h"

#include "common/ToolPaths.h"

#include "runners/RunnerFixture.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// A small Node app without dependencies, so npm needs no registry: its build "compiles" page.js
// and its dev script serves on a free port.
const QByteArray kPackage =
    R"({"name": "tiny", "version": "1.0.0", "private": true, "scripts": {"build": "node build.js", "dev": "node server.js"}})";
// new Function parses page.js without running it, so only a syntax error makes the build fail. For
// "const page = ;" it prints the two failure lines and exits with 1.
const QByteArray kBuildScript = R"(const fs = require('fs');
try {
  new Function(fs.readFileSync('page.js', 'utf8'));
  console.log('Compiled successfully');
} catch (e) {
  console.log('Failed to compile.');
  console.log('./page.js: Syntax error: ' + e.message);
  process.exit(1);
}
)";
// Port 0 lets the system pick a free port. The process id is written before the ready line is
// printed, so the file is there once a start has been reported as ready.
const QByteArray kServerScript = R"(const http = require('http');
const fs = require('fs');
const server = http.createServer((request, response) => response.end('ok'));
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(process.env.QEL_TEST_SERVER_PID, String(process.pid));
  console.log('ready - started server on http://localhost:' + server.address().port);
});
)";

// The tests wait 180 s for a task: more than the longest single limit of 120 s, but less than two
// such limits together.
LocalNextRunner::Limits testLimits()
{
    return {.ownTypecheck = 120s,
            .npmExecTypecheck = 120s,
            .install = 120s,
            .build = 120s,
            .devReadiness = 60s,
            .afterSweep = 10ms,
            .beforeHandOver = 200ms};
}

// The npm of this machine, kept off the network.
class RealNpmTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        ToolPaths::Testing::reset();
        // A skip in SetUp keeps the test body from running, so no test goes on without its tools.
        if (!ToolPaths::find(Tool::Npm) || !ToolPaths::find(Tool::Node))
            GTEST_SKIP() << "needs node and npm";
        // npm reads npm_config_ variables as settings. Offline, a package that isn't in its cache
        // is an error and not a download.
        setEnv("npm_config_offline", u"true"_s);
        setEnv("npm_config_update_notifier", u"false"_s);
        setEnv("QEL_TEST_SERVER_PID", scratchPath(u"server-pid"_s));
        writeProjectFile(u"package.json"_s, kPackage);
        writeProjectFile(u"build.js"_s, kBuildScript);
        writeProjectFile(u"server.js"_s, kServerScript);
        writeProjectFile(u"page.js"_s, "const page = 1;\n");
    }
};

TEST_F(RealNpmTest, BuildOfAWorkingAppIsOk)
{
    const LocalNextRunner::Result result =
        awaitTask(LocalNextRunner::build(projectPath(), collect(), testLimits()), 180s);

    EXPECT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_TRUE(result.errors.isEmpty());
}

TEST_F(RealNpmTest, BrokenPageFailsWithItsCompileError)
{
    writeProjectFile(u"page.js"_s, "const page = ;\n");

    const LocalNextRunner::Result result =
        awaitTask(LocalNextRunner::build(projectPath(), collect(), testLimits()), 180s);

    EXPECT_FALSE(result.ok);
    // Only the start is compared, because the rest of the message comes from the JavaScript engine
    // and differs between Node versions.
    EXPECT_TRUE(std::any_of(result.errors.cbegin(), result.errors.cend(), [](const QString &e) {
        return e.startsWith(u"./page.js: Syntax error:"_s);
    })) << result.errors.join(u'\n').toStdString();
}

TEST_F(RealNpmTest, DevServerComesUpAndAStopLeavesNoneOfItBehind)
{
    const LocalNextRunner::Result result =
        awaitTask(LocalNextRunner::startDev(projectPath(), collect(), testLimits()), 180s);

    ASSERT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    const qint64 server = pidInFile(scratchPath(u"server-pid"_s));
    ASSERT_GT(server, 0);
    const std::optional<QString> address = LiveRunSession::shared().previewURL();
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->startsWith(u"http://localhost:"_s));
    // The session's address may end in a slash that the server didn't print, so the line is also
    // looked for with the last character cut off.
    EXPECT_TRUE(result.logs.contains(u"ready - started server on "_s + *address)
                || result.logs.contains(u"ready - started server on "_s + address->chopped(1)));

    BuildProcessKillSwitch::shared().requestCancel();

    // The process itself has to be gone, not just the session. The session is polled since it may
    // end a little later than the cancel call returns.
    EXPECT_TRUE(waitForExit(server));
    EXPECT_TRUE(waitUntil([] { return !LiveRunSession::shared().isLive(); }));
}

TEST_F(RealNpmTest, TypecheckWithoutACompilerIsSkippedWithoutFetchingOne)
{
    // A compiler on the PATH could be used for the check, and then nothing would be skipped.
    if (ToolPaths::findInPath(u"tsc"_s))
        GTEST_SKIP() << "a TypeScript compiler is installed on this machine";
    writeProjectFile(u"tsconfig.json"_s, "{}");

    const LocalNextRunner::TypecheckResult result =
        awaitTask(LocalNextRunner::typecheck(projectPath(), collect(), testLimits()), 180s);

    // A skipped check isn't a passed one: ok stays false, and skipped tells it apart from a check
    // that found errors.
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.skipped) << result.logs.join(u'\n').toStdString();
    EXPECT_FALSE(QDir(projectPath(u"node_modules"_s)).exists(u"tsc"_s));
}

// With no framework named, the repaired scripts run only a next the project installed: npm fetches
// none, and the start names what to install.
TEST_F(RealNpmTest, DevServerOfAToolNotInstalledFetchesNothingAndSaysWhatToInstall)
{
    // Replaces the app's package.json by one with neither scripts nor dependencies, so the repair
    // has to fall back to its own dev command.
    writeProjectFile(u"package.json"_s, R"({"name": "tiny", "version": "1.0.0", "private": true})");

    const LocalNextRunner::Result result =
        awaitTask(LocalNextRunner::startDev(projectPath(), collect(), testLimits()), 180s);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(
        result.errors,
        QStringList{
            u"next is not installed — npm install ran, and neither the project's packages nor this computer provide it"_s})
        << result.logs.join(u'\n').toStdString();
    EXPECT_FALSE(QDir(projectPath(u"node_modules"_s)).exists(u"next"_s));
    EXPECT_FALSE(LiveRunSession::shared().isLive());
}

} // namespace
