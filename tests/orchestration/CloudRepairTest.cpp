#include "CloudRepairFixture.h"

#include "agents/AgentCancelGate.h"
#include "environment/ProcessSupervisor.h"
#include "service/ServicePaths.h"
#include "support/RecordingRunPorts.h"
#include "support/TestCases.h"
#include "workspace/build/BuildSessionStore.h"
#include "workspace/orchestration/CloudRepair.h"
#include "workspace/orchestration/CloudRepairRequest.h"
#include "workspace/orchestration/RunActions.h"
#include "workspace/orchestration/WorkspaceRunAdapters.h"
#include "workspace/repair/FrameworkValidator.h"
#include "workspace/run/LiveRunSession.h"

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standin::ScriptedReply;

namespace {

// The request the session makes when it polls for a web build; counting it tells whether a poll
// went out.
const standin::RouteKey kWebJob{"GET", u"/api/workspace/next/build"_s};
const QString kFixed = u"void main() { runApp(const App()); }"_s;

// The whole good path in one run. The validator's scripted reply is a success by default, so the
// run ends with the report and does not go on to the repair loop.
TEST_F(CloudRepairTest, BacksUpThenPullsTheRepairAndEndsWithTheCleanReport)
{
    scriptRepair({{u"lib/main.dart"_s, kFixed}, {u"lib/app.dart"_s, u"class App {}"_s}}, u"Fixed the entry point."_s,
                 {u"warning: unused import"_s});
    // Set beforehand so that the check for false at the end proves that the run clears it.
    state().setRepairSettled(true);
    runRepair();

    // The backup before the request, the pull after it.
    const QStringList order = requestOrder();
    // Exactly one upload and one download are allowed. This must hold before the positions are
    // compared, because indexOf gives -1 for an entry that is absent, and -1 would pass as earlier
    // than anything.
    ASSERT_EQ(order.filter(u"/api/workspace/files"_s),
              QStringList({u"PUT /api/workspace/files"_s, u"GET /api/workspace/files"_s}));
    EXPECT_LT(order.indexOf(u"PUT /api/workspace/files"_s), order.indexOf(u"POST /api/workspace/repair"_s));
    EXPECT_LT(order.indexOf(u"POST /api/workspace/repair"_s), order.indexOf(u"GET /api/workspace/files"_s));
    const QJsonObject body = standIn().requests(kRepair).first().json;
    // No build has left any logs here, so the only line sent is the one made from the stack's
    // name.
    EXPECT_EQ(body, QJsonObject({{u"projectId"_s, u"p1"_s},
                                 {u"maxAttempts"_s, 6},
                                 {u"logs"_s, QJsonArray{u"Chat build request for flutter"_s}}}));

    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), kFixed.toUtf8());
    EXPECT_EQ(fileContent(root, u"lib/app.dart"_s), "class App {}");
    // The editor has to be synced after the pull, or it would go on showing the text from before
    // the repair. It is also the only call the recorder may have seen.
    EXPECT_EQ(calls, QStringList({u"syncEditorFromSelection"_s}));

    EXPECT_EQ(repairLines(),
              QStringList({u"[repair] flutter — cloud diagnose, then agents on this computer validate/fix…"_s,
                           u"[repair] Fixed the entry point."_s}));
    EXPECT_TRUE(terminal().lines().contains(u"[agent:validate] Flutter · mode=fullBuild"_s));
    EXPECT_TRUE(session().logs().contains(u"[validate] scripted"_s));
    EXPECT_EQ(validator.calls,
              (QList<std::pair<FrameworkKind, ValidationMode>>{{FrameworkKind::Flutter, ValidationMode::FullBuild}}));

    EXPECT_EQ(
        chatLinesOf(ChatLine::activityRole),
        QStringList(
            {u"Analyzing flutter — cloud diagnose, then Classify→Fix→Validate agents on this computer…"_s,
             u"Cloud repair updated 2 file(s). Synced to local disk. Handing off to ValidateAgent on this computer…"_s}));
    EXPECT_EQ(chatLinesOf(ChatLine::assistantRole),
              QStringList({u"✓ Flutter already validates clean on this computer.\n\n## What I fixed\n"
                           "- Cloud diagnose + local ValidateAgent (fullBuild)\n\n## Why\n"
                           "- Full local toolchain confirmed zero blocking issues"_s}));

    const QStringList timeline = timelineTexts();
    EXPECT_TRUE(timeline.contains(u"Build session started · flutter"_s));
    EXPECT_TRUE(timeline.contains(u"Cloud repair applied — local agents next"_s));
    EXPECT_TRUE(timeline.contains(u"Updated lib/main.dart to resolve build issues"_s));
    EXPECT_EQ(session().status(), u"success"_s);
    EXPECT_TRUE(session().errors().isEmpty());
    EXPECT_FALSE(state().repairSettled());
    EXPECT_EQ(state().layout().bottomTab(), BottomTab::Output);
    EXPECT_TRUE(followUps.repairSources.isEmpty());
}

