// A repair of a run's failure is checked by the step that failed, never by another command that
// happens to pass; and no repair asks for code while a plan awaits approval.
#include "WebRunTest.h"

#include "support/TestCases.h"
#include "support/TestSupport.h"
#include "workspace/orchestration/RepairActions.h"

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;

namespace {

const QString kPageIssue = u"app/page.tsx:1: Error: Expression expected"_s;

class RepairByFailedStepTest : public WebRunTest
{
protected:
    // A Run whose server is up and whose page does not compile; the server goes on serving.
    void runWithBrokenPage()
    {
        world.pageLines = compileError(u"app/page.tsx"_s);
        world.pageAnswer = {.status = 500, .text = {}};
        awaitTask(runActions.runLocalFramework(FrameworkKind::NextJs));
        ASSERT_EQ(world.buildSession.errorLines, QStringList{kPageIssue});
        world.liveRun.servedFolders = {kWebRoot};
        world.calls.clear();
    }

    // From the next fix on, the page compiles.
    void fixMendsThePage()
    {
        world.agents.duringFix = [this] {
            world.pageLines = {u"GET / 200 in 40ms"_s};
            world.pageAnswer = {.status = 200, .text = {}};
        };
    }

    RepairActions repair{world.ports(), world.agents, state, gate, runActions};
};

TEST_F(RepairByFailedStepTest, APageThatDoesNotCompileIsFixedOnlyOnceItAnswers)
{
    runWithBrokenPage();
    if (HasFatalFailure())
        return;
    // A production build would pass: it is never asked.
    world.agents.validations = {validationResult(true)};
    fixMendsThePage();

    awaitTask(repair.fixFromLogs());

    EXPECT_FALSE(calledStartingWith(u"agents.validate("_s)) << world.calls.join(u'\n').toStdString();
    EXPECT_FALSE(calledStartingWith(u"runner.build("_s));
    const QStringList fixes = world.callsStartingWith(u"agents.fix("_s);
    ASSERT_EQ(fixes.size(), 1);
    EXPECT_TRUE(fixes.first().contains(kPageIssue)) << fixes.first().toStdString();
    const qsizetype fixed = world.calls.indexOf(fixes.first());
    const qsizetype asked = world.calls.indexOf(u"runner.requestPage(http://localhost:3000/)"_s);
    const qsizetype succeeded = world.calls.lastIndexOf(u"session.markSucceeded"_s);
    EXPECT_TRUE(fixed < asked && asked < succeeded) << world.calls.join(u'\n').toStdString();
    EXPECT_TRUE(chatSays(u"✓ Next.js"_s));
    EXPECT_FALSE(state.fixVerifyRunning());
}

TEST_F(RepairByFailedStepTest, APageThatStillFailsIsNeverCalledFixed)
{
    runWithBrokenPage();
    if (HasFatalFailure())
        return;
    world.agents.validations = {validationResult(true)};

    awaitTask(repair.fixFromLogs());

    EXPECT_FALSE(calledStartingWith(u"agents.validate("_s));
    EXPECT_FALSE(called(u"session.markSucceeded"_s)) << world.calls.join(u'\n').toStdString();
    EXPECT_FALSE(chatSays(u"✓"_s));
    EXPECT_TRUE(chatSays(u"Repair stopped after"_s));
    EXPECT_TRUE(chatSays(u"package.json"_s)) << "the advice names the project's own tools";
    EXPECT_FALSE(chatSays(u"CocoaPods"_s));
    EXPECT_EQ(runActions.failedStep(), RunStep::DevServer);
}

struct BuildStepCase {
    const char *name;
    FrameworkKind kind;
    QString mode; // the device store's
    QString validation;
};

class BuildStepTest : public RepairByFailedStepTest, public ::testing::WithParamInterface<BuildStepCase>
{
};

// After a type fix the quick analysis would pass; the build (or Run pipeline) that failed is run
// again instead, once per cycle.
TEST_P(BuildStepTest, EveryCheckRunsTheFailedStepWhole)
{
    const BuildStepCase &c = GetParam();
    world.files.detected = c.kind;
    world.devices.runMode = c.mode;
    const QString typeError = u"./app/page.tsx:3:7 Type error: Type 'string' is not assignable to type 'number'."_s;
    world.buildResult = {.ok = false, .logs = {}, .errors = {typeError}};
    world.devices.outcome = {.status = u"failed"_s, .logs = {typeError}, .errors = {typeError}};
    awaitTask(runActions.runLocalFramework(c.kind));
    world.calls.clear();

    awaitTask(repair.fixFromLogs());

    EXPECT_EQ(world.callsStartingWith(u"agents.validate("_s), QStringList{c.validation})
        << world.calls.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Steps, BuildStepTest,
                         ::testing::Values(BuildStepCase{"web_build", FrameworkKind::NextJs, u"analyze"_s,
                                                         u"agents.validate(nextjs, full)"_s},
                                           BuildStepCase{"run_pipeline", FrameworkKind::Flutter, u"apk"_s,
                                                         u"agents.validate(flutter, full)"_s}),
                         CaseName());

TEST_F(RepairByFailedStepTest, WhileAPlanAwaitsApprovalNoRepairAsksForCode)
{
    runWithBrokenPage();
    if (HasFatalFailure())
        return;
    world.chat.planAwaits = true;

    awaitTask(repair.fixFromLogs());

    EXPECT_FALSE(calledStartingWith(u"agents."_s)) << world.calls.join(u'\n').toStdString();
    EXPECT_TRUE(chatSays(u"a plan awaits your approval"_s));
    EXPECT_FALSE(state.fixVerifyRunning());
    EXPECT_FALSE(world.buildSession.fixing);
}

} // namespace
