#include "EnvironmentStoreTestSupport.h"

#include "environment/InstallPlan.h"
#include "support/TestCases.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// The defaults make a row that can be approved: required, pending and with commands. The label is
// the id in upper case, so a test can tell whether code returned labels or ids.
PlanToolRow item(const QString &id, const QString &status = u"pending"_s, bool commands = true,
                 const QString &priority = u"required"_s)
{
    return {.id = id, .label = id.toUpper(), .priority = priority, .status = status, .hasCommands = commands};
}

// The approved ids are compared in order. Leaving manual out still asserts something: that no tool
// of the plan is to be installed by hand.
struct SelectionCase {
    std::string name;
    QList<PlanToolRow> plan;
    QStringList approved;
    QStringList manual = {};
};

class InstallPlanSelection : public ::testing::TestWithParam<SelectionCase>
{
};

// Selection has two stages. Required tools with commands whose ids count as core are taken first,
// unless installed or declined. Only when that yields nothing does any required tool with commands
// that is not installed qualify, declined ones included.
TEST_P(InstallPlanSelection, ApprovesTheCoreToolChainElseAnyInstallableRequiredTool)
{
    EXPECT_EQ(InstallPlan::approvedIds(GetParam().plan), GetParam().approved);
    QStringList manual;
    for (const PlanToolRow &row : InstallPlan::manualInstallItems(GetParam().plan))
        manual.append(row.id);
    EXPECT_EQ(manual, GetParam().manual);
}

// In the first case node is required and installable, yet left out because git, flutter, java and
// dart-sdk already fill the core. javascript shows both stages: alone it is approved as a
// fallback, beside flutter it is dropped, so a match on "java" at the start of an id is not
// enough. The priority is compared exactly, so "Required" selects nothing.
INSTANTIATE_TEST_SUITE_P(
    Plans, InstallPlanSelection,
    ::testing::Values(
        SelectionCase{"CoreToolsInPlanOrder",
                      {item(u"git"_s), item(u"node"_s), item(u"flutter"_s), item(u"java"_s), item(u"dart-sdk"_s)},
                      {u"git"_s, u"flutter"_s, u"java"_s, u"dart-sdk"_s}},
        SelectionCase{
            "TheIdTestIgnoresCase", {item(u"CocoaPods"_s), item(u"Pod-Tools"_s)}, {u"CocoaPods"_s, u"Pod-Tools"_s}},
        SelectionCase{"JavaWithMoreLettersIsNoCoreToolButAFallback", {item(u"javascript"_s)}, {u"javascript"_s}},
        SelectionCase{"TheFallbackWaitsForAnEmptyCore", {item(u"javascript"_s), item(u"flutter"_s)}, {u"flutter"_s}},
        SelectionCase{"ADeclinedToolIsOnlyAFallback", {item(u"flutter"_s, u"declined"_s)}, {u"flutter"_s}},
        SelectionCase{"ADeclinedToolGivesWayToAnotherCoreOne",
                      {item(u"flutter"_s, u"declined"_s), item(u"cocoapods"_s)},
                      {u"cocoapods"_s}},
        SelectionCase{"InstalledAndOptionalToolsAreLeftAlone",
                      {item(u"flutter"_s, u"installed"_s), item(u"git"_s, u"pending"_s, true, u"optional"_s)},
                      {}},
        SelectionCase{"ToolsWithoutCommandsAreInstalledByHand",
                      {item(u"xcode"_s, u"pending"_s, false), item(u"flutter"_s, u"installed"_s)},
                      {},
                      {u"xcode"_s}},
        SelectionCase{"TheRequiredTestIsExact", {item(u"flutter"_s, u"pending"_s, true, u"Required"_s)}, {}},
        SelectionCase{"AFailedToolIsStillOpen", {item(u"flutter"_s, u"failed"_s)}, {u"flutter"_s}}),
    CaseName());