struct FailureCase {
    std::string name;
    std::function<void(standin::StandInService &)> script;
    bool requestSent;
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class CloudRepairFailureTest : public CloudRepairTest, public ::testing::WithParamInterface<FailureCase>
{
};

// A failed cloud part must not end the run: the local files stay as they were, are validated once,
// and go to the repair loop with their errors.
TEST_P(CloudRepairFailureTest, NothingIsPulledAndTheLocalFilesAreValidatedAndRepaired)
{
    // A repair is ready at the service, so a pull made by mistake would change lib/main.dart and
    // be noticed.
    scriptRepair({{u"lib/main.dart"_s, kFixed}});
    GetParam().script(standIn());
    failValidation();
    runRepair();

    EXPECT_EQ(standIn().count(kRepair), GetParam().requestSent ? 1 : 0);
    EXPECT_EQ(standIn().count(kDownload), 0) << "no pull";
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "void main() {}");
    EXPECT_TRUE(calls.filter(u"syncEditorFromSelection"_s).isEmpty());

    // The one trace of the failure; nothing of the reply is shown.
    EXPECT_EQ(repairLines(),
              QStringList({u"[repair] flutter — cloud diagnose, then agents on this computer validate/fix…"_s,
                           CloudRepairRequest::unavailableLine}));
    QStringList shown = terminal().lines();
    for (const ChatLine &line : chat().lines())
        shown.append(line.text);
    // Everything the user can see is gathered from the terminal and the chat. A single "<" among
    // it would mean that part of the HTML error page got through.
    EXPECT_TRUE(shown.filter(u"<"_s).isEmpty()) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.filter(u"Bad Gateway"_s).isEmpty());
    EXPECT_TRUE(chatLinesOf(ChatLine::assistantRole).isEmpty());

    EXPECT_FALSE(timelineTexts().contains(u"Cloud repair applied — local agents next"_s));
    // The session shows the validator's error and not the service's, since the local result is the
    // one the user can act on.
    EXPECT_EQ(session().errors(), QStringList({u"lib/main.dart:1: error: x"_s}));
    EXPECT_EQ(validator.calls.size(), 1);
    EXPECT_EQ(followUps.repairSources, QStringList({u"flutter"_s}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CloudRepairFailureTest,
    ::testing::Values(
        FailureCase{"server_error",
                    [](standin::StandInService &s) {
                        s.enqueue(kRepair, ScriptedReply::json(500, {{u"error"_s, u"repair crashed"_s}}));
                    },
                    true},
        FailureCase{"html_error_page",
                    [](standin::StandInService &s) {
                        s.enqueue(kRepair, ScriptedReply::raw(502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                                                              "text/html"));
                    },
                    true},
        FailureCase{"cut_body",
                    [](standin::StandInService &s) {
                        s.enqueue(kRepair, ScriptedReply::cut(R"({"changedPaths":["lib/main.dart"]})", 12));
                    },
                    true},
        FailureCase{"reply_not_an_object",
                    [](standin::StandInService &s) { s.enqueue(kRepair, ScriptedReply::raw(200, "[1,2]")); }, true},
        // Local edits the service has not received must not be overwritten: no repair at all.
        FailureCase{"backup_fails",
                    [](standin::StandInService &s) {
                        // Here the upload is refused, not the repair. The run then skips the
                        // request altogether, which is why this row expects none.
                        s.enqueue(kUpload, ScriptedReply::json(500, {{u"error"_s, u"disk full"_s}}));
                    },
                    false}),
    CaseName());

// The stack as the caller names it, and the kind of project that must be validated for it.
struct StackCase {
    std::string name;
    QString stack;
    FrameworkKind validated;
};

void PrintTo(const StackCase &c, std::ostream *out)
{
    *out << c.name;
}

class CloudRepairStackTest : public CloudRepairTest, public ::testing::WithParamInterface<StackCase>
{
};

// The stack's name does two separate jobs. It goes word for word into the request and the
// timeline, even when it is unknown, and it serves as a hint for choosing the kind. The repair
// loop is then given the chosen kind, so "laravel" is sent to the service as it stands while the
// loop gets "flutter".
TEST_P(CloudRepairStackTest, TheStackNamesTheRequestAndHintsTheKind)
{
    // A working copy with a Next.js tree beside the Flutter one, of a project the service calls Flutter.
    setCloudFiles({{u"package.json"_s, uR"({"dependencies":{"next":"14.2.5"}})"_s},
                   {u"app/page.tsx"_s, u"export default function Page() { return null; }"_s},
                   {u"lib/main.dart"_s, u"void main() {}"_s},
                   {u"pubspec.yaml"_s, u"name: app"_s}});
    // The new files have to be in the working copy before the run. The requests made by this load
    // are then cleared, so that only the repair's own are looked at.
    awaitTask(files().load(true));
    standIn().clearRequests();
    failValidation();
    runRepair(GetParam().stack);

    EXPECT_EQ(standIn().requests(kRepair).first().json.value("logs"_L1).toArray(),
              QJsonArray{QString(u"Chat build request for "_s + GetParam().stack)});
    EXPECT_TRUE(timelineTexts().contains(u"Build session started · "_s + GetParam().stack));
    ASSERT_EQ(validator.calls.size(), 1);
    EXPECT_EQ(validator.calls.first().first, GetParam().validated);
    EXPECT_EQ(followUps.repairSources, QStringList({rawValue(GetParam().validated)}));
}

// The working copy fits both kinds, so the hint decides: "next" gives Next.js although the project
// is called Flutter. A name that matches no kind falls back on the project's.
INSTANTIATE_TEST_SUITE_P(Stacks, CloudRepairStackTest,
                         ::testing::Values(StackCase{"unknown_stack_leaves_it_to_the_project", u"laravel"_s,
                                                     FrameworkKind::Flutter},
                                           StackCase{"next", u"next"_s, FrameworkKind::NextJs},
                                           StackCase{"flutter_hint_decides", u"flutter"_s, FrameworkKind::Flutter}),
                         CaseName());

TEST_F(CloudRepairTest, ShowsOnlyTheFirst400CharactersOfTheExplanation)
{
    // The 400th character is one cluster of two code points; a cut by code units would split it.
    const QString kept = QString(399, u'a') + u"👍🏽"_s;
    // The part to keep is 399 letters and one cluster of 4 UTF-16 units, 403 units in all. The b's
    // after it must not appear anywhere in the terminal.
    scriptRepair({}, kept + QString(200, u'b'));
    runRepair();
    EXPECT_EQ(repairLines().last(), u"[repair] "_s + kept);
    EXPECT_TRUE(terminal().lines().filter(u"bbb"_s).isEmpty());
    // With no changed path there is nothing to count, so the chat leaves out the line about
    // updated files while the timeline still records the repair.
    EXPECT_TRUE(chatLinesOf(ChatLine::activityRole).filter(u"Cloud repair updated"_s).isEmpty());
    EXPECT_TRUE(timelineTexts().contains(u"Cloud repair applied — local agents next"_s)) << "also with no path";
}

// A path from the service may climb out of the project with "..". Such a file is dropped on its
// own, and the others in the same pull are still written.
TEST_F(CloudRepairTest, APulledFileOutsideTheWorkingCopyIsWrittenNowhere)
{
    scriptRepair({{u"../escape.txt"_s, u"pwned"_s}, {u"lib/main.dart"_s, kFixed}});
    runRepair();
    // This is where "../escape.txt" would land, next to the project's folder. The search below the
    // home folder covers the case that it was written somewhere else.
    EXPECT_FALSE(QFileInfo::exists(projects + u"/escape.txt"_s));
    EXPECT_EQ(filesBelow(QDir::homePath()).filter(u"escape"_s), QStringList());
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), kFixed.toUtf8()) << "the rest of the repair arrives";
}

