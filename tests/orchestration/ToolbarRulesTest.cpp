/*
 * Turns small sets of workspace facts into toolbar states and checks which buttons show, which are
 * enabled and what reason a disabled one gives. ToolbarRules::make takes one Input and returns a
 * value whose fields the tests read, so a case needs no window or running process. Input fields a
 * row leaves out keep their defaults, so a row names just the facts it is about. The last tables
 * cover how a web project is told from a Flutter one, and the reason that keeps a repair from
 * starting.
 */
#include "workspace/orchestration/ToolbarRules.h"

#include "workspace/chat/ChatStore.h"
#include "workspace/orchestration/RepairRules.h"

#include "support/TestCases.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace Qt::StringLiterals;

namespace {

using Input = ToolbarRules::Input;
using Kind = LiveRunSession::Kind;

struct RunCase {
    std::string name;
    Input input;
    bool showRun;
    QString label;
    bool enabled;
};

class ToolbarRunTest : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(ToolbarRunTest, ShowsRunOrStopAndEnablesRunByModeDeviceAndProjectKind)
{
    const RunCase &c = GetParam();
    const ToolbarRules rules = ToolbarRules::make(c.input);
    EXPECT_EQ(rules.showRun, c.showRun);
    // Stop has no column of its own because it takes Run's place: exactly one of the two shows.
    EXPECT_EQ(rules.showStop, !c.showRun);
    EXPECT_EQ(rules.runLabel, c.label);
    EXPECT_EQ(rules.runEnabled, c.enabled);
    // Catches both a disabled button that explains nothing and an enabled one that still carries a
    // reason.
    EXPECT_EQ(rules.runOffReason.isEmpty(), c.enabled) << "off says why, on says nothing";
}

// In these rows a device is needed only in mode run, for a project that is neither web nor of
// several trees. A pending press turns Run off but keeps it on screen. A busy pipeline or a live
// session shows Stop instead, while label and enabled state are still worked out for the hidden
// Run. The label is the mode with a capital first letter, so apk gives Apk.
INSTANTIATE_TEST_SUITE_P(
    Runs, ToolbarRunTest,
    ::testing::Values(
        RunCase{"flutterRunWithoutDevice", {.mode = u"run"_s}, true, u"Run"_s, false},
        RunCase{"flutterRunWithDevice", {.mode = u"run"_s, .selectedId = u"linux"_s}, true, u"Run"_s, true},
        RunCase{"analyzeNeedsNoDevice", {.mode = u"analyze"_s}, true, u"Analyze"_s, true},
        RunCase{"apkLabel", {.mode = u"apk"_s}, true, u"Apk"_s, true},
        RunCase{"iosLabel", {.mode = u"ios"_s}, true, u"Ios"_s, true},
        RunCase{"webNeedsNoDevice", {.mode = u"run"_s, .isWebFramework = true}, true, u"Run"_s, true},
        RunCase{"severalTreesNeedNoDevice", {.mode = u"run"_s, .hasMultiFramework = true}, true, u"Run"_s, true},
        RunCase{"pressNotReturned",
                {.runPending = true, .mode = u"run"_s, .selectedId = u"linux"_s},
                true,
                u"Run"_s,
                false},
        RunCase{
            "busyShowsStop", {.pipelineBusy = true, .mode = u"run"_s, .selectedId = u"linux"_s}, false, u"Run"_s, true},
        RunCase{"liveDevServerShowsStop",
                {.mode = u"run"_s, .isWebFramework = true, .liveKind = Kind::Web},
                false,
                u"Run"_s,
                true},
        RunCase{"liveAppShowsStop",
                {.mode = u"run"_s, .selectedId = u"linux"_s, .liveKind = Kind::Flutter},
                false,
                u"Run"_s,
                true}),
    CaseName());

// The five expectations are set by position: deploy, Flutter group, web group, fix, save. A
// swapped pair still compiles, so keep the order when adding a row.
struct OtherCase {
    std::string name;
    Input input;
    bool deploy;
    bool flutterGroup;
    bool webGroup;
    bool fix;
    bool save;
};

class ToolbarOthersTest : public ::testing::TestWithParam<OtherCase>
{
};

TEST_P(ToolbarOthersTest, FollowTheirShowAndEnableRules)
{
    const OtherCase &c = GetParam();
    const ToolbarRules rules = ToolbarRules::make(c.input);
    EXPECT_EQ(rules.deployEnabled, c.deploy);
    EXPECT_EQ(rules.showFlutterGroup, c.flutterGroup);
    EXPECT_EQ(rules.showWebGroup, c.webGroup);
    EXPECT_EQ(rules.fixEnabled, c.fix);
    EXPECT_EQ(rules.saveEnabled, c.save);
    // Deploy, Fix and Save keep the same pact as Run: a reason when off, none when on.
    EXPECT_EQ(rules.deployOffReason.isEmpty(), c.deploy);
    EXPECT_EQ(rules.fixOffReason.isEmpty(), c.fix);
    EXPECT_EQ(rules.saveOffReason.isEmpty(), c.save);
}

TEST(ToolbarReasonTest, RunWithoutADeviceSaysWhereToChooseOneAndWhatNeedsNone)
{
    const ToolbarRules rules = ToolbarRules::make({.mode = u"run"_s});
    EXPECT_EQ(rules.runOffReason,
              u"No device selected — choose one in the device menu, or pick Analyze or APK, which need none"_s);
    // There are logs to fix from, so the busy agents are what holds Fix back, and the reason has
    // to name them.
    EXPECT_EQ(ToolbarRules::make({.chatBusy = true, .hasJobLogs = true}).fixOffReason,
              u"The agents are at work — this waits until they finish"_s);
    EXPECT_EQ(ToolbarRules::make({}).fixOffReason, u"Nothing to fix yet — run a build first"_s);
    EXPECT_EQ(ToolbarRules::make({}).deployOffReason, u"Deploy opens after a successful local run — press Run first"_s);
    // A session status of success is enough to count as a successful run; the changed files then
    // keep Deploy off.
    EXPECT_EQ(
        ToolbarRules::make({.sessionStatus = u"success"_s, .deployFiles = DeployOffer::Files::Changed}).deployOffReason,
        u"The project's files changed since its last successful local run — press Run again before deploying"_s);
    EXPECT_EQ(
        ToolbarRules::make({.lastLocalBuildOk = true, .deployFiles = DeployOffer::Files::ReadingBack}).deployOffReason,
        u"Reading back what the successful run left on disk — Deploy opens in a moment"_s);
    // Build and files both speak for Deploy here, so the read-only reason wins over them. It is
    // passed on word for word.
    EXPECT_EQ(ToolbarRules::make({.lastLocalBuildOk = true,
                                  .deployFiles = DeployOffer::Files::AsChecked,
                                  .readOnlyReason = u"The service no longer has this project"_s})
                  .deployOffReason,
              u"The service no longer has this project"_s);
}

struct DeployWordsCase {
    std::string name;
    Input input;
    QString reason;
};

class DeployWordsTest : public ::testing::TestWithParam<DeployWordsCase>
{
};

// Why Deploy is off names the button that checks the project again as the toolbar shows it: Run,
// Restart Dev while a dev server is live, and no hidden Run while Stop all stands in its place.
TEST_P(DeployWordsTest, NameTheButtonShown)
{
    const ToolbarRules rules = ToolbarRules::make(GetParam().input);
    EXPECT_EQ(rules.deployOffReason, GetParam().reason);
    // The phrase is matched with its verb: "press Stop all, then Run" does not contain it, as Run
    // is hidden in that state until the stop.
    if (rules.deployOffReason.contains(u"press Run"_s)) {
        EXPECT_TRUE(rules.showRun);
    }
    if (rules.deployOffReason.contains(u"Restart Dev"_s)) {
        EXPECT_TRUE(rules.showWebGroup);
    }
    if (rules.deployOffReason.contains(u"Stop all"_s)) {
        EXPECT_TRUE(rules.showStop);
    }
}

// The last result gives the cause and what is running gives the next step. After a failure, an
// idle toolbar asks for Run, a live dev server for Restart Dev, a live Flutter app for Stop all
// and then Run, and a busy pipeline names no button, just the wait. A live server without a result
// also asks for Restart Dev, since being up does not count as a successful run.
INSTANTIATE_TEST_SUITE_P(
    States, DeployWordsTest,
    ::testing::Values(
        DeployWordsCase{"nothing_run_yet", {}, u"Deploy opens after a successful local run — press Run first"_s},
        DeployWordsCase{"a_run_under_way",
                        {.pipelineBusy = true, .sessionStatus = u"running"_s},
                        u"Deploy opens after a successful local run — one is under way"_s},
        DeployWordsCase{"a_dev_server_started_before",
                        {.liveKind = Kind::Web},
                        u"Deploy opens after a successful local run — press Restart Dev first"_s},
        DeployWordsCase{"the_live_page_failed",
                        {.sessionStatus = u"failed"_s, .liveKind = Kind::Web},
                        u"The project's last local check failed — press Restart Dev once it is fixed"_s},
        DeployWordsCase{"a_run_failed",
                        {.sessionStatus = u"failed"_s},
                        u"The project's last local check failed — press Run again once it is fixed"_s},
        DeployWordsCase{"a_repair_under_way_after_a_failure",
                        {.pipelineBusy = true, .sessionStatus = u"failed"_s},
                        u"The project's last local check failed — Deploy opens after the run under way succeeds"_s},
        DeployWordsCase{"a_flutter_app_live_after_a_failure",
                        {.sessionStatus = u"failed"_s, .liveKind = Kind::Flutter},
                        u"The project's last local check failed — press Stop all, then Run, once it is fixed"_s},
        DeployWordsCase{"files_changed_under_the_live_server",
                        {.lastLocalBuildOk = true,
                         .sessionStatus = u"success"_s,
                         .deployFiles = DeployOffer::Files::Changed,
                         .liveKind = Kind::Web},
                        u"The project's files changed since its last successful local run — press Restart Dev "
                        "before deploying"_s},
        DeployWordsCase{"files_changed_after_a_build",
                        {.lastLocalBuildOk = true, .deployFiles = DeployOffer::Files::Changed},
                        u"The project's files changed since its last successful local run — press Run again "
                        "before deploying"_s}),
    CaseName());

struct FixReasonCase {
    std::string name;
    QString sessionStatus; // of the last build, "" before any
    QString reason;
};

class FixReasonTest : public ::testing::TestWithParam<FixReasonCase>
{
};

// With no run output to fix from, Fix's reason says what the last build left, and asks for a build
// only before there was one.
TEST_P(FixReasonTest, SaysWhatTheLastBuildLeft)
{
    // Neither job logs nor job errors are set, so Fix is off in every row and only the wording
    // varies with the status.
    const ToolbarRules rules = ToolbarRules::make({.sessionStatus = GetParam().sessionStatus});
    EXPECT_FALSE(rules.fixEnabled);
    EXPECT_EQ(rules.fixOffReason, GetParam().reason);
}

// Only the empty status asks for a build. After a failure the errors exist, but not as job output,
// so the reason sends the user to the Issues tab while this button stays off.
INSTANTIATE_TEST_SUITE_P(
    Builds, FixReasonTest,
    ::testing::Values(FixReasonCase{"before_any_build", {}, u"Nothing to fix yet — run a build first"_s},
                      FixReasonCase{"after_a_build_that_passed", u"success"_s,
                                    u"Nothing to fix — the last build passed"_s},
                      FixReasonCase{"after_a_build_that_failed", u"failed"_s,
                                    u"The last build's errors are in the Issues tab — Fix all with AI repairs them"_s},
                      FixReasonCase{"after_a_stopped_build", u"cancelled"_s, u"Nothing to fix from the last build"_s}),
    CaseName());

// Deploy opens on the flag or on an exact success status, unless the files have changed; a live
// session alone does not open it. Fix needs logs or errors, and the rows that hold it back give it
// one of these, so that the hold is the cause. Save needs both a selected file and an edit; either
// alone leaves it off.
INSTANTIATE_TEST_SUITE_P(
    Others, ToolbarOthersTest,
    ::testing::Values(
        OtherCase{"nothingYet", {}, false, false, false, false, false},
        OtherCase{"localBuildOk", {.lastLocalBuildOk = true}, true, false, false, false, false},
        OtherCase{"sessionSucceeded", {.sessionStatus = u"success"_s}, true, false, false, false, false},
        OtherCase{"sessionStatusMustBeExact", {.sessionStatus = u"Success"_s}, false, false, false, false, false},
        OtherCase{"filesChangedSinceTheBuild",
                  {.lastLocalBuildOk = true, .sessionStatus = u"success"_s, .deployFiles = DeployOffer::Files::Changed},
                  false,
                  false,
                  false,
                  false,
                  false},
        OtherCase{"flutterLive", {.liveKind = Kind::Flutter}, false, true, false, false, false},
        OtherCase{"webLive", {.liveKind = Kind::Web}, false, false, true, false, false},
        OtherCase{"fixWithLogs", {.hasJobLogs = true}, false, false, false, true, false},
        OtherCase{"fixWithErrors", {.hasJobErrors = true}, false, false, false, true, false},
        OtherCase{"fixOffWhileChatBusy", {.chatBusy = true, .hasJobLogs = true}, false, false, false, false, false},
        OtherCase{"fixOffWhileBuilding", {.building = true, .hasJobErrors = true}, false, false, false, false, false},
        OtherCase{
            "fixOffWhileRepairRuns", {.fixRunning = true, .hasJobErrors = true}, false, false, false, false, false},
        OtherCase{"fixOffForAProjectTheServiceLacks",
                  {.hasJobLogs = true, .readOnlyReason = u"The service no longer has this project"_s},
                  false,
                  false,
                  false,
                  false,
                  false},
        OtherCase{"saveNeedsAFile", {.dirty = true}, false, false, false, false, false},
        OtherCase{"saveNeedsAnEdit", {.selectedPath = u"lib/main.dart"_s}, false, false, false, false, false},
        OtherCase{
            "saveWithAnEdit", {.selectedPath = u"lib/main.dart"_s, .dirty = true}, false, false, false, false, true}),
    CaseName());

struct WebCase {
    std::string name;
    QList<FrameworkKind> detected;
    // What the callback answers if called. In nextOnly, where it should not be called, it is the
    // opposite kind, so a wrong call would change the result too.
    FrameworkKind detectOne;
    bool web;
    bool multi;
    bool askedDetect;
};

class ToolbarWebTest : public ::testing::TestWithParam<WebCase>
{
};

TEST_P(ToolbarWebTest, CountsNextWithoutFlutterAsWebElseAsksTheOneTreeDetection)
{
    const WebCase &c = GetParam();
    // Set inside the callback, so the test sees whether the detection ran as well as what came
    // out. It may run only when the list does not decide.
    bool asked = false;
    EXPECT_EQ(ToolbarRules::isWebFramework(c.detected,
                                           [&] {
                                               asked = true;
                                               return c.detectOne;
                                           }),
              c.web);
    EXPECT_EQ(asked, c.askedDetect);
    // Rests on the list alone: two kinds make it true, one or none false, whatever the detection
    // answers.
    EXPECT_EQ(ToolbarRules::hasMultiFramework(c.detected), c.multi);
}

// Next.js without Flutter is web at once. With both kinds, the same list gives either result,
// depending on the callback's answer. Flutter alone and an empty list ask as well, so finding
// nothing does not mean "not web": with NextJs as the answer it is true.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolbarWebTest,
    ::testing::Values(WebCase{"nextOnly", {FrameworkKind::NextJs}, FrameworkKind::Flutter, true, false, false},
                      WebCase{"flutterOnly", {FrameworkKind::Flutter}, FrameworkKind::Flutter, false, false, true},
                      WebCase{"bothAsksDetection",
                              {FrameworkKind::Flutter, FrameworkKind::NextJs},
                              FrameworkKind::NextJs,
                              true,
                              true,
                              true},
                      WebCase{"bothDetectedFlutter",
                              {FrameworkKind::Flutter, FrameworkKind::NextJs},
                              FrameworkKind::Flutter,
                              false,
                              true,
                              true},
                      WebCase{"nothingDetected", {}, FrameworkKind::NextJs, true, false, true}),
    CaseName());

struct RepairOffCase {
    std::string name;
    RepairRules::Input input;
    QString reason;
};

class RepairRulesTest : public ::testing::TestWithParam<RepairOffCase>
{
};

// One rule for every control that starts a repair: the project's loss is said first, then the
// agents at work, then the chat's build in the folder.
TEST_P(RepairRulesTest, SaysTheFirstReasonThatHolds)
{
    EXPECT_EQ(RepairRules::offReason(GetParam().input), GetParam().reason);
}

// From the second row on, each adds a stronger fact to those before it and expects the new reason,
// which fixes the order step by step. Two reasons come from the functions that supply them, so
// those rows test which one is chosen and not its wording.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RepairRulesTest,
    ::testing::Values(RepairOffCase{"none", {}, QString()},
                      RepairOffCase{"chatsBuild", {.chatBuilding = true}, RepairRules::chatBuildingReason()},
                      RepairOffCase{"chatBusy", {.chatBusy = true, .chatBuilding = true}, ChatStore::busyReason()},
                      RepairOffCase{"projectMissing",
                                    {.readOnlyReason = u"The service no longer has this project"_s,
                                     .chatBusy = true,
                                     .chatBuilding = true},
                                    u"The service no longer has this project"_s}),
    CaseName());

} // namespace