// Four rows and four approved ids overlap only in part: git is in the plan but not approved, and
// "gone" is approved but has no row. Neither may show up as pending or failed.
TEST(InstallPlan, PendingItemsAreApprovedOnesNotInstalledOrFailedAndGoneOnesAreDone)
{
    const QList<PlanToolRow> plan{item(u"flutter"_s, u"installing"_s), item(u"dart"_s, u"installed"_s),
                                  item(u"cocoapods"_s, u"failed"_s), item(u"git"_s, u"queued"_s)};
    const QStringList approved{u"flutter"_s, u"dart"_s, u"cocoapods"_s, u"gone"_s};
    // Of the approved rows flutter is installing and stays pending, dart is installed and
    // cocoapods failed, so just one label is left.
    EXPECT_EQ(InstallPlan::labels(InstallPlan::pendingItems(plan, approved)), u"FLUTTER"_s);
    EXPECT_EQ(InstallPlan::labels(InstallPlan::failedItems(plan, approved)), u"COCOAPODS"_s);
    // Approval plays no part here, and a failed tool still counts as open: flutter, cocoapods and
    // git make 3, with only the installed dart left out.
    EXPECT_EQ(InstallPlan::openRequiredCount(plan), 3);
}

class EnvironmentPlanTest : public EnvironmentStoreTest
{
protected:
    // The plan the service sends with every status read from now on; earlier scripts are dropped.
    void servePlan(const char *items, bool online = true)
    {
        // This also drops scripts for other endpoints, such as a failing heartbeat, so a test that
        // needs one must set it after calling servePlan.
        standIn().clearScripts();
        // The items are pasted in as raw JSON, so they must be a complete array, "[]" for an empty
        // plan.
        const QByteArray reply = QByteArray(R"({"online":)") + (online ? "true" : "false")
                                 + R"(,"hostName":"devbox","plan":{"items":)" + items + "}}";
        // Status reads and rescans get the same reply, so a read that follows a rescan cannot
        // bring back a different plan.
        standIn().setOverride(kStatusGet, ScriptedReply::raw(200, reply));
        standIn().setOverride(kRescan, ScriptedReply::raw(200, reply));
    }

    // Linked, with the plan in the store.
    void linkWithPlan(const char *items)
    {
        connectOnce();
        servePlan(items);
        awaitTask(store->rescanPlan(u"flutter-ios"_s));
        // Forgetting the requests of the link and the rescan lets a test expect exact counts, such
        // as 0 approvals or 1 heartbeat, for its own action.
        standIn().clearRequests();
    }

    // Needs at least one recorded approval, since it takes the first one without checking; with
    // several, the later ones are ignored.
    QStringList approvedIds()
    {
        QStringList ids;
        for (const QJsonValue &id : requestsOf(kApprove).first().json.value("toolIds"_L1).toArray())
            ids.append(id.toString());
        return ids;
    }
};

TEST_F(EnvironmentPlanTest, AllowingStoresThePermissionAndLinksBuildsInstallsAndSums)
{
    // The list is a live reference that keeps growing, so recording has to start before the call
    // whose first status is checked.
    QStringList &seen = recordStatuses();
    EXPECT_TRUE(awaitTask(store->allowLocalTools()));
    EXPECT_TRUE(store->allowed());
    EXPECT_TRUE(QSettings().value(u"qel.env.allowed.p1"_s).toBool());
    EXPECT_EQ(seen.first(), u"Allowing local tools…"_s);
    // The stand-in's plan for the target: Flutter, Dart and CocoaPods approved, Xcode by hand.
    ASSERT_EQ(count(kRescan), 1);
    // No target was passed to allowLocalTools, so this also pins flutter-ios as its default.
    EXPECT_EQ(requestsOf(kRescan).first().json,
              json(R"({"projectId":"p1","action":"rescan-plan","target":"flutter-ios"})"));
    // The count covers all open required tools, Xcode among them, while the approval below names 3
    // because Xcode has no commands to run.
    EXPECT_TRUE(seen.contains(u"Plan ready · 4 required tool(s)"_s));
    ASSERT_EQ(count(kApprove), 1);
    EXPECT_EQ(approvedIds(), (QStringList{u"flutter"_s, u"dart"_s, u"cocoapods"_s}));
    EXPECT_TRUE(seen.contains(u"Approving install for flutter, dart, cocoapods…"_s));
    EXPECT_TRUE(seen.contains(u"Install queued — running on this computer…"_s));
    EXPECT_TRUE(seen.contains(u"Flutter · iOS tools install finished"_s));
    // Each status read must carry the target too, not just the rescan, including the reads made
    // while linking and following the install.
    for (const standin::RecordedRequest &read : requestsOf(kStatusGet))
        EXPECT_EQ(read.query.queryItemValue(u"target"_s), u"flutter-ios"_s);
    EXPECT_EQ(store->status(), u"Local tools allowed — 2/3 detected"_s);
    EXPECT_FALSE(store->connecting());
    EXPECT_FALSE(store->installing());
    // A successful link leaves exactly one keep-alive loop behind; the failing runs below expect
    // none.
    EXPECT_EQ(store->runningKeepAliveLoops(), 1);
}

