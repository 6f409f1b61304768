#include "EnvironmentStoreTestSupport.h"

#include "environment/PlanToolRow.h"
#include "environment/ToolRow.h"
#include "support/TestCases.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;

namespace {

// Reduces the rows to their ids in list order, so a case can state which entries survived and in
// which order without spelling out whole rows.
QStringList toolIds(const QList<ToolRow> &rows)
{
    QStringList ids;
    for (const ToolRow &row : rows)
        ids.append(row.id);
    return ids;
}

QStringList planIds(const QList<PlanToolRow> &rows)
{
    QStringList ids;
    for (const PlanToolRow &row : rows)
        ids.append(row.id);
    return ids;
}

// Applied before each case, so that what a reply keeps can be seen.
const char *const kEarlier = R"({"online":true,"hostName":"old","tools":[{"id":"git","installed":true}],
    "plan":{"items":[{"toolId":"flutter"}]},"readiness":{"summary":"earlier","missingRequired":["x"]}})";

// The defaults for online and hostName differ from kEarlier, so a case that leaves them out claims
// that the second reply reset them. The defaults for tools, plan, summary and missing equal
// kEarlier, so leaving those out claims that the reply kept them.
struct StatusCase {
    std::string name;
    const char *reply;
    // True stores the permission for "p1" before the store is made. It matters to the status text
    // of an offline host.
    bool allowed = false;
    // JSON true and the number 1 count as online. The table expects false for 0, 2, "yes" and an
    // absent key, even though the reply before it said true.
    bool online = false;
    // No value and an empty text differ: a hostName of 7 clears the held "old", while "" is kept
    // as a name and gives the status "Online · " with nothing after the dot.
    std::optional<QString> hostName = std::nullopt;
    // A list in "report" goes before the top-level one. An empty list there keeps "git" and still
    // hides a top-level "node"; a report with no "tools" key lets "node" through.
    QStringList tools = {u"git"_s};
    // An empty "items" list empties the plan, whereas a "plan" object without "items" leaves
    // "flutter" in place.
    QStringList plan = {u"flutter"_s};
    QString summary = u"earlier"_s;
    // A "readiness" object replaces the summary and this list together. Without a summary the text
    // becomes empty, and a list with a non-text entry such as ["a",1] becomes empty rather than
    // ["a"].
    QStringList missing = {u"x"_s};
    // An online host shows its name, or a general text if it has none. An offline host shows
    // either the request to allow local tools or, once allowed, that a scan is awaited.
    QString status = {};
};

// The wording names the tools of the store's target, here the Flutter iOS one, so it changes with
// setTarget.
const QString kNotAllowed = u"Allow local tools to install Flutter · iOS requirements"_s;

// Joins the store fixture with the case parameter, so that each case gets a fresh project, session
// and store from SetUp.
class EnvironmentStatusTable : public EnvironmentStoreTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(EnvironmentStatusTable, AReplyIsReadKeyByKeyWithItsFallbacks)
{
    const StatusCase &c = GetParam();
    // The store takes the permission from the settings when it is made. Writing it after makeStore
    // would leave allowed() false and change the expected status.
    if (c.allowed)
        QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
    store = makeStore();
    // This reply fills all the held values. Without it, a value that was kept could not be told
    // from one that was never set.
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, kEarlier));
    awaitTask(store->refresh());
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, c.reply));
    awaitTask(store->refresh(u"flutter-ios"_s));

    EXPECT_EQ(store->online(), c.online);
    EXPECT_EQ(store->hostName(), c.hostName);
    EXPECT_EQ(toolIds(store->tools()), c.tools);
    EXPECT_EQ(planIds(store->planItems()), c.plan);
    EXPECT_EQ(store->readinessSummary(), c.summary);
    EXPECT_EQ(store->missingRequired(), c.missing);
    EXPECT_EQ(store->status(), c.status);
    // A plain refresh is neither an install nor a connect, so both flags must be down once it has
    // finished.
    EXPECT_FALSE(store->installing());
    EXPECT_FALSE(store->connecting());
}

