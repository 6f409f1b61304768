/*
 * Runs LocalNextRunner's typecheck and build against fake npm and tsc programs, then compares the
 * returned result with the exact list of tool calls. A test first writes its project files and
 * picks a scenario through a QEL_FAKE_ variable, because the fakes read it when they are started;
 * typecheck() and build() then wait for the task to end. Parameterized suites cover the search for
 * the app root and the wording of build failures. The last tests drive RunLog directly, with no
 * process at all.
 */
#include "workspace/runners/LocalNextRunner.h"

#include "workspace/runners/RunLog.h"

#include "runners/RunnerFixture.h"
#include "support/TestCases.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

// Expected in the log whichever way the compiler was started: the test with the project's own tsc
// and the one through npm exec both look for it, though neither records a call of npx.
const QString kEcho = u"[qel] $ npx --no-install tsc --noEmit"_s;
// A recorded call is the tool's name without its folder, then its arguments, so this matches tsc
// both from node_modules/.bin and when the fake npm starts it.
const QString kOwnCompilerCall = u"tsc --noEmit --pretty false"_s;
// With --no npm declines to install a missing package, and with --offline it does not go to the
// network, so a typecheck cannot fetch a compiler.
const QString kNpmExecCall = u"npm exec --no --offline -- tsc --noEmit --pretty false"_s;
// The typecheck reports exactly this text. The build's message goes on after it, so its test
// compares the start alone.
const QString kNoNpm = u"npm not found — install Node.js"_s;
// Already has a good build script; tests about the script repair write a manifest of their own.
const QByteArray kNextPackage =
    R"({"name": "app", "dependencies": {"next": "14.2.0"}, "scripts": {"dev": "next dev", "build": "next build"}})";

class LocalNextRunnerTest : public RunnerFixture
{
protected:
    // Takes the limits as a parameter so that a test can lower a single one; build() below has the
    // short ones built in.
    LocalNextRunner::TypecheckResult typecheck(LocalNextRunner::Limits limits = shortNodeLimits())
    {
        return awaitTask(LocalNextRunner::typecheck(projectPath(), collect(), limits));
    }
    LocalNextRunner::Result build()
    {
        return awaitTask(LocalNextRunner::build(projectPath(), collect(), shortNodeLimits()));
    }
    // The project's own compiler: the fake tsc.
    void installOwnCompiler()
    {
        // QFile::link does not create folders, so the parents of the link must exist first.
        QDir().mkpath(projectPath(u"node_modules/.bin"_s));
        // A failing ASSERT leaves this helper but not the test that called it: the test would go
        // on without a compiler and take the npm exec path.
        ASSERT_TRUE(QFile::link(fakeTool(u"tsc"_s), projectPath(u"node_modules/.bin/tsc"_s)));
    }
};

TEST_F(LocalNextRunnerTest, TypecheckWithoutTsconfigIsSkippedWithoutAnyProcess)
{
    // With the tools hidden and the result still ok, the check for tsconfig.json must come before
    // the search for npm, whose absence gives ok = false in the next test.
    withoutTools();

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.skipped);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.logs, QStringList{u"[qel] No tsconfig.json — skip typecheck"_s});
    EXPECT_TRUE(toolCalls().isEmpty());
}

// The search for npm comes before the choice of compiler, so an own tsc does not help. Here
// skipped and not ok occur together: skipped says that no compiler ran, not that the project
// passed.
TEST_F(LocalNextRunnerTest, TypecheckWithoutNpmIsSkippedAndFailsEvenWithAnOwnCompiler)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");
    installOwnCompiler();
    withoutTools();

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.skipped);
    EXPECT_EQ(result.errors, QStringList{kNoNpm});
    EXPECT_TRUE(toolCalls().isEmpty());
}

TEST_F(LocalNextRunnerTest, TypecheckUsesTheProjectsOwnCompiler)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");
    installOwnCompiler();

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.skipped);
    // The list is compared whole, so an additional npm process on this path would fail the test.
    EXPECT_EQ(toolCalls(), QStringList{kOwnCompilerCall});
    EXPECT_TRUE(result.logs.contains(kEcho));
}

