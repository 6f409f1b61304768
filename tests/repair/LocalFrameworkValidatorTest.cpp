/*
 * Runs the local framework validator against fake command-line tools and checks the verdict,
 * errors, reported mode and log lines for Flutter, Android, Swift and Next.js projects. A test
 * checks out a project through the fixture, chooses a fake tool's behaviour by environment
 * variable or swaps the run pipeline where it needs to, and then validates. The outcome is read
 * from the returned Result, the text passed on to the caller from lines() and the started commands
 * from toolCalls(). lines() belongs to the fixture and keeps growing when a test validates twice,
 * so its first entry is always that of the first validation.
 */
#include "ValidatorFixture.h"

#include "RepairTestSupport.h"

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Kind = FrameworkKind;
using Mode = ValidationMode;
using Result = FrameworkValidator::Result;

// The doubled backslash puts a backslash and an n into the value, not a line break, so the whole
// scenario travels as one line in the environment variable. The severity is written once as info
// and once as INFO, and neither spelling nor the closing summary may count as an error.
const QString kInfoLines = u"Analyzing demo...\\n"
                           "   info • Unused import • lib/a.dart:1:8 • unused_import\\n"
                           "INFO • Prefer const • lib/main.dart:2:3 • prefer_const_constructors\\n"
                           "2 issues found. (ran in 1.1s)"_s;
const QString kWarningLine = u"warning • Unused variable • lib/b.dart:2:3 • unused_local_variable"_s;

class LocalFrameworkValidatorTest : public ValidatorFixture
{
};

// One analyzer output and the verdict expected from it. The errors are compared as a whole list,
// so an extra, missing or reordered entry fails the case.
struct QuickCase {
    std::string name;
    QString scenario; // of the fake flutter's analyze step
    bool ok;
    QStringList errors;
    bool allowance = false; // the info-only line is logged
};

// Google Test finds this overload through the parameter's type when it describes a case; without
// it a failure would show the struct's raw bytes.
void PrintTo(const QuickCase &c, std::ostream *out)
{
    *out << c.name;
}

class FlutterQuickTest : public ValidatorFixture, public ::testing::WithParamInterface<QuickCase>
{
};

TEST_P(FlutterQuickTest, AnalysisIsJudgedByItsLines)
{
    const QuickCase &c = GetParam();
    flutterProject();
    // Set before validate(), because the fake is started from there and learns its scenario from
    // the environment.
    setEnv("QEL_FAKE_FLUTTER_MAIN", c.scenario);

    const Result result = validate(Kind::Flutter, Mode::QuickAnalyze);

    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.mode, Mode::QuickAnalyze);
    EXPECT_EQ(result.framework, Kind::Flutter);
    EXPECT_EQ(lines().first(), u"[validate] Flutter analyze (quick)…"_s);
    // Compared in both directions: the notice has to appear for the info-only row and must be
    // absent from the others, the clean exit included.
    EXPECT_EQ(lines().contains(u"[validate] Analyze exit ≠ 0 from info-level lints only — not a failure"_s),
              c.allowance);
    EXPECT_TRUE(toolCalls().contains(u"flutter analyze --no-fatal-infos"_s)) << toolCalls().join(u'\n').toStdString();
    // Every tool line reached the caller unchanged.
    for (const QString &line : result.logs)
        EXPECT_TRUE(lines().contains(line)) << line.toStdString();
}

// The number after "say:" is the fake's exit status. Status 1 with info lines alone passes and
// logs the allowance; one warning line more and the same status fails, with just that warning in
// the errors. A failure that prints no analyzer line gets a general message, so its error list is
// not empty. Status 0 still fails when the output holds an "Error:" line. Neither the status nor
// the text decides alone.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FlutterQuickTest,
    ::testing::Values(
        QuickCase{"InfoLinesOnly", u"say:1:"_s + kInfoLines, true, {}, true},
        QuickCase{"InfoAndAWarning", u"say:1:"_s + kInfoLines + u"\\n"_s + kWarningLine, false, {kWarningLine}},
        QuickCase{"FailureWithoutAnalyzerLines", u"quiet-fail:1"_s, false, {u"flutter analyze failed — see logs"_s}},
        QuickCase{"CleanExitWithARealError",
                  u"say:0:lib/main.dart:3:1: Error: Expected ';' after this."_s,
                  false,
                  {u"lib/main.dart:3:1: Error: Expected ';' after this."_s}},
        QuickCase{"CleanExit", u"ok"_s, true, {}}),
    CaseName());