// Tools look at "id" first and plan items at "toolId": {"id":"a","toolId":"b"} gives "a" as a tool
// and "b" as a plan item. An id that is a number counts as absent, so {"id":5,"toolId":6} is
// dropped and the long tool list ends as a, c, d. An entry that is no object, like the 3 in the
// mixed list, voids the whole list and the held tools stay. A list of objects of which none has an
// id is still a valid list, so it empties the tools.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnvironmentStatusTable,
    ::testing::Values(
        StatusCase{.name = "OnlineWithAHostNameKeepsTheRest",
                   .reply = R"({"online":true,"hostName":"devbox"})",
                   .online = true,
                   .hostName = u"devbox"_s,
                   .status = u"Online · devbox"_s},
        StatusCase{.name = "AnEmptyHostNameStillShows",
                   .reply = R"({"online":true,"hostName":""})",
                   .online = true,
                   .hostName = QString(),
                   .status = u"Online · "_s},
        StatusCase{.name = "NoHostNameClearsTheOneHeld",
                   .reply = R"({"online":true,"hostName":7})",
                   .online = true,
                   .status = u"Environment agent online"_s},
        StatusCase{.name = "MissingOnlineIsOfflineAndAllowedSaysSo",
                   .reply = R"({})",
                   .allowed = true,
                   .status = u"Allowed — syncing host scan…"_s},
        StatusCase{.name = "AnOnlineOfAnotherKindIsOffline", .reply = R"({"online":"yes"})", .status = kNotAllowed},
        StatusCase{.name = "TwoIsNoFlag", .reply = R"({"online":2})", .status = kNotAllowed},
        StatusCase{
            .name = "OneIsTrue", .reply = R"({"online":1})", .online = true, .status = u"Environment agent online"_s},
        StatusCase{.name = "ZeroIsFalse",
                   .reply = R"({"online":0,"hostName":"devbox"})",
                   .hostName = u"devbox"_s,
                   .status = kNotAllowed},
        StatusCase{.name = "AnEmptyReportListKeepsTheToolsAndDoesNotFallBack",
                   .reply = R"({"report":{"tools":[]},"tools":[{"id":"node"}]})",
                   .status = kNotAllowed},
        StatusCase{.name = "TopLevelToolsWithoutAReport",
                   .reply = R"({"tools":[{"id":"node"},{"id":"npm"}]})",
                   .tools = {u"node"_s, u"npm"_s},
                   .status = kNotAllowed},
        StatusCase{.name = "TheReportWinsOverTheTopLevel",
                   .reply = R"({"report":{"tools":[{"id":"dart"}]},"tools":[{"id":"node"}]})",
                   .tools = {u"dart"_s},
                   .status = kNotAllowed},
        StatusCase{.name = "AReportWithoutToolsFallsBack",
                   .reply = R"({"report":{"os":"linux"},"tools":[{"id":"node"}]})",
                   .tools = {u"node"_s},
                   .status = kNotAllowed},
        StatusCase{
            .name = "AMixedToolListCountsAsMissing", .reply = R"({"tools":[{"id":"node"},3]})", .status = kNotAllowed},
        StatusCase{.name = "ToolsPreferIdPlanItemsPreferToolIdAndEntriesWithoutOneAreLeftOut",
                   .reply = R"({"tools":[{"id":"a","toolId":"b"},{"toolId":"c"},{"label":"none"},{"id":5,"toolId":6},
                                          {"id":"d"}],
                                "plan":{"items":[{"id":"a","toolId":"b"},{"id":"c"},{"toolId":7},{"label":"x"}]}})",
                   .tools = {u"a"_s, u"c"_s, u"d"_s},
                   .plan = {u"b"_s, u"c"_s},
                   .status = kNotAllowed},
        StatusCase{.name = "ToolsWhoseEveryEntryIsRejectedEmptyTheList",
                   .reply = R"({"tools":[{"label":"none"}]})",
                   .tools = {},
                   .status = kNotAllowed},
        StatusCase{
            .name = "AnEmptyPlanEmptiesIt", .reply = R"({"plan":{"items":[]}})", .plan = {}, .status = kNotAllowed},
        StatusCase{.name = "APlanWithoutItemsKeepsIt", .reply = R"({"plan":{}})", .status = kNotAllowed},
        StatusCase{.name = "ReadinessWithoutSummary",
                   .reply = R"({"readiness":{"missingRequired":["a","b"]}})",
                   .summary = QString(),
                   .missing = {u"a"_s, u"b"_s},
                   .status = kNotAllowed},
        StatusCase{.name = "ReadinessWithAMixedList",
                   .reply = R"({"readiness":{"summary":"s","missingRequired":["a",1]}})",
                   .summary = u"s"_s,
                   .missing = {},
                   .status = kNotAllowed}),
    CaseName());