TEST_F(LocalNextRunnerTest, TypecheckWithoutOwnCompilerGoesThroughNpmExecThatMayNotFetch)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_TRUE(result.ok);
    // Two entries for one typecheck: npm comes first, then the tsc that it starts.
    EXPECT_EQ(toolCalls(), (QStringList{kNpmExecCall, kOwnCompilerCall}));
    EXPECT_TRUE(result.logs.contains(kEcho));
}

TEST_F(LocalNextRunnerTest, TypecheckWithNoCompilerAnywhereIsSkippedAndSaysSo)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");
    // Makes the fake npm answer as if npm exec had found no tsc; the project has none of its own
    // either.
    setEnv("QEL_FAKE_NPM_TSC", u"missing"_s);

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.skipped);
    // Must be an ASSERT, as first() on an empty list is not allowed.
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.first().contains(u"TypeScript compiler not installed"_s));
}

TEST_F(LocalNextRunnerTest, TypecheckReportsTheCompilersDiagnostics)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");
    installOwnCompiler();
    setEnv("QEL_FAKE_TSC", u"errors"_s);

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.skipped);
    // Comparing the whole list pins the order of the diagnostics and shows that no other output
    // line was taken for one.
    EXPECT_EQ(result.errors,
              (QStringList{u"app/page.tsx(3,7): error TS2322: Type 'string' is not assignable to type 'number'."_s,
                           u"app/page.tsx(9,1): error TS1005: ';' expected."_s}));
}

// The exit status does not decide alone: a single recognised error line turns a run that exited
// with 0 into a failed one.
TEST_F(LocalNextRunnerTest, TypecheckThatExitsZeroWithAnErrorLineIsNotOk)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");
    installOwnCompiler();
    setEnv("QEL_FAKE_TSC", u"noisy-ok"_s);

    const LocalNextRunner::TypecheckResult result = typecheck();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors.size(), 1);
}

// With tsc hanging, a run can end only by its limit. Each half lowers just the field that belongs
// to its path, npmExecTypecheck without an own compiler and ownTypecheck with one.
TEST_F(LocalNextRunnerTest, EachTypecheckPathRunsUnderItsOwnLimit)
{
    writeProjectFile(u"tsconfig.json"_s, "{}");
    setEnv("QEL_FAKE_TSC", u"hang"_s);
    LocalNextRunner::Limits limits = shortNodeLimits();
    limits.npmExecTypecheck = 300ms;

    const LocalNextRunner::TypecheckResult viaNpm = typecheck(limits);
    EXPECT_FALSE(viaNpm.ok);
    EXPECT_TRUE(viaNpm.logs.contains(u"[qel] Timed out"_s));

    // Installing the compiler between the two runs is what switches the runner from npm exec to
    // the project's tsc.
    installOwnCompiler();
    // Starts again from the short limits, so that the 300 ms of the first half do not carry over.
    limits = shortNodeLimits();
    limits.ownTypecheck = 300ms;
    const LocalNextRunner::TypecheckResult own = typecheck(limits);
    EXPECT_FALSE(own.ok);
    EXPECT_TRUE(own.logs.contains(u"[qel] Timed out"_s));

    // A fresh Limits is used because the values above were shortened for the test; these are the
    // defaults a caller gets who sets nothing.
    EXPECT_EQ(LocalNextRunner::Limits{}.ownTypecheck, 180s);
    EXPECT_EQ(LocalNextRunner::Limits{}.npmExecTypecheck, 240s);
}

// An empty expectedRoot means the project folder itself, which is why "no root" needs a sign of
// its own.
struct AppRootCase {
    const char *name;
    QStringList packageFiles;
    QString expectedRoot; // relative; "-" for none
};

class NodeAppRoot : public LocalNextRunnerTest, public ::testing::WithParamInterface<AppRootCase>
{
};