TEST_F(EnvironmentPlanTest, WithoutAnEnvironmentTokenAllowingEndsEarly)
{
    // The reply is a 200 with valid JSON but holds no environment token, so the run must judge the
    // content and not just the HTTP status.
    standIn().setOverride(kConnect, ScriptedReply::raw(200, R"({"nextToken":"qel_next_x"})"));
    EXPECT_FALSE(awaitTask(store->allowLocalTools()));
    EXPECT_EQ(store->status(), u"Could not mint Environment token. Sign in again, then retry Allow local tools."_s);
    // The permission is stored before linking and survives the failure, so the user need not grant
    // it again, only retry.
    EXPECT_TRUE(store->allowed());
    EXPECT_TRUE(QSettings().value(u"qel.env.allowed.p1"_s).toBool());
    EXPECT_FALSE(store->connecting());
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
    EXPECT_EQ(count(kRescan), 0);
}

TEST_F(EnvironmentPlanTest, NoHeartbeatAcceptedAndOfflineEndsAfterSixAttempts)
{
    // Every heartbeat fails, so both waiting loops run to their limits and the count below is
    // exact. The HTML body must not leak into the status text.
    standIn().setOverride(kHeartbeat, ScriptedReply::raw(500, "<html>down</html>", "text/html"));
    EXPECT_FALSE(awaitTask(store->allowLocalTools()));
    EXPECT_EQ(store->status(),
              u"Could not sync local tools with the cloud. Check network, then tap Allow local tools again."_s);
    // One in the connect, one per check of its wait, then the six of the allow.
    EXPECT_EQ(count(kHeartbeat), 1 + EnvironmentStore::kConnectChecks + EnvironmentStore::kAllowHeartbeats);
    EXPECT_FALSE(store->connecting());
    EXPECT_EQ(store->runningKeepAliveLoops(), 0);
    EXPECT_EQ(count(kRescan), 0);
}

TEST_F(EnvironmentPlanTest, AHeartbeatAcceptedAtOnceMeansNoPause)
{
    // An hour between heartbeats would outlast the test, so it passes only if the first accepted
    // heartbeat ends the loop without pausing. The long keep-alive keeps that loop from adding
    // heartbeats of its own.
    setPauses({.connectWait = 5ms, .allowHeartbeat = 1h, .installCycle = 5ms, .keepAlive = 1h});
    servePlan(R"([])");
    EXPECT_TRUE(awaitTask(store->allowLocalTools()));
}

TEST_F(EnvironmentPlanTest, FailedHeartbeatsWithTheServiceOnlineStillGoOn)
{
    // The plan has its one tool installed, so nothing is approved and the run goes straight to its
    // summary.
    servePlan(R"([{"toolId":"flutter","priority":"required","status":"installed"}])");
    // Only the heartbeat fails; the status read still says online, and that alone is enough for
    // the run to go on to the rescan.
    standIn().setOverride(kHeartbeat, ScriptedReply::raw(500, "{}"));
    report = hostReport({});
    EXPECT_TRUE(awaitTask(store->allowLocalTools(u"flutter-android"_s)));
    ASSERT_EQ(count(kRescan), 1);
    EXPECT_EQ(requestsOf(kRescan).first().json.value("target"_L1).toString(), u"flutter-android"_s);
    // An empty host report reads as 0/1, not 0/0: the total shown is at least one.
    EXPECT_EQ(store->status(), u"Local tools allowed — 0/1 detected"_s);
}