TEST_F(LocalFrameworkValidatorTest, InMemoryEditsReachTheWorkingCopyBeforeTheCheck)
{
    flutterProject();
    QList<WorkspaceFileItem> edited = files->files();
    for (WorkspaceFileItem &file : edited) {
        if (file.path() == u"lib/main.dart"_s)
            file = WorkspaceFileItem(file.path(), u"void main() { edited(); }\n"_s);
    }
    // The edit goes into the file store only, and the content is read back from disk after the
    // run. The verdict does not matter here and is dropped.
    files->setFiles(edited);

    validate(Kind::Flutter, Mode::QuickAnalyze);

    QFile main(root + u"/lib/main.dart"_s);
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    EXPECT_EQ(main.readAll(), "void main() { edited(); }\n");
}

struct MissingRootCase {
    std::string name;
    Kind kind;
    Mode mode;
    QString text;
};

void PrintTo(const MissingRootCase &c, std::ostream *out)
{
    *out << c.name;
}

class MissingRootTest : public ValidatorFixture, public ::testing::WithParamInterface<MissingRootCase>
{
};

TEST_P(MissingRootTest, FailsAtOnceWithItsReasonAndRunsNoTool)
{
    const MissingRootCase &c = GetParam();
    // The only Gradle file lies in android/app, and there is neither a pubspec.yaml nor a
    // package.json, so this one project leaves all three kinds without a root.
    project({{u"android/app/build.gradle"_s, u"apply plugin: 'com.android.application'\n"_s},
             {u"README.md"_s, u"no app here\n"_s}});

    const Result result = validate(c.kind, c.mode);

    // The reason stands in both the logs and the errors without a prefix; only the line passed on
    // to the caller has "[validate] " in front. The mode comes back as it was requested.
    EXPECT_EQ(result, (Result{false, {c.text}, {c.text}, c.mode, c.kind}));
    EXPECT_EQ(lines(), QStringList{u"[validate] "_s + c.text});
    EXPECT_TRUE(toolCalls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MissingRootTest,
                         ::testing::Values(MissingRootCase{"Flutter", Kind::Flutter, Mode::FullBuild,
                                                           u"No pubspec.yaml — cannot validate Flutter"_s},
                                           MissingRootCase{"NextJs", Kind::NextJs, Mode::QuickAnalyze,
                                                           u"No package.json — cannot validate Next.js"_s},
                                           MissingRootCase{"Android", Kind::Android, Mode::QuickAnalyze,
                                                           u"No Flutter/Android project root"_s}),
                         CaseName());

// The same output passes as Flutter in the InfoLinesOnly row. As Android it fails with an empty
// error list, so a caller has to look at ok and cannot take empty errors for a pass.
TEST_F(LocalFrameworkValidatorTest, AndroidQuickAnalysisWhoseLinesAreAllRejectedFailsWithoutErrors)
{
    flutterProject();
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"say:1:"_s + kInfoLines);

    const Result result = validate(Kind::Android, Mode::QuickAnalyze);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.mode, Mode::QuickAnalyze);
    EXPECT_EQ(result.framework, Kind::Android);
    EXPECT_EQ(lines().first(), u"[validate] Flutter analyze before Android build…"_s);
    EXPECT_FALSE(toolCalls().contains(u"flutter build apk --debug"_s));
}

TEST_F(LocalFrameworkValidatorTest, AndroidFullBuildMakesADebugPackage)
{
    // The project sits in a subfolder, so the validation has to find mobile/pubspec.yaml and not
    // rely on one at the root.
    flutterProject(u"mobile"_s);

    const Result result = validate(Kind::Android, Mode::FullBuild);

    EXPECT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_EQ(result.mode, Mode::FullBuild);
    // The build is announced first, with no analysis ahead of it as in the quick mode.
    EXPECT_EQ(lines().first(), u"[validate] Android APK build…"_s);
    EXPECT_TRUE(toolCalls().contains(u"flutter build apk --debug"_s));
}

TEST_F(LocalFrameworkValidatorTest, SwiftAskedForAQuickCheckIsBuiltInFull)
{
    project({{u"App.xcodeproj/project.pbxproj"_s, u"// !$*UTF8*$!\n"_s},
             {u"App/ContentView.swift"_s, u"import SwiftUI\n"_s}});

    const Result result = validate(Kind::Swift, Mode::QuickAnalyze);

    EXPECT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    // The result names the mode that ran, not the one asked for: a quick request for Swift comes
    // back as FullBuild.
    EXPECT_EQ(result.mode, Mode::FullBuild);
    EXPECT_EQ(result.framework, Kind::Swift);
    EXPECT_EQ(lines().first(), u"[validate] Native Swift / Xcode build…"_s);
    // Only the tool's name is matched, so a change of its arguments does not break this test.
    EXPECT_FALSE(toolCalls().filter(u"xcodebuild"_s).isEmpty());
}