TEST_P(NodeAppRoot, IsTheFirstCandidateHoldingAPackage)
{
    // An empty JSON object is enough: the search goes by the presence of package.json and does not
    // ask for next in it.
    for (const QString &file : GetParam().packageFiles)
        writeProjectFile(file, "{}");
    const std::optional<QString> root = LocalNextRunner::resolveNodeAppRoot(projectPath());
    // The expected path goes through cleanPath because joining the project folder with an empty
    // relative path can leave a trailing slash.
    if (GetParam().expectedRoot == "-"_L1)
        EXPECT_EQ(root, std::nullopt);
    else
        EXPECT_EQ(root, QDir::cleanPath(projectPath(GetParam().expectedRoot)));
}

// The first three cases each set two neighbours of the search order against each other; together
// they give root, web, apps/web, frontend. The last one shows that a package in some other folder
// is not found by a wider search.
INSTANTIATE_TEST_SUITE_P(
    Candidates, NodeAppRoot,
    ::testing::Values(
        AppRootCase{"RootWinsOverWeb", {u"package.json"_s, u"web/package.json"_s}, u""_s},
        AppRootCase{"WebBeforeAppsWeb", {u"apps/web/package.json"_s, u"web/package.json"_s}, u"web"_s},
        AppRootCase{"AppsWebBeforeFrontend", {u"frontend/package.json"_s, u"apps/web/package.json"_s}, u"apps/web"_s},
        AppRootCase{"OnlyFrontend", {u"frontend/package.json"_s}, u"frontend"_s},
        AppRootCase{"ElsewhereIsNone", {u"docs/package.json"_s}, u"-"_s}),
    CaseName());

// The folder web is a candidate and does hold a package.json, but through a link to a place
// outside the project. The answer is none, so the runner would not run npm there.
TEST_F(LocalNextRunnerTest, AppRootLinkedOutOfTheProjectIsNotUsed)
{
    QTemporaryDir outside;
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement; it stays empty.
    QFile(outside.filePath(u"package.json"_s)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), projectPath(u"web"_s)));

    EXPECT_EQ(LocalNextRunner::resolveNodeAppRoot(projectPath()), std::nullopt);
}

TEST_F(LocalNextRunnerTest, BuildWithoutPackageStartsNothing)
{
    // The project folder has no package.json, and the empty call list shows that npm install does
    // not run before an app root is found.
    const LocalNextRunner::Result result = build();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, QStringList{u"No package.json found (root/web/apps/web) — cannot build Next.js"_s});
    EXPECT_TRUE(toolCalls().isEmpty());
}

TEST_F(LocalNextRunnerTest, BuildInstallsThenBuildsInTheAppRoot)
{
    // Uses frontend, the last candidate, so a build that stayed in the project folder would find
    // no package.
    writeProjectFile(u"frontend/package.json"_s, kNextPackage);

    const LocalNextRunner::Result result = build();

    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.errors.isEmpty());
    // Install must come before build, and each runs once when nothing fails.
    EXPECT_EQ(toolCalls(), (QStringList{u"npm install --no-fund --no-audit"_s, u"npm run build"_s}));
    EXPECT_EQ(result.logs.first(), u"[qel] Local Next.js project: "_s + projectPath(u"frontend"_s));
}

TEST_F(LocalNextRunnerTest, BuildWithoutNpmSaysWhereToGetIt)
{
    writeProjectFile(u"package.json"_s, kNextPackage);
    withoutTools();

    const LocalNextRunner::Result result = build();

    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1);
    // Only the start is compared, since the text continues with the address.
    EXPECT_TRUE(result.errors.first().startsWith(u"npm not found — install Node.js from https://"_s));
}

// Without npm nothing can run: the package's scripts are not "repaired" either.
TEST_F(LocalNextRunnerTest, BuildWithoutNpmLeavesThePackageAsItIs)
{
    // Has no scripts at all, so it is a manifest that the repair would have reason to change.
    const QByteArray withoutScripts = R"({"name": "app", "dependencies": {"next": "14.2.0"}})";
    writeProjectFile(u"package.json"_s, withoutScripts);
    withoutTools();

    EXPECT_FALSE(build().ok);
    // Compared byte by byte: a rewrite that merely changed the layout of the JSON would fail too.
    EXPECT_EQ(readProjectFile(u"package.json"_s), withoutScripts);
}