// The expected rows give id, label, installed, version and detail in that order. The two parsers
// differ on purpose in what they accept, so a case for one says nothing about the other.
TEST(EnvironmentRows, AToolEntryFallsBackOnItsIdAndReadsOneAsInstalled)
{
    EXPECT_EQ(ToolRow::fromStatusEntry(json(R"({"toolId":"pod","installed":1,"version":"1.15.2"})")),
              (ToolRow{u"pod"_s, u"pod"_s, true, u"1.15.2"_s, QString()}));
    // The text "yes" is no flag, so installed becomes false, while the other keys of the entry are
    // still read.
    EXPECT_EQ(ToolRow::fromStatusEntry(json(R"({"id":"git","label":"Git","installed":"yes","detail":"d"})")),
              (ToolRow{u"git"_s, u"Git"_s, false, QString(), u"d"_s}));
    // A label cannot stand in for an id. The entry yields no row at all rather than a row without
    // an id.
    EXPECT_EQ(ToolRow::fromStatusEntry(json(R"({"label":"Git"})")), std::nullopt);
    // An empty text says no more than a missing key.
    EXPECT_EQ(ToolRow::fromStatusEntry(json(R"({"id":"","label":"Git"})")), std::nullopt);
    // An empty "id" passes the search on to "toolId", and the empty label then falls back on the
    // id found that way, "git".
    EXPECT_EQ(ToolRow::fromStatusEntry(json(R"({"id":"","toolId":"git","label":""})")),
              (ToolRow{u"git"_s, u"git"_s, false, QString(), QString()}));
    EXPECT_EQ(ToolRow::fromReportEntry(json(R"({"id":"","installed":true})")), std::nullopt);
    // The host report knows no "toolId" and no 1 for true.
    EXPECT_EQ(ToolRow::fromReportEntry(json(R"({"toolId":"pod","installed":true})")), std::nullopt);
    // The same 1 that fromStatusEntry reads as installed gives false here, but the row itself is
    // still made.
    EXPECT_EQ(ToolRow::fromReportEntry(json(R"({"id":"pod","installed":1})")),
              (ToolRow{u"pod"_s, u"pod"_s, false, QString(), QString()}));
}

// The expected rows give id, label, priority, status, reason, docsUrl and hasCommands. Priority
// falls back on "optional" and status on "pending"; reason and docsUrl stay empty.
TEST(EnvironmentRows, APlanItemFallsBackOnItsDefaultsAndNeedsTextCommands)
{
    EXPECT_EQ(PlanToolRow::fromPlanItem(json(R"({"id":"xcode"})")),
              (PlanToolRow{u"xcode"_s, u"xcode"_s, u"optional"_s, u"pending"_s, QString(), QString(), false}));
    EXPECT_EQ(
        PlanToolRow::fromPlanItem(json(R"({"toolId":"flutter","label":"Flutter SDK","priority":"required",
        "status":"installing","reason":"r","docsUrl":"https://docs","commands":["brew install flutter"]})")),
        (PlanToolRow{u"flutter"_s, u"Flutter SDK"_s, u"required"_s, u"installing"_s, u"r"_s, u"https://docs"_s, true}));
    EXPECT_EQ(PlanToolRow::fromPlanItem(json(R"({"toolId":"","label":"Nothing"})")), std::nullopt);
    // Empty texts take the same defaults as absent keys, so a row is not left with a blank label
    // or state.
    EXPECT_EQ(PlanToolRow::fromPlanItem(json(R"({"id":"x","label":"","priority":"","status":""})")),
              (PlanToolRow{u"x"_s, u"x"_s, u"optional"_s, u"pending"_s, QString(), QString(), false}));
    // The label falls back on the id that was chosen in the end, "xcode", and not on the empty
    // "toolId" that was looked at first.
    EXPECT_EQ(PlanToolRow::fromPlanItem(json(R"({"toolId":"","id":"xcode","label":""})"))->label, u"xcode"_s);
    // hasCommands needs a list that is not empty and holds texts throughout: [], ["x",1] and the
    // bare text "brew" all give false, yet the row is still made.
    EXPECT_FALSE(PlanToolRow::fromPlanItem(json(R"({"id":"a","commands":[]})"))->hasCommands);
    EXPECT_FALSE(PlanToolRow::fromPlanItem(json(R"({"id":"a","commands":["x",1]})"))->hasCommands);
    EXPECT_FALSE(PlanToolRow::fromPlanItem(json(R"({"id":"a","commands":"brew"})"))->hasCommands);
}