struct SummaryCase {
    std::string name;
    QJsonArray tools;
    bool online;
    QString status;
    bool result = true;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one the fixture already has.
class EnvironmentSummary : public EnvironmentPlanTest, public ::testing::WithParamInterface<SummaryCase>
{
};

TEST_P(EnvironmentSummary, NamesWhatTheLinkReached)
{
    report = hostReport(GetParam().tools);
    // The empty plan leaves nothing to install, so the last status is the summary itself. It must
    // be served before the heartbeat is scripted, as serving clears scripts.
    servePlan(R"([])", GetParam().online);
    if (!GetParam().online)
        standIn().setOverride(kHeartbeat, ScriptedReply::raw(503, "{}"));
    else
        standIn().setOverride(kHeartbeat, ScriptedReply::raw(204, QByteArray()));
    EXPECT_EQ(awaitTask(store->allowLocalTools()), GetParam().result);
    if (GetParam().online) {
        EXPECT_EQ(store->status(), GetParam().status);
    }
}

// An installed Flutter replaces the count with the ready text. If Flutter is listed but not
// installed, the count returns: git and node out of three reported tools give 2/3.
INSTANTIATE_TEST_SUITE_P(Ends, EnvironmentSummary,
                         ::testing::Values(SummaryCase{"FlutterInstalled",
                                                       {reportTool(u"git"_s, true), reportTool(u"flutter"_s, true)},
                                                       true,
                                                       u"Flutter tools online — ready to Run"_s},
                                           SummaryCase{"FlutterPresentButMissing",
                                                       {reportTool(u"flutter"_s, false), reportTool(u"git"_s, true),
                                                        reportTool(u"node"_s, true)},
                                                       true,
                                                       u"Local tools allowed — 2/3 detected"_s},
                                           SummaryCase{"NoTools", {}, true, u"Local tools allowed — 0/1 detected"_s}),
                         CaseName());

TEST_F(EnvironmentPlanTest, OfflineWithScannedToolsEndsWithTheLocalScan)
{
    // Online for the connect's first check and the allow's own, offline for the rest.
    standIn().setOverride(kHeartbeat, ScriptedReply::raw(503, "{}"));
    // Queued replies are used up before the override applies, so exactly two reads see the service
    // online and every later one sees it offline.
    for (int i = 0; i < 2; ++i)
        standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":true})"));
    standIn().setOverride(kStatusGet, ScriptedReply::raw(200, R"({"online":false})"));
    standIn().setOverride(kRescan, ScriptedReply::raw(200, R"({"online":false})"));
    EXPECT_TRUE(awaitTask(store->allowLocalTools()));
    // Being offline at the end is no failure as long as the local scan found tools, so the run
    // still returns true with this text.
    EXPECT_EQ(store->status(), u"Local scan done — Run will attach tools to the build request"_s);
    EXPECT_FALSE(store->tools().isEmpty());
}

TEST_F(EnvironmentPlanTest, ARescanCountsTheOpenRequiredTools)
{
    connectOnce();
    // The optional git row has no status and is not installed, yet does not count as open; flutter
    // is the only required row and is installed, so the scan reports ready.
    servePlan(R"([{"toolId":"flutter","priority":"required","status":"installed"},
                  {"toolId":"git","priority":"optional"}])");
    awaitTask(store->rescanPlan(u"web"_s));
    EXPECT_EQ(store->status(), u"Scan complete — Flutter · iOS tools look ready"_s);
    // Both rows lack a status, which counts as not installed, hence 2 required tools below.
    servePlan(R"([{"toolId":"flutter","priority":"required"},{"toolId":"xcode","priority":"required"}])");
    QStringList &seen = recordStatuses();
    awaitTask(store->rescanPlan(u"flutter-ios"_s));
    // The whole list is compared, so an extra, missing or reordered status fails the test.
    // Recording began after the first rescan, whose texts are therefore absent.
    EXPECT_EQ(seen, (QStringList{u"Building flutter-ios install plan…"_s, u"Online · devbox"_s,
                                 u"Plan ready · 2 required tool(s)"_s}));
    // Queued for one use: the next rescan fails and the service's own error text becomes the
    // status.
    standIn().enqueue(kRescan, ScriptedReply::raw(500, R"({"error":"Plan service down"})"));
    awaitTask(store->rescanPlan(u"flutter-ios"_s));
    EXPECT_EQ(store->status(), u"Plan service down"_s);
    // The failed rescan must not wipe the plan; the two rows of the earlier reply are still there.
    EXPECT_EQ(store->planItems().size(), 2);
}