struct BuildFailureCase {
    const char *name;
    QByteArray installScenario;
    QByteArray buildScenario;
    QStringList expectedErrors; // empty: checked by count below
    qsizetype expectedErrorCount;
    // Install and build count one each: 1 means that the failed install kept the build from
    // starting, 2 that both ran.
    qsizetype expectedCalls;
};

class BuildFailure : public LocalNextRunnerTest, public ::testing::WithParamInterface<BuildFailureCase>
{
};

TEST_P(BuildFailure, NamesItsErrors)
{
    const BuildFailureCase &c = GetParam();
    writeProjectFile(u"package.json"_s, kNextPackage);
    // Both scenarios are set in each case, also when one is "ok", so a case says in full how npm
    // behaves.
    setEnv("QEL_FAKE_NPM_INSTALL", QString::fromUtf8(c.installScenario));
    setEnv("QEL_FAKE_NPM_BUILD", QString::fromUtf8(c.buildScenario));

    const LocalNextRunner::Result result = build();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors.size(), c.expectedErrorCount);
    if (!c.expectedErrors.isEmpty()) {
        EXPECT_EQ(result.errors, c.expectedErrors);
    }
    // Guards the order of steps: after a failed install the count stays at 1, and a failed build
    // is not started again, which would make it 3.
    EXPECT_EQ(toolCalls().size(), c.expectedCalls);
}

// The quiet cases have no line that counts as an error, so the runner supplies one itself: a fixed
// text for the install, and for the build a text followed by the last lines of its output, joined
// into one entry.
INSTANTIATE_TEST_SUITE_P(
    Failures, BuildFailure,
    ::testing::Values(
        // One failure of npm is one error: the line that names it.
        BuildFailureCase{"InstallWithErrorLines",
                         "fail",
                         "ok",
                         {u"npm ERR! 404 Not Found - GET https://registry.example/nope"_s},
                         1,
                         1},
        BuildFailureCase{"InstallWithoutErrorLines", "quiet-fail", "ok", {u"npm install failed"_s}, 1, 1},
        BuildFailureCase{"CompileError",
                         "ok",
                         "fail",
                         {u"Failed to compile."_s, u"Type error: Type 'string' is not assignable to type 'number'."_s},
                         2,
                         2},
        // What the build printed last says why, as a failed start of the dev server does.
        BuildFailureCase{"WithoutErrorLines",
                         "ok",
                         "quiet-fail",
                         {u"npm run build failed — its last lines:\n> build\nthe build stopped"_s},
                         1,
                         2}),
    CaseName());

// Pairs a manifest with the way the fake build fails for it; both pairs must end in the same
// message.
struct MissingBuildToolCase {
    const char *name;
    QByteArray package;
    QString scenario;
};

class BuildToolNotInstalled : public LocalNextRunnerTest, public ::testing::WithParamInterface<MissingBuildToolCase>
{
};

// A project that names no framework gets a build script that runs only the next it installed; a
// next script without next installed fails the same way.
TEST_P(BuildToolNotInstalled, NamesTheToolInsteadOfFetchingIt)
{
    writeProjectFile(u"package.json"_s, GetParam().package);
    setEnv("QEL_FAKE_NPM_BUILD", GetParam().scenario);

    const LocalNextRunner::Result result = build();

    EXPECT_FALSE(result.ok);
    // The whole list is compared, so raw output of the failed build must not stand beside the
    // message that names the tool.
    EXPECT_EQ(
        result.errors,
        QStringList{
            u"next is not installed — npm install ran, and neither the project's packages nor this computer provide it"_s});
    // The lack of next shows only once the build has run, and no third call follows that would try
    // to fetch it.
    EXPECT_EQ(toolCalls(), (QStringList{u"npm install --no-fund --no-audit"_s, u"npm run build"_s}));
}