// The store from SetUp was made before the setting is written and keeps asking for permission;
// stores made afterwards read it. The key contains the project id, so allowing "p1" leaves "p2"
// untouched.
TEST_F(EnvironmentStoreTest, ANewStoreStartsWithTheStoredPermissionAndSendsNothing)
{
    EXPECT_FALSE(store->allowed());
    QSettings().setValue(EnvironmentStore::defaultsKey(u"p1"_s), true);
    EXPECT_EQ(EnvironmentStore::defaultsKey(u"p1"_s), u"qel.env.allowed.p1"_s);
    EXPECT_TRUE(makeStore()->allowed());
    EXPECT_FALSE(makeStore(u"p2"_s)->allowed());
    // Three stores exist by now or have existed, and none of them sent a request. Reading the
    // status is left to an explicit refresh.
    EXPECT_TRUE(standIn().requests().isEmpty());
    EXPECT_TRUE(store->status().isEmpty());
    EXPECT_TRUE(store->needsAllow());
}

TEST_F(EnvironmentStoreTest, ARefreshSendsTheTargetOnlyWhenOneIsGiven)
{
    awaitTask(store->refresh());
    // An empty target counts as none: the query must leave the key out instead of sending it with
    // an empty value.
    awaitTask(store->refresh(QString()));
    awaitTask(store->refresh(u"flutter-ios"_s));
    const QList<standin::RecordedRequest> sent = requestsOf(kStatusGet);
    ASSERT_EQ(sent.size(), 3);
    // The first two requests, without a target and with an empty one, must look the same.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent.at(i).query.queryItemValue(u"projectId"_s), u"p1"_s);
        EXPECT_FALSE(sent.at(i).query.hasQueryItem(u"target"_s));
    }
    EXPECT_EQ(sent.at(2).query.queryItemValue(u"target"_s), u"flutter-ios"_s);
    EXPECT_EQ(store->status(), kNotAllowed) << "the stand-in's environment is offline";
}

struct FailureCase {
    std::string name;
    ScriptedReply reply;
    // An empty text is contained in every status, so the cut-body case checks just that no markup
    // shows and that the held values stay.
    QString expected; // a part of the status
};

class EnvironmentRefreshFailure : public EnvironmentStoreTest, public ::testing::WithParamInterface<FailureCase>
{
};

// The first refresh gives the store values to lose. The failing second one may replace the status
// text but must leave online, host name, tools and plan as they were.
TEST_P(EnvironmentRefreshFailure, ChangesOnlyTheStatusAndNeverShowsTheBody)
{
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, kEarlier));
    awaitTask(store->refresh());
    standIn().enqueue(kStatusGet, GetParam().reply);
    awaitTask(store->refresh(u"flutter-ios"_s));
    EXPECT_TRUE(store->status().contains(GetParam().expected)) << store->status().toStdString();
    EXPECT_FALSE(store->status().contains(u"<"_s)) << "no markup of the reply";
    EXPECT_TRUE(store->online());
    EXPECT_EQ(store->hostName(), u"old"_s);
    EXPECT_EQ(toolIds(store->tools()), QStringList{u"git"_s});
    EXPECT_EQ(planIds(store->planItems()), QStringList{u"flutter"_s});
}

// A success code is not enough for a reply to be applied. "[1,2]" is valid JSON but no object and
// gets one message; an HTML page is no JSON and gets another. With an error code, the service's
// own "error" text is shown, or the number if the body is a page.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnvironmentRefreshFailure,
    ::testing::Values(
        FailureCase{"AnHtmlErrorPage",
                    ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"),
                    u"502"_s},
        FailureCase{"TheServicesOwnMessage", ScriptedReply::raw(500, R"({"error":"Environment offline"})"),
                    u"Environment offline"_s},
        FailureCase{"ACutBody", ScriptedReply::cut(R"({"online":false,"tools":[]})", 9), QString()},
        FailureCase{"AListInsteadOfAnObject", ScriptedReply::raw(200, "[1,2]"), u"Unexpected server response."_s},
        FailureCase{"AnHtmlPageWithSuccess", ScriptedReply::raw(200, "<html>maintenance</html>", "text/html"),
                    u"could not be read"_s}),
    CaseName());