TEST_F(EnvironmentPlanTest, OnlyToolsWithoutCommandsAreNamedForAManualInstall)
{
    // One row has no commands field and the other an empty array; both mean the tool cannot be
    // installed by the agent.
    linkWithPlan(R"([{"toolId":"xcode","label":"Xcode","priority":"required"},
                     {"toolId":"android","label":"Android Studio","priority":"required","commands":[]}])");
    awaitTask(store->approveAndInstallMissing());
    EXPECT_EQ(store->status(), u"Install manually: Xcode, Android Studio"_s);
    EXPECT_EQ(count(kApprove), 0);
}

TEST_F(EnvironmentPlanTest, NothingToInstallChangesNothing)
{
    linkWithPlan(R"([{"toolId":"flutter","priority":"required","status":"installed","commands":["x"]}])");
    const QString before = store->status();
    awaitTask(store->approveAndInstallMissing());
    EXPECT_EQ(store->status(), before);
    // The store must decide there is nothing to do before it contacts the service, so not even a
    // heartbeat is sent.
    EXPECT_TRUE(standIn().requests().isEmpty());
}

TEST_F(EnvironmentPlanTest, AnAgentStillOfflineAfterAHeartbeatGetsNothingApproved)
{
    linkWithPlan(R"([{"toolId":"flutter","priority":"required","commands":["x"]}])");
    // The same plan is served again with online set to false, and the refresh below makes the
    // store take that in before the install is tried.
    servePlan(R"([{"toolId":"flutter","priority":"required","commands":["x"]}])", false);
    awaitTask(store->refresh());
    standIn().setOverride(kHeartbeat, ScriptedReply::raw(500, "{}"));
    awaitTask(store->approveAndInstallMissing());
    EXPECT_EQ(store->status(), u"Agent offline — tap Allow local tools again"_s);
    // An offline store gets a single heartbeat as a chance to come back, and the approval is
    // skipped when that fails.
    EXPECT_EQ(count(kHeartbeat), 1);
    EXPECT_EQ(count(kApprove), 0);
    EXPECT_FALSE(store->installing());
}

TEST_F(EnvironmentPlanTest, AFailedApprovalSaysWhyAndFollowsNothing)
{
    linkWithPlan(R"([{"toolId":"flutter","priority":"required","commands":["x"]}])");
    standIn().setOverride(kApprove, ScriptedReply::raw(502, "<html><b>Bad gateway</b></html>", "text/html"));
    awaitTask(store->approveAndInstallMissing());
    // The status should carry the HTTP code but none of the page's markup.
    EXPECT_TRUE(store->status().contains(u"502"_s)) << store->status().toStdString();
    EXPECT_FALSE(store->status().contains(u"<b>"_s));
    EXPECT_FALSE(store->installing());
    // The store was online, so no heartbeat is due before the approval, and a failed approval must
    // not start the follow-up either.
    EXPECT_EQ(count(kHeartbeat), 0);
}

TEST_F(EnvironmentPlanTest, AnEmptyApprovalMessageIsShownAsIs)
{
    // The hour between install checks holds the run in its first pause, so the empty status can be
    // seen before a check replaces it.
    setPauses({.installCycle = 1h, .keepAlive = 1h});
    linkWithPlan(R"([{"toolId":"flutter","priority":"required","commands":["x"]}])");
    standIn().setOverride(kApprove, ScriptedReply::raw(200, R"({"message":""})"));
    // A QCoro task starts running when called, so the install is already under way while the test
    // waits for its approval.
    QCoro::Task<> install = store->approveAndInstallMissing();
    ASSERT_TRUE(waitUntil([this] { return count(kApprove) == 1 && store->status().isEmpty(); }));
    EXPECT_TRUE(store->installing());
    // Closing ends the hour-long pause. The task is then awaited so it does not outlive the store
    // and fixture it works on.
    store->close();
    awaitTask(std::move(install));
}

// The list of plans must not be empty, as the test takes its last entry. The checks field is the
// exact number of status reads the follow-up may make.
struct FollowUpCase {
    std::string name;
    QList<const char *> plans; // the plan of each check, the last one repeated
    QString status;
    int checks;
};

class EnvironmentFollowUp : public EnvironmentPlanTest, public ::testing::WithParamInterface<FollowUpCase>
{
};