// A raised gate stops agent work, so one left over from an earlier stop would end this run too.
// The run has to lower it before the repair loop starts.
TEST_F(CloudRepairTest, AfterAStopAllTheRepairIsNewAgentWorkAndReachesTheLoop)
{
    gate.requestCancel();
    failValidation();
    runRepair();
    EXPECT_EQ(followUps.repairSources, QStringList({u"flutter"_s}));
    // The fixture notes the gate's state when the loop is called. An empty optional would mean
    // that the loop was never reached, which is not the same as a lowered gate.
    EXPECT_EQ(gateRaisedAtRepair, std::optional(false));
}

// The edit comes after the backup, so the service has never seen it and the pull brings an older
// text for that file. The local edit wins there, and the files not edited meanwhile are still
// updated.
TEST_F(CloudRepairTest, AnEditMadeWhileTheServiceRepairsOutlivesThePull)
{
    standIn().enqueue(kRepair, ScriptedReply::held(ScriptedReply::json(200, {})));
    QCoro::Task<> running = repair->run(u"flutter"_s);
    // Once the reply is held, the request has reached the service and the backup is behind it. An
    // edit made earlier could still go up with the backup, and the test would show nothing.
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    // The held reply skips the route: the service's copy changes as the route would have changed it.
    setCloudFiles(
        {{u"lib/main.dart"_s, kFixed}, {u"lib/app.dart"_s, u"class App {}"_s}, {u"pubspec.yaml"_s, u"name: app"_s}});
    files().updateFile(u"lib/main.dart"_s, u"// typed meanwhile"_s);
    standIn().releaseHeld();
    awaitTask(std::move(running));

    // The pull must really have happened, otherwise the edit would survive for the wrong reason.
    EXPECT_EQ(standIn().count(kDownload), 1);
    EXPECT_EQ(fileContent(root, u"lib/main.dart"_s), "// typed meanwhile");
    EXPECT_EQ(fileContent(root, u"lib/app.dart"_s), "class App {}");
}