TEST_F(EnvironmentStoreTest, AnExpiredSessionIsRenewedOnceAndTheRepeatedReplyApplies)
{
    int renewals = 0;
    // The handler answers true, meaning the session was renewed, which makes the client send the
    // request again.
    APIClient::shared().setOnUnauthorized([&renewals]() -> QCoro::Task<bool> {
        ++renewals;
        return answerNow(true);
    });
    standIn().enqueue(kStatusGet, ScriptedReply::raw(401, R"({})"));
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":true,"hostName":"devbox"})"));
    awaitTask(store->refresh(u"flutter-ios"_s));
    EXPECT_EQ(renewals, 1);
    // Two reads reach the service, the refused one and its repeat. The repeat takes the second
    // queued reply, so the caller sees a plain success.
    EXPECT_EQ(count(kStatusGet), 2);
    EXPECT_EQ(store->status(), u"Online · devbox"_s);
}

TEST_F(EnvironmentStoreTest, ASessionThatCannotBeRenewedSaysSo)
{
    standIn().enqueue(kStatusGet, ScriptedReply::raw(401, R"({})"));
    awaitTask(store->refresh(u"flutter-ios"_s));
    EXPECT_EQ(store->status(), u"Your session expired. Please sign in again."_s);
}

TEST_F(EnvironmentStoreTest, ACancelledRefreshTouchesNothing)
{
    standIn().enqueue(kStatusGet, ScriptedReply::held(ScriptedReply::raw(200, R"({"online":true})")));
    const CancelTokenPtr cancel = CancelToken::create();
    QCoro::Task<> refresh = store->refresh(u"flutter-ios"_s, cancel);
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    cancel->cancel();
    awaitTask(std::move(refresh));
    standIn().releaseHeld();
    EXPECT_TRUE(store->status().isEmpty());
    EXPECT_FALSE(store->online());
}

// The first refresh is sent first but answered last. The store does not order replies by when they
// were asked for, so the name goes from "b" back to "a".
TEST_F(EnvironmentStoreTest, OverlappingRefreshesLeaveTheReplyThatArrivedLast)
{
    standIn().enqueue(kStatusGet, ScriptedReply::held(ScriptedReply::raw(200, R"({"online":true,"hostName":"a"})")));
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":true,"hostName":"b"})"));
    QCoro::Task<> first = store->refresh();
    // Waiting here makes sure that the first request has taken the held reply. Otherwise the
    // second refresh could take it and never finish.
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    awaitTask(store->refresh());
    EXPECT_EQ(store->hostName(), u"b"_s);
    standIn().releaseHeld();
    awaitTask(std::move(first));
    EXPECT_EQ(store->hostName(), u"a"_s);
}

} // namespace

namespace {

// A status taken in while the store still asked for the tools of a Flutter app (the project's files
// not yet looked at) names the project's own tools once its stack is known.
TEST_F(EnvironmentStoreTest, AStatusNamingTheFormerTargetsToolsNamesTheNewOnes)
{
    store = makeStore();
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":false})"));
    awaitTask(store->refresh());
    ASSERT_EQ(store->status(), kNotAllowed);

    // No request follows the change of target: the store rewords the text it already shows, from
    // the Flutter iOS tools to the Next.js ones.
    store->setTarget(EnvironmentTarget::nextJs());

    EXPECT_EQ(store->status(), u"Allow local tools to install Next.js requirements"_s);
    standIn().enqueue(kStatusGet, ScriptedReply::raw(200, R"({"online":true})"));
    awaitTask(store->refresh());
    ASSERT_EQ(store->status(), u"Environment agent online"_s);
    store->setTarget(EnvironmentTarget::flutterIos());
    EXPECT_EQ(store->status(), u"Environment agent online"_s) << "a status naming no tools stays";
}

} // namespace