INSTANTIATE_TEST_SUITE_P(Packages, BuildToolNotInstalled,
                         ::testing::Values(MissingBuildToolCase{"NoFramework", R"({"name": "app"})",
                                                                u"not-installed"_s},
                                           MissingBuildToolCase{"NextScript", kNextPackage, u"not-found"_s}),
                         CaseName());

// Numbers 25 to 54 are 54 - 25 + 1 = 30 lines, so when there are too many the earlier ones are
// dropped and the latest kept.
TEST_F(LocalNextRunnerTest, BuildKeepsTheLastThirtyErrors)
{
    writeProjectFile(u"package.json"_s, kNextPackage);
    setEnv("QEL_FAKE_NPM_BUILD", u"many-errors"_s);

    const LocalNextRunner::Result result = build();

    ASSERT_EQ(result.errors.size(), 30);
    EXPECT_EQ(result.errors.first(), u"Type error: broken thing number 25 here"_s);
    EXPECT_EQ(result.errors.last(), u"Type error: broken thing number 54 here"_s);
}

// The first build ends with npm's "Missing script" line. The runner then writes "next build" over
// the misspelt script and runs the build a second time, without a second install.
TEST_F(LocalNextRunnerTest, MissingScriptIsRepairedAndTheRetryCanSucceed)
{
    writeProjectFile(u"package.json"_s,
                     R"({"dependencies": {"next": "14.2.0"}, "scripts": {"dev": "next dev", "build": "nxt buld"}})");
    setEnv("QEL_FAKE_NPM_BUILD", u"needs-script"_s);

    const LocalNextRunner::Result result = build();

    EXPECT_TRUE(result.ok);
    // The first attempt's error must not survive a good retry in errors, while the log below still
    // holds its line.
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(toolCalls(),
              (QStringList{u"npm install --no-fund --no-audit"_s, u"npm run build"_s, u"npm run build"_s}));
    EXPECT_TRUE(result.logs.contains(u"npm ERR! Missing script: \"build\""_s));
    EXPECT_TRUE(readProjectFile(u"package.json"_s).contains("\"next build\""));
}

// This failure is a compile error and not a missing script, so a second run could not help. The
// result is ignored here because BuildFailure checks it.
TEST_F(LocalNextRunnerTest, OtherBuildFailuresAreNotRetried)
{
    writeProjectFile(u"package.json"_s, kNextPackage);
    setEnv("QEL_FAKE_NPM_BUILD", u"fail"_s);

    build();

    EXPECT_EQ(toolCalls().count(u"npm run build"_s), 1);
}

TEST_F(LocalNextRunnerTest, StopBetweenRepairAndRetryStartsNoSecondBuild)
{
    writeProjectFile(u"package.json"_s,
                     R"({"dependencies": {"next": "14.2.0"}, "scripts": {"dev": "next dev", "build": "nxt buld"}})");
    setEnv("QEL_FAKE_NPM_BUILD", u"needs-script"_s);
    // Asks for the stop when the line about the written manifest is logged, which falls after the
    // repair and before the retry.
    stopWhenSeen(u"[qel] Wrote healed package.json scripts"_s);

    const LocalNextRunner::Result result = build();

    EXPECT_FALSE(result.ok);
    // Cancelled stands alone: the errors of the first, failed build are not reported beside it.
    EXPECT_EQ(result.errors, QStringList{u"Cancelled"_s});
    EXPECT_EQ(toolCalls().count(u"npm run build"_s), 1);
}

TEST_F(LocalNextRunnerTest, StopDuringInstallStartsNoBuild)
{
    writeProjectFile(u"package.json"_s, kNextPackage);
    setEnv("QEL_FAKE_NPM_INSTALL", u"hang"_s);
    // The line comes from the hanging npm, so the stop arrives while the install is running and
    // not before its start.
    stopWhenSeen(u"installing..."_s);

    const LocalNextRunner::Result result = build();

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, QStringList{u"Cancelled"_s});
    EXPECT_EQ(toolCalls(), QStringList{u"npm install --no-fund --no-audit"_s});
}