// The run looks at the gate again after the reply arrives. Although the reply is a success,
// nothing is pulled or validated and the loop isn't started.
TEST_F(CloudRepairTest, AStopAllDuringTheRequestEndsTheRepairThere)
{
    standIn().enqueue(kRepair, ScriptedReply::held(ScriptedReply::json(200, {})));
    QCoro::Task<> running = repair->run(u"flutter"_s);
    ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
    gate.requestCancel();
    standIn().releaseHeld();
    awaitTask(std::move(running));
    EXPECT_EQ(standIn().count(kDownload), 0);
    EXPECT_TRUE(validator.calls.isEmpty());
    EXPECT_TRUE(followUps.repairSources.isEmpty());
}

TEST_F(CloudRepairTest, AfterTheRepairTheSessionPollsTheWebJobAgain)
{
    // A finished device run: a Flutter session that is not building asks for no web job.
    session().ingestFlutter({.jobId = u"local-1"_s, .status = u"success"_s});
    // The session is brought to rest first, and the poll that follows must send nothing. Without
    // this zero the single request counted after the repair would prove little.
    session().markSucceeded();
    awaitTask(session().pollNextIfNeeded(state().framework()));
    ASSERT_EQ(standIn().count(kWebJob), 0);

    runRepair();
    // The same call with the same framework now does send a request, so the difference comes from
    // what the repair did to the session.
    awaitTask(session().pollNextIfNeeded(state().framework()));
    EXPECT_EQ(standIn().count(kWebJob), 1);
}

// This goes in through the workspace's orchestrator and not through the fixture's own repair
// object, so it shows that the chat's action is wired to the cloud repair. Only the request and
// the first line in the terminal are checked, not how validation ends.
TEST_F(CloudRepairTest, TheChatsRepairActionRunsTheCloudRepair)
{
    awaitTask(orchestrator().handleChatBuildAction(ChatBuildAction::universalRepair(u"flutter"_s)), 3min);
    EXPECT_EQ(standIn().requests(kRepair).size(), 1);
    EXPECT_EQ(repairLines().first(),
              u"[repair] flutter — cloud diagnose, then agents on this computer validate/fix…"_s);
}

// A tool put a folder where the file the service repairs stood: the folder stays, and the
// service's repaired text is kept aside and named rather than lost with the next backup.
struct SwapCase {
    std::string name;
    bool whileTheServiceRepairs; // else before the repair's own backup
};

void PrintTo(const SwapCase &c, std::ostream *out)
{
    *out << c.name;
}

class FileSwappedForFolderTest : public CloudRepairTest, public ::testing::WithParamInterface<SwapCase>
{
protected:
    // The file has to go first, because a folder can't be made while a file has its name. Writing
    // a file below lib/main.dart then turns that path into a folder.
    void swapForFolder()
    {
        ASSERT_TRUE(QFile::remove(root + u"/lib/main.dart"_s));
        putFile(root, u"lib/main.dart/inside.dart"_s, "// a folder now\n");
    }
};