TEST_F(LocalFrameworkValidatorTest, SwiftBuildFailureCarriesItsErrorLine)
{
    project({{u"App.xcodeproj/project.pbxproj"_s, u"// !$*UTF8*$!\n"_s}});
    setEnv("QEL_FAKE_XCODEBUILD", u"fail:65"_s);

    const Result result = validate(Kind::Swift, Mode::FullBuild);

    EXPECT_FALSE(result.ok);
    // The text is not set in this test; it is what the fake prints for its failing run, path
    // included.
    EXPECT_TRUE(result.errors.contains(u"/tmp/App/ContentView.swift:3:8: error: no such module 'Charts'"_s))
        << result.errors.join(u'\n').toStdString();
}

// The full Flutter validation through the device store's own pipeline, in its "analyze" mode.
TEST_F(LocalFrameworkValidatorTest, FlutterFullBuildJudgesThePipelineRun)
{
    flutterProject();
    devices->setMode(u"analyze"_s);

    const Result passed = validate(Kind::Flutter, Mode::FullBuild);

    EXPECT_TRUE(passed.ok) << passed.logs.join(u'\n').toStdString();
    // The logs are exactly those of the device store's job, while the tool's own output must not
    // be passed on to the caller a second time.
    EXPECT_EQ(passed.logs, devices->jobLogs());
    EXPECT_EQ(lines().first(), u"[validate] Flutter / iOS full local build…"_s);
    EXPECT_FALSE(lines().contains(u"No issues found! (ran in 1.2s)"_s)) << "the build writes into the run log";

    // A second job on the same fixture. The tool's failure has to show in the job's status as well
    // as in the result.
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"fail:1"_s);
    const Result failed = validate(Kind::Flutter, Mode::FullBuild);

    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(devices->jobStatus(), u"failed"_s);
    EXPECT_TRUE(failed.errors.contains(u"lib/main.dart:3:1: Error: Expected ';' after this."_s))
        << failed.errors.join(u'\n').toStdString();
}

// Ends without starting a job, so the id and the status stay those of the earlier run. The sleep
// of zero length makes this a coroutine that hands control back to the event loop once before it
// ends.
QCoro::Task<> startNoJob(DevicesStore &, FilesStore &)
{
    co_await QCoro::sleepFor(0ms);
}

// Another run took over this one and is still going when it returns.
QCoro::Task<> takenOver(DevicesStore &devices, FilesStore &)
{
    // The run's own id is set first and replaced only after a suspension, so there is a moment at
    // which it can be seen. The success that follows belongs to the other id.
    devices.setJobId(u"local-ours0000"_s);
    co_await QCoro::sleepFor(0ms);
    devices.setJobId(u"local-theirs00"_s);
    devices.setJobStatus(u"success"_s);
    devices.setBuilding(true);
}

struct BusyCase {
    std::string name;
    LocalFrameworkValidator::RunPipeline pipeline;
};

void PrintTo(const BusyCase &c, std::ostream *out)
{
    *out << c.name;
}

class BusyPipelineTest : public ValidatorFixture, public ::testing::WithParamInterface<BusyCase>
{
};

TEST_P(BusyPipelineTest, ValidationNeverReadsAnotherRunsStatus)
{
    flutterProject();
    // The last run succeeded.
    devices->setJobId(u"local-earlier0"_s);
    // A leftover success is what makes the case hard: taken without asking which job it belongs
    // to, it would let the validation pass.
    devices->setJobStatus(u"success"_s);
    validator->setRunPipeline(GetParam().pipeline);

    const Result result = validate(Kind::Flutter, Mode::FullBuild);

    const QString busy = u"Run pipeline busy — validation not run"_s;
    // Both pipelines leave "success" in the store, yet the result has to be a failure whose only
    // log line and only error is the busy text.
    EXPECT_EQ(result, (Result{false, {busy}, {busy}, Mode::FullBuild, Kind::Flutter}));
    EXPECT_EQ(lines().last(), u"[validate] "_s + busy);
    // takenOver() leaves the store marked as building; the mark is taken back before the fixture
    // destroys the store.
    devices->setBuilding(false);
}