TEST_P(EnvironmentFollowUp, EndsWithTheApprovedToolsDoneOrTheChecksSpent)
{
    linkWithPlan(R"([{"toolId":"flutter","label":"Flutter SDK","priority":"required","commands":["x"]},
                     {"toolId":"cocoapods","label":"CocoaPods","priority":"required","commands":["y"]}])");
    const QList<const char *> &plans = GetParam().plans;
    // The last plan goes first because servePlan clears scripts and would drop queued replies.
    // With two plans, one is queued and the second stays as the override; with one plan, the loop
    // queues nothing.
    servePlan(plans.last());
    for (qsizetype i = 0; i + 1 < plans.size(); ++i)
        standIn().enqueue(
            kStatusGet, ScriptedReply::raw(200, QByteArray(R"({"online":true,"plan":{"items":)") + plans.at(i) + "}}"));
    QStringList &seen = recordStatuses();
    awaitTask(store->approveAndInstallMissing());
    EXPECT_EQ(store->status(), GetParam().status);
    EXPECT_EQ(count(kStatusGet), GetParam().checks);
    EXPECT_FALSE(store->installing());
    EXPECT_TRUE(seen.contains(u"Install queued — running on this computer…"_s));
}

// Installing and queued both count as unfinished. The rows carry no commands, which does not
// matter here since the approval was made from the earlier plan.
const char *const kBothInstalling =
    R"([{"toolId":"flutter","label":"Flutter SDK","priority":"required","status":"installing"},
    {"toolId":"cocoapods","label":"CocoaPods","priority":"required","status":"queued"}])";

// A failed tool and one that vanished from the plan both count as finished, so those cases stop
// after 1 check, and only the failed one is named. AllInstalled needs 2: its first check finds
// both tools unfinished, its second finds them installed.
INSTANTIATE_TEST_SUITE_P(
    Ends, EnvironmentFollowUp,
    ::testing::Values(FollowUpCase{"AllInstalled",
                                   {kBothInstalling,
                                    R"([{"toolId":"flutter","label":"Flutter SDK","status":"installed"},
                                           {"toolId":"cocoapods","label":"CocoaPods","status":"installed"}])"},
                                   u"Flutter · iOS tools install finished"_s,
                                   2},
                      FollowUpCase{"OneFailed",
                                   {R"([{"toolId":"flutter","label":"Flutter SDK","status":"installed"},
                          {"toolId":"cocoapods","label":"CocoaPods","status":"failed"}])"},
                                   u"Flutter · iOS tools install finished — failed: CocoaPods"_s,
                                   1},
                      FollowUpCase{"OneDroppedFromThePlan",
                                   {R"([{"toolId":"flutter","label":"Flutter SDK","status":"installed"}])"},
                                   u"Flutter · iOS tools install finished"_s,
                                   1},
                      FollowUpCase{"TheChecksRunOut",
                                   {kBothInstalling},
                                   u"Install still running on this computer — tap Re-scan & install to check again"_s,
                                   EnvironmentStore::kInstallCycles}),
    CaseName());

TEST_F(EnvironmentPlanTest, EachCheckNamesTheToolsStillInstalling)
{
    linkWithPlan(R"([{"toolId":"flutter","label":"Flutter SDK","priority":"required","commands":["x"]},
                     {"toolId":"cocoapods","label":"CocoaPods","priority":"required","commands":["y"]}])");
    servePlan(R"([{"toolId":"flutter","status":"installed"},{"toolId":"cocoapods","status":"installed"}])");
    // Queued on top of the finished plan, so the first check finds both tools unfinished and the
    // second ends the run.
    standIn().enqueue(
        kStatusGet, ScriptedReply::raw(200, QByteArray(R"({"online":true,"plan":{"items":)") + kBothInstalling + "}}"));
    QStringList &seen = recordStatuses();
    // Starts recorded while linking would otherwise be counted in the 2 expected below.
    agentStarts.clear();
    awaitTask(store->approveAndInstallMissing());
    EXPECT_TRUE(seen.contains(u"Installing Flutter SDK, CocoaPods…"_s));
    EXPECT_EQ(agentStarts.size(), 2) << "after the approval and after the check that found work left";
    EXPECT_EQ(approvedIds(), (QStringList{u"flutter"_s, u"cocoapods"_s}));
    EXPECT_EQ(requestsOf(kApprove).first().json.value("projectId"_L1).toString(), u"p1"_s);
}