// Both moments must end the same way. The folder is the user's newer state and is left alone, and
// the repaired text goes to a backup folder whose name the notice tells.
TEST_P(FileSwappedForFolderTest, TheFolderStaysAndTheRepairedTextIsKeptAsideNamed)
{
    scriptRepair({{u"lib/main.dart"_s, kFixed}});
    if (GetParam().whileTheServiceRepairs) {
        // The held reply is the route's own, so the scripted repair still takes place at the
        // service and its files needn't be set by hand as in the tests that hold a fixed reply.
        standIn().enqueue(kRepair, ScriptedReply::held(ScriptedReply::route()));
        QCoro::Task<> running = repair->run(u"flutter"_s);
        ASSERT_TRUE(waitUntil([this] { return standIn().heldCount() == 1; }));
        swapForFolder();
        standIn().releaseHeld();
        awaitTask(std::move(running));
    } else {
        swapForFolder();
        runRepair();
    }

    EXPECT_EQ(fileContent(root, u"lib/main.dart/inside.dart"_s), "// a folder now\n");
    const QStringList backups = QDir(root + u"/.qel/backup"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The backup folder's name isn't known beforehand, so it is read from the disk. Exactly one
    // must exist for first() to be the right one.
    ASSERT_EQ(backups.size(), 1);
    const QString kept = u".qel/backup/"_s + backups.first();
    EXPECT_EQ(fileContent(root, kept + u"/lib/main.dart"_s), kFixed.toUtf8());
    const QString named = u"Kept the text of lib/main.dart in "_s + kept + u" (a folder stands there)"_s;
    EXPECT_TRUE(files().notice().lines().contains(named)) << files().notice().lines().join(u'\n').toStdString();

    // What the folder holds is the project's, at the service too; the text it replaced is said.
    EXPECT_TRUE(awaitTask(files().backupToCloud()));
    QStringList atService;
    for (const standin::StoredFile &file : cloudFiles())
        atService.append(file.path);
    // After the next backup the service holds the file inside the folder and no longer one at
    // lib/main.dart, so the copy kept aside is what remains of the repaired text.
    EXPECT_EQ(atService, QStringList({u"lib/main.dart/inside.dart"_s, u"pubspec.yaml"_s}));
    EXPECT_TRUE(files().notice().lines().contains(named));
}

INSTANTIATE_TEST_SUITE_P(Swaps, FileSwappedForFolderTest,
                         ::testing::Values(SwapCase{"before_the_repair_backs_up", false},
                                           SwapCase{"while_the_service_repairs", true}),
                         CaseName());

// A reply as JSON and the values that must be read from it.
struct ReplyCase {
    std::string name;
    QJsonObject reply;
    CloudRepairRequest::Reply read;
};

void PrintTo(const ReplyCase &c, std::ostream *out)
{
    *out << c.name;
}

class CloudRepairReplyTest : public ::testing::TestWithParam<ReplyCase>
{
};

// Reading never fails: a key that is absent or has the wrong type leaves its field empty, so
// callers needn't check the reply's shape.
TEST_P(CloudRepairReplyTest, ReadsTheThreeKeysWithTheirDefaults)
{
    const CloudRepairRequest::Reply read = CloudRepairRequest::Reply::read(GetParam().reply);
    EXPECT_EQ(read.changedPaths, GetParam().read.changedPaths);
    EXPECT_EQ(read.remainingIssues, GetParam().read.remainingIssues);
    EXPECT_EQ(read.explanation, GetParam().read.explanation);
}

// A string in place of a list is not taken as a list of one, so "changedPaths": "a" gives no
// paths. Inside a list only the bad elements are lost: "a", 3, null, "b" is read as "a", "b".
// Unknown keys are ignored.
INSTANTIATE_TEST_SUITE_P(
    Replies, CloudRepairReplyTest,
    ::testing::Values(
        ReplyCase{"all_keys",
                  {{u"changedPaths"_s, QJsonArray{u"a"_s}},
                   {u"remainingIssues"_s, QJsonArray{u"b"_s}},
                   {u"explanation"_s, u"c"_s},
                   {u"other"_s, 1}},
                  {{u"a"_s}, {u"b"_s}, u"c"_s}},
        ReplyCase{"none", {}, {}},
        ReplyCase{"other_types",
                  {{u"changedPaths"_s, u"a"_s}, {u"remainingIssues"_s, 5}, {u"explanation"_s, QJsonArray{u"c"_s}}},
                  {}},
        ReplyCase{"a_bad_element_is_skipped",
                  {{u"changedPaths"_s, QJsonArray{u"a"_s, 3, QJsonValue::Null, u"b"_s}}},
                  {{u"a"_s, u"b"_s}, {}, {}}}),
    CaseName());

} // namespace