// Each piece is one call of add(), as output might arrive from a process.
struct SinkCase {
    const char *name;
    QStringList pieces;
    QStringList expectedLines;
};

class RunLogSink : public ::testing::TestWithParam<SinkCase>
{
};

// add() keeps nothing back between calls: a piece without a line end counts as a finished line, so
// "hal" and "f\n" give two lines and not "half".
TEST_P(RunLogSink, SplitsTrimsAndDropsBlankLines)
{
    QStringList passedOn;
    // The first argument, which tells whether a line is an error, is left empty, since this suite
    // looks at lines alone.
    const auto log = RunLog::create({}, [&passedOn](const QString &line) { passedOn.append(line); });
    for (const QString &piece : GetParam().pieces)
        log->add(piece);
    EXPECT_EQ(log->logs(), GetParam().expectedLines);
    // The callback must receive the same split and trimmed lines that the log keeps, not the raw
    // pieces.
    EXPECT_EQ(passedOn, GetParam().expectedLines);
}

// In the third case \r\n leaves no blank line between x and y, and the Unicode line separator
// splits as well. A piece of white space alone adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Pieces, RunLogSink,
    ::testing::Values(SinkCase{"TwoLinesInOnePiece", {u"a\nb\n"_s}, {u"a"_s, u"b"_s}},
                      SinkCase{"LineInTwoPiecesIsTwoLines", {u"hal"_s, u"f\n"_s}, {u"hal"_s, u"f"_s}},
                      SinkCase{"CarriageReturnsAndOtherBreaks", {u"x\r\ny\u2028z"_s}, {u"x"_s, u"y"_s, u"z"_s}},
                      SinkCase{"BlankAndWhiteSpaceOnly", {u"  \n\t\n"_s, u" "_s}, {}},
                      SinkCase{"Trimmed", {u"  padded  "_s}, {u"padded"_s}}),
    CaseName());

TEST(RunLog, KeepsLongErrorLinesWholeInTheLogAndCutInTheErrors)
{
    // Every line counts as an error here, so the line lands in both lists and the two lengths can
    // be compared: 800 characters in the log, the first 500 in the errors.
    const auto log = RunLog::create([](const QString &) { return true; }, {});
    const QString line(800, u'e');
    log->add(line);
    EXPECT_EQ(log->logs(), QStringList{line});
    EXPECT_EQ(log->errors(), QStringList{line.left(500)});
}

TEST(RunLog, AfterTheResultLinesArePassedOnButNoLongerKept)
{
    QStringList passedOn;
    const auto log = RunLog::create([](const QString &) { return true; },
                                    [&passedOn](const QString &line) { passedOn.append(line); });
    log->add(u"error: before"_s);
    // From here on both lists are frozen, but the callback still gets each new line.
    log->stopKeeping();
    log->add(u"error: an app left running keeps talking"_s);
    // Unlike add(), a late addError() leaves no trace: the text is neither kept nor passed on, as
    // the last check shows.
    log->addError(u"late failure"_s);
    EXPECT_EQ(log->logs(), QStringList{u"error: before"_s});
    EXPECT_EQ(log->errors(), QStringList{u"error: before"_s});
    EXPECT_EQ(passedOn, (QStringList{u"error: before"_s, u"error: an app left running keeps talking"_s}));
}

TEST(RunLog, UniqueKeepsFirstOccurrencesUpToForty)
{
    // The second "a" is dropped and the first keeps its place, so the order of the input remains.
    EXPECT_EQ(RunLog::unique({u"a"_s, u"b"_s, u"a"_s}), (QStringList{u"a"_s, u"b"_s}));
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many.append(QString::number(i));
    // Keeps "0" to "39", the front of the list, whereas the build's limit of thirty keeps the end.
    EXPECT_EQ(RunLog::unique(many), many.mid(0, 40));
}

} // namespace