TEST_F(EnvironmentPlanTest, WhileInstallingAnOnlineReplySaysSo)
{
    setPauses({.installCycle = 1h, .keepAlive = 1h});
    linkWithPlan(R"([{"toolId":"flutter","priority":"required","commands":["x"]}])");
    QCoro::Task<> install = store->approveAndInstallMissing();
    // Waiting until the "Approving" text is gone means the approval's reply has been handled, so
    // its status cannot overwrite the one the refresh sets.
    ASSERT_TRUE(waitUntil([this] { return count(kApprove) == 1 && !store->status().startsWith(u"Approving"_s); }));
    // The reply says online with a host name, which would otherwise give "Online · devbox"; during
    // an install the store must show the install text instead.
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":true,"hostName":"devbox"})"));
    awaitTask(store->refresh());
    EXPECT_EQ(store->status(), u"Installing Flutter / iOS tools…"_s);
    EXPECT_TRUE(store->installing());
    store->close();
    awaitTask(std::move(install));
}

// Separates a permission saved in the settings from a live link: StoredOnly has the first without
// the second and must still go through the full allow.
enum class Permission { None, StoredOnly, Linked };

struct ReadinessCase {
    std::string name;
    Permission permission;
    const char *plan;         // the plan every status read sends; none: the stand-in's own
    int failedHeartbeats = 0; // before the service accepts one; -1: it never does
    bool closeAtFirstCheck = false;
    bool result = true;
    int checks = -1; // status reads; -1: not counted (the allow reads its own)
    int heartbeats = -1;
    int approvals = 0;
    QString shown = {}; // a status text the run shows on its way
};

// GoogleTest finds this by argument lookup. Without it, it would print the struct as raw bytes,
// pointers included, instead of a readable case name.
void PrintTo(const ReadinessCase &c, std::ostream *out)
{
    *out << c.name;
}

class EnvironmentReadiness : public EnvironmentPlanTest, public ::testing::WithParamInterface<ReadinessCase>
{
protected:
    void prepare(const ReadinessCase &c)
    {
        if (c.permission != Permission::None) {
            // The setting is written first and the store made anew, so that the new store starts
            // with the permission already granted.
            QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
            store = makeStore();
        }
        if (c.permission == Permission::Linked) {
            connectOnce();
            if (!c.plan)
                awaitTask(store->rescanPlan(u"flutter-ios"_s));
            standIn().clearRequests();
        }
        // Comes before the heartbeat scripts below, which it would clear. A case whose heartbeats
        // never succeed is also served as offline.
        if (c.plan)
            servePlan(c.plan, c.failedHeartbeats >= 0);
        // A check that finds the agent ready at once must not pause at all.
        if (c.failedHeartbeats == 0)
            setPauses(
                {.connectWait = 5ms, .allowHeartbeat = 5ms, .installCycle = 5ms, .keepAlive = 1h, .readyAttempt = 1h});
        if (c.failedHeartbeats < 0)
            standIn().setOverride(kHeartbeat, ScriptedReply::raw(503, "<html>busy</html>", "text/html"));
        for (int i = 0; i < c.failedHeartbeats; ++i)
            standIn().enqueue(kHeartbeat, ScriptedReply::raw(500, "{}"));
        // The held reply keeps the first heartbeat open until releaseHeld, which gives the test a
        // moment to close the store in the middle of a check.
        if (c.closeAtFirstCheck)
            standIn().enqueue(kHeartbeat, ScriptedReply::held(ScriptedReply::raw(204, QByteArray())));
    }
};