INSTANTIATE_TEST_SUITE_P(Pipelines, BusyPipelineTest,
                         ::testing::Values(BusyCase{"NoNewJob", startNoJob}, BusyCase{"TakenOver", takenOver}),
                         CaseName());

// Runs of its own whose outcome the validation must not pass.
QCoro::Task<> cancelledRun(DevicesStore &devices, FilesStore &)
{
    co_await QCoro::sleepFor(0ms);
    devices.setJobId(u"local-cancel00"_s);
    devices.setJobLogs({u"[qel] Stop — cancelling build (killed 1 process group(s))…"_s});
    devices.setJobStatus(u"cancelled"_s);
}

QCoro::Task<> successWithAnErrorLine(DevicesStore &devices, FilesStore &)
{
    co_await QCoro::sleepFor(0ms);
    // An id different from the cancelled run's, since a pipeline that leaves the id unchanged is
    // reported as busy, as the NoNewJob case shows.
    devices.setJobId(u"local-noisy000"_s);
    devices.setJobLogs({u"lib/main.dart:3:1: Error: Expected ';' after this."_s, u"Built app"_s});
    devices.setJobStatus(u"success"_s);
}

TEST_F(LocalFrameworkValidatorTest, FullBuildFailsWhenItsRunWasCancelledOrPrintedAnError)
{
    flutterProject();

    validator->setRunPipeline(cancelledRun);
    const Result cancelled = validate(Kind::Flutter, Mode::FullBuild);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.logs, devices->jobLogs());

    validator->setRunPipeline(successWithAnErrorLine);
    const Result noisy = validate(Kind::Flutter, Mode::FullBuild);
    EXPECT_FALSE(noisy.ok);
    // The job's status is "success", but its log holds a compiler error. That line decides and is
    // the only error; "Built app" is not among them.
    EXPECT_EQ(noisy.errors, QStringList{u"lib/main.dart:3:1: Error: Expected ';' after this."_s});
}

TEST_F(LocalFrameworkValidatorTest, StopDuringAQuickAnalysisFailsIt)
{
    flutterProject();
    setEnv("QEL_FAKE_FLUTTER_MAIN", u"hang"_s);
    // Called directly and not through the fixture's validate(), which waits for the end and would
    // leave no moment to cancel. No callback is given, so lines() stays empty here.
    auto running = validator->validate(Kind::Flutter, Mode::QuickAnalyze, {});
    // The cancel request waits until the fake has recorded its call, so that it meets a started
    // tool and not one still to come.
    ASSERT_TRUE(waitUntil([this] { return toolCalls().contains(u"flutter analyze --no-fatal-infos"_s); }));

    BuildProcessKillSwitch::shared().requestCancel();
    const Result result = awaitTask(std::move(running));

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errors.isEmpty());
}

TEST_F(LocalFrameworkValidatorTest, NextQuickCheckRunsTheTypeScriptCompiler)
{
    // The tsconfig.json matters: without one the type check is skipped and the validation goes on
    // to a full build, which would change the reported mode.
    project({{u"package.json"_s, u"{\"name\": \"web\", \"scripts\": {\"build\": \"next build\"}}"_s},
             {u"tsconfig.json"_s, u"{}"_s},
             {u"app/page.tsx"_s, u"export default function Page() { return null; }\n"_s}});
    // The project's own compiler: the fake tsc, placed where npm puts it.
    QDir().mkpath(root + u"/node_modules/.bin"_s);
    ASSERT_TRUE(QFile::link(fakeTool(u"tsc"_s), root + u"/node_modules/.bin/tsc"_s));

    const Result result = validate(Kind::NextJs, Mode::QuickAnalyze);

    EXPECT_EQ(result.mode, Mode::QuickAnalyze);
    EXPECT_EQ(result.framework, Kind::NextJs);
    EXPECT_EQ(lines().first(), u"[validate] TypeScript check (quick)…"_s);
    EXPECT_TRUE(result.ok) << result.logs.join(u'\n').toStdString();
    EXPECT_FALSE(toolCalls().filter(u"tsc --noEmit"_s).isEmpty()) << toolCalls().join(u'\n').toStdString();

    setEnv("QEL_FAKE_TSC", u"errors"_s);
    const Result failed = validate(Kind::NextJs, Mode::QuickAnalyze);

    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.mode, Mode::QuickAnalyze);
    EXPECT_TRUE(
        failed.errors.contains(u"app/page.tsx(3,7): error TS2322: Type 'string' is not assignable to type 'number'."_s))
        << failed.errors.join(u'\n').toStdString();
}

} // namespace