TEST_P(EnvironmentReadiness, ChecksUntilTheAgentIsOnlineWithToolsAndInstallsWhatIsMissing)
{
    const ReadinessCase &c = GetParam();
    prepare(c);
    // An ASSERT that fails inside a helper only leaves that helper, so the test must stop itself
    // here.
    if (HasFatalFailure())
        return;
    QStringList &seen = recordStatuses();

    QCoro::Task<bool> ready = store->ensureReadyForFlutterBuild();
    qsizetype shownBeforeClose = 0;
    if (c.closeAtFirstCheck) {
        // One held reply means the heartbeat is in flight, so the close is sure to happen before
        // its answer.
        ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
        store->close();
        // Counted after the close but before the reply is let go: any status the late answer
        // caused would make the list longer and fail the last check.
        shownBeforeClose = seen.size();
        standIn().releaseHeld();
    }
    EXPECT_EQ(awaitTask(std::move(ready)), c.result);

    EXPECT_EQ(count(kConnect), c.permission == Permission::Linked ? 0 : 1) << "allowing links once";
    EXPECT_EQ(store->allowed(), c.permission != Permission::None || c.result);
    // The store's flag and the saved setting must agree at the end, however the run went.
    EXPECT_EQ(QSettings().value(EnvironmentStore::defaultsKey(u"p1"_s)).toBool(), store->allowed());
    if (c.checks >= 0) {
        EXPECT_EQ(count(kStatusGet), c.checks);
    }
    if (c.heartbeats >= 0) {
        EXPECT_EQ(count(kHeartbeat), c.heartbeats);
    }
    EXPECT_EQ(count(kApprove), c.approvals);
    if (!c.shown.isEmpty()) {
        EXPECT_TRUE(seen.contains(c.shown)) << seen.join(u" | "_s).toStdString();
    }
    EXPECT_FALSE(store->connecting());
    EXPECT_FALSE(store->installing());
    if (c.closeAtFirstCheck) {
        EXPECT_EQ(seen.size(), shownBeforeClose)
            << "a closed store is left as it was: " << seen.join(u" | "_s).toStdString();
    }
}

// Each attempt sends a heartbeat and then reads the status, and a full run sends one heartbeat
// more. With two failures queued, the third attempt succeeds: 3 reads, 4 heartbeats. Missing tools
// while offline add another heartbeat, from the approval step, hence + 2. Never getting ready
// still returns true; only the closed run expects false, with its heartbeat sent but no status
// read.
INSTANTIATE_TEST_SUITE_P(
    Runs, EnvironmentReadiness,
    ::testing::Values(ReadinessCase{.name = "ReadyAtOnce",
                                    .permission = Permission::Linked,
                                    .plan = "[]",
                                    .checks = 1,
                                    .heartbeats = 2,
                                    .shown = u"Local tools synced · 2/3 ready"_s},
                      ReadinessCase{.name = "ReadyOnTheThirdAttempt",
                                    .permission = Permission::Linked,
                                    .plan = "[]",
                                    .failedHeartbeats = 2,
                                    .checks = 3,
                                    .heartbeats = 4,
                                    .shown = u"Heartbeat HTTP 500"_s},
                      ReadinessCase{.name = "NeverReadyStillLetsTheBuildAttachWhatIsHere",
                                    .permission = Permission::Linked,
                                    .plan = "[]",
                                    .failedHeartbeats = -1,
                                    .checks = EnvironmentStore::kReadyAttempts,
                                    .heartbeats = EnvironmentStore::kReadyAttempts + 1,
                                    .shown = u"Heartbeat HTTP 503"_s},
                      ReadinessCase{.name = "NeverReadyWithToolsMissingApprovesNothingOffline",
                                    .permission = Permission::Linked,
                                    .plan = R"([{"toolId":"flutter","priority":"required","commands":["x"]}])",
                                    .failedHeartbeats = -1,
                                    .checks = EnvironmentStore::kReadyAttempts,
                                    .heartbeats = EnvironmentStore::kReadyAttempts + 2,
                                    .shown = u"Agent offline — tap Allow local tools again"_s},
                      ReadinessCase{.name = "MissingToolsAreInstalled",
                                    .permission = Permission::Linked,
                                    .plan = nullptr,
                                    .checks = 3,
                                    .heartbeats = 4,
                                    .approvals = 1,
                                    .shown = u"Flutter · iOS tools install finished"_s},
                      ReadinessCase{.name = "NotAllowedAllowsFirst",
                                    .permission = Permission::None,
                                    .plan = nullptr,
                                    .approvals = 1,
                                    .shown = u"Allowing local tools…"_s},
                      ReadinessCase{.name = "AllowedButNeverLinkedAllowsFirst",
                                    .permission = Permission::StoredOnly,
                                    .plan = nullptr,
                                    .approvals = 1,
                                    .shown = u"Allowing local tools…"_s},
                      ReadinessCase{.name = "ClosedWhileCheckingTouchesNothing",
                                    .permission = Permission::Linked,
                                    .plan = "[]",
                                    .closeAtFirstCheck = true,
                                    .result = false,
                                    .checks = 0,
                                    .heartbeats = 1}),
    CaseName());

} // namespace
